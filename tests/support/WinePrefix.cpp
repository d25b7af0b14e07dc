#include "support/WinePrefix.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

const char* const WineProgram = "/usr/bin/wine";

// UTF-8 to UTF-16LE bytes; a malformed byte becomes U+FFFD.
std::string Utf16Le(const std::string& utf8)
{
    std::string out;
    auto put = [&out](unsigned unit) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        unsigned code = 0xFFFD;
        std::size_t length = 1;
        if (byte < 0x80) {
            code = byte;
        } else {
            const std::size_t need = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
            if (need != 0 && i + need <= utf8.size()) {
                code = byte & (0x7F >> need);
                bool good = true;
                for (std::size_t k = 1; k < need; ++k) {
                    const auto next = static_cast<unsigned char>(utf8[i + k]);
                    good = good && (next & 0xC0) == 0x80;
                    code = (code << 6) | (next & 0x3F);
                }
                if (good)
                    length = need;
                else
                    code = 0xFFFD;
            }
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 + (code >> 10));
            put(0xDC00 + (code & 0x3FF));
        } else {
            put(code);
        }
        i += length;
    }
    return out;
}

// A name in a registry file: quoted, with " and \ escaped.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// hex(1): the REG_SZ's UTF-16LE bytes and its terminating zero, which keeps
// line breaks and every other character exact (a quoted string could not
// hold a CR LF).
std::string HexString(const std::string& value)
{
    static const char digits[] = "0123456789abcdef";
    const std::string bytes = Utf16Le(value) + std::string(2, '\0');
    std::string out = "hex(1):";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (i != 0)
            out += ',';
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

} // namespace

std::string WinePrefix::WindowsBuild()
{
    const char* value = std::getenv("VL_WINDOWS_BUILD");
    return value != nullptr ? value : "";
}

std::string WinePrefix::WindowsPath(const std::string& linuxPath)
{
    std::string path = "Z:" + linuxPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

WinePrefix::WinePrefix()
{
    const std::string build = WindowsBuild();
    if (build.empty())
        throw std::runtime_error("VL_WINDOWS_BUILD names no Windows build");
    const std::string model = build + "/wine";
    if (!std::filesystem::exists(model + "/system.reg"))
        throw std::runtime_error("no Wine prefix in " + model + " (scripts/build-windows.sh makes it)");
    // Beside the model, on its file system, where its libraries can be linked.
    std::error_code error;
    std::filesystem::create_directories(build + "/prefixes", error);
    std::string pattern = build + "/prefixes/wine-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder in " + build + "/prefixes");
    m_prefix = pattern;
    std::string why;
    if (RunProgram(VL_CLONE_WINE_PREFIX_SCRIPT, {model, m_prefix}, &why) != 0) {
        std::filesystem::remove_all(m_prefix, error);
        throw std::runtime_error("cannot copy the Wine prefix " + model + ": " + why);
    }
}

WinePrefix::~WinePrefix()
{
    TRunOptions options = Options();
    options.Limit = std::chrono::seconds(30);
    RunChild({"/usr/bin/wineserver", "-k"}, options);
    std::error_code error;
    std::filesystem::remove_all(m_prefix, error);
}

TRunOptions WinePrefix::Options(const std::vector<std::pair<std::string, std::string>>& extra) const
{
    TRunOptions options;
    options.Environment = {{"WINEPREFIX", m_prefix},
                           {"WINEDEBUG", "-all"},
                           // No offer to install Wine's .NET or HTML engines.
                           {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
    if (!m_display.empty())
        options.Environment.emplace_back("DISPLAY", m_display);
    options.Environment.insert(options.Environment.end(), extra.begin(), extra.end());
    options.WorkingDirectory = Dir.Path();
    return options;
}

std::vector<std::string> WinePrefix::Command(const std::string& program,
                                             const std::vector<std::string>& arguments) const
{
    const bool path = program.rfind('/', 0) == 0 || (program.size() > 2 && program[1] == ':');
    std::vector<std::string> args = {WineProgram, path ? program : WindowsBuild() + "/bin/" + program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return args;
}

TResult WinePrefix::Run(const std::string& program, const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& extra) const
{
    return RunChild(Command(program, arguments), Options(extra));
}

TResult WinePrefix::Wine(const std::vector<std::string>& args) const
{
    std::vector<std::string> command = {WineProgram};
    command.insert(command.end(), args.begin(), args.end());
    return RunChild(command, Options());
}

void WinePrefix::SetValue(const std::string& key, const std::string& name, const std::string& value)
{
    for (auto& [pendingKey, values] : m_pending) {
        if (pendingKey == key) {
            values.emplace_back(name, value);
            return;
        }
    }
    m_pending.push_back({key, {{name, value}}});
}

void WinePrefix::ImportValues()
{
    std::string text = "Windows Registry Editor Version 5.00\r\n";
    for (const auto& [key, values] : m_pending) {
        text += "\r\n[HKEY_CURRENT_USER\\" + key + "]\r\n";
        for (const auto& [name, value] : values)
            text += Quoted(name) + "=" + HexString(value) + "\r\n";
    }
    m_pending.clear();
    const std::string file = Dir.File("values.reg");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "\xFF\xFE" << Utf16Le(text);
    out.close();
    const TResult result = Wine({"reg", "import", WindowsPath(file)});
    if (result.Status != 0)
        throw std::runtime_error("reg import failed: " + result.Err);
}

int WinePrefix::RegAdd(const std::string& key, const std::string& name, const std::string& type,
                       const std::string& data)
{
    return Wine({"reg", "add", "HKCU\\" + key, "/v", name, "/t", type, "/d", data, "/f"}).Status;
}

std::string WinePrefix::RegQuery(const std::string& key, const std::string& name)
{
    const TResult result = Wine({"reg", "query", "HKCU\\" + key, "/v", name});
    return result.Status == 0 ? result.Out : "";
}

std::string WinePrefix::RegQueryTree(const std::string& key)
{
    const TResult result = Wine({"reg", "query", key, "/s"});
    return result.Status == 0 ? result.Out : "";
}

void WinePrefix::WaitUntilIdle() const
{
    TRunOptions options = Options();
    options.Limit = std::chrono::seconds(60);
    if (RunChild({"/usr/bin/wineserver", "-w"}, options).Status != 0)
        throw std::runtime_error("programs still run in the Wine prefix " + m_prefix);
}

std::string WinePrefix::LocalAppData() const
{
    // Wine names the prefix's user after the Unix user.
    for (const auto& entry : std::filesystem::directory_iterator(m_prefix + "/drive_c/users")) {
        const std::string name = entry.path().filename().string();
        if (name != "Public" && entry.is_directory() && !entry.is_symlink())
            return entry.path().string() + "/AppData/Local";
    }
    return m_prefix + "/drive_c/users/Public/AppData/Local";
}

std::string WinePrefix::Temp() const
{
    return LocalAppData() + "/Temp";
}

TPrivateDisplay::TPrivateDisplay()
    // -displayfd: Xvfb picks a free display and writes its number once it
    // is ready for clients.
    : m_server({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
               {.Limit = std::chrono::seconds(5)})
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_server.Out().find('\n') == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || !m_server.Read(std::chrono::milliseconds(50)))
            throw std::runtime_error("Xvfb did not start: " + m_server.Err());
    }
    m_name = ":" + m_server.Out().substr(0, m_server.Out().find('\n'));
}
