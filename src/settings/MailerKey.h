#pragma once

// The mailer's key below HKEY_CURRENT_USER, with its trailing backslash. The
// mailer, the OAuth token code and vloauth read and write the same values.
inline constexpr const char* MailerKey = "Software\\Brenvik\\Vantline\\VLMAIL\\";
