// The journal on Windows: each line on standard error as the program's
// own, and in %LOCALAPPDATA%\Vantline\<program>.log with the time and the
// process number in front.

#include "ui/Journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/WideText.h"

namespace {

std::string FileText(const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A LOCALAPPDATA of the test's own, without a Vantline folder yet, and a
// program name of its own (the log is opened anew for a new name). Standard
// error goes into a pipe the test reads.
struct JournalWin : ::testing::Test {
    JournalWin()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        Base = std::wstring(temp) + L"vljournal-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64());
        CreateDirectoryW(Base.c_str(), nullptr);
        SetEnvironmentVariableW(L"LOCALAPPDATA", Base.c_str());
        Program = "vljournal" + std::to_string(++Runs);
        SetJournalProgram(Program);
        CreatePipe(&ReadEnd, &WriteEnd, nullptr, 1 << 20);
        SavedError = GetStdHandle(STD_ERROR_HANDLE);
        SetStdHandle(STD_ERROR_HANDLE, WriteEnd);
    }
    ~JournalWin() override
    {
        SetStdHandle(STD_ERROR_HANDLE, SavedError);
        CloseHandle(WriteEnd);
        CloseHandle(ReadEnd);
        SetJournalProgram("vlmail");
    }
    std::wstring LogPath() const { return Base + L"\\Vantline\\" + WideText(Program) + L".log"; }
    std::string StandardError()
    {
        std::string text;
        DWORD available = 0;
        while (PeekNamedPipe(ReadEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (!ReadFile(ReadEnd, chunk.data(), available, &got, nullptr))
                break;
            text.append(chunk, 0, got);
        }
        return text;
    }

    static inline int Runs = 0;
    std::wstring Base;
    std::string Program;
    HANDLE ReadEnd = nullptr;
    HANDLE WriteEnd = nullptr;
    HANDLE SavedError = nullptr;
};

TEST_F(JournalWin, EachLineGoesToStandardErrorAndToTheLogFile)
{
    WriteJournal("status", "Vant! Mail Sent\r\nshutting down");
    WriteJournal("error", "Error:Gr\xc3\xbc\xc3\x9f \xe2\x82\xac");
    const std::string expected = Program + ": status: Vant! Mail Sent\\r\\nshutting down\n" + Program +
                                 ": error: Gr\xc3\xbc\xc3\x9f \xe2\x82\xac\n";
    EXPECT_EQ(StandardError(), expected);

    const std::vector<std::string> lines = Lines(FileText(LogPath()));
    ASSERT_EQ(lines.size(), 2u) << "the folder is made when missing";
    const std::string pid = std::to_string(GetCurrentProcessId());
    const std::regex prefix(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[)" + pid + R"(\] )");
    const std::vector<std::string> bodies = Lines(expected);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(lines[i], match, prefix, std::regex_constants::match_continuous)) << lines[i];
        EXPECT_EQ(match.suffix().str(), bodies[i]);
    }
}

TEST_F(JournalWin, LinesOfManyThreadsStayWholeAndAreAppended)
{
    WriteJournal("status", "first");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                WriteJournal("status", "thread " + std::to_string(t) + " line " + std::to_string(i) +
                                           std::string(100, 'x'));
        });
    }
    for (auto& thread : threads)
        thread.join();
    const std::vector<std::string> lines = Lines(FileText(LogPath()));
    ASSERT_EQ(lines.size(), 801u);
    EXPECT_THAT(lines[0], ::testing::EndsWith(": status: first"));
    const std::regex whole(R"(.* \[\d+\] vljournal\d+: status: thread \d line \d+x{100})");
    for (std::size_t i = 1; i < lines.size(); ++i)
        ASSERT_TRUE(std::regex_match(lines[i], whole)) << lines[i];
}

TEST_F(JournalWin, ALargeLogIsSetAsideAtTheStartAndAMissingOneCostsNothing)
{
    CreateDirectoryW((Base + L"\\Vantline").c_str(), nullptr);
    {
        std::ofstream big(std::filesystem::path(LogPath()), std::ios::binary);
        big << std::string(4 * 1024 * 1024 + 1, 'o');
    }
    WriteJournal("status", "after the old one");
    EXPECT_EQ(FileText(LogPath() + L".old").size(), 4u * 1024 * 1024 + 1);
    EXPECT_THAT(FileText(LogPath()), ::testing::EndsWith(": status: after the old one\n"));

    // A LOCALAPPDATA where no folder can be made: standard error still has it.
    SetEnvironmentVariableW(L"LOCALAPPDATA", (LogPath() + L"\\not a folder").c_str());
    SetJournalProgram(Program + "b");
    StandardError();
    WriteJournal("status", "still here");
    EXPECT_EQ(StandardError(), Program + "b: status: still here\n");
}

} // namespace
