#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "mp3/EncodeRun.h"
#include "settings/RegSetup.h"

class TRunPolicy;

// What the composition of a call's report decides, apart from the window:
// from "Call Type" and "AttachFile" what the e-mail attaches and says, and
// for a voice call with "Attach MP3" on and its recording there, the
// recording's way to an MP3 (TVoiceAttachment) through the window's MP3
// dialog. The run gets each result as it comes, so that the files already
// made go when the window closes, however the composition ends. UI thread
// only.
class TCallComposition {
public:
    // What the MP3 dialog is given, and what the window reads from it once
    // it has returned. RunEnded: the run ended while the dialog was up (the
    // watchdog); what the dialog says then is not read.
    struct TEncodeRequest {
        std::string WaveName;
        std::string Mp3Name;
        int32_t Bitrate = 0; // kbit/s
    };
    struct TEncoded {
        TEncodeRun::TJobOutcome Outcome = TEncodeRun::TJobOutcome::None;
        std::string ErrorText;
        bool RunEnded = false;
    };
    // Runs the MP3 dialog unattended; returns when it has closed.
    using TEncode = std::function<TEncoded(const TEncodeRequest&)>;

    // What the window does once the composition has returned.
    enum class TNext {
        Send,     // attach Run.AttachmentPath(), append Run.CallNote, send
        AbortRun, // the user aborted the MP3 making: the run is aborted
        RunEnded, // the run ended during the MP3 making: nothing more
    };

    // The product's settings key is opened (made when missing) here, before
    // anything else is read.
    TCallComposition(TRunPolicy& run, TEncode encode);

    // Plans the call in the run. Whatever keeps the MP3 from being made
    // (bit rate, a name for it, conversion, encoder, an empty MP3), the
    // call is reported without it and the sentence says why; the journal
    // gets the reason with its whole paths. A setting that cannot be read
    // at all throws, as the registry does.
    TNext Compose(const std::string& callType, const std::string& attachFile);

private:
    TNext MakeMp3(const std::string& recording);

    TRunPolicy& m_run;
    TEncode m_encode;
    TRegSetup m_settings;
};
