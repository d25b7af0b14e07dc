#pragma once

#include <string>

// A fresh folder under $TMPDIR (or /tmp; on Windows under %TEMP%), removed
// with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path + "/" + name.
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::string operator/(const std::string& name) const { return File(name); }
    // Writes bytes to File(name) and returns that path.
    std::string Write(const std::string& name, const std::string& bytes) const;

private:
    std::string m_path;
};
