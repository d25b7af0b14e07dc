#pragma once

#include <string>

struct x509_store_st;

// The certificates this system trusts, for a TLS client that names no CA
// file (the mail connection's TTlsContext and THttpsClient alike): on POSIX
// OpenSSL's default verify paths (the distribution's bundle and folder), on
// Windows the certificates of the current user's "ROOT" store, which holds
// the machine's trusted roots too.
//
// Adds them to store. "" when done; otherwise the reason they cannot be
// used, as the end of a sentence without its full stop ("The system's
// certificate store cannot be used: " + fault + ".").
std::string AddSystemTrust(x509_store_st* store);
