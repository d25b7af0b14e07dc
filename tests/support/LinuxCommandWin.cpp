#include "support/LinuxCommand.h"

#include <stdexcept>

#include "support/PeerHost.h"

namespace {

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

} // namespace

std::string RunLinuxCommand(const std::vector<std::string>& args)
{
    const LoopbackSocket connection = PeerHost::Ask({{"run", args}});
    // The openssl command making the test PKI takes the longest.
    const nlohmann::json answer = PeerHost::Answer(connection, std::chrono::minutes(2));
    const std::string out = FromHex(answer.at("out").get<std::string>());
    if (answer.at("status").get<int>() != 0)
        throw std::runtime_error(args[1] + " failed:\n" + out + FromHex(answer.at("err").get<std::string>()));
    return out;
}
