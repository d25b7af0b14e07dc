#include "transport/message/WireMessage.h"

#include <cassert>
#include <cstdio>
#include <string_view>

#include "platform/os/TimeZone.h"
#include "transport/message/TextFormat.h"
#include "base/Exception.h"
#include "base/Ascii.h"

namespace {

// The name of an entry is the text before its first "=".
std::string_view EntryName(const std::string& entry)
{
    const auto eq = entry.find('=');
    return std::string_view(entry).substr(0, eq == std::string::npos ? entry.size() : eq);
}


} // namespace

void TWireMessage::Clear()
{
    Attachments.Clear();
    BCCList.clear();
    CCList.clear();
    m_headers.clear();
    Newsgroups.clear();
    Text.clear();
    Too.clear();
    DefaultDomain.clear();
    MsgNo = 0;
}

std::string TWireMessage::HeaderValue(const std::string& name) const
{
    for (const std::string& entry : m_headers) {
        if (EqualsNoCase(EntryName(entry), name)) {
            const auto eq = entry.find('=');
            return eq == std::string::npos ? std::string() : entry.substr(eq + 1);
        }
    }
    return {};
}

void TWireMessage::SetHeader(const std::string& name, const std::string& value)
{
    auto it = m_headers.begin();
    while (it != m_headers.end() && !EqualsNoCase(EntryName(*it), name))
        ++it;
    if (value.empty()) {
        if (it != m_headers.end())
            m_headers.erase(it);
        return;
    }
    std::string entry = name + "=" + value;
    if (it != m_headers.end())
        *it = std::move(entry);
    else
        m_headers.push_back(std::move(entry));
}

void TWireMessage::SetHeaderString(int index, const std::string& value)
{
    assert(index >= 0 && index <= hiMessageID && "header index out of range");
    SetHeader(WireMessageHeaderNames[index], value);
}

std::string TWireMessage::GetHeaderString(int index) const
{
    assert(index >= 0 && index <= hiMessageID && "header index out of range");
    return HeaderValue(WireMessageHeaderNames[index]);
}

void TWireMessage::SetHeaderDate(const TLocalTime& time)
{
    static constexpr const char* Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    assert(time.DayOfWeek >= 0 && time.DayOfWeek <= 6 && "weekday out of range");
    assert(time.Month >= 1 && time.Month <= 12 && "month out of range");

    // RFC 5322 zone: "+hhmm" east of UTC (and for UTC itself), "-hhmm" west.
    const int bias = time.BiasMinutes;
    const int absBias = bias < 0 ? -bias : bias;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02d%02d", Days[time.DayOfWeek],
                  time.Day, Months[time.Month - 1], time.Year, time.Hour, time.Minute, time.Second,
                  bias < 0 ? '-' : '+', absBias / 60, absBias % 60);
    SetHeader("Date", text);
}

void TWireMessage::SetDynamicHeaders()
{
    if (UseNowForDate)
        SetHeaderDate(LocalTimeNow());
    if (Attachments.Count() > 0) {
        SetHeader("MIME-Version", "1.0");
        SetHeader("Content-Type", std::string("multipart/mixed; boundary=\"") + WireMessageBoundary + "\"");
        SetHeader("Content-Transfer-Encoding", "");
        return;
    }
    // A text that has to be encoded is a MIME entity of its own: its charset
    // and transfer encoding mean nothing to a reader without MIME-Version.
    const TTextFormat format = TextFormatOf(ContentType, Text);
    const bool encoded = format.Encoding != TTransferEncoding::SevenBit;
    SetHeader("MIME-Version", encoded ? "1.0" : "");
    SetHeader("Content-Type", format.ContentType);
    SetHeader("Content-Transfer-Encoding", encoded ? TransferEncodingName(format.Encoding) : "");
}

void TWireMessage::FromArpa(const std::string& text, std::string& address, std::string& realName)
{
    address.clear();
    realName.clear();
    if (!text.empty() && text.back() == '>') {
        const auto open = text.find('<');
        if (open != std::string::npos) {
            address = std::string(Trim(std::string_view(text).substr(open + 1, text.size() - 1 - (open + 1))));
            realName = std::string(Trim(std::string_view(text).substr(0, open)));
        }
    } else if (!text.empty() && text.back() == ')') {
        const auto open = text.find('(');
        if (open != std::string::npos) {
            realName = std::string(Trim(std::string_view(text).substr(open + 1, text.size() - 1 - (open + 1))));
            address = std::string(Trim(std::string_view(text).substr(0, open)));
        }
    } else {
        address = text;
    }

    while (realName.size() > 1 && ((realName.front() == '"' && realName.back() == '"') ||
                                   (realName.front() == '\'' && realName.back() == '\''))) {
        realName = realName.substr(1, realName.size() - 2);
    }
    if (realName.empty())
        realName = address;
}

std::string TWireMessage::ExtractAddr(const std::string& text)
{
    std::string address, realName;
    FromArpa(text, address, realName);
    return address;
}

std::string TWireMessage::ExtractReal(const std::string& text)
{
    std::string address, realName;
    FromArpa(text, address, realName);
    return realName;
}

void TWireMessage::ValidateAddr(const std::string& text, const std::string& label)
{
    if (ExtractAddr(text).empty())
        throw Exception(label + " not specified.");
}
