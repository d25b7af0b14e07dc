#include "platform/os/SysFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/os/WinApi.h"

#include "SysFileOpeners.h"
#include "support/FileText.h"
#include "support/SelfChild.h"
#include "support/TempDir.h"

using namespace SysFile;
using namespace SysFileTesting;

namespace {

// "<file>|<ready event>|<release event>".
struct THoldOrder {
    std::string File, Ready, Release;

    std::string Text() const { return File + "|" + Ready + "|" + Release; }
    static THoldOrder Parse(const std::string& text)
    {
        const std::size_t a = text.find('|');
        const std::size_t b = text.find('|', a + 1);
        return {text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1)};
    }
};

} // namespace

// The child of the test below: holds the file as a writer until released.
TEST(SysFileChild, DISABLED_HoldsTheFileAsAWriter)
{
    const THoldOrder order = THoldOrder::Parse(ChildArgument());
    Handle writer = OpenAs(Writer, order.File);
    ASSERT_TRUE(writer.IsValid()) << FormatMessage(SysFile::GetLastError());
    TSharedEvent ready(order.Ready);
    TSharedEvent release(order.Release);
    ready.Set();
    ASSERT_TRUE(release.Wait());
}

// The share modes bind an opener in another process, and die with it.
TEST(SysFileWin, AWriterInAnotherProcessLocksOutReaders)
{
    TempDir dir;
    const THoldOrder order {dir.Write("child.dat", "x"), UniqueName("vltest-ready"), UniqueName("vltest-release")};
    TSharedEvent ready(order.Ready);
    TSharedEvent release(order.Release);
    TSelfChild child("SysFileChild.DISABLED_HoldsTheFileAsAWriter", order.Text());
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(ready.Wait());

    EXPECT_FALSE(OpenAs(Reader, order.File).IsValid());
    EXPECT_EQ(SysFile::GetLastError(), EBUSY);
    EXPECT_TRUE(OpenAs(Writer, order.File).IsValid()) << "writers share writing";

    release.Set();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(OpenAs(Reader, order.File).IsValid()) << "the share mode died with the child";
}

// UTF-8 names reach the system as the same characters: the file made
// through SysFile is the one the wide API finds under its UTF-16 name.
// Backslashes, forward slashes and the drive letter of %TEMP% all work.
TEST(SysFileWin, UnicodeFoldersAndWindowsPaths)
{
    TempDir dir;
    ASSERT_EQ(dir.Path().substr(1, 2), ":\\") << "a drive-letter path: " << dir.Path();
    const std::string folder = dir.Path() + "\\M\xc3\xbcller";
    ASSERT_TRUE(CreateDirectory(folder));
    EXPECT_FALSE(CreateDirectory(folder));
    EXPECT_EQ(SysFile::GetLastError(), EEXIST);
    const std::string file = folder + "\\Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac.txt";

    Handle writer = CreateFile(file, AccessWrite, ShareNone, Disposition::CreateAlways);
    ASSERT_TRUE(writer.IsValid()) << FormatMessage(SysFile::GetLastError());
    uint32_t done = 0;
    ASSERT_TRUE(WriteFile(writer, "caf\xc3\xa9", 5, done));
    writer.Close();

    const std::filesystem::path wide = std::filesystem::path(Utf8Path(dir.Path())) / L"M\u00fcller" / L"Gr\u00fc\u00dfe \u20ac.txt";
    EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
    std::string slashed = file;
    for (char& c : slashed)
        c = c == '\\' ? '/' : c;
    EXPECT_TRUE(EntryExists(slashed));
    Handle reader = CreateFile(slashed, AccessRead, ShareRead, Disposition::OpenExisting);
    ASSERT_TRUE(reader.IsValid());
    EXPECT_EQ(GetFileSize(reader), 5);
    reader.Close();
    EXPECT_TRUE(DeleteFile(file));
    EXPECT_FALSE(EntryExists(file));
}

// A device is refused before it is opened, whatever the folder, case or
// extension; so is an open named pipe, which an open would connect to.
TEST(SysFileWin, DeviceNamesAreRefused)
{
    TempDir dir;
    const std::string pipe = "\\\\.\\pipe\\" + UniqueName("vltest-pipe");
    const HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const std::string names[] = {"NUL", "nul", "con", "COM1", "lpt2", dir.Path() + "\\nul.txt", "C:\\aux",
                                 "prn :", pipe};
    for (const std::string& name : names) {
        for (Disposition disposition : {Disposition::OpenExisting, Disposition::CreateAlways}) {
            EXPECT_FALSE(CreateFile(name, AccessWrite, ShareWrite, disposition).IsValid()) << name;
            EXPECT_EQ(SysFile::GetLastError(), ErrorNotRegularFile) << name;
        }
    }
    // The server's one instance is still free: nothing was connected to it.
    const HANDLE client = CreateFileA(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(client, INVALID_HANDLE_VALUE);
    if (client != INVALID_HANDLE_VALUE)
        CloseHandle(client);
    CloseHandle(server);
    EXPECT_TRUE(CreateFile(dir.File("nullable.txt"), AccessWrite, ShareWrite, Disposition::CreateAlways).IsValid())
        << "a name that only starts like a device is a file";
}

TEST(SysFileWin, SystemErrorsArriveAsErrnoValues)
{
    TempDir dir;
    EXPECT_FALSE(OpenAs(Reader, dir.File("missing\\file.txt")).IsValid());
    EXPECT_EQ(SysFile::GetLastError(), ENOENT);
    EXPECT_FALSE(CreateFile("Z:\\no-such-folder-here\\x.txt", AccessWrite, ShareWrite, Disposition::CreateAlways)
                     .IsValid());
    EXPECT_EQ(SysFile::GetLastError(), ENOENT);

    const std::string held = dir.Write("held.txt", "x");
    {
        Handle reader = OpenAs(Reader, held);
        ASSERT_TRUE(reader.IsValid());
        EXPECT_FALSE(DeleteFile(held)) << "an open file is not shared for deletion";
        EXPECT_EQ(SysFile::GetLastError(), EBUSY);
    }
    EXPECT_TRUE(DeleteFile(held));
    EXPECT_FALSE(DeleteFile(held));
    EXPECT_EQ(SysFile::GetLastError(), ENOENT);

    ASSERT_TRUE(CreateDirectory(dir.File("folder")));
    EXPECT_FALSE(DeleteFile(dir.File("folder")));
    EXPECT_EQ(SysFile::GetLastError(), EISDIR);
    EXPECT_EQ(FormatMessage(EBUSY), "Device or resource busy");
}
