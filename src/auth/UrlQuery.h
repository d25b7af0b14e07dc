#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Ascii.h" // PercentEncode

// name=value pairs joined with "&", each side encoded.
std::string EncodeQuery(const std::vector<std::pair<std::string, std::string>>& fields);

// The query of a request target ("/path?a=1&b=%20") as name -> value, with
// %XX and "+" decoded; a repeated name keeps its first value. path is set
// to the part before "?".
std::map<std::string, std::string> ParseQuery(std::string_view target, std::string* path = nullptr);
