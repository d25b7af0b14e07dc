#pragma once

#include <exception>
#include <string>

// Whether doing the same again can succeed: a lost connection or a 4yz reply
// may pass, a refused login or certificate will not (RFC 5321 4.2.1: a 5yz
// reply must not be repeated unchanged).
enum class TFailureKind { Transient, Permanent };

// Base of every exception that carries a user-facing message. The mailer and
// the transport throw these and show Message() where they catch them.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : m_message(std::move(message)) {}

    const std::string& Message() const noexcept { return m_message; }
    // For a handler that adds where an exception passed through before it
    // rethrows the same object (so its class and fields stay as they are).
    void SetMessage(std::string message) { m_message = std::move(message); }
    const char* what() const noexcept override { return m_message.c_str(); }

    // Transient unless marked: a failure that no retry can mend is marked
    // Permanent by whoever knows, with advice naming what to change (the
    // setting to check); the advice goes to the journal, not the window.
    TFailureKind Kind() const noexcept { return m_kind; }
    const std::string& Advice() const noexcept { return m_advice; }
    void MarkPermanent(std::string advice)
    {
        m_kind = TFailureKind::Permanent;
        m_advice = std::move(advice);
    }

private:
    std::string m_message;
    TFailureKind m_kind = TFailureKind::Transient;
    std::string m_advice;
};

// Raised by the text-to-number conversions (StrToInt).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
