#pragma once

#include <string>
#include <string_view>

// A new "Message-ID" value "<unique@domain>" (RFC 5322 section 3.6.4). The
// unique part is the UTC time in microseconds and 16 bytes from the
// operating system's random source, both in hex, so two processes on any
// machines do not make the same one. (Should the random source fail, the
// process id and a counter stand in for it.)
std::string MakeMessageId(std::string_view domain);

// The right-hand side for a message's id: the domain of the sender address
// (after its last "@") when it is one a Message-ID can carry (a dot-atom or a
// "[...]" literal of printable ASCII), else hostName when that is one, else
// "localhost".
std::string MessageIdDomain(std::string_view senderAddress, std::string_view hostName);
