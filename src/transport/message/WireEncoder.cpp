#include "transport/message/WireEncoder.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Base64.h"
#include "platform/os/SysFile.h"
#include "transport/message/ByteSink.h"
#include "transport/message/LineSink.h"

namespace {

std::size_t EncodedSize(std::size_t count)
{
    return Base64EncodedSize(count);
}

int ClampToInt(int64_t value)
{
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Lines per read: the file is read in pieces of 45 x 1456 = 65520 bytes.
constexpr std::size_t LinesPerRead = 1456;

// The encoder's own OnWriteLn as the sink of its lines.
class TEventSink : public TLineSink {
public:
    explicit TEventSink(TWireEncoder& encoder) : m_encoder(encoder) {}

protected:
    void Line(const std::string& line) override
    {
        if (!m_encoder.OnWriteLn)
            throw Exception("No Event Defined");
        m_encoder.OnWriteLn(m_encoder, line);
    }

private:
    TWireEncoder& m_encoder;
};

} // namespace

std::uint64_t TWireEncoder::EncodedFileBytes(std::uint64_t fileBytes)
{
    const std::uint64_t fullLines = fileBytes / LineBytes;
    const std::uint64_t rest = fileBytes % LineBytes;
    const std::uint64_t lastLine = rest ? EncodedSize(rest) + 2 : 0;
    return fullLines * (EncodedSize(LineBytes) + 2) + lastLine + 2;
}

std::string TWireEncoder::EncodeUnit(std::string_view bytes)
{
    return EncodeLine(bytes.substr(0, 3));
}

std::string TWireEncoder::EncodeLine(std::string_view bytes)
{
    return Base64Encode(bytes);
}

void TWireEncoder::EncodeFile(TByteSink& target, const std::string& path)
{
    SysFile::Handle file =
        SysFile::CreateFile(path, SysFile::AccessRead, SysFile::ShareRead, SysFile::Disposition::OpenExisting);
    if (!file.IsValid())
        throw EFOpenError("Cannot open file " + path);

    target.BeginWork(ClampToInt(SysFile::GetFileSize(file)));

    try {
        std::vector<unsigned char> input(LineBytes * LinesPerRead);
        std::string batch;
        batch.reserve(LinesPerRead * (EncodedSize(LineBytes) + 2));
        std::size_t held = 0; // bytes at the front of input not yet encoded
        int64_t position = 0;
        bool atEnd = false;
        while (!atEnd) {
            uint32_t got = 0;
            if (!SysFile::ReadFile(file, input.data() + held, static_cast<uint32_t>(input.size() - held), got)) {
                throw Exception("Cannot read file " + path + ": " +
                                SysFile::FormatMessage(SysFile::GetLastError()));
            }
            atEnd = got == 0;
            held += got;
            position += got;

            // Whole lines only, except for the last piece of the file.
            const std::size_t usable = atEnd ? held : held - held % LineBytes;
            batch.resize(EncodedSize(usable) + (usable + LineBytes - 1) / LineBytes * 2);
            char* out = batch.data();
            for (std::size_t at = 0; at < usable; at += LineBytes) {
                const std::size_t n = std::min(LineBytes, usable - at);
                out = Base64EncodeInto(input.data() + at, n, out);
                *out++ = '\r';
                *out++ = '\n';
            }
            batch.resize(static_cast<std::size_t>(out - batch.data()));
            std::memmove(input.data(), input.data() + usable, held - usable);
            held -= usable;

            if (!batch.empty())
                target.Write(batch);
            target.DoWork(ClampToInt(position - static_cast<int64_t>(held)));
        }
    } catch (...) {
        try {
            target.EndWork();
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
    target.EndWork();
    file.Close();
    DoWriteLn(target, "");
}

void TWireEncoder::EncodeFile(const std::string& path)
{
    TEventSink sink(*this);
    EncodeFile(sink, path);
}

void TWireEncoder::DoWriteLn(TByteSink& target, const std::string& line)
{
    target.WriteLn(line);
}
