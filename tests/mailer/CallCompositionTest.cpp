#include "mailer/CallComposition.h"

#include "mailer/RunPolicy.h"
#include "settings/RegSetup.h"
#include "support/AudioFixtures.h"
#include "ui/Journal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace AudioFixtures;

namespace {

using TOutcome = TEncodeRun::TJobOutcome;
using TNext = TCallComposition::TNext;
using Files = std::vector<std::string>;

// A voice call with MP3 attaching on, its recording in a temporary folder
// and the product's settings in a registry store of its own; the MP3 dialog
// is a stand-in that writes Mp3Bytes and ends as told.
class CallCompositionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VANTLINE_REGISTRY", Dir.File("registry.reg").c_str(), 1);
        SetJournalHook([this](const std::string& kind, const std::string& text) { Journal.push_back(kind + ": " + text); });
        std::filesystem::create_directory(Dir / "calls");
        WriteToneWav(Recording, 8000, 1, 16, 0.2, 440);
        TRegSetup().WriteValue("Attach MP3", "1");
    }
    void TearDown() override
    {
        SetJournalHook({});
        unsetenv("VANTLINE_REGISTRY");
    }

    TNext Compose(TRunPolicy& run)
    {
        TCallComposition composition(run, [this](const TCallComposition::TEncodeRequest& request) {
            Requests.push_back(request);
            if (!Mp3Bytes.empty())
                WriteFile(request.Mp3Name, Mp3Bytes);
            return Encoded;
        });
        return composition.Compose("Voice", Recording);
    }

    TempDir Dir;
    const std::string Recording = Dir / "calls/msg.wav";
    const std::string Converted = Dir / "calls/44khz4MP3/msg.wav";
    const std::string Mp3 = Dir / "calls/msg.mp3";
    std::string Mp3Bytes;
    TCallComposition::TEncoded Encoded;
    std::vector<TCallComposition::TEncodeRequest> Requests;
    std::vector<std::string> Journal;
};

// What is attached, said and deleted for each way the MP3 dialog can end;
// the e-mail names the recording's files without their folders, the
// journal keeps the whole paths.
TEST_F(CallCompositionTest, TheDialogsEndDecidesWhatIsAttachedSaidAndDeleted)
{
    const std::string notConverted = " Error:The recording could not be converted to MP3 (";
    const struct {
        const char* name;
        TOutcome outcome;
        std::string errorText;
        std::size_t mp3Size;
        std::optional<std::string> maxSize;
        TNext next;
        bool attached;
        std::string note;
        bool mp3Kept;
        std::string journal; // the error line, "" for none
    } cases[] = {
        {"made", TOutcome::Done, "", 1000, std::nullopt, TNext::Send, true, CallNotes::Attached, false, ""},
        {"made, exactly the limit", TOutcome::Done, "", 1000, "1000", TNext::Send, true, CallNotes::Attached, false,
         ""},
        {"made, over the limit", TOutcome::Done, "", 1001, "1,000", TNext::Send, false,
         " A message was taken but it's size is greater then 1,000 bytes, therefore it was not sent.", true, ""},
        {"failed", TOutcome::Failed, "Can't open " + Converted + "\rReason x", 0, std::nullopt, TNext::Send, false,
         notConverted + "Can't open msg.wav Reason x).", false,
         "error:" + notConverted + "Can't open " + Converted + " Reason x)."},
        {"closed by hand during the run", TOutcome::Stopped, "Closed before the MP3 file was finished", 500,
         std::nullopt, TNext::Send, false, notConverted + "Closed before the MP3 file was finished).", false,
         "error:" + notConverted + "Closed before the MP3 file was finished)."},
        {"closed before a job", TOutcome::None, "", 0, std::nullopt, TNext::Send, false,
         notConverted + "the MP3 file is empty).", false,
         "error:" + notConverted + "the MP3 file is empty)."},
        {"aborted", TOutcome::Aborted, "", 500, std::nullopt, TNext::AbortRun, false, "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Journal.clear();
        Requests.clear();
        std::filesystem::remove(Mp3);
        if (c.maxSize)
            TRegSetup().WriteValue("MP3 Max Size", *c.maxSize);
        Encoded = {c.outcome, c.errorText, false};
        Mp3Bytes = std::string(c.mp3Size, 'm');
        TRunPolicy run([] { return 0u; });

        EXPECT_EQ(Compose(run), c.next);
        ASSERT_EQ(Requests.size(), 1u);
        EXPECT_EQ(Requests[0].WaveName, Converted);
        EXPECT_EQ(Requests[0].Mp3Name, Mp3);
        EXPECT_EQ(Requests[0].Bitrate, 48);
        EXPECT_TRUE(std::filesystem::exists(Converted));
        EXPECT_EQ(run.AttachmentPath(), c.attached ? Mp3 : "");
        EXPECT_EQ(run.CallNote, c.note);
        const std::vector<std::string> deleted = c.mp3Kept ? Files{Converted} : Files{Converted, Mp3};
        EXPECT_EQ(run.FilesToDelete(), deleted);
        EXPECT_EQ(Journal, c.journal.empty() ? Files{} : Files{c.journal});
    }
}

// The run ended while the dialog was up: nothing is decided, and what was
// made goes when the window closes.
TEST_F(CallCompositionTest, RunEndedDuringTheDialogDecidesNothing)
{
    Encoded = {TOutcome::Stopped, "Closed before the MP3 file was finished", true};
    TRunPolicy run([] { return 0u; });
    EXPECT_EQ(Compose(run), TNext::RunEnded);
    EXPECT_EQ(run.AttachmentPath(), "");
    EXPECT_EQ(run.CallNote, "");
    EXPECT_EQ(run.FilesToDelete(), (std::vector<std::string>{Converted, Mp3}));
    EXPECT_TRUE(Journal.empty());
}

// Refused before the dialog: it is never shown, and the reason is said.
TEST_F(CallCompositionTest, UnusableBitrateOrRecordingNeverShowsTheDialog)
{
    const struct {
        const char* name;
        std::string bitrate;
        std::string recording; // written over the recording
        std::string reason;    // as the e-mail says it
    } cases[] = {
        {"bit rate of letters", "fast", "", "'fast' is not a valid integer value"},
        {"corrupt recording", "48", std::string(2000, 'x'), "msg.wav is a corrupt wave file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRegSetup().WriteValue("Bitrate", c.bitrate);
        if (!c.recording.empty())
            WriteFile(Recording, c.recording);
        std::filesystem::remove(Mp3);
        TRunPolicy run([] { return 0u; });
        EXPECT_EQ(Compose(run), TNext::Send);
        EXPECT_TRUE(Requests.empty());
        EXPECT_EQ(run.CallNote, " Error:The recording could not be converted to MP3 (" + c.reason + ").");
        EXPECT_EQ(run.FilesToDelete(), (std::vector<std::string>{Converted, Mp3}));
    }
}

} // namespace
