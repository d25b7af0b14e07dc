#pragma once

#include <memory>
#include <string>

// A loaded shared library; unloaded when the object dies.
class TDynamicLibrary {
public:
    ~TDynamicLibrary();
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

    // Loads a library by the name the product knows it by. "VANTENC.DLL"
    // becomes "libvantenc.so" (lower case, "lib" in front, ".so" for a
    // ".dll" ending or none); a name that ends in ".so" or holds a "/" is
    // used as given. A bare name is looked for in the running program's
    // folder first, then in the lib/ folder beside it and in the install's
    // private library folder beside it (e.g. ../lib/vlmail/), then along the loader's
    // usual search (RUNPATH, LD_LIBRARY_PATH, system folders). On Windows
    // the name stays as given (".dll" added when it has no extension) and a
    // bare name is looked for in the program's folder, then along the
    // system's search (PATH included). nullptr when it cannot be loaded,
    // with the loader's text in *error when error is given.
    static std::unique_ptr<TDynamicLibrary> Load(const std::string& windowsName, std::string* error = nullptr);

    // The file name Load looks for.
    static std::string SharedObjectName(const std::string& windowsName);

    // The address of an exported symbol, nullptr when there is none.
    void* Symbol(const char* name) const;

private:
    explicit TDynamicLibrary(void* handle) : m_handle(handle) {}

    void* m_handle;
};
