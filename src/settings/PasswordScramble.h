#pragma once

#include <string>

// How the product's settings keep a password (or a client secret) away from
// a casual glance: a stored text starting with byte 0x01 is the password
// XOR-ed with GetScrambleKey(), repeated; anything else is the plain text.
// This hides; it does not protect (the store file itself is owner-only).

// A stored value as the password it stands for.
std::string UnscramblePassword(const std::string& stored);

// The host name (at most 31 characters), or the build's fallback word when
// the host name cannot be read.
std::string GetScrambleKey();
