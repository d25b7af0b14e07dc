#pragma once

#include <functional>
#include <string>

// `vloauth check --send`: sends a short test message to the "To Address"
// lines through the configured delivery (SMTP, Microsoft Graph or the Gmail
// API), signing in exactly as vlmail does: "Auth" OAuth2 through the token
// cache, the token lock and a refresh, "Auth" Password with "User Name"
// and the unscrambled "Password". The message is vlmail's own: From (and
// Reply-To) "E-Mail Address", the recipients as vlmail adds them, dated
// now, Subject "Test message from vlmail on " + the local host name, a few
// lines saying when and how it was sent; written and submitted by the same
// steps as a report.
//
// Returns "Test message sent to <recipients, ", " between them> through
// <where>", where is "smtp.example.com port 587" or "graph.microsoft.com
// (Microsoft Graph)".
//
// Throws Exception with the text to show for: a setting vlmail would refuse
// at start-up (the same texts, "To Address" included); a stop signal
// (StopRequested, which cuts a connection or request under way); and,
// starting "The test message was not sent: ", a failed token request, a
// failed connection or sign-in (the transport's text, e.g. the server's
// reply, with where it went and the command it answered) or the API's
// refusal (its error code and message), each followed by the advice for a
// refusal no retry can mend. No text carries a secret. status gets the
// progress texts of the client and the token source, for a verbose caller.
std::string SendTestMessage(const std::function<void(const std::string&)>& status = {});
