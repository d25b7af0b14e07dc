#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/Socket.h"
#include "transport/smtp/Wire.h"
#include "base/Strings.h"

// A connected line-protocol socket: CR LF lines out, CR LF lines and
// numbered replies in, status texts and byte progress through events.
// Every call blocks the calling thread; every failure throws an
// EWireException whose message is written for the user.
//
// Output is gathered in a buffer and handed to the socket when it holds
// OutputChunk bytes, before any reply is awaited and on Disconnect, so a
// write error may surface from a later call (at the latest from the next
// read of a reply).
//
// Time limits (RFC 5321 section 4.5.3.2): a reply must be complete within
// ReplyTimeout, and a write must make progress within WriteTimeout, or the
// call throws EWireTimedOut. A reply line longer than MaxLineLength throws
// EWireLineTooLong instead of growing the buffer.
class TWireSocket : public TWire {
public:
    TWireSocket() = default;
    ~TWireSocket() override;

    // Output gathered before it is handed to the socket, in bytes.
    static constexpr std::size_t OutputChunk = 64 * 1024;

    // --- settings
    bool UseNagle = true;       // false sets TCP_NODELAY at connect
    std::string LogFile;        // transcript file, made anew at each connect; empty: none
    bool ASCIIFilter = false;   // clear bit 7 of every received byte
    TStringEvent OnStatus;
    TProgressEvent OnWork;
    // Limits; tests shorten them. A reply (all its lines) within
    // ReplyTimeout; a write that moves no byte for WriteTimeout fails.
    std::chrono::milliseconds ReplyTimeout = std::chrono::minutes(5);
    std::chrono::milliseconds WriteTimeout = std::chrono::minutes(3);
    // Longest line ReadLn accepts, in bytes without CR LF.
    std::size_t MaxLineLength = 64 * 1024;
    // A reply of more lines, or more bytes (blank lines and CR LF counted),
    // ends the read with EWireReplyTooLong. The transcript file of one
    // connection stops at MaxTranscriptBytes with a note saying so.
    static constexpr std::size_t MaxReplyLines = 1000;
    static constexpr std::size_t MaxReplyBytes = 1024 * 1024;
    static constexpr std::size_t MaxTranscriptBytes = 1024 * 1024;

    // Initial size and growth step of the receive buffer. Ignored while
    // connected, and for values below 1.
    int32_t BufferChunk() const { return m_bufferChunk; }
    void SetBufferChunk(int32_t value);
    // Always "1.0"; assigning changes nothing.
    std::string Version() const { return "1.0"; }
    void SetVersion(const std::string&) {}

    // --- the last reply
    // Code of the last reply: 1 for "+OK", 0 for "-ERR" or no number.
    int16_t ReplyCode() const { return m_replyCode; }
    // Last line of the last reply, code included.
    const std::string& ReplyText() const { return m_replyText; }
    // Every line of the last reply, trimmed, in order (the last is ReplyText).
    const std::vector<std::string>& ReplyLines() const { return m_replyLines; }
    // The last reply's lines joined with blanks on one line, control bytes
    // made blanks, cut after MaxJoinedReply bytes; "" when it had one line.
    std::string JoinedReply() const;
    static constexpr std::size_t MaxJoinedReply = 1000;

    // --- lines
    // Sends all bytes of text. Empty text does nothing, even unconnected;
    // otherwise throws EWireClosedSocket "Socket is closed, cannot write"
    // without a socket.
    void Write(const std::string& text);
    // Write(text + CR LF).
    void WriteLn(const std::string& text);
    // One line per entry, its first "=" written as ": " (an entry without
    // "=" as it stands), each line break inside an entry as one blank; then
    // an empty line.
    void WriteHeaders(const TStrings& list);
    // Hands everything gathered to the socket now.
    void Flush();

    // Next CR LF-terminated line without its terminator. A lone CR or LF
    // stays in the line. Throws EWireConnClosedGraceful "Connection Closed
    // Gracefully." when the peer closes first (after disconnecting),
    // EWireLineTooLong past MaxLineLength, EWireTimedOut when nothing comes
    // within ReplyTimeout (or what is left of the reply's time).
    std::string ReadLn();
    // Next line that is not blank, trimmed of codes 0 to 32 at both ends.
    std::string ReadLnWait();
    // Reads one whole reply (continuation lines "NNN-") within
    // ReplyTimeout, sets ReplyCode and ReplyText and returns the code.
    // Throws EWireReplyTooLong past MaxReplyLines or MaxReplyBytes.
    virtual int16_t GetResponse();
    // Writes text as a line (unless it is the single character 0), reads the
    // reply, throws EWireResponseError(ReplyText) when expected >= 0 and the
    // code differs, then reports indent*2 blanks + status ("*": the reply)
    // unless status is empty. Returns the code.
    virtual int16_t Command(const std::string& text, int16_t expected, uint8_t indent,
                            const std::string& status);

    // --- progress
    void BeginWork(int size);
    virtual void DoWork(int position);
    void EndWork();

    // Reports text through OnStatus. An exception E thrown by the handler
    // becomes a new exception of E's class with the message E's message +
    // " occurred in user's OnStatus Event.".
    virtual void DoStatus(const std::string& text);

    // Reports "Disconnecting", drops buffers and transcript, closes the
    // socket, reports "Disconnected". Never throws. From another thread it
    // makes a read or write blocked in the worker fail at once (10038).
    void Disconnect() override;

protected:
    // Command with two more choices: the reply must come within limit, and
    // the transcript shows logged in place of text (credentials stay out).
    int16_t SendCommand(const std::string& text, const std::string& logged, int16_t expected, uint8_t indent,
                        const std::string& status, std::chrono::milliseconds limit);
    // GetResponse within limit.
    int16_t ReadResponse(std::chrono::milliseconds limit);
    // Bytes received and not yet read as a line.
    std::size_t Buffered() const { return m_fill; }
    // Raises the socket error for error, or EWireTlsError with the stream's
    // failure text for TlsFailure.
    [[noreturn]] static void RaiseStreamError(int error, const TByteStream* stream);
    // "N seconds" for a limit, for messages.
    static std::string Seconds(std::chrono::milliseconds limit);

    // Write(text + CR LF) and hand everything gathered to the socket without
    // waiting; whatever the socket cannot take at once, and any failure, is
    // dropped. For a farewell line that must never block. Throws only
    // EWireClosedSocket, without a socket.
    void WriteLnNoWait(const std::string& text);

    // An empty receive buffer of BufferChunk bytes.
    void PrepareBuffer();
    // Connection state a new connection starts from.
    void StartConnection(const std::string& resolvedAddress);
    void OpenTranscript();
    void DropConnectionState() override;

    // The peer-closed flag; the receive step and Write set it.
    bool m_closedGracefully = false;

private:
    void ReceiveStep();
    void CheckPeerClosed();
    void SendAll(const char* data, std::size_t size);
    void SendPendingNoWait();
    void Transcript(const std::string& text);

    int32_t m_bufferChunk = 8192;
    int16_t m_replyCode = 0;
    std::string m_replyText;
    std::vector<std::string> m_replyLines;
    // While a reply is read: when its time is up.
    std::optional<TByteStream::TClock::time_point> m_replyDeadline;
    std::chrono::milliseconds m_replyLimit{0};
    int m_lastKb = 0;
    int m_workPosition = 0;
    int m_workSize = -2;

    // Receive buffer: m_buffer.size() is its capacity, the first m_fill
    // bytes are received and not yet consumed.
    std::string m_buffer;
    std::size_t m_fill = 0;
    std::size_t m_searchFrom = 0; // bytes before this hold no CR LF
    std::string m_output;         // gathered, not yet sent
    std::ofstream m_transcript;
    std::size_t m_transcriptBytes = 0; // written to m_transcript
    std::string m_resolvedAddress;
};
