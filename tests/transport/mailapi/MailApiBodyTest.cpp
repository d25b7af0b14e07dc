#include "transport/mailapi/MailApiBody.h"

#include <gtest/gtest.h>

#include <memory>

#include "transport/message/WireEncoder.h"

// Read in odd small pieces, the body is the whole file, or its base64 in one
// run (padding only at the very end), for sizes around the encoder's groups.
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
            TMailApiBody body(file.get(), base64);
            std::string read;
            char buffer[1000];
            while (const std::size_t n = body.Read(buffer, 997))
                read.append(buffer, n);
            EXPECT_EQ(read, base64 ? TWireEncoder::EncodeLine(message) : message);
        }

        // A range of the file, as an upload sends it; the base64 of a middle
        // part between JSON's bytes, as an attachment's content goes.
        const auto readAll = [](TMailApiBody& body) {
            std::string read;
            char buffer[1000];
            while (const std::size_t n = body.Read(buffer, 997))
                read.append(buffer, n);
            return read;
        };
        const std::size_t offset = size / 3;
        const std::size_t length = size / 2;
        TMailApiBody range(file.get(), false, offset, length);
        EXPECT_EQ(readAll(range), message.substr(offset, length));
        TMailApiBody wrapped(file.get(), true, offset, TMailApiBody::ToTheEnd, "{\"contentBytes\":\"", "\"}");
        EXPECT_EQ(readAll(wrapped), "{\"contentBytes\":\"" + TWireEncoder::EncodeLine(message.substr(offset)) + "\"}");
    }
}
