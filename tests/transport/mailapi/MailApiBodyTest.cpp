#include "transport/mailapi/MailApiBody.h"

#include <gtest/gtest.h>

#include <memory>

#include "RequestBody.h"
#include "transport/mailapi/FileRange.h"
#include "transport/message/WireEncoder.h"

namespace {

std::string ReadAll(TMailApiBody& body)
{
    std::string read;
    char buffer[1000];
    while (const std::size_t n = body.Read(buffer, 997))
        read.append(buffer, n);
    return read;
}

} // namespace

// Read in odd small pieces, the body is the whole file, or its base64 in one
// run (padding only at the very end), for sizes around the encoder's groups;
// also from a source that hands out a few bytes at a time, as a message
// still being written does.
TEST(MailApiBodyTest, StreamsTheMessageOrItsBase64)
{
    for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(3),
                                   std::size_t(3 * 16 * 1024 - 1), std::size_t(3 * 16 * 1024 + 1),
                                   std::size_t(200001)}) {
        SCOPED_TRACE(size);
        std::string message(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            message[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
        ASSERT_TRUE(file);
        ASSERT_EQ(std::fwrite(message.data(), 1, size, file.get()), size);

        for (const bool base64 : {false, true}) {
            const std::string expected = base64 ? TWireEncoder::EncodeLine(message) : message;
            TMailApiBody body(TFileRange::Maker(file.get()), base64);
            EXPECT_EQ(ReadAll(body), expected);
            TMailApiBody trickle([&message] { return std::make_unique<StringSource>(message, 5); }, base64);
            EXPECT_EQ(ReadAll(trickle), expected);
        }

        // A range of the file, as an upload sends it; the base64 of a middle
        // part between JSON's bytes, as an attachment's content goes.
        const std::size_t offset = size / 3;
        const std::size_t length = size / 2;
        TMailApiBody range(TFileRange::Maker(file.get(), offset, length), false);
        EXPECT_EQ(ReadAll(range), message.substr(offset, length));
        TMailApiBody wrapped(TFileRange::Maker(file.get(), offset), true, "{\"contentBytes\":\"", "\"}");
        EXPECT_EQ(ReadAll(wrapped), "{\"contentBytes\":\"" + TWireEncoder::EncodeLine(message.substr(offset)) + "\"}");
    }
}

// A request sent once more reads its body again from the first byte, the
// bytes before the source's included, from a source made afresh.
TEST(MailApiBodyTest, RestartsFromTheFirstByteWithAFreshSource)
{
    const std::string message(100000, 'q');
    for (const bool base64 : {false, true}) {
        SCOPED_TRACE(base64);
        int made = 0;
        TMailApiBody body(
            [&] {
                ++made;
                return std::make_unique<StringSource>(message);
            },
            base64, "[", "]");
        const std::string whole = "[" + (base64 ? TWireEncoder::EncodeLine(message) : message) + "]";
        for (const std::size_t readFirst : {std::size_t(0), std::size_t(1), std::size_t(60000), whole.size()}) {
            SCOPED_TRACE(readFirst);
            char buffer[4096];
            for (std::size_t read = 0; read < readFirst;)
                read += body.Read(buffer, std::min(sizeof buffer, readFirst - read));
            body.Restart();
            EXPECT_EQ(ReadAll(body), whole);
            body.Restart();
        }
        EXPECT_EQ(made, 1 + 2 * 4);
    }
}
