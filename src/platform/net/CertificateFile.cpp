#include "platform/net/CertificateFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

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

struct TLineReader {
    explicit TLineReader(std::FILE* file) : File(file) {}
    ~TLineReader() { std::free(Buffer); }
    TLineReader(const TLineReader&) = delete;
    TLineReader& operator=(const TLineReader&) = delete;

    // The next line without its line break; false at the end or on an error.
    bool Next(std::string_view& line)
    {
        const ssize_t length = ::getline(&Buffer, &Capacity, File);
        if (length < 0)
            return false;
        line = std::string_view(Buffer, static_cast<std::size_t>(length));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        return true;
    }

    std::FILE* File;
    char* Buffer = nullptr;
    std::size_t Capacity = 0;
};

} // namespace

std::string LoadCertificateFile(const std::string& path, x509_store_st* store)
{
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return std::string("cannot be read: ") + std::strerror(errno);

    TLineReader reader(file.get());
    int certificates = 0; // certificate blocks begun, damaged ones included
    std::string labelText; // of the block being read; "" between blocks
    std::string block;     // the certificate block being read
    int blockLine = 0;
    int lineNumber = 0;
    const auto damaged = [&] {
        return "holds a damaged " + Ordinal(certificates) + " certificate (line " + std::to_string(blockLine) + ")";
    };
    errno = 0;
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
    if (std::ferror(file.get()))
        return std::string("cannot be read: ") + std::strerror(errno != 0 ? errno : EIO);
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
