// api_send --api graph|gmail [--ca FILE] BASE_URL FILE
// api_send --api graph|gmail --write-requests DIR BASE_URL FILE
// api_send --write-message OUT FILE
// Sends one message with FILE attached through TMailApiSubmission over a
// TMailApiClient (Microsoft Graph's sendMail or the Gmail API's media
// upload) posting to BASE_URL, the server's certificate checked against the
// CA file given with --ca (else the system's store), with a fixed bearer
// token. The message goes into the request while it is written, as the
// mailer sends it (a Graph message too large for one request as a draft
// from a scratch file); the time covers the writing and the sending. Exit
// 0 once the server has accepted it, printing one line of figures:
//   api=gmail seconds=S body_bytes=N mb_per_s=R peak_rss_mb=M
// (the time from Connect to the end of Send; body_bytes what the request
// carried: the message, or its base64 for Graph; MB are 10^6 bytes, the
// peak resident memory is getrusage's, in MiB). Otherwise the error's
// message on stderr and exit 1; exit 2 for a wrong command line.
//
// With --write-message the message is completed and written to OUT exactly
// as the submission would send it, and nothing is sent: so another client
// can upload the same bytes.
//
// With --write-requests nothing is sent either: the submission runs against
// answers made up as the bench's sink gives them (Graph's draft, upload
// session, ranges and send included), and each request it makes is written
// to DIR: its body as N.body (N from 1), and one line of DIR/requests
//   METHOD URL CONTENT-TYPE BEARER(0|1) [HEADER]
// so another client can make the very same requests.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "transport/mailapi/MailApiBody.h"
#include "transport/mailapi/MailApiClient.h"
#include "transport/mailapi/MailApiSubmission.h"
#include "transport/message/BearerSource.h"
#include "transport/message/ByteSink.h"
#include "transport/message/MimeWriter.h"
#include "transport/message/OutgoingHeaders.h"
#include "transport/message/WireMessage.h"

namespace {

// One token for every request: the sink takes any, and a refusal would be
// a fault of the run.
class TFixedBearer : public TBearerSource {
public:
    std::string Token() override { return "bench-token"; }
    void Refused(const std::string&) override { throw Exception("The sink refused the token"); }
};

int Usage()
{
    std::fprintf(stderr, "usage: api_send --api graph|gmail [--ca FILE] BASE_URL FILE\n"
                         "       api_send --api graph|gmail --write-requests DIR BASE_URL FILE\n"
                         "       api_send --write-message OUT FILE\n");
    return 2;
}

std::string LocalName()
{
    return "localhost";
}

double PeakRssMiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
}

void WriteMessage(TWireMessage& message, const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw Exception("Cannot create " + path);
    // The same completion as the submission's, so the bytes match.
    CompleteOutgoingHeaders(message, "", LocalName);
    TStreamSink sink(out);
    TMimeWriter(sink).Write(message);
    out.flush();
    if (!out)
        throw Exception("Cannot write " + path);
}

// A Post that writes each request into dir and answers as the bench's sink
// does, without a connection.
TMailApiClient::TPost RecordingPost(const std::string& dir, const std::string& baseUrl)
{
    return [dir, baseUrl, count = 0](const TMailApiClient::TRequest& request) mutable {
        const std::string body = dir + "/" + std::to_string(++count) + ".body";
        std::ofstream out(body, std::ios::binary | std::ios::trunc);
        TMailApiBody reader(request.Message, request.Base64, request.Before, request.After);
        char buffer[65536];
        for (std::size_t n; (n = reader.Read(buffer, sizeof buffer)) > 0;)
            out.write(buffer, static_cast<std::streamsize>(n));
        if (!out.flush())
            throw Exception("Cannot write " + body);
        std::ofstream list(dir + "/requests", std::ios::app);
        list << request.Method << ' ' << request.Url << ' ' << (request.ContentType.empty() ? "-" : request.ContentType)
             << ' ' << (request.Bearer.empty() ? 0 : 1);
        for (const std::string& header : request.Headers)
            list << ' ' << header;
        list << '\n';

        const std::string& url = request.Url;
        std::smatch range;
        const std::string header = request.Headers.empty() ? "" : request.Headers[0];
        if (request.Method == "PUT" && std::regex_search(header, range, std::regex(R"(bytes \d+-(\d+)/(\d+))"))) {
            const std::uint64_t next = std::stoull(range[1]) + 1;
            if (next == std::stoull(range[2]))
                return TMailApiClient::TAnswer{201, "", ""};
            return TMailApiClient::TAnswer{200, R"({"nextExpectedRanges":[")" + std::to_string(next) + R"(-"]})", ""};
        }
        if (url.ends_with("/createUploadSession"))
            return TMailApiClient::TAnswer{
                201, R"({"uploadUrl":")" + baseUrl + R"(/upload/s1","nextExpectedRanges":["0-"]})", ""};
        if (url.ends_with("/messages") || url.ends_with("/attachments"))
            return TMailApiClient::TAnswer{201, R"({"id":"d1"})", ""};
        if (url.ends_with("/send") || url.ends_with("/sendMail"))
            return TMailApiClient::TAnswer{202, "", ""};
        return TMailApiClient::TAnswer{200, R"({"id":"x"})", ""};
    };
}

} // namespace

int main(int argc, char** argv)
{
    std::string apiName;
    std::string caFile;
    std::string writeTo;
    std::string requestsDir;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--api" && hasValue)
            apiName = argv[++i];
        else if (arg == "--ca" && hasValue)
            caFile = argv[++i];
        else if (arg == "--write-message" && hasValue)
            writeTo = argv[++i];
        else if (arg == "--write-requests" && hasValue)
            requestsDir = argv[++i];
        else if (arg.rfind("--", 0) == 0)
            return Usage();
        else
            positional.push_back(arg);
    }
    const bool sending = writeTo.empty();
    if (sending ? (apiName != "graph" && apiName != "gmail") || positional.size() != 2
                : !apiName.empty() || !caFile.empty() || positional.size() != 1)
        return Usage();
    const TMailApi api = apiName == "graph" ? TMailApi::Graph : TMailApi::Gmail;

    TWireMessage message;
    message.SetFrom("a@example.com");
    message.SetSubject("api_send");
    message.Too = {"b@example.com"};
    message.Text = {"One attachment follows."};
    message.Attachments.AddAttachment(positional.back());

    try {
        if (!sending) {
            WriteMessage(message, writeTo);
            return 0;
        }

        TFixedBearer tokens;
        TMailApiClient client(api, positional[0]);
        client.BearerSource = &tokens;
        client.UseHttps(caFile);
        if (!requestsDir.empty()) {
            // The sink's own address for the upload session (scheme, host
            // and port of BASE_URL).
            const std::string& base = positional[0];
            client.Post = RecordingPost(requestsDir, base.substr(0, base.find('/', base.find("//") + 2)));
        }
        std::uint64_t bodyBytes = 0;
        const TMailApiClient::TPost post = client.Post;
        client.Post = [&post, &bodyBytes](const TMailApiClient::TRequest& request) {
            bodyBytes += request.BodyBytes;
            return post(request);
        };
        TMailApiSubmission submission(client, "", LocalName);

        const auto start = std::chrono::steady_clock::now();
        submission.Connect();
        submission.Send(message);
        submission.Disconnect();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        std::printf("api=%s seconds=%.3f body_bytes=%llu mb_per_s=%.1f peak_rss_mb=%.1f\n", apiName.c_str(),
                    seconds, static_cast<unsigned long long>(bodyBytes),
                    seconds > 0 ? static_cast<double>(bodyBytes) / 1e6 / seconds : 0.0, PeakRssMiB());
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
