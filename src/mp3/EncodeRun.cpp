#include "mp3/EncodeRun.h"

#include "audio/Wave.h"
#include "base/Convert.h"
#include "base/Exception.h"
#include "ui/Journal.h"
#include "util/File.h"

#include <cassert>

namespace {

const char* const ClosedDuringRun = "Closed before the MP3 file was finished";
const char* const EmptyMp3 = "The encoder produced no MP3 data";
const char* const Mp3NameTooLong = "MP3 file name too long";
const char* const DoneMessage = "Done";

std::string MessageOf(const std::exception& error)
{
    if (auto* own = dynamic_cast<const Exception*>(&error))
        return own->Message();
    return error.what();
}

} // namespace

TEncodeRun::~TEncodeRun()
{
    if (!Job)
        return;
    Job->StopRequest = true;
    TMP3Encode::LetFinish(std::move(Job));
}

bool TEncodeRun::Filled(const std::string& name)
{
    for (unsigned char c : name) {
        if (c > 32)
            return true;
    }
    return false;
}

std::string TEncodeRun::PrepareWave(const std::string& path, std::string& error)
{
    error.clear();
    CtWave wave;
    WAVEFORMATEX format{};
    if (wave.ReadHeader(path, format) == 0) {
        // A file that opens but is no RIFF/WAVE file (a text, an MP3) must
        // not reach the encoder, which would take its bytes for samples and
        // make a silent MP3 of them. One that cannot be opened goes on to
        // the job, which says why.
        TFile file;
        if (file.Open(path, TFile::ModeRead))
            error = std::string("Error converting wave file.\rReason: ") + wave.m_szError;
        return path;
    }
    // The encoder takes 32000 Hz mono 16-bit samples as they stand; anything
    // else (8-bit, other rates, several channels, wider or float samples)
    // would come out at the wrong speed or as noise.
    const bool ready = format.wBitsPerSample == 16 && format.nSamplesPerSec == 32000 && format.nChannels == 1;
    if (ready)
        return path;
    const std::string temp = "temp.wav";
    if (!wave.Convert(path, temp))
        error = std::string("Error converting wave file.\rReason: ") + wave.m_szError;
    return temp;
}

std::string TEncodeRun::Mp3NameFor(const std::string& path)
{
    std::size_t end = path.size();
    for (std::size_t i = path.size(); i-- > 1;) {
        if (path[i] == '.') {
            end = i;
            break;
        }
    }
    return path.substr(0, end) + ".mp3";
}

std::optional<std::string> TEncodeRun::Mp3NameForPicked(const std::string& wave)
{
    std::string mp3 = Mp3NameFor(wave);
    if (mp3.size() > MaxMp3NameLength) {
        m_message = Mp3NameTooLong;
        ShowMessage(m_message);
        return std::nullopt;
    }
    return mp3;
}

void TEncodeRun::Shown()
{
    if (Unattended)
        ArmTimer(UnattendedDelay);
}

void TEncodeRun::Tick()
{
    ArmTimer(0);
    // An unattended dialog closes after a failure too: on a server nobody
    // would ever close it, and its host waits for it.
    if (m_message == DoneMessage || m_closeDue)
        CloseDialog();
    else
        Press();
}

void TEncodeRun::Press()
{
    if (Job) {
        Aborted = true;
        Outcome = TJobOutcome::Aborted;
        ErrorText.clear();
        StopJob();
        CloseDialog();
        return;
    }
    try {
        StartJob();
    } catch (const std::exception& error) {
        // The bit rate's conversion error: attended, the standard error box
        // as for any handler; unattended, nobody would see a box.
        ErrorText = MessageOf(error);
        Outcome = TJobOutcome::Failed;
        if (Unattended)
            Failed(ErrorText);
        else
            ErrorBox(error);
    }
}

void TEncodeRun::StartJob()
{
    const TEntries entries = Entries();
    auto job = std::make_unique<TMP3Encode>();
    std::string conversionError;
    job->WaveFileName = PrepareWave(entries.Wave, conversionError);
    if (!conversionError.empty()) {
        Failed(conversionError);
        return;
    }
    job->Mp3FileName = entries.Mp3;
    // Every whole number goes to the job: the encoder decides which rates
    // it takes, and refuses the others as "Error opening encoding stream".
    job->Bitrate = StrToInt(entries.Bitrate);

    // A road per job: reports of an earlier job can never reach this one.
    job->OnNotify = Listen();
    job->Start();
    Job = std::move(job);
    ErrorText.clear();
    Outcome = TJobOutcome::Running;
    ShowRunning();
}

TMP3Encode::TNotifyEvent TEncodeRun::Listen()
{
    m_channel = std::make_unique<TUiChannel<TMP3Encode::TNotification>>(
        [this](TMP3Encode::TNotification n) { Notify(n); });
    return m_channel->Poster();
}

void TEncodeRun::StopListening()
{
    m_channel->Close();
}

void TEncodeRun::StopJob()
{
    if (!Job)
        return;
    // Nothing more reaches the dialog, not even reports already on their
    // way; the job ends after its current chunk without anyone waiting.
    Job->StopRequest = true;
    StopListening();
    TMP3Encode::LetFinish(std::move(Job));
}

void TEncodeRun::Closing()
{
    if (m_closed)
        return;
    m_closed = true;
    ArmTimer(0);
    if (Job) {
        // The job stops after its current chunk: its MP3 is not the
        // recording's, and the host must not take it for one.
        Outcome = TJobOutcome::Stopped;
        ErrorText = ClosedDuringRun;
    }
    StopJob();
}

void TEncodeRun::Notify(const TMP3Encode::TNotification& notification)
{
    // The road is closed when the job is stopped; this guards a dialog
    // that is closing for another reason.
    if (m_closed)
        return;
    switch (notification.Kind) {
    case TMP3Encode::TNotifyKind::NotifyProgress:
        ShowProgress(notification.Value);
        return;
    case TMP3Encode::TNotifyKind::NotifyFailure:
        Job.reset(); // joins: the end notification is the thread's last act
        Failed(notification.Text);
        return;
    case TMP3Encode::TNotifyKind::NotifyDone:
        JobDone();
        return;
    }
}

void TEncodeRun::JobDone()
{
    assert(Job && "an end notification comes from the running job");
    const std::string mp3 = Job->Mp3FileName;
    Job.reset(); // joins: the end notification is the thread's last act
    // An encoder that wrote nothing at all leaves an empty file, which a
    // host would otherwise attach as the recording.
    TFile file;
    if (!file.Open(mp3, TFile::ModeRead) || file.Size() <= 0) {
        Failed(EmptyMp3);
        return;
    }
    file.Close();
    ErrorText.clear();
    Outcome = TJobOutcome::Done;
    End(DoneMessage);
    if (Unattended)
        ArmTimer(UnattendedDelay);
    else
        ShowMessageBox(Entries().Mp3Shown + " Created.");
}

void TEncodeRun::Failed(const std::string& text)
{
    ErrorText = text;
    Outcome = TJobOutcome::Failed;
    End(text);
    if (Unattended) {
        WriteJournal("error", text);
        m_closeDue = true;
        ArmTimer(UnattendedDelay);
    } else {
        ShowMessageBox("Error creating MP3 file");
    }
}

void TEncodeRun::End(const std::string& message)
{
    m_message = message;
    ShowEnded(message);
}
