#include "platform/os/BrokenPipe.h"

// Nothing to do: Windows has no signal for it. A write to a pipe whose
// reader has gone fails with ERROR_NO_DATA (or ERROR_BROKEN_PIPE), a send on
// a socket the peer has closed with WSAECONNRESET, and the process goes on.
void IgnoreBrokenPipes() {}
