#include "transport/message/WireEncoder.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "base/Base64.h"
#include "platform/os/SysFile.h"
#include "transport/message/ByteSink.h"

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

} // namespace

std::string TWireEncoder::EncodeUnit(std::string_view bytes)
{
    return EncodeLine(bytes.substr(0, 3));
}

std::string TWireEncoder::EncodeLine(std::string_view bytes)
{
    return Base64Encode(bytes);
}

void TWireEncoder::EncodeFile(TEncodeTarget target, const std::string& path)
{
    SysFile::Handle file =
        SysFile::CreateFile(path, SysFile::AccessRead, SysFile::ShareRead, SysFile::Disposition::OpenExisting);
    if (!file.IsValid())
        throw EFOpenError("Cannot open file " + path);

    // Progress goes to a sink target only.
    const auto beginWork = [&](int total) {
        if (TByteSink* sink = target.Sink())
            sink->BeginWork(total);
    };
    const auto doWork = [&](int position) {
        if (TByteSink* sink = target.Sink())
            sink->DoWork(position);
    };
    const auto endWork = [&] {
        if (TByteSink* sink = target.Sink())
            sink->EndWork();
    };
    beginWork(ClampToInt(SysFile::GetFileSize(file)));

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
                WriteBatch(target, batch);
            doWork(ClampToInt(position - static_cast<int64_t>(held)));
        }
    } catch (...) {
        try {
            endWork();
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
    endWork();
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
    if (TByteSink* sink = target.Sink()) {
        sink->Write(batch);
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
    } else if (TByteSink* sink = target.Sink()) {
        sink->WriteLn(line);
    } else {
        if (!OnWriteLn)
            throw Exception("No Event Defined");
        OnWriteLn(*this, line);
    }
}
