// Running out of memory anywhere inside the wave reader or converter must
// come back as a failure text, never as an exception that ends the mailer.
// This program replaces the global allocation functions so that one chosen
// allocation fails; it is kept apart from the other wave tests for that.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <new>

#include "audio/Wave.h"
#include "support/AudioFixtures.h"

namespace {

// Single-threaded: only the test's own thread allocates while armed.
bool g_armed = false;
long g_allocations = 0;
long g_failAt = -1;

void* Allocate(std::size_t size)
{
    if (g_armed && g_allocations++ == g_failAt)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace AudioFixtures;

// Each allocation of a call fails in turn, until the call gets through
// without one failing.
TEST(WaveMemoryTest, NoExceptionLeavesReadHeaderOrConvert)
{
    TempDir dir;
    WriteToneWav(dir / "stereo.wav", 44100, 2, 16, 0.2, 440); // resampled
    WriteToneWav(dir / "own.wav", 8000, 1, 16, 0.2, 440);     // the four-fold copy
    std::string forged = ReadFile(dir / "own.wav");
    forged[22] = forged[23] = '\xFF'; // 65535 channels: refused with a text
    WriteFile(dir / "forged.wav", forged);
    const std::string out = dir / "out.wav";

    for (const char* name : {"stereo.wav", "own.wav", "forged.wav"}) {
        const std::string source = dir / name;
        SCOPED_TRACE(name);
        for (long failAt = 0;; ++failAt) {
            std::filesystem::remove(out);
            CtWave wave;
            WAVEFORMATEX format;
            bool converted = false;
            uint32_t offset = 0;
            g_allocations = 0;
            g_failAt = failAt;
            g_armed = true;
            EXPECT_NO_THROW(offset = wave.ReadHeader(source, format)) << "allocation " << failAt;
            EXPECT_NO_THROW(converted = wave.Convert(source, out)) << "allocation " << failAt;
            g_armed = false;
            if (g_allocations <= failAt) { // nothing failed: the plain outcome
                EXPECT_NE(offset, 0u);
                EXPECT_EQ(converted, std::string(name) != "forged.wav") << wave.m_szError;
                break;
            }
            if (!converted) {
                EXPECT_STRNE(wave.m_szError, "no error") << "allocation " << failAt;
                EXPECT_FALSE(std::filesystem::exists(out)) << "allocation " << failAt;
            }
        }
    }
}
