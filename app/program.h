// The program's run from the window's first show to its close, shared by the program entry and
// the tests that run the real program in a child process. SIGTERM and SIGINT (a `kill`, a
// desktop logout, Ctrl+C in a terminal) end it as Exit does.
#pragma once

namespace quarrion::app {

class TForm1;

// Blocks SIGTERM and SIGINT. Call first thing in main, before any thread starts: every thread
// (Qt's, the client library's) inherits the mask, so the two signals are only ever read from
// the event loop, and the handlers that the client library installs at its first attach never
// run.
void blockExitSignals();

// Shows the window, processes events until it is closed, and returns the exit code (0). A
// SIGTERM or SIGINT meanwhile asks the window to end (TForm1::requestExit): an operation stops
// after its current pass, the window closes, and the components end in their exit order.
int runUntilClosed(TForm1& window);

} // namespace quarrion::app
