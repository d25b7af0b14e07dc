#include "platform/net/CertificateFile.h"

#include <cstdint>
#include <memory>
#include <string_view>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/os/SysFile.h"

namespace {

constexpr std::string_view Dashes = "-----";
constexpr std::string_view BeginMark = "-----BEGIN ";
constexpr std::string_view EndMark = "-----END ";

// "1st", "2nd", "3rd", "4th", ..., "11th", "12th", "13th", "21st", ...
std::string Ordinal(int n)
{
    const int lastTwo = n % 100;
    const char* suffix = "th";
    if (lastTwo < 11 || lastTwo > 13) {
        switch (n % 10) {
        case 1: suffix = "st"; break;
        case 2: suffix = "nd"; break;
        case 3: suffix = "rd"; break;
        default: break;
        }
    }
    return std::to_string(n) + suffix;
}

// The label of a "-----BEGIN label-----" or "-----END label-----" line; ""
// when line is neither kind (the marks must start the line, RFC 7468 2).
std::string_view LabelOf(std::string_view line, std::string_view mark)
{
    if (line.substr(0, mark.size()) != mark)
        return {};
    line.remove_prefix(mark.size());
    const std::size_t end = line.find(Dashes);
    return end == std::string_view::npos ? std::string_view() : line.substr(0, end);
}

std::string CannotBeRead(int error)
{
    return "cannot be read: " + SysFile::FormatMessage(error);
}

// The labels under which a PEM block holds a certificate OpenSSL can trust.
bool IsCertificateLabel(std::string_view label)
{
    return label == "CERTIFICATE" || label == "TRUSTED CERTIFICATE" || label == "X509 CERTIFICATE";
}

// Decodes one whole certificate block (its BEGIN and END lines included)
// and hands it to store. false when it cannot be decoded.
bool AddBlock(const std::string& block, X509_STORE* store)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> source(BIO_new_mem_buf(block.data(), static_cast<int>(block.size())),
                                                     &BIO_free);
    if (!source)
        return false;
    std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_bio_X509_AUX(source.get(), nullptr, nullptr,
                                                                                 nullptr),
                                                            &X509_free);
    ERR_clear_error();
    if (!certificate)
        return false;
    if (store && X509_STORE_add_cert(store, certificate.get()) != 1) {
        ERR_clear_error();
        return false;
    }
    return true;
}

// The file's lines, read in blocks through the platform's files (a path
// in UTF-8 on every system).
class TLineReader {
public:
    explicit TLineReader(const SysFile::Handle& file) : m_file(file) {}

    // The next line without its line break; false at the end or on an
    // error (Failed() tells which).
    bool Next(std::string_view& line)
    {
        for (;;) {
            const std::size_t end = m_buffer.find('\n', m_start);
            if (end != std::string::npos) {
                line = Cut(end, end + 1);
                return true;
            }
            if (m_ended) {
                if (m_start == m_buffer.size())
                    return false;
                line = Cut(m_buffer.size(), m_buffer.size());
                return true;
            }
            m_buffer.erase(0, m_start);
            m_start = 0;
            char block[16384];
            std::uint32_t done = 0;
            if (!SysFile::ReadFile(m_file, block, sizeof block, done)) {
                m_error = SysFile::GetLastError();
                m_ended = true;
                return false;
            }
            if (done == 0)
                m_ended = true;
            m_buffer.append(block, done);
        }
    }

    // The error number of a failed read; 0 when none failed.
    int Failed() const { return m_error; }

private:
    std::string_view Cut(std::size_t end, std::size_t next)
    {
        std::string_view line(m_buffer.data() + m_start, end - m_start);
        m_start = next;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        return line;
    }

    const SysFile::Handle& m_file;
    std::string m_buffer;
    std::size_t m_start = 0; // where the next line begins in m_buffer
    bool m_ended = false;
    int m_error = 0;
};

} // namespace

std::string LoadCertificateFile(const std::string& path, x509_store_st* store)
{
    const SysFile::Handle file =
        SysFile::CreateFile(path, SysFile::AccessRead, SysFile::ShareRead, SysFile::Disposition::OpenExisting);
    if (!file.IsValid())
        return CannotBeRead(SysFile::GetLastError());

    TLineReader reader(file);
    int certificates = 0; // certificate blocks begun, damaged ones included
    std::string labelText; // of the block being read; "" between blocks
    std::string block;     // the certificate block being read
    int blockLine = 0;
    int lineNumber = 0;
    const auto damaged = [&] {
        return "holds a damaged " + Ordinal(certificates) + " certificate (line " + std::to_string(blockLine) + ")";
    };
    std::string_view line;
    while (reader.Next(line)) {
        ++lineNumber;
        const std::string_view begin = LabelOf(line, BeginMark);
        if (!begin.empty()) {
            // A certificate that never reached its END line is damaged; any
            // other block left open is not ours to judge.
            if (!block.empty())
                return damaged();
            labelText = std::string(begin);
            blockLine = lineNumber;
            if (IsCertificateLabel(labelText)) {
                ++certificates;
                block.assign(line).push_back('\n');
            }
            continue;
        }
        if (labelText.empty())
            continue; // text between blocks
        const bool certificate = !block.empty();
        if (certificate)
            block.append(line).push_back('\n');
        const std::string_view end = LabelOf(line, EndMark);
        if (end.empty())
            continue;
        if (certificate && (end != labelText || !AddBlock(block, store)))
            return damaged();
        block.clear();
        labelText.clear();
    }
    if (reader.Failed() != 0)
        return CannotBeRead(reader.Failed());
    if (!block.empty())
        return damaged(); // the file ends inside a certificate
    if (certificates == 0)
        return "holds no PEM certificate";
    return {};
}

std::string CertificateFileFault(const std::string& path)
{
    return LoadCertificateFile(path, nullptr);
}
