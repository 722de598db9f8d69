#include "tests/support/child.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quarrion::test {

namespace {

// The environment of this process with `variables` set: each replaces an inherited one of its
// name, since getenv would otherwise find the inherited one first.
std::vector<std::string> environmentWith(std::vector<std::string> variables) {
    // The offscreen platform unless the caller names one.
    const std::string platform = "QT_QPA_PLATFORM=";
    if (std::none_of(variables.begin(), variables.end(),
                     [&](const std::string& v) { return v.rfind(platform, 0) == 0; }))
        variables.insert(variables.begin(), platform + "offscreen");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* equals = std::strchr(*e, '=');
        const std::size_t name = equals ? static_cast<std::size_t>(equals - *e + 1) : 0;
        bool replaced = false;
        for (const std::string& v : variables)
            replaced = replaced || (name > 0 && v.compare(0, name, *e, name) == 0);
        if (!replaced) env.emplace_back(*e);
    }
    env.insert(env.end(), variables.begin(), variables.end());
    return env;
}

void closeIfOpen(int fd) {
    if (fd >= 0) close(fd);
}

} // namespace

ChildProcess::ChildProcess(const char* program, const std::vector<std::string>& variables,
                           Streams streams) {
    // The child's ends of the streams, and the ends this process keeps; close-on-exec, so that
    // no other child started meanwhile inherits them (dup2 clears it on the child's copies).
    int in = streams.input, out = streams.output;
    int keptIn = -1, keptOut = -1;
    const auto fail = [&](const char* what) {
        for (int fd : {in, out, keptIn, keptOut}) closeIfOpen(fd);
        throw std::runtime_error(what);
    };
    if (streams.input == kPipe) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) fail("no pipe for the child's input");
        in = fds[0];
        keptIn = fds[1];
    }
    if (streams.output == kPipe) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) fail("no pipe for the child's output");
        out = fds[1];
        keptOut = fds[0];
    }
    std::vector<std::string> env = environmentWith(variables);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
        // Only calls that are safe between fork and exec.
        if (in >= 0 && dup2(in, STDIN_FILENO) < 0) _exit(127);
        if (out >= 0 && dup2(out, STDOUT_FILENO) < 0) _exit(127);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    if (pid_ < 0) fail("fork failed");
    closeIfOpen(in);
    closeIfOpen(out);
    input_ = keptIn;
    if (keptOut >= 0) output_ = fdopen(keptOut, "r");
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) kill();
    if (output_) fclose(output_);
    closeIfOpen(input_);
}

bool ChildProcess::readLine(std::string* line) {
    if (!output_) return false;
    char* buffer = nullptr;
    std::size_t size = 0;
    const ssize_t n = getline(&buffer, &size, output_);
    if (n > 0) line->assign(buffer, static_cast<std::size_t>(buffer[n - 1] == '\n' ? n - 1 : n));
    free(buffer);
    return n > 0;
}

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds limit) {
    if (pid_ <= 0) throw std::logic_error("the child has been reaped already");
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return status;
        }
        if (std::chrono::steady_clock::now() > until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int ChildProcess::kill() {
    // Never kill(-1): that would reach every process this user may signal.
    if (pid_ <= 0) throw std::logic_error("the child has been reaped already");
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

} // namespace quarrion::test
