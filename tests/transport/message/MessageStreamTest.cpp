#include "transport/message/MessageStream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "transport/message/ByteSink.h"

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

namespace {

// A message of size bytes that no two places of share a pattern.
std::string Message(std::size_t size)
{
    std::string message(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : message) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return message;
}

// Writes text in pieces of the sizes given, round and round.
void WriteInPieces(TByteSink& sink, std::string_view text, std::initializer_list<std::size_t> sizes)
{
    for (auto size = sizes.begin(); !text.empty();) {
        const std::size_t n = std::min(*size, text.size());
        sink.Write(text.substr(0, n));
        text.remove_prefix(n);
        if (++size == sizes.end())
            size = sizes.begin();
    }
}

struct TRead {
    std::string Bytes;
    std::string Error; // "" when the message ended well
};

// Reads stream to its end or its error, in pieces of odd sizes.
TRead ReadAll(TMessageStream& stream)
{
    TRead read;
    char buffer[70001];
    try {
        for (std::size_t ask = 1;; ask = ask * 7 % sizeof buffer + 1) {
            const std::size_t n = stream.Read(buffer, ask);
            if (n == 0)
                break;
            read.Bytes.append(buffer, n);
        }
    } catch (const Exception& e) {
        read.Error = e.Message();
    }
    return read;
}

} // namespace

// The bytes come out as they went in, whatever the pieces on either side,
// through a pipe several times smaller than the message.
TEST(MessageStreamTest, HandsOverTheMessageAsItIsWritten)
{
    for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(5 * TMessageStream::PipeBytes / 2)}) {
        SCOPED_TRACE(size);
        const std::string message = Message(size);
        TMessageStream stream(
            size, [&](TByteSink& sink) { WriteInPieces(sink, message, {1, 65536, 7, 300000, 4 << 20}); }, {});
        const TRead read = ReadAll(stream);
        EXPECT_EQ("", read.Error);
        EXPECT_TRUE(read.Bytes == message);
    }
}

// A writer that makes more or fewer bytes than declared, or fails, fails the
// reading, and the reader never gets the last declared byte: what it sends
// cannot complete a request.
TEST(MessageStreamTest, AMessageOfAnotherLengthNeverGoesOutWhole)
{
    constexpr std::size_t Declared = 3 * 1024 * 1024;
    struct Case {
        const char* name;
        std::size_t written;
        bool fails; // after the bytes written
        const char* error;
    };
    const Case cases[] = {
        {"one byte short", Declared - 1, false,
         "The message came to 3145727 bytes, not the 3145728 bytes counted before it was written (a file changed "
         "while it was being sent); it was not sent."},
        {"one byte over", Declared + 1, false,
         "The message came to more than the 3145728 bytes counted before it was written (a file changed while it "
         "was being sent); it was not sent."},
        {"the writer failing after its last byte", Declared, true, "Cannot read file fax.tif: I/O error"},
        {"the writer failing half-way", Declared / 2, true, "Cannot read file fax.tif: I/O error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = Message(c.written);
        TMessageStream stream(
            Declared,
            [&](TByteSink& sink) {
                // The last byte alone, as a file grown by one is read.
                WriteInPieces(sink, std::string_view(message).substr(0, c.written - 1), {65536});
                sink.Write(std::string_view(message).substr(c.written - 1));
                if (c.fails)
                    throw Exception("Cannot read file fax.tif: I/O error");
            },
            {});
        const TRead read = ReadAll(stream);
        EXPECT_EQ(c.error, read.Error);
        EXPECT_LT(read.Bytes.size(), Declared);
        EXPECT_TRUE(message.compare(0, read.Bytes.size(), read.Bytes) == 0);
    }
}

// A stop ends a reader waiting for a writer busy elsewhere (a slow disk) and
// a writer waiting for room that no reader makes, each within the pipe's
// poll; the stop check is all they are told.
TEST(MessageStreamTest, AStopEndsAWaitingReaderAndAWaitingWriter)
{
    const std::string message = Message(3 * TMessageStream::PipeBytes);
    for (const bool readerWaits : {true, false}) {
        SCOPED_TRACE(readerWaits ? "the reader waits" : "the writer waits");
        std::atomic<bool> stop{false};
        std::atomic<bool> release{false};
        std::atomic<bool> writerEnded{false};
        TMessageStream stream(
            message.size(),
            [&](TByteSink& sink) {
                struct TEnd {
                    std::atomic<bool>& Ended;
                    ~TEnd() { Ended = true; }
                } end{writerEnded};
                if (!readerWaits) {
                    sink.Write(message);
                    return;
                }
                sink.Write("first bytes");
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            },
            [&stop] { return stop.load(); });
        if (readerWaits) {
            char buffer[100];
            ASSERT_EQ(11u, stream.Read(buffer, sizeof buffer));
        }
        Clock::time_point stopped;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            stopped = Clock::now();
            stop = true;
        });
        if (readerWaits) {
            const TRead read = ReadAll(stream);
            EXPECT_EQ(TBytePipe::StoppedText, read.Error);
        } else {
            const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
            while (!writerEnded && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            EXPECT_TRUE(writerEnded);
        }
        const Clock::time_point ended = Clock::now();
        stopper.join();
        EXPECT_LT(ended - stopped, TBytePipe::StopPoll * 3);
        release = true;
    }
}
