#pragma once

#include <functional>
#include <string>

class TWireMessage;

// A "Subject" of nothing but blanks and controls becomes "None", as the
// sender's status and the header both show it.
void NameBlankSubject(TWireMessage& message);

// The header entries a sender owns, completed before the message is
// written, whichever way it leaves (SMTP or a mail API), so both carry the
// same bytes: a blank "Subject" becomes "None"; "MIME-Version" and the
// format (SetDynamicHeaders); "Newsgroups", "To" and "Cc" from the lists;
// "X-Library"; a "Message-ID" made once and kept for every attempt (for the
// sender's domain, else localName()'s, asked only then); "X-Mailer" when
// xProgram is set. Throws what localName throws.
void CompleteOutgoingHeaders(TWireMessage& message, const std::string& xProgram,
                             const std::function<std::string()>& localName);
