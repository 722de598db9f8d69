// Owning holders of the client library's handles: attachment, transaction, statement, result
// set, blob, message metadata and parameter-block builder. Each releases its handle exactly
// once, when it goes or is reset, also when the ending call fails; none is released by hand.
#pragma once

#include "db/client.h"
#include "db/status.h"

#include <firebird/Interface.h>

#include <utility>

namespace quarrion::db {

// How each kind of handle is ended when nothing better was done with it: the call that ends
// it on the server (which also releases it), or a plain release when that call fails.
struct EndAttachment {
    static void end(Firebird::IAttachment* p, Status& s) { p->detach(&s); }
};
struct EndTransaction { // a transaction that nobody committed has done nothing that counts
    static void end(Firebird::ITransaction* p, Status& s) { p->rollback(&s); }
};
struct EndStatement {
    static void end(Firebird::IStatement* p, Status& s) { p->free(&s); }
};
struct EndResultSet {
    static void end(Firebird::IResultSet* p, Status& s) { p->close(&s); }
};
struct EndBlob { // a blob not closed on purpose is unfinished: it is dropped
    static void end(Firebird::IBlob* p, Status& s) { p->cancel(&s); }
};

// One handle of type T, ended by End.
template <typename T, typename End> class Handle {
public:
    Handle() = default;
    Handle(const Client& client, T* handle) noexcept : client_(&client), handle_(handle) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept
        : client_(other.client_), handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            client_ = other.client_;
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    T* get() const noexcept { return handle_; }
    T* operator->() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

    // Ends the handle by a call of the caller's (commit, close) that releases it on success.
    // When that call fails the handle stays held, as it was, and the failure is raised.
    template <typename Call> void finish(Call&& call) {
        Status status(*client_);
        call(handle_, status);
        handle_ = nullptr;
    }
    // Ends the handle by a call of the caller's that always ends it: when the call fails the
    // handle is released anyway, and the failure is raised.
    template <typename Call> void finishOrDrop(Call&& call) {
        T* handle = std::exchange(handle_, nullptr);
        try {
            Status status(*client_);
            call(handle, status);
        } catch (...) {
            handle->release();
            throw;
        }
    }
    // Ends the handle by End; never fails.
    void reset() noexcept {
        if (!handle_) return;
        T* handle = std::exchange(handle_, nullptr);
        try {
            Status status(*client_);
            End::end(handle, status);
        } catch (...) {
            handle->release();
        }
    }

private:
    const Client* client_ = nullptr;
    T* handle_ = nullptr;
};

using AttachmentHandle = Handle<Firebird::IAttachment, EndAttachment>;
using TransactionHandle = Handle<Firebird::ITransaction, EndTransaction>;
using StatementHandle = Handle<Firebird::IStatement, EndStatement>;
using ResultSetHandle = Handle<Firebird::IResultSet, EndResultSet>;
using BlobHandle = Handle<Firebird::IBlob, EndBlob>;

// A message description: reference-counted, released.
class MetadataHandle {
public:
    MetadataHandle() = default;
    explicit MetadataHandle(Firebird::IMessageMetadata* meta) noexcept : meta_(meta) {}
    ~MetadataHandle() { reset(); }
    MetadataHandle(MetadataHandle&& other) noexcept : meta_(std::exchange(other.meta_, nullptr)) {}
    MetadataHandle& operator=(MetadataHandle&& other) noexcept {
        if (this != &other) {
            reset();
            meta_ = std::exchange(other.meta_, nullptr);
        }
        return *this;
    }
    MetadataHandle(const MetadataHandle&) = delete;
    MetadataHandle& operator=(const MetadataHandle&) = delete;

    Firebird::IMessageMetadata* get() const noexcept { return meta_; }
    Firebird::IMessageMetadata* operator->() const noexcept { return meta_; }
    void reset() noexcept {
        if (meta_) std::exchange(meta_, nullptr)->release();
    }

private:
    Firebird::IMessageMetadata* meta_ = nullptr;
};

// A parameter block being built. Its bytes are overwritten before it goes, since a database
// parameter block holds the password.
class ParameterBlock {
public:
    ParameterBlock(const Client& client, unsigned kind);
    ~ParameterBlock();
    ParameterBlock(const ParameterBlock&) = delete;
    ParameterBlock& operator=(const ParameterBlock&) = delete;

    void insertString(unsigned char tag, const std::string& value);
    void insertInt(unsigned char tag, int value);
    unsigned length();
    const unsigned char* bytes();

private:
    const Client& client_;
    Firebird::IXpbBuilder* builder_;
};

} // namespace quarrion::db
