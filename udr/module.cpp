// The compiled tokeniser as an external procedure of the server's UDR engine: "keywords" in the
// module quarrion_udr, declared by sql/textdb-udr.sql as PRC_TXT_KEYWORDS with the signature of
// the PSQL one. It runs inside the server, so it never throws anything but the engine's own
// errors and trusts nothing of a message beyond the layout the engine reports for it.
#include "udr/tokeniser.h"

#include <firebird/Interface.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

using namespace Firebird;

namespace {

using quarrion::udr::Field;
using quarrion::udr::KeyWordCursor;
using quarrion::udr::Layout;

constexpr unsigned kCharSetNone = 0;
constexpr unsigned kCharSetOctets = 1;
constexpr unsigned kCharSetUtf8 = 4;

// Raises an error of the engine with one message.
[[noreturn]] void fail(IMaster* master, const char* message) {
    const intptr_t errors[] = {isc_arg_gds, isc_random, isc_arg_string,
                               reinterpret_cast<intptr_t>(message), isc_arg_end};
    IStatus* status = master->getStatus();
    status->setErrors(errors);
    FbException error(status); // keeps a copy
    status->dispose();
    throw error;
}

template <typename T> struct Released {
    void operator()(T* p) const {
        if (p) p->release();
    }
};
template <typename T> using Ref = std::unique_ptr<T, Released<T>>;

// The field's place in a message, when it is of the given type (and, for text, character set).
bool fieldOf(ThrowStatusWrapper* status, IMessageMetadata* m, unsigned i, unsigned type, Field& f,
             const unsigned* charSets = nullptr) {
    if ((m->getType(status, i) & ~1u) != type || m->getScale(status, i) != 0) return false;
    if (charSets) {
        const unsigned cs = m->getCharSet(status, i);
        if (cs != charSets[0] && cs != charSets[1]) return false;
    }
    f.offset = m->getOffset(status, i);
    f.nullOffset = m->getNullOffset(status, i);
    f.length = m->getLength(status, i);
    return true;
}

// E_TXT_NOT_UTF8 of the database as PSQL's EXCEPTION raises it: isc_except with the
// exception's number, then its name and its message. Looked up only when a text is refused.
[[noreturn]] void raiseNotUtf8(ThrowStatusWrapper* status, IMaster* master,
                               IExternalContext* context) {
    static const char* const kName = "E_TXT_NOT_UTF8";
    std::string message;
    ISC_LONG number = 0;
    bool found = false;
    try {
        // The context hands out a reference of each, released here.
        Ref<IAttachment> attachment(context->getAttachment(status));
        Ref<ITransaction> transaction(context->getTransaction(status));
        Ref<IStatement> statement(
            attachment->prepare(status, transaction.get(), 0,
                                "SELECT RDB$EXCEPTION_NUMBER, RDB$MESSAGE FROM RDB$EXCEPTIONS "
                                "WHERE RDB$EXCEPTION_NAME = 'E_TXT_NOT_UTF8'",
                                3, IStatement::PREPARE_PREFETCH_METADATA));
        Ref<IMessageMetadata> meta(statement->getOutputMetadata(status));
        Field numberField, messageField;
        if (meta->getCount(status) == 2 && fieldOf(status, meta.get(), 0, SQL_LONG, numberField) &&
            fieldOf(status, meta.get(), 1, SQL_VARYING, messageField)) {
            std::string buffer(meta->getMessageLength(status), '\0');
            auto* row = reinterpret_cast<unsigned char*>(buffer.data());
            Ref<IResultSet> rows(
                statement->openCursor(status, transaction.get(), nullptr, nullptr, meta.get(), 0));
            if (rows->fetchNext(status, row) == IStatus::RESULT_OK) {
                std::memcpy(&number, row + numberField.offset, sizeof number);
                ISC_USHORT length;
                std::memcpy(&length, row + messageField.offset, sizeof length);
                if (length > messageField.length)
                    length = static_cast<ISC_USHORT>(messageField.length);
                message.assign(reinterpret_cast<const char*>(row + messageField.offset + 2),
                               length);
                found = true;
            }
            rows->close(status); // frees the cursor, its reference too
            rows.release();
        }
        statement->free(status); // the same for the statement
        statement.release();
    } catch (const FbException&) {
        found = false;
    }
    if (!found) fail(master, "Text is not valid UTF-8");
    const intptr_t errors[] = {
        isc_arg_gds, isc_except, isc_arg_number, number,
        isc_arg_gds, isc_random, isc_arg_string, reinterpret_cast<intptr_t>(kName),
        isc_arg_gds, isc_random, isc_arg_string, reinterpret_cast<intptr_t>(message.c_str()),
        isc_arg_end};
    IStatus* s = master->getStatus();
    s->setErrors(errors);
    FbException error(s);
    s->dispose();
    throw error;
}

class KeyWordRows final : public IExternalResultSetImpl<KeyWordRows, ThrowStatusWrapper> {
public:
    KeyWordRows(const Layout& layout, unsigned char* out) : layout_(layout), out_(out) {}

    KeyWordCursor cursor;

    FB_BOOLEAN fetch(ThrowStatusWrapper*) override { return cursor.next(out_, layout_); }
    void dispose() override { delete this; }

private:
    const Layout layout_;
    unsigned char* out_;
};

class KeyWords final : public IExternalProcedureImpl<KeyWords, ThrowStatusWrapper> {
public:
    KeyWords(IMaster* master, const Layout& layout) : master_(master), layout_(layout) {}

    void getCharSet(ThrowStatusWrapper*, IExternalContext*, char*, unsigned) override {}

    IExternalResultSet* open(ThrowStatusWrapper* status, IExternalContext* context, void* in,
                             void* out) override {
        auto* rows = new (std::nothrow) KeyWordRows(layout_, static_cast<unsigned char*>(out));
        if (!rows) fail(master_, "PRC_TXT_KEYWORDS: out of memory");
        KeyWordCursor::Opened opened;
        try {
            opened = rows->cursor.open(static_cast<const unsigned char*>(in), layout_);
        } catch (const std::bad_alloc&) {
            delete rows;
            fail(master_, "PRC_TXT_KEYWORDS: out of memory");
        }
        if (opened == KeyWordCursor::Opened::NotUtf8) {
            delete rows;
            raiseNotUtf8(status, master_, context);
        }
        return rows;
    }

    void dispose() override { delete this; }

private:
    IMaster* master_;
    Layout layout_;
};

class KeyWordsFactory final : public IUdrProcedureFactoryImpl<KeyWordsFactory, ThrowStatusWrapper> {
public:
    void dispose() override {} // a static object

    // The messages stay as declared; newItem checks that they are what the tokeniser reads.
    void setup(ThrowStatusWrapper*, IExternalContext*, IRoutineMetadata*, IMetadataBuilder*,
               IMetadataBuilder*) override {}

    IExternalProcedure* newItem(ThrowStatusWrapper* status, IExternalContext* context,
                                IRoutineMetadata* metadata) override {
        IMaster* master = context->getMaster();
        Ref<IMessageMetadata> in(metadata->getInputMetadata(status));
        Ref<IMessageMetadata> out(metadata->getOutputMetadata(status));
        static const unsigned bytes[] = {kCharSetNone, kCharSetOctets};
        static const unsigned utf8[] = {kCharSetUtf8, kCharSetUtf8};
        Layout layout;
        const bool ok = in && out && in->getCount(status) == 2 && out->getCount(status) == 2 &&
                        fieldOf(status, in.get(), 0, SQL_VARYING, layout.text, bytes) &&
                        fieldOf(status, in.get(), 1, SQL_SHORT, layout.withPrefix) &&
                        fieldOf(status, out.get(), 0, SQL_VARYING, layout.word, utf8) &&
                        fieldOf(status, out.get(), 1, SQL_SHORT, layout.isPrefix);
        if (ok) {
            layout.inSize = in->getMessageLength(status);
            layout.outSize = out->getMessageLength(status);
        }
        if (!ok || !layout.valid())
            fail(master, "PRC_TXT_KEYWORDS: the compiled tokeniser takes (VARCHAR CHARACTER SET "
                         "NONE, SMALLINT) and returns (VARCHAR(60) CHARACTER SET UTF8, SMALLINT)");
        auto* item = new (std::nothrow) KeyWords(master, layout);
        if (!item) fail(master, "PRC_TXT_KEYWORDS: out of memory");
        return item;
    }
};

KeyWordsFactory factory;

// Tells the engine when the module is unloaded (its flag set by this object's destructor),
// as the engine's C++ helpers do.
class UnloadDetector {
public:
    explicit UnloadDetector(FB_BOOLEAN* theirs) : theirs_(theirs) {}
    ~UnloadDetector() {
        if (!mine && theirs_) *theirs_ = FB_TRUE;
    }
    FB_BOOLEAN mine = FB_FALSE;

private:
    FB_BOOLEAN* theirs_;
};

} // namespace

extern "C" FB_DLL_EXPORT FB_BOOLEAN*
FB_UDR_PLUGIN_ENTRY_POINT(IStatus* status, FB_BOOLEAN* theirUnloadFlag, IUdrPlugin* udrPlugin) {
    CheckStatusWrapper wrapper(status);
    udrPlugin->registerProcedure(&wrapper, "keywords", &factory);
    static UnloadDetector unloadDetector(theirUnloadFlag);
    return &unloadDetector.mine;
}
