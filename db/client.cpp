// Loading the Firebird client library and turning its status into our failures.
#include "db/client.h"

#include "db/errors.h"

#include <dlfcn.h>

namespace quarrion::db {

namespace {
constexpr intptr_t kIscRandom = 335544382; // a message given as a plain string
} // namespace

Client::Client(const std::string& library) {
    // The library stays loaded for the rest of the process: it runs threads of its own that
    // must not lose their code under them.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char* why = dlerror();
        throw ConnectionError("The Firebird client library " + library +
                              " cannot be loaded: " + (why ? why : "unknown reason"));
    }
    using MasterFn = Firebird::IMaster* (*)();
    auto masterFn = reinterpret_cast<MasterFn>(dlsym(handle, "fb_get_master_interface"));
    interpret_ = reinterpret_cast<InterpretFn>(dlsym(handle, "fb_interpret"));
    sqlCode_ = reinterpret_cast<SqlCodeFn>(dlsym(handle, "isc_sqlcode"));
    if (!masterFn || !interpret_ || !sqlCode_)
        throw ConnectionError("The library " + library + " is not a Firebird 3 client library");
    master_ = masterFn();
    provider_ = master_->getDispatcher();
    util_ = master_->getUtilInterface();
}

std::vector<std::string> Client::interpret(const intptr_t* errors) const {
    std::vector<std::string> lines;
    const ISC_STATUS* cursor = errors;
    char buffer[1024];
    while (interpret_(buffer, sizeof buffer, &cursor) > 0) lines.emplace_back(buffer);
    return lines;
}

int Client::sqlCode(const intptr_t* errors) const { return static_cast<int>(sqlCode_(errors)); }

void raiseDatabaseError(const Client& client, const intptr_t* errors) {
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
    throw DatabaseError(assembleDatabaseMessage(code, sqlCode, lines, exceptionText), code,
                        sqlCode);
}

void Status::check() {
    if (failed()) raise();
}

void Status::raise() { raiseDatabaseError(client_, wrapper_.getErrors()); }

} // namespace quarrion::db
