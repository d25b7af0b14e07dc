#include "mailer/CallComposition.h"

#include <cassert>

#include "base/Exception.h"
#include "mailer/RunPolicy.h"
#include "mailer/VoiceAttachment.h"
#include "ui/Journal.h"
#include "util/File.h"

TCallComposition::TCallComposition(TRunPolicy& run, TEncode encode)
    : m_run(run)
    , m_encode(std::move(encode))
{
    assert(m_encode && "a voice call may need the MP3 dialog");
}

TCallComposition::TNext TCallComposition::Compose(const std::string& callType, const std::string& attachFile)
{
    switch (TRunPolicy::CallKindOf(callType)) {
    case TCallKind::Voice: {
        const bool attachMp3 = m_settings.ReadValue("Attach MP3", "0") == "1";
        TFile file;
        if (m_run.PlanVoiceCall(attachMp3, file.Exists(attachFile)))
            return MakeMp3(attachFile);
        return TNext::Send;
    }
    case TCallKind::Fax:
        m_run.PlanFaxCall(attachFile);
        return TNext::Send;
    case TCallKind::Other:
        break;
    }
    return TNext::Send;
}

TCallComposition::TNext TCallComposition::MakeMp3(const std::string& recording)
{
    TRegSetup regSetup;
    TVoiceAttachment voice = TVoiceAttachment::Reserve(recording);
    m_run.TakeAttachment(voice.Result());
    // The e-mail names the recording's files without their folders; the
    // journal, read on the server, keeps the whole paths.
    const auto failed = [this, &voice](const std::string& reason) {
        m_run.TakeAttachment(voice.Failed(reason));
        WriteJournal("error", TRunPolicy::NotConvertedNote(reason).substr(1));
        return TNext::Send;
    };

    int32_t bitrate = 0;
    try {
        bitrate = TVoiceAttachment::Bitrate(regSetup);
    } catch (const Exception& e) {
        return failed(e.Message());
    }
    if (voice.Mp3Path().empty())
        return failed("no file could be created for it beside the recording");
    if (std::string reason = voice.Convert(); !reason.empty())
        return failed(reason);

    const TEncoded encoded = m_encode({voice.ConvertedPath(), voice.Mp3Path(), bitrate});
    if (encoded.RunEnded)
        return TNext::RunEnded; // what the encoder wrote goes when the window is destroyed
    if (encoded.Outcome == TEncodeRun::TJobOutcome::Aborted)
        return TNext::AbortRun; // nothing attached, no sentence
    if (!encoded.ErrorText.empty())
        return failed(encoded.ErrorText);

    const int32_t limit = TVoiceAttachment::Mp3MaxSize(regSetup);
    const TVoiceAttachment::TMp3Check mp3 = voice.CheckMp3();
    if (!mp3.Failure.empty())
        return failed(mp3.Failure);
    m_run.TakeAttachment(voice.Made(mp3.Size, limit));
    return TNext::Send;
}
