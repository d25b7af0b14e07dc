// The loopback listener's request head and the redirect's query on
// arbitrary bytes. A target is one token of visible ASCII from the request
// line; the query's fields, encoded again with EncodeQuery, read back the
// same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "auth/UrlQuery.h"
#include "platform/net/LoopbackHttp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string head(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> target = RequestTarget(head);
    // A head without a request line still has a query to read: the fuzzer
    // then drives ParseQuery with the bytes themselves.
    const std::string text = target ? *target : head;
    if (target) {
        if (target->empty())
            __builtin_trap();
        for (const char c : *target) {
            if (c <= 0x20 || c >= 0x7f)
                __builtin_trap();
        }
        if (head.compare(0, 4 + target->size(), "GET " + *target) != 0)
            __builtin_trap();
    }
    std::string path;
    const auto fields = ParseQuery(text, &path);
    if (text.compare(0, path.size(), path) != 0)
        __builtin_trap();
    const std::vector<std::pair<std::string, std::string>> pairs(fields.begin(), fields.end());
    if (ParseQuery("/?" + EncodeQuery(pairs)) != fields)
        __builtin_trap();
    return 0;
}
