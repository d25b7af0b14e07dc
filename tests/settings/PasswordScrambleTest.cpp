#include "settings/PasswordScramble.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The product's scramble of password's bytes (ASCII here: the same bytes
// in every code page) with the key.
std::string Scrambled(const std::string& password, const std::string& key)
{
    std::string stored = "\x01";
    for (std::size_t i = 0; i < password.size(); ++i)
        stored += static_cast<char>(password[i] ^ key[i % key.size()]);
    return stored;
}

} // namespace

TEST(PasswordScramble, AScrambledValueUnscramblesWithTheComputersKey)
{
    const std::string key = GetScrambleKey();
    ASSERT_FALSE(key.empty());
    const std::string longer = std::string(3 * key.size() + 2, 'p') + "!"; // the key repeats
    for (const std::string& password : {std::string("secret"), longer, std::string()})
        EXPECT_EQ(UnscramblePassword(Scrambled(password, key)), password) << password;
}

TEST(PasswordScramble, AnythingElseIsThePlainText)
{
    for (const std::string& stored : {std::string("secret"), std::string(), std::string(" \x01x"),
                                      std::string("p\xc3\xa4ss")})
        EXPECT_EQ(UnscramblePassword(stored), stored);
}
