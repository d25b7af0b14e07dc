#include "platform/net/HttpsClient.h"

#include <curl/curl.h>
#include <mutex>

#include "base/Ascii.h"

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

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The address as it may be shown: scheme, host, port and path, no query or
// fragment (which could carry a parameter nobody should read in a log).
std::string Shown(const std::string& url)
{
    const std::size_t cut = url.find_first_of("?#");
    return cut == std::string::npos ? url : url.substr(0, cut);
}

std::string Duration(std::chrono::milliseconds limit)
{
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

} // namespace

struct THttpsClient::TImpl {
    CURL* Handle = nullptr;
    std::chrono::milliseconds Timeout = DefaultTimeout;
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

void THttpsClient::SetCAFile(const std::string& path)
{
    m_impl->CAFile = path;
}

THttpsClient::TResponse THttpsClient::PostForm(const std::string& url, const TForm& fields)
{
    if (!StartsWithNoCase(url, "https://"))
        throw EHttpsError("Refused to send to \"" + Shown(url) + "\": only https:// addresses are used");

    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        body += m_impl->Escape(name) + '=' + m_impl->Escape(value);
    }

    CURL* curl = m_impl->Handle;
    // Every request starts from a clean handle, and nothing of it (the copy
    // of the form, which may hold secrets; the header list; the error
    // buffer on this stack) stays with the handle afterwards.
    curl_easy_reset(curl);
    struct TAfter {
        CURL* Handle;
        curl_slist* Headers;
        ~TAfter()
        {
            curl_easy_reset(Handle);
            curl_slist_free_all(Headers);
        }
    } after{curl, curl_slist_append(nullptr, "Accept: application/json")};
    TResponse response;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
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
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.Body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        std::string reason = errorText[0] ? errorText : curl_easy_strerror(result);
        if (result == CURLE_OPERATION_TIMEDOUT)
            reason = "no answer within " + Duration(m_impl->Timeout);
        throw EHttpsError("HTTPS request to " + Shown(url) + " failed: " + reason);
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.Status);
    char* contentType = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        response.ContentType = contentType;
    return response;
}
