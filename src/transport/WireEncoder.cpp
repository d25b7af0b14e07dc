#include "transport/WireEncoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "platform/os/SysFile.h"
#include "transport/WireClient.h"

namespace {

constexpr char CodeTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 12-bit value as its two base64 characters: a group of three bytes is
// two lookups and two 2-byte copies.
constexpr std::array<char, 4096 * 2> MakePairTable()
{
    std::array<char, 4096 * 2> table{};
    for (int v = 0; v < 4096; ++v) {
        table[static_cast<std::size_t>(2 * v)] = CodeTable[v >> 6];
        table[static_cast<std::size_t>(2 * v + 1)] = CodeTable[v & 63];
    }
    return table;
}
constexpr std::array<char, 4096 * 2> PairTable = MakePairTable();

// Encodes count bytes into 4 * ceil(count / 3) characters at out; returns
// the end of what it wrote.
char* EncodeGroups(const unsigned char* in, std::size_t count, char* out)
{
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        std::memcpy(out, &PairTable[(v >> 12) * 2], 2);
        std::memcpy(out + 2, &PairTable[(v & 0xfff) * 2], 2);
        out += 4;
    }
    const std::size_t rest = count - i;
    if (rest == 0)
        return out;
    const uint32_t v = (uint32_t{in[i]} << 16) | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
    out[0] = CodeTable[v >> 18];
    out[1] = CodeTable[(v >> 12) & 63];
    out[2] = rest == 2 ? CodeTable[(v >> 6) & 63] : '=';
    out[3] = '=';
    return out + 4;
}

std::size_t EncodedSize(std::size_t count)
{
    return (count + 2) / 3 * 4;
}

int ClampToInt(int64_t value)
{
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Lines per read: the file is read in pieces of 45 x 1456 = 65520 bytes.
constexpr std::size_t LinesPerRead = 1456;

} // namespace

std::string TWireEncoder::EncodeUnit(std::string_view bytes)
{
    return EncodeLine(bytes.substr(0, 3));
}

std::string TWireEncoder::EncodeLine(std::string_view bytes)
{
    std::string text(EncodedSize(bytes.size()), '\0');
    EncodeGroups(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text.data());
    return text;
}

void TWireEncoder::EncodeFile(TEncodeTarget target, const std::string& path)
{
    SysFile::Handle file =
        SysFile::CreateFile(path, SysFile::AccessRead, SysFile::ShareRead, SysFile::Disposition::OpenExisting);
    if (!file.IsValid())
        throw EFOpenError("Cannot open file " + path);

    TWireClient* client = target.Client();
    if (client)
        client->BeginWork(ClampToInt(SysFile::GetFileSize(file)));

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
                out = EncodeGroups(input.data() + at, n, out);
                *out++ = '\r';
                *out++ = '\n';
            }
            batch.resize(static_cast<std::size_t>(out - batch.data()));
            std::memmove(input.data(), input.data() + usable, held - usable);
            held -= usable;

            if (!batch.empty())
                WriteBatch(target, batch);
            if (client)
                client->DoWork(ClampToInt(position - static_cast<int64_t>(held)));
        }
    } catch (...) {
        if (client) {
            try {
                client->EndWork();
            } catch (...) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
    if (client)
        client->EndWork();
    file.Close();
    DoWriteLn(target, "");
}

void TWireEncoder::WriteBatch(const TEncodeTarget& target, const std::string& batch)
{
    if (std::ostream* stream = target.Stream()) {
        stream->write(batch.data(), static_cast<std::streamsize>(batch.size()));
        if (!*stream)
            throw Exception("Stream write error");
        return;
    }
    if (TWireClient* client = target.Client()) {
        client->Write(batch);
        return;
    }
    // One line at a time for lists and the event.
    std::size_t start = 0;
    while (start < batch.size()) {
        const std::size_t end = batch.find("\r\n", start);
        DoWriteLn(target, batch.substr(start, end - start));
        start = end + 2;
    }
}

void TWireEncoder::DoWriteLn(TEncodeTarget target, const std::string& line)
{
    if (std::vector<std::string>* list = target.List()) {
        list->push_back(line);
    } else if (std::ostream* stream = target.Stream()) {
        *stream << line << "\r\n";
        if (!*stream)
            throw Exception("Stream write error");
    } else if (TWireClient* client = target.Client()) {
        client->WriteLn(line);
    } else {
        if (!OnWriteLn)
            throw Exception("No Event Defined");
        OnWriteLn(*this, line);
    }
}
