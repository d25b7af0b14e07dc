#include "transport/smtp/WireSocket.h"

#include <cstdio>
#include <cstring>

#include "platform/os/Secrets.h"
#include "transport/smtp/WireException.h"
#include "base/Ascii.h"
#include "transport/message/HeaderField.h"

namespace {

constexpr int WSAESHUTDOWN = 10058;

using TClock = TByteStream::TClock;

TClock::time_point DeadlineAfter(std::chrono::milliseconds limit)
{
    return TClock::now() + limit;
}


int16_t CodeOf(const std::string& reply)
{
    if (reply.compare(0, 3, "+OK") == 0)
        return 1;
    if (reply.compare(0, 4, "-ERR") == 0)
        return 0;
    std::string digits = reply.substr(0, 3);
    if (digits.empty())
        return 0;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return static_cast<int16_t>(value);
}

// A header entry as its line: the first "=" becomes ": ", and every line
// break is mended, so no value can begin a line of its own.
std::string HeaderLine(const std::string& entry)
{
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos)
        return MendedLine(entry);
    const std::string_view text(entry);
    return MendedLine(text.substr(0, eq)) + ": " + MendedLine(text.substr(eq + 1));
}

} // namespace

TWireSocket::~TWireSocket()
{
    if (Connected())
        Disconnect();
    OnStatus = nullptr;
}

void TWireSocket::SetBufferChunk(int32_t value)
{
    if (value < 1 || Connected())
        return;
    m_bufferChunk = value;
}

void TWireSocket::DoStatus(const std::string& text)
{
    if (!OnStatus)
        return;
    try {
        OnStatus(this, text);
    } catch (Exception& e) {
        // Rethrown as itself: the class (whatever family it is from) and
        // its fields stay, the message says where it came from.
        e.SetMessage(e.Message() + " occurred in user's OnStatus Event.");
        throw;
    }
}

// --- writing

void TWireSocket::Write(const std::string& text)
{
    if (text.empty())
        return;
    TOperation op(*this);
    if (!Connected())
        throw EWireClosedSocket("Socket is closed, cannot write");
    m_output += text;
    if (m_output.size() >= OutputChunk)
        Flush();
}

void TWireSocket::WriteLn(const std::string& text)
{
    TOperation op(*this);
    if (!Connected())
        throw EWireClosedSocket("Socket is closed, cannot write");
    m_output += text;
    m_output += "\r\n";
    if (m_output.size() >= OutputChunk)
        Flush();
}

void TWireSocket::WriteLnNoWait(const std::string& text)
{
    TOperation op(*this);
    if (!Connected())
        throw EWireClosedSocket("Socket is closed, cannot write");
    m_output += text;
    m_output += "\r\n";
    SendPendingNoWait();
}

void TWireSocket::SendPendingNoWait()
{
    std::string pending;
    pending.swap(m_output);
    TWipeOnExit wipe(pending);
    std::shared_ptr<TByteStream> stream = Stream();
    const char* data = pending.data();
    std::size_t size = pending.size();
    while (stream && size > 0) {
        int error = 0;
        long n = stream->Send(data, size, TSendMode::NoWait, error);
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void TWireSocket::WriteHeaders(const TStrings& list)
{
    TOperation op(*this);
    for (const std::string& entry : list)
        WriteLn(HeaderLine(entry));
    WriteLn("");
}

void TWireSocket::Flush()
{
    TOperation op(*this);
    if (m_output.empty())
        return;
    SendAll(m_output.data(), m_output.size());
    m_output.clear();
}

void TWireSocket::SendAll(const char* data, std::size_t size)
{
    // Whatever happens, these bytes are done with: sent, or lost with the
    // error that is about to be raised.
    // The buffer held a login's credentials once: wiped, not just emptied.
    TWipeOnExit clear(m_output);

    std::shared_ptr<TByteStream> stream = Stream();
    if (!stream)
        throw EWireClosedSocket("Socket is closed, cannot write");
    while (size > 0) {
        int error = 0;
        // Each piece the server takes restarts the clock: a slow reader is
        // fine, one that takes nothing for WriteTimeout is not.
        const auto deadline = DeadlineAfter(WriteTimeout);
        stream->SetDeadline(deadline);
        long n = stream->Send(data, size, TSendMode::Wait, error);
        if (n == 0) {
            m_closedGracefully = true;
            CheckPeerClosed();
        }
        if (n < 0) {
            if (error == WSAESHUTDOWN)
                Disconnect();
            if (error == TByteStream::TimedOut && TClock::now() >= deadline)
                throw EWireTimedOut("The server took no data for " + Seconds(WriteTimeout) + ".");
            RaiseStreamError(error, stream.get());
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// --- reading

void TWireSocket::CheckPeerClosed()
{
    if (!m_closedGracefully)
        return;
    if (Connected())
        Disconnect();
    throw EWireConnClosedGraceful("Connection Closed Gracefully.");
}

void TWireSocket::ReceiveStep()
{
    // Sizes as the buffer has always kept them: capacity L and the 1-based
    // fill position F (first free byte), grown or shrunk a chunk at a time.
    const long chunk = m_bufferChunk;
    const long capacity = static_cast<long>(m_buffer.size());
    const long fill = static_cast<long>(m_fill) + 1;
    // The last byte of capacity is never filled, so a buffer without a
    // second free byte must grow too, or recv would be offered nothing.
    if (capacity - fill < fill / 2 || capacity - fill < 1)
        m_buffer.resize(static_cast<std::size_t>(capacity + chunk));
    else if (capacity - fill > 2 * chunk && capacity - chunk > chunk)
        m_buffer.resize(static_cast<std::size_t>(capacity - chunk));

    std::shared_ptr<TByteStream> stream = Stream();
    if (!stream)
        Raise_SocketError(10038); // closed by Disconnect
    const auto limit = m_replyDeadline ? m_replyLimit : ReplyTimeout;
    const auto deadline = m_replyDeadline ? *m_replyDeadline : DeadlineAfter(ReplyTimeout);
    stream->SetDeadline(deadline);
    int error = 0;
    std::size_t room = m_buffer.size() - m_fill - 1;
    long n = stream->Recv(m_buffer.data() + m_fill, room, error);
    if (n == 0) {
        m_closedGracefully = true;
    } else if (n < 0) {
        if (error == WSAESHUTDOWN)
            Disconnect();
        if (error == TByteStream::TimedOut && TClock::now() >= deadline)
            throw EWireTimedOut("No reply from the server within " + Seconds(limit) + ".");
        RaiseStreamError(error, stream.get());
    } else {
        DoWork(m_workPosition + static_cast<int>(n));
        if (ASCIIFilter) {
            for (long i = 0; i < n; ++i)
                m_buffer[m_fill + static_cast<std::size_t>(i)] &= 0x7F;
        }
        m_fill += static_cast<std::size_t>(n);
    }
    CheckPeerClosed();
}

std::string TWireSocket::ReadLn()
{
    TOperation op(*this);
    // Everything written so far goes out before we wait for an answer to it.
    Flush();
    for (;;) {
        std::size_t from = m_searchFrom > 0 ? m_searchFrom - 1 : 0;
        const char* begin = m_buffer.data();
        for (std::size_t p = from; p + 1 < m_fill; ++p) {
            if (begin[p] != '\r' || begin[p + 1] != '\n')
                continue;
            std::string line(begin, p);
            std::size_t used = p + 2;
            std::memmove(m_buffer.data(), begin + used, m_fill - used);
            m_fill -= used;
            m_searchFrom = 0;
            return line;
        }
        m_searchFrom = m_fill;
        // No CR LF in m_fill bytes: the line is at least m_fill - 1 long
        // (the last byte may be its CR).
        if (m_fill > 0 && m_fill - 1 > MaxLineLength)
            throw EWireLineTooLong("The server sent a line longer than " + std::to_string(MaxLineLength) +
                                   " bytes.");
        ReceiveStep();
    }
}

std::string TWireSocket::ReadLnWait()
{
    TOperation op(*this);
    for (;;) {
        std::string line(Trim(ReadLn()));
        if (!line.empty())
            return line;
    }
}

int16_t TWireSocket::GetResponse()
{
    return ReadResponse(ReplyTimeout);
}

int16_t TWireSocket::ReadResponse(std::chrono::milliseconds limit)
{
    TOperation op(*this);
    // Everything written so far goes out first, under its own limit; the
    // reply's time starts once it is waited for.
    Flush();
    struct TReplyClock {
        TWireSocket& wire;
        ~TReplyClock() { wire.m_replyDeadline.reset(); }
    } clock{*this};
    m_replyLimit = limit;
    m_replyDeadline = DeadlineAfter(limit);
    m_replyLines.clear();
    // A reply that never ends (endless "250-" lines, or blank lines) would
    // otherwise be kept whole until its time is up: every line read counts,
    // blank or not, towards MaxReplyLines and MaxReplyBytes.
    std::size_t lines = 0;
    std::size_t bytes = 0;
    const auto nextLine = [&]() -> std::string {
        for (;;) {
            std::string raw = ReadLn();
            ++lines;
            bytes += raw.size() + 2;
            if (lines > MaxReplyLines)
                throw EWireReplyTooLong("The server's reply went on past " + std::to_string(MaxReplyLines) +
                                        " lines; the connection was ended.");
            if (bytes > MaxReplyBytes)
                throw EWireReplyTooLong("The server's reply went on past " + std::to_string(MaxReplyBytes) +
                                        " bytes; the connection was ended.");
            std::string line(Trim(raw));
            if (!line.empty())
                return line;
        }
    };
    std::string s = nextLine();
    m_replyLines.push_back(s);
    Transcript("I: " + s + "\r\n\r\n");
    if (s.size() > 3 && s[3] == '-') {
        const std::string code = s.substr(0, 3);
        const std::string marker = code + " ";
        // The reply ends at "NNN " or, since trimming eats the blank, at a
        // bare "NNN"; lines with other codes in between are read past.
        do {
            s = nextLine();
            m_replyLines.push_back(s);
            Transcript("I: " + s + "\r\n\r\n");
        } while (s.compare(0, 4, marker) != 0 && s != code);
    }
    m_replyText = s;
    m_replyCode = CodeOf(s);
    return m_replyCode;
}

std::string TWireSocket::JoinedReply() const
{
    if (m_replyLines.size() < 2)
        return {};
    std::string joined;
    for (const std::string& line : m_replyLines) {
        if (!joined.empty())
            joined += ' ';
        joined += line;
        if (joined.size() > MaxJoinedReply)
            break;
    }
    joined = OneLine(std::move(joined));
    if (joined.size() > MaxJoinedReply)
        joined = joined.substr(0, MaxJoinedReply) + "...";
    return joined;
}

int16_t TWireSocket::Command(const std::string& text, int16_t expected, uint8_t indent,
                             const std::string& status)
{
    return SendCommand(text, text, expected, indent, status, ReplyTimeout);
}

int16_t TWireSocket::SendCommand(const std::string& text, const std::string& logged, int16_t expected,
                                 uint8_t indent, const std::string& status, std::chrono::milliseconds limit)
{
    TOperation op(*this);
    if (text != std::string(1, '\0')) {
        Transcript("O: " + logged + "\r\n");
        WriteLn(text);
    }
    ReadResponse(limit);
    if (expected >= 0 && m_replyCode != expected) {
        EWireResponseError error(m_replyText);
        error.Reply = JoinedReply();
        // Which command the server refused, for the journal (credentials
        // stay out: logged is what the transcript shows).
        error.Detail = "reply to " + (text == "." ? std::string("the end of the message data") : logged);
        throw error;
    }
    const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
    if (status == "*")
        DoStatus(pad + m_replyText);
    else if (!status.empty())
        DoStatus(pad + status);
    return m_replyCode;
}

void TWireSocket::RaiseStreamError(int error, const TByteStream* stream)
{
    if (error == TByteStream::TlsFailure)
        throw EWireTlsError("TLS error: " + (stream ? stream->FailureText() : std::string()) + ".");
    Raise_SocketError(error);
}

std::string TWireSocket::Seconds(std::chrono::milliseconds limit)
{
    const auto ms = limit.count();
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " seconds";
    char text[32];
    std::snprintf(text, sizeof text, "%.3g seconds", static_cast<double>(ms) / 1000.0);
    return text;
}

// --- progress

void TWireSocket::BeginWork(int size)
{
    m_workPosition = 0;
    m_workSize = size;
}

void TWireSocket::DoWork(int position)
{
    m_workPosition = position;
    if (m_workSize == -2)
        return;
    if (position != -1 && position / 1024 <= m_lastKb)
        return;
    m_lastKb = position / 1024;
    if (OnWork)
        OnWork(this, position, m_workSize);
}

void TWireSocket::EndWork()
{
    m_workSize = -1;
    DoWork(-1);
    m_workSize = -2;
}

// --- connection state

void TWireSocket::StartConnection(const std::string& resolvedAddress)
{
    m_fill = 0;
    m_searchFrom = 0;
    m_output.clear();
    m_closedGracefully = false;
    m_resolvedAddress = resolvedAddress;
}

void TWireSocket::PrepareBuffer()
{
    m_buffer.assign(static_cast<std::size_t>(m_bufferChunk), '\0');
    m_fill = 0;
    m_searchFrom = 0;
}

void TWireSocket::OpenTranscript()
{
    if (LogFile.empty())
        return;
    m_transcriptBytes = 0;
    m_transcript.open(LogFile, std::ios::binary | std::ios::trunc | std::ios::out);
    if (!m_transcript)
        throw EWireException("Cannot create file " + LogFile);
}

void TWireSocket::Transcript(const std::string& text)
{
    if (!m_transcript.is_open() || m_transcriptBytes > MaxTranscriptBytes)
        return;
    m_transcriptBytes += text.size();
    if (m_transcriptBytes > MaxTranscriptBytes) {
        // One note, then nothing more: a peer must not fill the disk.
        m_transcript << "(transcript ends here: it reached " << MaxTranscriptBytes << " bytes)\r\n" << std::flush;
        return;
    }
    m_transcript << text << std::flush;
}

void TWireSocket::DropConnectionState()
{
    m_transcript.close();
    m_transcript.clear();
    m_fill = 0;
    m_searchFrom = 0;
    m_output.clear();
    m_resolvedAddress.clear();
}

void TWireSocket::Disconnect()
{
    try {
        DoStatus("Disconnecting");
    } catch (...) {
    }
    {
        TOperation op(*this, std::try_to_lock);
        if (op.Owns()) {
            // Lines handed over before the disconnect still go out, as far
            // as the socket takes them without waiting.
            SendPendingNoWait();
            DropConnectionState();
            CloseSocket();
        } else {
            // Another thread is inside an operation and owns the buffers:
            // cut the socket under it and let it drop them as it unwinds.
            MarkStateStale();
            CloseSocket();
        }
    }
    try {
        DoStatus("Disconnected");
    } catch (...) {
    }
}
