#include "platform/os/ProgramArguments.h"

#include "platform/os/WideText.h"
#include "platform/os/WinApi.h"

#include <shellapi.h>

#include <memory>

namespace {

struct TLocalFree {
    void operator()(LPWSTR* list) const { ::LocalFree(list); }
};

} // namespace

std::vector<std::string> ProgramArguments(int argc, const char* const* argv)
{
    int count = 0;
    const std::unique_ptr<LPWSTR, TLocalFree> list(::CommandLineToArgvW(::GetCommandLineW(), &count));
    if (!list) {
        if (argc < 1)
            return {};
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i)
            args.push_back(Utf8FromAnsi(argv[i]));
        return args;
    }
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(Utf8Text(list.get()[i]));
    return args;
}
