#include "mailer/VoiceAttachment.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "audio/Wave.h"
#include "base/Convert.h"
#include "base/Text.h"
#include "delivery/MailSettings.h"
#include "platform/os/PathText.h"
#include "platform/os/SysFile.h"
#include "settings/RegSetup.h"
#include "ui/Journal.h"
#include "util/File.h"

namespace {

// Names tried for the MP3 beside a recording before giving up.
constexpr int Mp3NameTries = 100;

} // namespace

TVoiceAttachment::TVoiceAttachment(std::string recording, std::string mp3Path)
    : m_recording(std::move(recording))
    , m_convertedPath(ConvertedPathFor(m_recording))
    , m_mp3Path(std::move(mp3Path))
{
}

TVoiceAttachment TVoiceAttachment::Reserve(const std::string& recording)
{
    return TVoiceAttachment(recording, ReserveMp3Name(recording));
}

TCallAttachment TVoiceAttachment::Result() const
{
    switch (m_state) {
    case TState::Made:
        return {m_mp3Path, m_note, {m_convertedPath, m_mp3Path}, false};
    case TState::TooLarge:
        return {"", m_note, {m_convertedPath}, false};
    case TState::Making:
    case TState::Failed:
        break;
    }
    return {"", m_note, {m_convertedPath, m_mp3Path}, false};
}

TCallAttachment TVoiceAttachment::Made(int64_t size, int32_t limit)
{
    if (size > limit) {
        m_state = TState::TooLarge;
        m_note = CallNotes::TooLargeHead + IntToCommaText(limit) + CallNotes::TooLargeTail;
    } else {
        m_state = TState::Made;
        m_note = CallNotes::Attached;
    }
    return Result();
}

TCallAttachment TVoiceAttachment::Failed(const std::string& reason)
{
    m_state = TState::Failed;
    m_note = TRunPolicy::NotConvertedNote(FileNamesOnly(reason, m_recording, m_mp3Path));
    return Result();
}

TVoiceAttachment::TMp3Check TVoiceAttachment::CheckMp3() const
{
    return CheckMp3(m_mp3Path);
}

std::string TVoiceAttachment::ChangeFileExtension(const std::string& path, const std::string& extension)
{
    std::size_t nameStart = path.size();
    while (nameStart > 0 && !IsPathSeparator(path[nameStart - 1]))
        --nameStart;
    // The first character of the name is never the extension's dot, so a
    // name such as ".msg" keeps it.
    std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot > nameStart)
        return path.substr(0, dot + 1) + extension;
    return path + "." + extension;
}

std::string TVoiceAttachment::ReserveMp3Name(const std::string& recording)
{
    const std::string first = ChangeFileExtension(recording, "mp3");
    const std::string stem = first.substr(0, first.size() - 4); // without ".mp3"
    for (int n = 0; n < Mp3NameTries; ++n) {
        const std::string name = n == 0 ? first : stem + "-" + std::to_string(n) + ".mp3";
        if (name == recording)
            continue;
        // Created only when no file (or link) of that name exists, in one
        // step, so neither the recording nor anyone's file is replaced.
        SysFile::Handle file = SysFile::CreateFile(name, SysFile::AccessWrite, SysFile::ShareNone,
                                                   SysFile::Disposition::CreateNew);
        if (file.IsValid() && file.Close())
            return name;
        if (SysFile::GetLastError() != EEXIST)
            return {};
    }
    return {};
}

std::string TVoiceAttachment::ConvertedFolderFor(const std::string& recording)
{
    return TFile::DirectoryPart(recording) + "44khz4MP3";
}

std::string TVoiceAttachment::ConvertedPathFor(const std::string& recording)
{
    return ConvertedFolderFor(recording) + "/" + TFile::FileNamePart(recording);
}

std::string TVoiceAttachment::FileNamesOnly(std::string text, const std::string& recording, const std::string& mp3Path)
{
    // Longest first, so that no path is cut inside a longer one.
    std::vector<std::string> paths{ConvertedPathFor(recording), recording, mp3Path};
    std::sort(paths.begin(), paths.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& path : paths) {
        const std::string name = TFile::FileNamePart(path);
        if (path.empty() || name == path)
            continue;
        for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + name.size()))
            text.replace(at, path.size(), name);
    }
    return text;
}

std::string TVoiceAttachment::Convert(const std::string& recording)
{
    TFile file;
    CtWave wave;
    // A folder that cannot be made shows as the conversion's failure.
    file.MakeDirectory(ConvertedFolderFor(recording));
    if (!wave.Convert(recording, ConvertedPathFor(recording)))
        return wave.m_szError;
    return {};
}

int32_t TVoiceAttachment::Bitrate(TRegSetup& regSetup)
{
    return StrToInt(regSetup.ReadValue("Bitrate", "48"));
}

int32_t TVoiceAttachment::Mp3MaxSize(TRegSetup& regSetup)
{
    // A value that is no number must not cost the call its notification:
    // the default serves this run, and the product's value stays as it is.
    const std::string text = regSetup.ReadValue("MP3 Max Size", std::to_string(MailSettings::DefaultMp3MaxSize));
    if (const std::optional<int32_t> limit = MailSettings::Mp3MaxSizeFromText(text))
        return *limit;
    WriteJournal("warning", MailSettings::Mp3MaxSizeWarning(text));
    return MailSettings::DefaultMp3MaxSize;
}

TVoiceAttachment::TMp3Check TVoiceAttachment::CheckMp3(const std::string& mp3Path)
{
    TFile file;
    if (!file.Open(mp3Path, TFile::ModeRead))
        return {0, "the MP3 file cannot be read: " + file.Reason};
    const int32_t size = file.Size();
    file.Close();
    if (size <= 0)
        return {0, "the MP3 file is empty"};
    return {size, {}};
}
