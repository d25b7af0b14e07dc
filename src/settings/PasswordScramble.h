#pragma once

#include <string>

// How the product's settings keep a password (or a client secret) away from
// a casual glance: a stored text starting with byte 0x01 is the password
// XOR-ed with GetScrambleKey(), repeated; anything else is the plain text.
// This hides; it does not protect (the store file itself is owner-only).

// A stored value as the password it stands for. The scrambling is of the
// system code page's bytes (CodePage.h): a scrambled value read as UTF-8
// is turned back into those bytes, unscrambled, and the password given as
// UTF-8 again; on POSIX the bytes are the text's own.
std::string UnscramblePassword(const std::string& stored);

// The host name (at most 31 characters; on Windows the computer name's
// ANSI bytes), or the build's fallback word when the host name cannot be
// read.
std::string GetScrambleKey();
