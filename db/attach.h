// An attach with a bound on its time.
#pragma once

#include "db/login.h"

#include <string>

namespace Firebird {
class IAttachment;
} // namespace Firebird

namespace quarrion::db {

class Client;

// Attaches to the database with the parameter block. The client library's call blocks for as
// long as the network lets it (a host that drops the connection request holds it for about two
// minutes), so it runs on a thread of its own; when it has not returned after limitSeconds,
// the attempt is given up with a ConnectionError "No answer from <database> within <n>
// seconds", and the thread, once the call returns, detaches whatever it got. A refusal is the
// DatabaseError of the client's status, except when the client's own connect timeout
// (answerSeconds, given in the block) ran out: that is the same "No answer" error. An attempt
// that the progress reports cancelled is given up the same way, with SilentAbort.
Firebird::IAttachment* attachWithin(const Client& fb, const std::string& database,
                                    const unsigned char* dpb, unsigned length, int answerSeconds,
                                    int limitSeconds, ConnectProgress* progress);

// Whether an attempt that was given up still waits in the client library. The process cannot
// end normally then: the library's cleanup at exit waits for that call (for about two minutes
// on a host that drops the connection request).
bool attemptsStillRunning();

} // namespace quarrion::db
