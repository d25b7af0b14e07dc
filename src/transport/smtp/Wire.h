#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "transport/smtp/WireBase.h"

class TByteStream;
class TSocket;

// Holds the one socket of a component and arranges the cross-thread abort.
//
// A component serves one worker thread at a time, but Disconnect may come
// from another thread while the worker is blocked in a read or write. Every
// operation of the worker runs inside a TOperation bracket; a Disconnect
// that finds another thread inside one only cuts the socket (the blocked
// call fails at once) and leaves the component's buffers to the worker,
// which drops them when its bracket ends. The descriptor itself is closed
// only once nobody is using it.
class TWire : public TWireBase {
public:
    TWire() = default;
    ~TWire() override;

    // The remote port that Connect uses.
    int32_t Port = 0;
    // Local address for listening sockets; not used.
    std::string BoundIP;

    // Drops the socket handle; a call blocked on it fails at once.
    virtual void CloseSocket();
    // true while a socket handle is held, from its allocation in Connect
    // until Disconnect, whether or not the connection was made. Any thread.
    virtual bool Connected() const;
    // Closes the connection; never throws.
    virtual void Disconnect();
    // Makes a new socket (closing a held one first). Throws
    // EWireInvalidSocket "Cannot allocate socket." on failure.
    virtual void AllocateSocket();

protected:
    // The socket held now, or nullptr. The caller's copy keeps the
    // descriptor open for as long as it uses it.
    std::shared_ptr<TSocket> Socket() const;
    // What reads and writes go through: the socket itself, or the TLS
    // session over it once one is installed. nullptr without a socket.
    std::shared_ptr<TByteStream> Stream() const;
    // Makes stream (running over the socket held now) the way bytes
    // travel from here on. false, nothing changed, when the socket is no
    // longer held (cut by Disconnect from another thread).
    bool InstallStream(std::shared_ptr<TByteStream> stream, const std::shared_ptr<TSocket>& over);

    // Brackets one operation of the worker thread. Nested brackets on the
    // same thread are fine. With std::try_to_lock it is taken only when no
    // other thread is inside a bracket (see Owns).
    class TOperation {
    public:
        explicit TOperation(TWire& wire);
        TOperation(TWire& wire, std::try_to_lock_t);
        ~TOperation();
        TOperation(const TOperation&) = delete;
        TOperation& operator=(const TOperation&) = delete;
        bool Owns() const { return m_owns; }

    private:
        TWire& m_wire;
        bool m_owns;
    };

    // Set by a Disconnect that found another thread inside an operation:
    // that thread's buffers are to be dropped when its outermost bracket
    // ends (DropConnectionState).
    void MarkStateStale() { m_stateStale.store(true); }
    // Drops what a connection leaves behind (buffers, transcript). Runs on
    // the thread that holds the bracket, never concurrently with itself.
    virtual void DropConnectionState() {}

private:
    mutable std::mutex m_slotLock;          // guards m_socket and m_stream
    std::shared_ptr<TSocket> m_socket;
    std::shared_ptr<TByteStream> m_stream;
    std::recursive_mutex m_operationLock;   // held by the thread inside an operation
    int m_depth = 0;                        // bracket depth; only its holder touches it
    std::atomic<bool> m_stateStale{false};
};
