#pragma once

// What the window tests share: the mailer's settings for a call, the
// sentences and texts they expect, and the files of a voice call.

#include "mailer/SndMail.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "support/MailSetup.h"
#include "support/MailerHarness.h"
#include "mp3/MP3Encode.h"
#include "mp3/MP3Form.h"
#include "platform/os/HostName.h"
#include "platform/registry/RegStore.h"
#include "platform/registry/Registry.h"
#include "support/BuildDirs.h"
#include "support/SmtpServer.h"
#include "support/TestCertificates.h"
#include "support/ScriptedServer.h"
#include "base/Text.h"
#include "support/TempDir.h"


inline const std::string Body = "Call from 555-0100 at 10:42.";
inline const std::string Delivered = "Vant! Mail Sent\r\nshutting down";

inline const std::string NoteAttached = " A message was taken and is attached to this email.";
inline const std::string NoteNotFound = " Error:The file that was intended to be sent could not be found.";
inline const std::string NoteOptionOff = " A messages was taken but not sent because this option is turned off.";
inline const std::string NoteNotTaken = " A messages was not taken.";
inline const std::string NoteFax = " This was a fax call and the fax document is attached to this Email.";

inline std::string NoteNotConverted(const std::string& reason)
{
    return " Error:The recording could not be converted to MP3 (" + reason + ").";
}

inline std::string NoteTooLarge(const std::string& limit)
{
    return " A message was taken but it's size is greater then " + limit + " bytes, therefore it was not sent.";
}

inline void WriteSettings(MailerHarness& h, int port)
{
    WriteMailSetup(h, {.Port = port,
                       .Subject = "New call",
                       .Body = Body,
                       .UserName = "frontdesk",
                       .Password = "hunter2",
                       .FromName = "Front Desk"});
}

inline bool Exists(const std::string& path)
{
    return FileSize(path) >= 0;
}

inline bool IsDirectory(const std::string& path)
{
    return std::filesystem::is_directory(path);
}

inline std::string Text(const QLabel* label)
{
    return label->text().toStdString();
}

// A text as a label shows it: CR LF is one line break.
inline std::string OnScreen(std::string text)
{
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.replace(at, 2, "\n");
    return text;
}

// The window shows a failure's text as ever; its journal line is that text
// and then where and what (" (server port N...", the advice).
inline void ExpectWindowTextThenWhere(const std::string& label, const std::string& journal)
{
    EXPECT_EQ(OnScreen(journal).rfind(label + " ", 0), 0u) << "window: " << label << "\njournal: " << journal;
}

// The recording's folder, the product's "AttachFile" value and what the
// composition makes beside it.
struct CallFiles {
    explicit CallFiles(const TempDir& dir)
        : Folder(dir.File("calls"))
        , Recording(Folder + "/msg.wav")
        , Mp3(Folder + "/msg.mp3")
        , ConvertedFolder(Folder + "/44khz4MP3")
        , Converted(ConvertedFolder + "/msg.wav")
    {
        std::filesystem::create_directories(Folder);
    }
    void CopyDemoRecording() const
    {
        std::filesystem::copy_file(SourceDir() + "/demo/voice-message.wav", Recording);
    }
    std::string Folder, Recording, Mp3, ConvertedFolder, Converted;
};

// The mailer's key for a voice call whose recording is files.Recording.
inline void WriteVoiceCall(MailerHarness& h, const CallFiles& files, int port)
{
    WriteSettings(h, port);
    h.SetMailValue("Call Type", "Voice");
    h.SetMailValue("AttachFile", files.Recording);
}
