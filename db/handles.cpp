// The parameter-block builder's holder.
#include "db/handles.h"

namespace quarrion::db {

// Collects tagged values in a client-library builder and lends out its bytes: insert everything
// first, then read length() and bytes(), and copy them while the block lives.
ParameterBlock::ParameterBlock(const Client& client, unsigned kind) : client_(client) {
    Status status(client);
    builder_ = client.util()->getXpbBuilder(&status, kind, nullptr, 0);
}

ParameterBlock::~ParameterBlock() {
    try {
        Status status(client_);
        const unsigned n = builder_->getBufferLength(&status);
        auto* buffer = const_cast<unsigned char*>(builder_->getBuffer(&status));
        // The block can hold a password; volatile keeps the compiler from dropping these writes as
        // dead stores.
        for (unsigned i = 0; buffer && i < n; ++i)
            static_cast<volatile unsigned char*>(buffer)[i] = 0;
        builder_->clear(&status);
    } catch (...) {
    }
    // Outside the try, so the builder is given back even when the wipe throws.
    builder_->dispose();
}

void ParameterBlock::insertString(unsigned char tag, const std::string& value) {
    Status status(client_);
    // A value ends at its first NUL here, which is why Connection::attach refuses such values
    // beforehand.
    builder_->insertString(&status, tag, value.c_str());
}

void ParameterBlock::insertInt(unsigned char tag, int value) {
    Status status(client_);
    builder_->insertInt(&status, tag, value);
}

unsigned ParameterBlock::length() {
    Status status(client_);
    return builder_->getBufferLength(&status);
}

const unsigned char* ParameterBlock::bytes() {
    Status status(client_);
    return builder_->getBuffer(&status);
}

} // namespace quarrion::db
