#pragma once

#include <string>

// Why a setting naming a file of trusted certificates cannot be used: ""
// when path is empty (the system's store) or names a file that the
// connection's TLS loader accepts (at least one PEM certificate and no
// damaged one); otherwise a text naming the setting, the path and the
// loader's reason, ending " Nothing was sent.". setting is the value's name
// as the user knows it: "CA File" for the mail server, "OAuth2 CA File" for
// the token endpoint's trust store.
std::string CAFileError(const std::string& setting, const std::string& path);
