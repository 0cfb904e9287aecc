// Getting the MIDI ports back after their server went away.
//
// A JACK server that stops (a crash, a restart by the session, a change of
// sound card) takes the program's client and ports with it, and JACK never
// brings them back by itself. The program then tries now and then for a
// server, never starting one, and when one answers it opens the same ports
// again and remakes the connections they had. These two decide when to try
// and what to connect. Pure: the caller talks to the server.
#pragma once

#include "platform/retry_timer.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// How often a server is tried for while there is none.
constexpr double server_retry_seconds = 1.0;

class ServerRetry {
public:
    enum class Action {
        None,     // carry on
        Lost,     // the server has just gone: let go of the dead client
        TryOpen,  // try whether a server answers; report with tried()
    };

    // What to do at `now` (seconds, any steady clock). `alive`: whether the
    // server of the open ports is still there (ignored while lost). The first
    // try comes one interval after the loss: the server that just went is not
    // back yet.
    Action next(bool alive, double now);

    // After TryOpen: whether the ports are open again. Until they are,
    // TryOpen comes again every server_retry_seconds.
    void tried(bool ok, double now) { retry_.tried(ok, now); }

    // Seconds from `now` until the next TryOpen is due (0 when it is due
    // already); nullopt while the ports are open, when there is nothing to wait for.
    std::optional<double> untilNextTry(double now) const { return retry_.untilNextTry(now); }

    bool lost() const { return retry_.lost(); }

private:
    RetryTimer retry_{server_retry_seconds};
};

// Whether a server still runs the client's cycles. JACK tells a client that
// its server went away, but not always: a server ended while it was busy
// with the client was seen to leave it waiting for ever. A server runs its
// cycles without pause, sound or not, so cycles that stop for
// server_stall_seconds mean the server is gone (or has dropped the client).
constexpr double server_stall_seconds = 2.0;

class CycleWatch {
public:
    // The ports opened at `now`: the watch starts afresh.
    void restart(double now);
    // `cycles`: how many the client has run so far. True once they have not
    // moved for server_stall_seconds.
    bool stalled(unsigned long cycles, double now);

private:
    unsigned long cycles_ = 0;
    double moved_ = 0;  // when they last moved
};

// The connections of the program's own ports, kept so that they can be made
// again on a server that comes back. A port is named by its short name
// ("bend"), a peer by its full name ("synth:midi_00").
class PortLinks {
public:
    using Link = std::pair<std::string, std::string>;  // (own port, peer)

    // What the server shows connected to port `own` now, while it runs. A
    // connection still waiting for its peer after a restart is kept too.
    void seen(const std::string& own, const std::vector<std::string>& peers);

    // The server is back, with none of the ports connected: every connection
    // they had waits to be made again.
    void serverBack();

    // The waiting connections whose peer exists now, taken off the waiting
    // list (each is tried once); the others wait for their peer to appear.
    std::vector<Link> due(const std::function<bool(const std::string& peer)>& exists);

    // Every connection remembered, made or waiting, in name order.
    std::vector<Link> all() const;
    // The connections waiting for the server or their peer.
    std::vector<Link> waiting() const { return {waiting_.begin(), waiting_.end()}; }

private:
    std::set<Link> links_;
    std::set<Link> waiting_;
};
