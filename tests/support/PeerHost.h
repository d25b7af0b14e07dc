#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "support/LoopbackSocket.h"

// The peer host (tests/support/peer_host.py) as a test program under Wine
// reaches it: the PeerHost fixture starts it on the Linux side, and
// VL_PEER_HOST names the file holding its port and token (a Linux path,
// read through drive Z:). See peer_host.py for the requests.
namespace PeerHost {

// A connection to the host that has sent request (with the token added).
// Throws std::runtime_error when VL_PEER_HOST is unset or the host is not
// there.
LoopbackSocket Ask(nlohmann::json request);

// The host's one-line JSON answer on connection. Throws std::runtime_error
// when none comes within timeout, or when it is {"error": ...}.
nlohmann::json Answer(const LoopbackSocket& connection, std::chrono::milliseconds timeout);

// The Windows name of a Linux path (drive Z: is the root).
std::string WindowsPath(const std::string& linuxPath);

} // namespace PeerHost
