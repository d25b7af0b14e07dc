#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/LoopbackSocket.h"

// One accepted connection of a ScriptedServer, seen from the server side.
// Reads give up after a safety timeout (a test failure, never a wait the
// product asks for), so a broken client cannot hang the suite.
class ScriptedConnection {
public:
    explicit ScriptedConnection(const LoopbackSocket& socket) : m_socket(socket) {}

    void Send(const std::string& bytes);
    // Next CR LF line without its terminator; "<eof>" (and a test failure
    // unless allowEof) when the client closed or the timeout ran out.
    std::string ReadLine(bool allowEof = false);
    // Reads one line and expects it to be exactly line.
    void Expect(const std::string& line);
    // Reads lines up to and including one equal to line; returns the lines
    // before it, each with its CR LF.
    std::string ReadUntil(const std::string& line);
    // Reads and drops everything until the client closes.
    void WaitForClose();
    // Stops reading: the client's writes pile up until they block.
    void Close();

    // Every byte received on this connection so far.
    std::string Received() const;

private:
    bool Fill();

    const LoopbackSocket& m_socket;
    std::string m_pending;  // received, not yet returned as a line
    std::string m_received; // everything
    mutable std::mutex m_lock;
};

// A loopback TCP server on a thread that plays a script against the exact
// lines a client writes: accept one connection, run script(connection),
// close. For dialogue checks and failure injection; a real server is in
// tests/support.
class ScriptedServer {
public:
    using Script = std::function<void(ScriptedConnection&)>;

    explicit ScriptedServer(Script script);
    ~ScriptedServer(); // waits for the script
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return m_port; }
    // Waits for the script to end; returns every byte the client sent.
    std::string Join();

private:
    void Run();

    Script m_script;
    LoopbackSocket m_listen;
    int m_port = 0;
    std::string m_received;
    std::thread m_thread;
};

// The script of an SMTP server that takes one message (greeting, EHLO, RSET,
// MAIL, one RCPT, DATA, QUIT) and returns its data as received, the
// stuffing included and the end-of-data line left out.
std::string AcceptOneMessage(ScriptedConnection& conn);
