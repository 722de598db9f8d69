// Loading the Firebird client library.
#include "db/client.h"

#include "db/errors.h"

#include <dlfcn.h>

#include <map>
#include <memory>

namespace quarrion::db {

const Client& Client::load(const std::string& library) {
    // Loaded once per process and never unloaded: the library runs threads of its own that
    // must not lose their code under them, and every handle it gave out refers to it.
    static std::map<std::string, std::unique_ptr<Client>> loaded;
    auto found = loaded.find(library);
    if (found == loaded.end())
        found = loaded.emplace(library, std::unique_ptr<Client>(new Client(library))).first;
    return *found->second;
}

Client::Client(const std::string& library) {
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
    // fb_interpret gives 0 both for an empty line and at the end of the vector: the end is
    // where the cursor stands on isc_arg_end.
    while (cursor && *cursor != isc_arg_end) {
        const ISC_STATUS* before = cursor;
        const ISC_LONG length = interpret_(buffer, sizeof buffer, &cursor);
        if (cursor == before) break; // nothing more it can read
        lines.emplace_back(length > 0 ? buffer : "");
    }
    return lines;
}

int Client::sqlCode(const intptr_t* errors) const { return static_cast<int>(sqlCode_(errors)); }

} // namespace quarrion::db
