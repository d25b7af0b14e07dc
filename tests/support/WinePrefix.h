#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

// The Windows programs as an office's PC runs them, driven from Linux: a
// Wine prefix of the test's own (a copy of the Windows build's prefix, so
// that its registry starts empty of our keys and runs side by side never
// share one), the registry written through Wine's reg.exe, and the program
// started with wine, its standard error (the journal) read here.
//
// The Windows build is $VL_WINDOWS_BUILD: bin/vlmail.exe, bin/vantenc.dll,
// the installer vlmail-setup-VERSION.exe and the prefix wine/ that
// scripts/build-windows.sh made. Tests that use
// this class run under a display (xvfb-run): Wine creates no window without
// one.
class WinePrefix {
public:
    // Throws std::runtime_error when the Windows build or its prefix is missing.
    WinePrefix();
    // Stops the prefix's wineserver and what still runs in it.
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // $VL_WINDOWS_BUILD; "" when unset.
    static std::string WindowsBuild();
    // The Windows name of a Linux path (Wine's drive Z: is the root).
    static std::string WindowsPath(const std::string& linuxPath);

    // A value of the current user's key below HKEY_CURRENT_USER ("Software\...");
    // kept until ImportValues writes them all in one reg.exe run, each as
    // REG_SZ with its bytes as UTF-8 text.
    void SetValue(const std::string& key, const std::string& name, const std::string& value);
    // Writes what SetValue kept with "reg import" of a version-5 registry
    // file (UTF-16). Throws std::runtime_error when reg.exe fails.
    void ImportValues();
    // One value with "reg add KEY /v NAME /t TYPE /d DATA /f"; reg.exe's exit status.
    int RegAdd(const std::string& key, const std::string& name, const std::string& type, const std::string& data);
    // "reg query KEY /v NAME" as reg.exe prints it; "" when it fails.
    std::string RegQuery(const std::string& key, const std::string& name);
    // "reg query KEY /s", the key with its hive ("HKCU\Software\...",
    // "HKLM\..."): every value below it as reg.exe prints them; "" when
    // the key does not exist.
    std::string RegQueryTree(const std::string& key);

    // The command line that starts program under Wine with arguments:
    // a name in the Windows build's bin/ ("vlmail.exe"), a Linux path
    // ("/..."), or a Windows path ("C:\Program Files\...") as the product
    // starts it.
    std::vector<std::string> Command(const std::string& program, const std::vector<std::string>& arguments = {}) const;
    // Run options with this prefix (and its display) in the environment,
    // Wine's own messages off, and extra variables added (an empty value
    // removes one).
    TRunOptions Options(const std::vector<std::pair<std::string, std::string>>& extra = {}) const;
    // Runs program (as Command takes it) to its end.
    TResult Run(const std::string& program, const std::vector<std::string>& arguments = {},
                const std::vector<std::pair<std::string, std::string>>& extra = {}) const;

    // Waits until nothing runs in the prefix any more (wineserver -w), for
    // a program that ends by handing its work to another, as an NSIS
    // uninstaller hands it to its copy in %TEMP%. Throws std::runtime_error
    // when something still runs after a minute.
    void WaitUntilIdle() const;

    // Runs everything of this prefix on display (":N") from now on: the
    // display a prefix's first program meets is its desktop's for good, so
    // this comes before anything else runs in it.
    void UseDisplay(const std::string& display) { m_display = display; }

    // The prefix's folders, as Linux paths.
    const std::string& Path() const { return m_prefix; }
    // %ProgramFiles% (the 64-bit one).
    std::string ProgramFiles() const { return m_prefix + "/drive_c/Program Files"; }
    // %LOCALAPPDATA% of the prefix's user.
    std::string LocalAppData() const;
    // %TEMP% of the prefix's user.
    std::string Temp() const;

    TempDir Dir; // whatever the test puts beside the prefix

private:
    // Runs wine with args in this prefix; its result.
    TResult Wine(const std::vector<std::string>& args) const;

    std::string m_prefix;
    std::string m_display; // "": the test's own
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> m_pending;
};

// An X server of the test's own (Xvfb on a display number it picks), for a
// case that clicks into a window: on a display other runs share, another
// run's window could lie where the pointer goes. Stopped with the object.
class TPrivateDisplay {
public:
    // Throws std::runtime_error when Xvfb does not start.
    TPrivateDisplay();
    const std::string& Name() const { return m_name; } // ":N"

private:
    TChildProcess m_server;
    std::string m_name;
};
