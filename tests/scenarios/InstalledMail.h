#pragma once

#include <string>

class TempDir;

// Mails a voice call with its MP3 through installed programs alone: the
// settings written by bin/vlreg, the call sent by bin/vlmail, which finds its
// encoder library by itself (no display, no library path, a throw-away
// store in dir). Checks, with gtest, that the message arrives with an MP3
// that decodes to the whole recording.
void MailAVoiceCallWith(const std::string& bin, const TempDir& dir);
