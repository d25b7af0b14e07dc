#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transport/message/Attachments.h"
#include "base/Strings.h"

struct TLocalTime;

// The fixed boundary between the parts of every multipart body.
inline constexpr const char* WireMessageBoundary = "=_NextPart_2rfksadvnqw3nerasdf";

// Header names behind SetHeaderString / GetHeaderString, by index.
inline constexpr const char* WireMessageHeaderNames[] = {
    "From", "Organization", "References", "Reply-To", "Subject", "To", "Message-ID",
};
enum : int {
    hiFrom = 0,
    hiOrganization = 1,
    hiReferences = 2,
    hiReplyTo = 3,
    hiSubject = 4,
    hiTo = 5,
    hiMessageID = 6,
};

// An e-mail held in memory: the ordered header store, recipient lists, body
// lines and attachments. Used by one thread at a time.
//
// Header store: entries "Name=Value", in the order each header was first
// given a non-empty value. Names match without regard to case (first match
// counts); setting a value rewrites the entry in place under the name just
// used; an empty value removes the entry. Values are stored as given;
// HeaderBlockLines mends, encodes and folds them on the way out.
class TWireMessage {
public:
    TWireMessage() = default;
    virtual ~TWireMessage() = default;

    // Empties the lists, the header store and the attachments; MsgNo 0.
    virtual void Clear();

    // --- header store
    const TStrings& Headers() const { return m_headers; }
    // Replaces the store with a copy of list, entries as they stand.
    void SetHeaders(const TStrings& list) { m_headers = list; }
    // Value of the first entry named name (any case); "" when absent.
    std::string HeaderValue(const std::string& name) const;
    // The store rules above.
    void SetHeader(const std::string& name, const std::string& value);

    // By index into WireMessageHeaderNames (0 to 6).
    void SetHeaderString(int index, const std::string& value);
    std::string GetHeaderString(int index) const;

    // Stores "Date" formed from time, e.g. "Sun, 11 Mar 2001 14:05:09 +0100",
    // English names whatever the locale; the zone is time.BiasMinutes.
    void SetHeaderDate(const TLocalTime& time);
    // "Date" from the current local time (when UseNowForDate), then
    // "MIME-Version", "Content-Type" and "Content-Transfer-Encoding":
    // with attachments "1.0", the multipart type and none; without, the
    // text's format (TextFormatOf(ContentType, Text)): for 7bit text no
    // "MIME-Version", ContentType and none; for quoted-printable text "1.0",
    // the type with its charset and "quoted-printable".
    void SetDynamicHeaders();

    std::string From() const { return GetHeaderString(hiFrom); }
    void SetFrom(const std::string& v) { SetHeaderString(hiFrom, v); }
    std::string Organization() const { return GetHeaderString(hiOrganization); }
    void SetOrganization(const std::string& v) { SetHeaderString(hiOrganization, v); }
    std::string References() const { return GetHeaderString(hiReferences); }
    void SetReferences(const std::string& v) { SetHeaderString(hiReferences, v); }
    std::string ReplyTo() const { return GetHeaderString(hiReplyTo); }
    void SetReplyTo(const std::string& v) { SetHeaderString(hiReplyTo, v); }
    std::string Subject() const { return GetHeaderString(hiSubject); }
    void SetSubject(const std::string& v) { SetHeaderString(hiSubject, v); }
    std::string MsgID() const { return GetHeaderString(hiMessageID); }
    void SetMsgID(const std::string& v) { SetHeaderString(hiMessageID, v); }

    // --- addresses (no message state involved)
    // Splits "Name <addr>", "addr (Name)" or a bare address into address and
    // display name; the name falls back to the address.
    static void FromArpa(const std::string& text, std::string& address, std::string& realName);
    static std::string ExtractAddr(const std::string& text);
    static std::string ExtractReal(const std::string& text);
    // Throws Exception(label + " not specified.") when text has no address.
    static void ValidateAddr(const std::string& text, const std::string& label);

    // --- fields
    bool ExtractAttachments = true; // read side only
    bool UseNowForDate = true;
    int32_t MsgNo = 0;              // read side only
    std::string ContentType = "text/plain";
    std::string DefaultDomain;
    TAttachments Attachments;
    bool NoDecode = false;          // read side only
    TStrings Too;
    TStrings CCList;
    TStrings BCCList;
    TStrings Text;                  // body lines, without terminators
    TStrings Newsgroups;

private:
    TStrings m_headers;
};
