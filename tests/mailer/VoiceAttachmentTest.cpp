/*
 * Checks the path helpers of TVoiceAttachment as plain string functions: the paths in the tables
 * need not exist on disk, and each row gives an input with its exact expected result.
 */
#include "mailer/VoiceAttachment.h"

#include <gtest/gtest.h>

TEST(VoiceAttachment, ChangeFileExtensionStaysInTheFileName)
{
    // The extension is passed without its dot. A dot that starts the file name does not begin an
    // extension, so "/calls/.msg" gains ".mp3", while the bare dot ending "msg." is replaced.
    const struct {
        const char* path;
        const char* result;
    } cases[] = {
        {"/calls/msg.wav", "/calls/msg.mp3"},
        {"/calls/msg.old.wav", "/calls/msg.old.mp3"},
        {"/calls.old/msg", "/calls.old/msg.mp3"}, // a dot in a folder is not the extension
        {"/calls/.msg", "/calls/.msg.mp3"},
        {"msg", "msg.mp3"},
        {"msg.wav", "msg.mp3"},
        {"msg.", "msg.mp3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TVoiceAttachment::ChangeFileExtension(c.path, "mp3"), c.result) << c.path;
}

TEST(VoiceAttachment, ConvertedCopyGoesIntoTheFolderBesideTheRecording)
{
    EXPECT_EQ(TVoiceAttachment::ConvertedPathFor("/calls/msg.wav"), "/calls/44khz4MP3/msg.wav");
    EXPECT_EQ(TVoiceAttachment::ConvertedFolderFor("/calls/msg.wav"), "/calls/44khz4MP3");
    // A recording without a folder keeps a relative result: a leading slash here would point at
    // the root folder.
    EXPECT_EQ(TVoiceAttachment::ConvertedPathFor("msg.wav"), "44khz4MP3/msg.wav");
}

// The e-mail names the recording's files without the server's folders.
TEST(VoiceAttachment, FileNamesOnlyCutsThePathsOfTheRecordingsFiles)
{
    // Three paths are shortened: the recording, its converted copy and the MP3. Another file in
    // the same folder stays whole, so cutting every "/srv/calls/" would fail.
    const struct {
        const char* recording;
        const char* text;
        const char* result;
    } cases[] = {
        {"/srv/calls/msg.wav", "/srv/calls/msg.wav is a corrupt wave file", "msg.wav is a corrupt wave file"},
        {"/srv/calls/msg.wav", "Can't open /srv/calls/44khz4MP3/msg.wav\rReason Not a directory",
         "Can't open msg.wav\rReason Not a directory"},
        {"/srv/calls/msg.wav", "/srv/calls/msg-1.mp3 and /srv/calls/msg-1.mp3", "msg-1.mp3 and msg-1.mp3"},
        {"/srv/calls/msg.wav", "/srv/calls/other.wav stays whole", "/srv/calls/other.wav stays whole"},
        {"msg.wav", "Can't open 44khz4MP3/msg.wav", "Can't open msg.wav"},
        {"/srv/calls/msg.wav", "Error loading VANTENC.DLL", "Error loading VANTENC.DLL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TVoiceAttachment::FileNamesOnly(c.text, c.recording, "/srv/calls/msg-1.mp3"), c.result) << c.text;
}
