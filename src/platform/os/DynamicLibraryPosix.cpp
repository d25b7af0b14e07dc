#include "platform/os/DynamicLibrary.h"
#include "base/Ascii.h"

#include <cctype>
#include <climits>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}


// The folder of the running program, with its trailing "/"; empty when the
// system will not tell.
std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

bool IsFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void* Open(const std::string& path, std::string* error)
{
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        const char* text = dlerror();
        *error = text != nullptr ? text : path + ": cannot be loaded";
    }
    return handle;
}

} // namespace

TDynamicLibrary::~TDynamicLibrary()
{
    dlclose(m_handle);
}

std::string TDynamicLibrary::SharedObjectName(const std::string& windowsName)
{
    if (windowsName.find('/') != std::string::npos || EndsWith(windowsName, ".so"))
        return windowsName;
    std::string base = AsciiLowered(windowsName);
    if (EndsWith(base, ".dll"))
        base.resize(base.size() - 4);
    return "lib" + base + ".so";
}

std::unique_ptr<TDynamicLibrary> TDynamicLibrary::Load(const std::string& windowsName, std::string* error)
{
    const std::string name = SharedObjectName(windowsName);
    if (name.find('\0') != std::string::npos || name.empty()) {
        if (error != nullptr)
            *error = "invalid library name";
        return nullptr;
    }
    std::string path = name;
    if (name.find('/') == std::string::npos) {
        // The program's own folder comes first, as it does for the platform
        // this product was made for; the loader's search does not look there.
        // Next the lib/ folder beside it (bin/ and lib/ side by side, as the
        // build and an install lay them out). This is what the programs'
        // RUNPATH says too, but a sanitizer's dlopen wrapper would not see it.
        // An install keeps it in its private library folder (lib/vlmail).
        const std::string folder = ProgramFolder();
        if (!folder.empty()) {
            for (const std::string& candidate :
                 {folder + name, folder + "../lib/" + name, folder + "../" VL_INSTALL_LIBDIR "/" + name}) {
                if (IsFile(candidate)) {
                    path = candidate;
                    break;
                }
            }
        }
    }
    void* handle = Open(path, error);
    if (handle == nullptr)
        return nullptr;
    return std::unique_ptr<TDynamicLibrary>(new TDynamicLibrary(handle));
}

void* TDynamicLibrary::Symbol(const char* name) const
{
    dlerror();
    return dlsym(m_handle, name);
}
