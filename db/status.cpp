// The raising status and the database error built from a status vector.
#include "db/status.h"

#include "db/client.h"
#include "db/errors.h"
#include "db/text.h"

namespace quarrion::db {

namespace {
constexpr intptr_t kIscRandom = 335544382; // a message given as a plain string
} // namespace

Status::Status(const Client& client)
    : BaseStatusWrapper(client.master()->getStatus()), client_(client) {}

Status::~Status() { status->dispose(); }

void Status::checkException(Status* s) {
    if (s->dirty && (s->getState() & Firebird::IStatus::STATE_ERRORS))
        throw databaseError(s->client_, s->getErrors());
}

DatabaseError databaseError(const Client& client, const intptr_t* errors) {
    const long code = (errors[0] == isc_arg_gds) ? static_cast<long>(errors[1]) : 0;
    const int sqlCode = client.sqlCode(errors);
    // A procedure's exception comes as isc_except followed by two plain-string clusters: the
    // exception's name, then its message.
    std::vector<std::string> strings;
    for (const intptr_t* p = errors; *p != isc_arg_end;) {
        const intptr_t kind = *p;
        if (kind == isc_arg_gds && p[1] == kIscRandom) {
            if (p[2] == isc_arg_cstring)
                strings.emplace_back(reinterpret_cast<const char*>(p[4]),
                                     static_cast<std::size_t>(p[3]));
            else if (p[2] == isc_arg_string || p[2] == isc_arg_interpreted)
                strings.emplace_back(reinterpret_cast<const char*>(p[3]));
        }
        p += (kind == isc_arg_cstring) ? 3 : 2;
    }
    const std::vector<std::string> lines = client.interpret(errors);
    std::string exceptionText;
    if (sqlCode == -836) {
        if (strings.size() >= 2)
            exceptionText = strings[1];
        else if (lines.size() >= 3)
            exceptionText = lines[2];
        else if (!strings.empty())
            exceptionText = strings[0];
    }
    return DatabaseError(assembleDatabaseMessage(code, sqlCode, lines, exceptionText), code,
                         sqlCode, statusSaysConnectionLost(errors));
}

bool statusSaysConnectionLost(const intptr_t* errors) noexcept {
    // The client's codes for a connection that is gone: the network failed (in any of its
    // ways), the server or the attachment was shut down, or the handle is dead already.
    static constexpr intptr_t kLost[] = {
        isc_network_error,       isc_net_read_err, isc_net_write_err,
        isc_lost_db_connection,  isc_conn_lost,    isc_att_shutdown,
        isc_net_server_shutdown, isc_shutdown,     isc_bad_db_handle,
    };
    for (const intptr_t* p = errors; p && *p != isc_arg_end;) {
        const intptr_t kind = *p;
        if (kind == isc_arg_gds)
            for (const intptr_t code : kLost)
                if (p[1] == code) return true;
        p += (kind == isc_arg_cstring) ? 3 : 2;
    }
    return false;
}

} // namespace quarrion::db
