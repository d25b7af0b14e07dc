#pragma once

#include "mp3/EncodeRun.h"

#include <string>

// vlmp3's window: the MP3 dialog of this system's front end (TTMP3Form:
// Qt's in Vlmp3DialogQt.cpp, Win32's in Vlmp3DialogWin.cpp) as the
// program's only window, over the TApplication the program has made.
//
// Shows it with the two names (the edits' contents, byte for byte) and the
// bit rate, attended, and returns once it has closed with how its last job
// ended. While it is up the system's stop requests (TStopSignals: SIGTERM,
// SIGINT and SIGHUP; on Windows the console's events and the end of the
// session) press Abort when a job runs, else Close. A job stopped by the
// close may still be finishing its MP3 file (TMP3Encode::WaitForAll).
TEncodeRun::TJobOutcome RunVlmp3Dialog(const std::string& waveName, const std::string& mp3Name, int bitrate);
