#pragma once

#include <string>
#include <vector>

#include "support/ScriptedServer.h"
#include "transport/smtp/WireMessageClient.h"

// What the message client's tests share.

// Runs body against a loopback sink and returns every byte the client wrote.
template <typename Body>
std::string Written(Body body)
{
    ScriptedServer sink([](ScriptedConnection& conn) { conn.WaitForClose(); });
    TWireMessageClient client;
    client.Host = "127.0.0.1";
    client.Port = sink.Port();
    client.Connect();
    try {
        body(client);
    } catch (...) {
        client.Disconnect();
        sink.Join();
        throw;
    }
    client.Disconnect();
    return sink.Join();
}

inline std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}
