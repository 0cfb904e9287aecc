// The thread that keeps a JACK client through its server's going and coming
// back: the MIDI ports' and the sound's. It sleeps on an eventfd until a
// JACK callback wakes it (the server went, the graph changed) or the next
// try for a server is due; every slow call to the server happens on it, so
// neither the main loop nor the audio callback ever waits for one. What to
// do with the client is the caller's (`KeptClient`); when to do it is
// ServerRetry's and CycleWatch's (server_return.h).
#pragma once

#include <atomic>
#include <thread>

// What the keeper asks of the client it keeps, on the keeper's thread.
class KeptClient {
public:
    virtual ~KeptClient() = default;
    // The server has gone: let go of the dead client.
    virtual void lost() = 0;
    // Try for a server and open the client again on it; true once it runs.
    virtual bool reopen() = 0;
    // The client runs again on a server that came back.
    virtual void back() = 0;
    // Woken while the server runs (a callback or a look now and then).
    virtual void looked() {}
};

class ServerKeeper {
public:
    // `alive`: whether the client's server runs (set false by the client's
    // shutdown callback, and by the keeper when the cycles stall); `cycles`:
    // the client's process cycles so far.
    ServerKeeper(std::atomic<bool>& alive, const std::atomic<unsigned long>& cycles);
    ~ServerKeeper();
    ServerKeeper(const ServerKeeper&) = delete;
    ServerKeeper& operator=(const ServerKeeper&) = delete;

    // Whether its eventfd could be made; without it, start() does nothing.
    bool ok() const { return fd_ >= 0; }
    // Starts the thread keeping `client`.
    void start(KeptClient& client);
    // Ends the thread and waits for it.
    void stop();
    // Wakes the thread: safe from JACK's real-time and notification threads.
    void wake() const;
    // Waits (at most 500 ms) until the server has run `count` more cycles.
    void awaitCycles(unsigned long count) const;

private:
    void keep(KeptClient& client);

    std::atomic<bool>& alive_;
    const std::atomic<unsigned long>& cycles_;
    std::atomic<bool> stopping_{false};
    int fd_ = -1;
    std::thread thread_;
};

// Seconds on a steady clock.
double steadySeconds();
// Wakes whoever polls the eventfd `fd` (async-signal-safe, never blocks).
void wakeEventFd(int fd);
// Takes the wake-ups waiting on the eventfd `fd`.
void clearEventFd(int fd);
