#include "platform/os/Secrets.h"

#include <gtest/gtest.h>

namespace {

// The bytes themselves are overwritten, not only the length set to 0.
TEST(Secrets, WipeTextZeroesTheBytesItHeld)
{
    std::string secret(64, 'p'); // too long for the small-string buffer: on the heap
    const char* bytes = secret.data();
    {
        TWipeOnExit wipe(secret);
    }
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(bytes, secret.data()); // the same buffer, still ours to read
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ('\0', bytes[i]) << i;
}

} // namespace
