#pragma once

// A loopback TCP port on which nothing listens: bound, read back and let go.
// Throws std::runtime_error when no port can be had.
int UnusedLoopbackPort();
