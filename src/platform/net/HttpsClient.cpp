#include "platform/net/HttpsClient.h"

#include <algorithm>
#include <cstdio>
#include <curl/curl.h>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include "base/Ascii.h"
#include "platform/os/Secrets.h"
#include "platform/net/SystemTrust.h"
#include "platform/net/TlsContext.h"

namespace {

// curl_global_init is not thread-safe itself; it runs once for the process
// and is never undone (other threads may still hold handles at exit).
void InitCurlOnce()
{
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK)
        throw EHttpsError(std::string("Cannot set up HTTPS: ") + curl_easy_strerror(result));
}

// The answer's body, up to its limit: past it the transfer ends (a hostile
// or broken endpoint could otherwise fill the memory), keeping what fits.
struct TBodySink {
    std::string* Body;
    std::size_t Limit;
    bool TooLong = false;
};

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* sink = static_cast<TBodySink*>(target);
    const std::size_t bytes = size * count;
    const std::size_t room = sink->Limit - sink->Body->size();
    if (bytes > room) {
        sink->Body->append(data, room);
        sink->TooLong = true;
        return 0; // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    sink->Body->append(data, bytes);
    return bytes;
}

struct TBodySource {
    const std::function<std::size_t(char*, std::size_t)>* Read;
    const std::function<void()>* Restart;
    std::exception_ptr Failure;
};

std::size_t ReadBody(char* buffer, std::size_t size, std::size_t count, void* source)
{
    auto* body = static_cast<TBodySource*>(source);
    try {
        return (*body->Read)(buffer, size * count);
    } catch (...) {
        body->Failure = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
}

// libcurl only rewinds a body to its start (Curl_readrewind), to send the
// request again on a fresh connection.
int SeekBody(void* source, curl_off_t offset, int origin)
{
    auto* body = static_cast<TBodySource*>(source);
    if (offset != 0 || origin != SEEK_SET || !*body->Restart)
        return CURL_SEEKFUNC_CANTSEEK;
    try {
        (*body->Restart)();
        return CURL_SEEKFUNC_OK;
    } catch (...) {
        body->Failure = std::current_exception();
        return CURL_SEEKFUNC_FAIL;
    }
}

// The answer's head as it arrives. A status line starts a new answer (after
// "100 Continue"), so only the final answer's Retry-After is kept; the first
// status line past 1xx means the answer has started.
struct THead {
    THttpsClient::TResponse* Response;
    bool Started = false;
};

std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* head = static_cast<THead*>(target);
    const std::string_view line(data, size * count);
    constexpr std::string_view name = "Retry-After:";
    if (StartsWithNoCase(line, "HTTP/")) {
        head->Response->RetryAfter.clear();
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos && space + 1 < line.size() && line[space + 1] != '1')
            head->Started = true;
    } else if (StartsWithNoCase(line, name) && line.size() < 256) {
        head->Response->RetryAfter = std::string(Trim(line.substr(name.size())));
    }
    return size * count;
}

// Watches a running request: the caller's stop, and the stall limits. libcurl
// calls Check about once a second while it waits, more often while bytes
// flow; non-zero ends the transfer with CURLE_ABORTED_BY_CALLBACK, and Why
// says which of them ended it.
struct TWatch {
    enum class TWhy { None, Stopped, SendStalled, NoAnswer };
    using TTime = std::chrono::steady_clock::time_point;

    const THttpsClient::TStopCheck* Stopped;
    std::chrono::milliseconds SendStall;
    std::chrono::milliseconds AnswerWait;
    const THttpsClient::TClock* Clock;
    const THead* Head;
    TWhy Why = TWhy::None;
    curl_off_t Sent = -1;
    TTime LastMove{};
    std::optional<TTime> AllSent;

    int Check(curl_off_t upTotal, curl_off_t upNow)
    {
        if (*Stopped && (*Stopped)())
            return End(TWhy::Stopped);
        // Once the answer has started only the whole request's limit holds.
        if (Head->Started || (SendStall.count() == 0 && AnswerWait.count() == 0))
            return 0;
        const TTime now = *Clock ? (*Clock)() : std::chrono::steady_clock::now();
        if (upNow != Sent) {
            Sent = upNow;
            LastMove = now;
        }
        if (upNow < upTotal)
            return SendStall.count() && now - LastMove >= SendStall ? End(TWhy::SendStalled) : 0;
        if (!AllSent)
            AllSent = now;
        return AnswerWait.count() && now - *AllSent >= AnswerWait ? End(TWhy::NoAnswer) : 0;
    }

    int End(TWhy why)
    {
        Why = why;
        return 1;
    }
};

int CheckProgress(void* watch, curl_off_t, curl_off_t, curl_off_t upTotal, curl_off_t upNow)
{
    auto* w = static_cast<TWatch*>(watch);
    try {
        return w->Check(upTotal, upNow);
    } catch (...) {
        return w->End(TWatch::TWhy::Stopped);
    }
}

// Runs once libcurl has set up its OpenSSL context for a connection: the
// mail connection's TLS rules replace libcurl's, and no key log is kept
// (libcurl would obey SSLKEYLOGFILE and write the session keys of a link
// that carries client secrets and refresh tokens to that file). Without a
// CA file the system's store is trusted, the one the mail connection
// trusts: libcurl brings no store of its own on every system (none on
// Windows).
CURLcode SetUpTls(CURL*, void* context, void* caFile)
{
    auto* ctx = static_cast<SSL_CTX*>(context);
    SSL_CTX_set_keylog_callback(ctx, nullptr);
    if (!TTlsContext::ApplyRules(ctx))
        return CURLE_SSL_CIPHER;
    if (static_cast<const std::string*>(caFile)->empty() && !AddSystemTrust(SSL_CTX_get_cert_store(ctx)).empty())
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

std::string Duration(std::chrono::milliseconds limit)
{
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

std::string Size(std::size_t bytes)
{
    if (bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

struct THttpsClient::TImpl {
    CURL* Handle = nullptr;
    std::chrono::milliseconds Timeout = DefaultTimeout;
    std::size_t BodyLimit = DefaultBodyLimit;
    TStopCheck Stopped;
    std::chrono::milliseconds SendStall{0};
    std::chrono::milliseconds AnswerWait{0};
    TClock Clock;
    std::string CAFile;

    ~TImpl()
    {
        if (Handle)
            curl_easy_cleanup(Handle);
    }

    std::string Escape(const std::string& text) const
    {
        char* escaped = curl_easy_escape(Handle, text.data(), static_cast<int>(text.size()));
        if (!escaped)
            throw EHttpsError("Cannot encode an HTTPS form: out of memory");
        std::string result(escaped);
        curl_free(escaped);
        return result;
    }

    // Why a request that got no usable answer failed, as the end of a text.
    std::string Failure(CURLcode result, const char* errorText, bool tooLong, TWatch::TWhy why) const
    {
        if (result == CURLE_ABORTED_BY_CALLBACK && why == TWatch::TWhy::SendStalled)
            return " failed: the upload stalled: the server took no data for " + Duration(SendStall);
        if (result == CURLE_ABORTED_BY_CALLBACK && why == TWatch::TWhy::NoAnswer)
            return " failed: no answer within " + Duration(AnswerWait) + " after the request was sent";
        if (tooLong || result == CURLE_FILESIZE_EXCEEDED)
            return " failed: the answer is larger than " + Size(BodyLimit) + "; it was not read further";
        if (result == CURLE_ABORTED_BY_CALLBACK)
            return " was stopped before an answer";
        if (result == CURLE_OPERATION_TIMEDOUT)
            return " failed: no answer within " + Duration(Timeout);
        const std::string reason = errorText[0] ? errorText : curl_easy_strerror(result);
        if (result == CURLE_SSL_CONNECT_ERROR) {
            // A peer that alerts handshake_failure has found no suite it
            // shares with us; with the rules we keep that is most often a
            // server offering static RSA or CBC suites only.
            std::string text = " failed: the TLS handshake failed: " + reason;
            if (reason.find("handshake failure") != std::string::npos)
                text += std::string(" (most likely the server offers no cipher suite with forward secrecy: ")
                        + TTlsContext::RulesText + ")";
            return text;
        }
        return " failed: " + reason;
    }
};

THttpsClient::THttpsClient() : m_impl(std::make_unique<TImpl>())
{
    InitCurlOnce();
    m_impl->Handle = curl_easy_init();
    if (!m_impl->Handle)
        throw EHttpsError("Cannot set up HTTPS: libcurl could not make a handle");
}

THttpsClient::~THttpsClient() = default;

void THttpsClient::SetTimeout(std::chrono::milliseconds limit)
{
    m_impl->Timeout = limit;
}

void THttpsClient::SetStallLimits(std::chrono::milliseconds sendStall, std::chrono::milliseconds answerWait,
                                  TClock clock)
{
    m_impl->SendStall = sendStall;
    m_impl->AnswerWait = answerWait;
    m_impl->Clock = std::move(clock);
}

void THttpsClient::SetCAFile(const std::string& path)
{
    m_impl->CAFile = path;
}

void THttpsClient::SetBodyLimit(std::size_t bytes)
{
    m_impl->BodyLimit = bytes;
}

void THttpsClient::SetStopCheck(TStopCheck stopped)
{
    m_impl->Stopped = std::move(stopped);
}

std::string THttpsClient::ShownUrl(const std::string& url)
{
    // The query and fragment could carry a parameter nobody should read in
    // a log; a user name and password (RFC 3986 3.2.1) likewise.
    std::string shown = url.substr(0, url.find_first_of("?#"));
    const std::size_t scheme = shown.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t hostEnd = std::min(shown.find('/', hostStart), shown.size());
    const std::size_t at = shown.find_last_of('@', hostEnd);
    if (at != std::string::npos && at >= hostStart && at < hostEnd)
        shown.erase(hostStart, at + 1 - hostStart);
    return shown;
}

THttpsClient::TResponse THttpsClient::PostForm(const std::string& url, const TForm& fields)
{
    if (!StartsWithNoCase(url, "https://"))
        throw EHttpsError("Refused to send to \"" + ShownUrl(url) + "\": only https:// addresses are used");

    // The form holds the client secret and the grant's secrets.
    std::string body;
    const TWipeOnExit wipeBody(body);
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        body += m_impl->Escape(name) + '=' + m_impl->Escape(value);
    }
    return Perform(url, {"Accept: application/json"}, [&body](void* handle, TResponse&) {
        CURL* curl = static_cast<CURL*>(handle);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    });
}

THttpsClient::TResponse THttpsClient::Post(const TStreamedPost& request)
{
    if (!StartsWithNoCase(request.Url, "https://"))
        throw EHttpsError("Refused to send to \"" + ShownUrl(request.Url) + "\": only https:// addresses are used");
    std::vector<std::string> headers = {"Accept: application/json"};
    if (!request.ContentType.empty())
        headers.push_back("Content-Type: " + request.ContentType);
    if (!request.Bearer.empty())
        headers.push_back("Authorization: Bearer " + request.Bearer);
    headers.insert(headers.end(), request.Headers.begin(), request.Headers.end());
    TBodySource source{&request.ReadBody, &request.RestartBody, nullptr};
    TResponse response = Perform(request.Url, headers, [&](void* handle, TResponse&) {
        CURL* curl = static_cast<CURL*>(handle);
        if (request.Method == "GET") {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            return;
        }
        if (request.Method == "PUT") {
            curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.BodySize));
        } else {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.BodySize));
            if (request.Method != "POST")
                curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
        }
        if (request.ReadBody) {
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
            curl_easy_setopt(curl, CURLOPT_READDATA, &source);
            curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, SeekBody);
            curl_easy_setopt(curl, CURLOPT_SEEKDATA, &source);
            // Bodies of megabytes go out in pieces of 1 MiB rather than
            // curl's 64 KiB: a sixteenth of the reads, calls and TLS records.
            curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 1024L * 1024L);
        }
    }, &source.Failure, TOverLimit::KeepFirstPart);
    for (std::string& header : headers)
        WipeText(header);
    return response;
}

THttpsClient::TResponse THttpsClient::Perform(const std::string& url, const std::vector<std::string>& headers,
                                              const std::function<void(void*, TResponse&)>& setBody,
                                              const std::exception_ptr* bodyFailure, TOverLimit overLimit)
{
    CURL* curl = m_impl->Handle;
    // Every request starts from a clean handle, and nothing of it (the copy
    // of the form, which may hold secrets; the header list, which may hold
    // a bearer token; the error buffer on this stack) stays with the handle
    // afterwards.
    curl_easy_reset(curl);
    struct TAfter {
        CURL* Handle;
        curl_slist* Headers = nullptr;
        ~TAfter()
        {
            curl_easy_reset(Handle);
            for (curl_slist* item = Headers; item; item = item->next)
                OPENSSL_cleanse(item->data, std::char_traits<char>::length(item->data));
            curl_slist_free_all(Headers);
        }
    } after{curl};
    for (const std::string& header : headers)
        after.Headers = curl_slist_append(after.Headers, header.c_str());
    TResponse response;
    TBodySink sink{&response.Body, m_impl->BodyLimit};
    THead head{&response};
    TWatch watch{&m_impl->Stopped, m_impl->SendStall, m_impl->AnswerWait, &m_impl->Clock, &head, TWatch::TWhy::None,
                 -1, {}, std::nullopt};
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, SetUpTls);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &m_impl->CAFile);
    if (!m_impl->CAFile.empty()) {
        // Only this file is trusted: the compiled-in folder goes too.
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_impl->CAFile.c_str());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_impl->Timeout.count()));
    // No SIGALRM for name look-ups: the client runs on worker threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "vlmail");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, after.Headers);
    setBody(curl, response);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &head);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // A Content-Length over the limit ends the transfer before the body,
    // unless the body's first part is wanted (the sink stops at the limit).
    if (overLimit == TOverLimit::Fail)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_impl->BodyLimit));
    if (m_impl->Stopped || m_impl->SendStall.count() || m_impl->AnswerWait.count()) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode result = curl_easy_perform(curl);
    // The answer's head arrived whole (the body is only written after it):
    // its status stands, with the first part of the body.
    const bool cutAnswer = result == CURLE_WRITE_ERROR && sink.TooLong && overLimit == TOverLimit::KeepFirstPart &&
                           !(bodyFailure && *bodyFailure);
    if (result != CURLE_OK && !cutAnswer) {
        WipeText(response.Body);
        if (bodyFailure && *bodyFailure)
            std::rethrow_exception(*bodyFailure);
        throw EHttpsError("HTTPS request to " + ShownUrl(url) + m_impl->Failure(result, errorText, sink.TooLong, watch.Why));
    }
    response.BodyTruncated = cutAnswer;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.Status);
    char* contentType = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        response.ContentType = contentType;
    return response;
}
