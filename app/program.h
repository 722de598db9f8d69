// The program's run from the window's first show to its close, shared by the program entry and
// the tests that run the real program in a child process. SIGTERM, SIGINT and SIGHUP (a
// `kill`, a desktop logout, Ctrl+C in a terminal, the terminal that started it closed) end it
// as Exit does, unless it was started with that signal ignored (nohup).
#pragma once

namespace quarrion::app {

class TForm1;

// Blocks SIGTERM, SIGINT and SIGHUP, and notes which of them the program was started with
// ignored. Call first thing in main, before any thread starts: every thread (Qt's, the client
// library's) inherits the mask, so the three signals are only ever read by the watcher of
// runUntilClosed, and the handlers that the client library installs at its first attach never
// run.
void blockExitSignals();

// Shows the window, processes events until it is closed, and returns the exit code (0). A
// SIGTERM, SIGINT or SIGHUP (one not ignored at start) meanwhile asks the window to end
// (TForm1::requestExit): an operation stops after its current pass, the window closes, and
// the components end in their exit order. A database call that does not return meanwhile (a
// server busy with it for minutes, a network gone silent) is stopped after a grace time, and
// if need be its connection cut, so that the program still ends.
int runUntilClosed(TForm1& window);

// Ends the process with the code, once the window and the application object are gone. A
// connect attempt that was given up may still wait in the client library, whose cleanup at a
// normal exit would wait for it (minutes, for a host that drops the connection request): the
// process then ends at once, since everything of the program's own has ended already.
[[noreturn]] void endProcess(int code);

} // namespace quarrion::app
