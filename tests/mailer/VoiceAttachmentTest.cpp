#include "mailer/VoiceAttachment.h"

#include <gtest/gtest.h>

TEST(VoiceAttachment, ChangeFileExtensionStaysInTheFileName)
{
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
    EXPECT_EQ(TVoiceAttachment::ConvertedPathFor("msg.wav"), "44khz4MP3/msg.wav");
}
