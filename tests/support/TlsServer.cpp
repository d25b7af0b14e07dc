#include "support/TlsServer.h"

#include <algorithm>
#include <thread>

#include "support/FileText.h"

TlsServer::TlsServer(const Options& options)
{
    std::vector<std::string> args = {"/usr/bin/python3", VL_TLS_SERVER_SCRIPT, m_dir.File("handshakes.log"), "--cert",
                                     options.CertFile, "--key", options.KeyFile};
    if (!options.Tls12Ciphers.empty())
        args.insert(args.end(), {"--tls12-ciphers", options.Tls12Ciphers});
    m_child.Start(args, "the TLS test server did not start");
}

std::string TlsServer::Handshakes(std::size_t count, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::string text = ReadFileOrEmpty(m_dir.File("handshakes.log"));
        const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        if (lines >= count || std::chrono::steady_clock::now() >= deadline)
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
