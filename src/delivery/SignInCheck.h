#pragma once

#include <functional>
#include <string>

// `vloauth check`: signs in the way vlmail does with "Auth" OAuth2, and
// sends no message. Reads the mailer's key in the current store; honours
// and fills the token cache like vlmail.
//
// With "Delivery" SMTP it signs in to the configured server and says
// "Quit", and returns "OAuth2 sign-in to <Server> as <User Name> works".
// With Graph or Gmail it only gets a token (no request reaches the mail
// API) and returns "OAuth2 sign-in for Microsoft Graph works (a token was
// issued); only vloauth check --send tests sending." (or "for the Gmail
// API").
//
// Throws Exception with the text to show for: "Auth" not OAuth2; any
// setting vlmail would refuse at start-up (the same texts); a failed token
// request; a failed connection, TLS or sign-in (the transport's texts, e.g.
// the server's reply to a token refused twice). No text carries a secret.
// status gets the progress texts (the SMTP client's and the token
// source's), for a verbose caller; none of them carries a secret either.
std::string CheckOAuthSignIn(const std::function<void(const std::string&)>& status = {});
