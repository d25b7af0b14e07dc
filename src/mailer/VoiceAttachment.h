#pragma once

#include <cstdint>
#include <string>

class TRegSetup;

// The files of a voice call's recording and what is checked on the way to
// its MP3: the one place that names them (the converted copy in the folder
// "44khz4MP3" beside the recording, the MP3 beside the recording), converts
// the recording and checks the MP3 against "MP3 Max Size". The MP3 dialog
// that encodes it is the window's. UI thread only.
class TVoiceAttachment {
public:
    // path with the extension of its file name replaced by extension (given
    // without its dot); a file name without one gets "." + extension.
    // The search stops at the last "/", and the first character of the file
    // name is never taken for the dot.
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
};
