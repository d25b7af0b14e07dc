#pragma once

#include <cstdint>
#include <string>

#include "mailer/RunPolicy.h"

class TRegSetup;

// One voice call's recording on its way to an MP3: the one place that names
// its files (the converted copy in the folder "44khz4MP3" beside the
// recording, the MP3 beside the recording), converts the recording, checks
// the MP3 against "MP3 Max Size" and hands the run one TCallAttachment:
// what is attached and said, and which files go. The MP3 dialog that
// encodes it is the window's. UI thread only.
class TVoiceAttachment {
public:
    // recording's files: its converted copy (ConvertedPathFor) and the MP3
    // at mp3Path, "" when no name could be reserved for one.
    TVoiceAttachment(std::string recording, std::string mp3Path);
    // With ReserveMp3Name(recording) as its MP3.
    static TVoiceAttachment Reserve(const std::string& recording);

    const std::string& Recording() const { return m_recording; }
    const std::string& ConvertedPath() const { return m_convertedPath; }
    const std::string& Mp3Path() const { return m_mp3Path; }

    // What the report attaches, says and deletes as things stand: until the
    // MP3 is made nothing is attached and no sentence is said, and the
    // converted copy and the MP3 go when the window closes (an aborted or
    // cut-off making stays so).
    TCallAttachment Result() const;
    // The MP3 was made with size bytes: attached when within limit, else
    // left out, left on disk for the product, and the sentence names the
    // limit. Returns Result().
    TCallAttachment Made(int64_t size, int32_t limit);
    // The MP3 could not be made: the e-mail goes without it and says why,
    // with the paths of this recording's files cut to their names
    // (FileNamesOnly). Returns Result().
    TCallAttachment Failed(const std::string& reason);

    // Convert(Recording()).
    std::string Convert() const { return Convert(m_recording); }

    // path with the extension of its file name replaced by extension (given
    // without its dot); a file name without one gets "." + extension.
    // The search stops at the last path separator ("/"; on Windows "\" too),
    // and the first character of the file name is never taken for the dot.
    static std::string ChangeFileExtension(const std::string& path, const std::string& extension);
    // A new, empty file for the MP3 of recording, created here so that
    // nobody else takes its name: ChangeFileExtension(recording, "mp3"), or,
    // when that is the recording itself or an existing file, the same with
    // "-1", "-2", ... before ".mp3". "" when no name could be created.
    static std::string ReserveMp3Name(const std::string& recording);
    // The converted copy of a recording: its folder + "44khz4MP3/" + its name.
    static std::string ConvertedFolderFor(const std::string& recording);
    static std::string ConvertedPathFor(const std::string& recording);

    // text with every whole path of the recording's files (the recording,
    // its converted copy, mp3Path) cut to its file name: the e-mail goes to
    // people who need not see the server's folders.
    static std::string FileNamesOnly(std::string text, const std::string& recording, const std::string& mp3Path);

    // Makes the folder of ConvertedPathFor(recording) (an existing one is
    // fine) and converts recording into that copy, 32000 Hz mono 16-bit.
    // "" when done, else the converter's reason.
    static std::string Convert(const std::string& recording);
    // The product's "Bitrate" (default "48"). Throws Exception "'<text>' is
    // not a valid integer value" for a value that is no integer.
    static int32_t Bitrate(TRegSetup& regSetup);
    // The product's "MP3 Max Size" in bytes; the default, with a journal
    // warning, when the value is no whole number in range (never written back).
    static int32_t Mp3MaxSize(TRegSetup& regSetup);

    // The size of a finished MP3: Size in bytes when it can be read and is
    // not empty, else Failure says why (for the call's sentence).
    struct TMp3Check {
        int32_t Size = 0;
        std::string Failure;
    };
    static TMp3Check CheckMp3(const std::string& mp3Path);
    // CheckMp3(Mp3Path()).
    TMp3Check CheckMp3() const;

private:
    enum class TState { Making, Made, TooLarge, Failed };

    std::string m_recording;
    std::string m_convertedPath;
    std::string m_mp3Path;
    TState m_state = TState::Making;
    std::string m_note;
};
