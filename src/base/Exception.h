#pragma once

#include <exception>
#include <string>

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

private:
    std::string m_message;
};

// Raised by the text-to-number conversions (StrToInt).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
