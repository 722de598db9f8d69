// Scratch files for the tests: under /tmp, named for the test process, removed when done.
#pragma once

#include <fstream>
#include <string>
#include <unistd.h>

namespace quarrion::test {

// A path under /tmp of this test process's own, for a file or directory the test makes.
inline std::string scratchPath(const std::string& name) {
    return "/tmp/quarrion-test-" + std::to_string(getpid()) + "-" + name;
}

// Writes the bytes to a scratch file and removes it when it goes.
struct ScratchFile {
    ScratchFile(const std::string& name, const std::string& bytes) : path(scratchPath(name)) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~ScratchFile() { unlink(path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    std::string path;
};

} // namespace quarrion::test
