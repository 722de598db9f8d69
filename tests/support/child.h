// A test-only program (a driver of the real window) run in a child process: this process's
// environment with the variables given set as well, its standard input and output chosen by
// the test, and killed and reaped at the end when it is still running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quarrion::test {

class ChildProcess {
public:
    // What a standard stream of the child is: this process's own, a pipe this object holds,
    // or a descriptor (>= 0) the caller opened, which this object closes once it is handed on.
    static constexpr int kInherited = -1;
    static constexpr int kPipe = -2;
    struct Streams {
        // kPipe: a pipe whose writing end is held open until the end, so that the child meets
        // the end of its input only then.
        int input = kInherited;
        // kPipe: a pipe that readLine reads.
        int output = kPipe;
    };

    // Starts `program` with the environment of this process, the Qt platform offscreen (unless
    // `variables` name another) and `variables` ("NAME=value", each in place of an inherited
    // one of that name).
    ChildProcess(const char* program, const std::vector<std::string>& variables, Streams streams);
    // Its standard input inherited, its standard output a pipe.
    ChildProcess(const char* program, const std::vector<std::string>& variables)
        : ChildProcess(program, variables, Streams{}) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The next line of the child's output, without its line end; false at the output's end.
    bool readLine(std::string* line);
    // Waits for the end at most `limit`: the status waitpid gave, none while it still runs.
    std::optional<int> waitFor(std::chrono::milliseconds limit);
    // Kills it with SIGKILL now: the status it ended with.
    int kill();

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    int input_ = -1;
};

} // namespace quarrion::test
