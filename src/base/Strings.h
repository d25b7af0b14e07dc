#pragma once

#include <string>
#include <vector>

// A list of texts, one entry a line or an item (recipients, body lines,
// header entries).
using TStrings = std::vector<std::string>;
