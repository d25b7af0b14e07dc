#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transport/smtp/WireClient.h"

// How the mailer reads the values of its key that need more than a copy:
// the port, how the connection is secured, the MP3 size limit and the
// recipients (the file of trusted certificates: settings/CAFile.h). Plain
// functions; they show nothing and throw nothing.
namespace MailSettings {

// The port a server listens on when "Port" gives none: 25, 587 with
// STARTTLS, 465 with TLS.
uint16_t DefaultPort(TWireSecurity security);

// "Port" as a signed decimal number (leading blanks, an optional sign,
// decimal digits, within the signed 32-bit range): its low 16 bits.
// Anything else (empty, letters, hexadecimal, out of range) gives
// DefaultPort(security).
uint16_t PortFromText(const std::string& text, TWireSecurity security);

// "Security": empty or "None", "STARTTLS", "TLS", without regard to case.
// nullopt for anything else.
std::optional<TWireSecurity> SecurityFromText(const std::string& text);

// Why the "Security" value cannot be used (for the window and the journal).
std::string SecurityError(const std::string& text);

// The product's "MP3 Max Size" when the value cannot be used.
constexpr int32_t DefaultMp3MaxSize = 200000;

// "MP3 Max Size" in bytes: the decimal digits of text as one number ("200,000"
// is 200000). nullopt when there are none ("unlimited", "", a value of
// another type read as "") or the number is above 2147483647.
std::optional<int32_t> Mp3MaxSizeFromText(const std::string& text);

// The journal's warning for an "MP3 Max Size" that cannot be used, naming
// the value and the size used instead.
std::string Mp3MaxSizeWarning(const std::string& text);

// "To Address" split as the message's recipients are taken from it: one
// per token of NextToken (lines), each at most 256 characters.
std::vector<std::string> ToAddressLines(const std::string& toText);

// Why the "To Address" value cannot be used: "" when every line holds one
// address; otherwise a text naming the setting and the first line whose
// address holds a comma or a semicolon ("bob@x, carol@x"), which is more
// than one address on a line. Lines are never split on a guess: a comma in
// a quoted display name ("\"Smith, Bob\" <bob@x>") is fine.
std::string ToAddressError(const std::string& toText);

} // namespace MailSettings
