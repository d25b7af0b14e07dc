#pragma once

#include <string>

struct x509_store_st;

// A file of trusted certificates in PEM form ("-----BEGIN CERTIFICATE-----"
// blocks, as the openssl command and the system's bundles write them). Text
// outside the blocks and blocks of other kinds (keys, CRLs) are passed over;
// a certificate block that cannot be decoded makes the whole file unusable,
// so that a damaged bundle is never trusted in part without a word.
//
// A fault is returned as the end of a sentence about the file, without its
// full stop, for the caller to begin ("The CA file \"F\" " + fault + "."):
//   cannot be read: <the system's reason>
//   holds no PEM certificate
//   holds a damaged 2nd certificate (line 23)
// The file is read a line at a time.

// Adds every certificate of the file at path to store (which may be
// nullptr: then the file is only checked). "" when the file holds at least
// one certificate and no damaged one; otherwise one of the faults above, and
// store may have taken the certificates before the damaged one.
std::string LoadCertificateFile(const std::string& path, x509_store_st* store);

// LoadCertificateFile(path, nullptr): whether the file could serve as a
// trust store, for a check at start-up.
std::string CertificateFileFault(const std::string& path);
