/*
 * Follows the loss and return of a server. ServerRetry decides when to report a loss and when to
 * try opening, CycleWatch detects a stall from a counter that stops changing, and PortLinks
 * remembers connections: serverBack() queues the known ones, and due() hands them out as their
 * peers appear.
 */
#include "midi/server_return.h"

#include <algorithm>

ServerRetry::Action ServerRetry::next(bool alive, double now) {
    if (!retry_.lost()) {
        if (alive) return Action::None;
        retry_.lose(now);
        return Action::Lost;
    }
    return retry_.tryDue(now) ? Action::TryOpen : Action::None;
}

void CycleWatch::restart(double now) {
    moved_ = now;
}

bool CycleWatch::stalled(unsigned long cycles, double now) {
    // Any difference counts as movement, even a lower count.
    if (cycles != cycles_) {
        cycles_ = cycles;
        moved_ = now;
        return false;
    }
    return now - moved_ >= server_stall_seconds;
}

void PortLinks::seen(const std::string& own, const std::vector<std::string>& peers) {
    for (auto link = links_.begin(); link != links_.end();) {
        // A link still waiting is kept though its peer is absent; otherwise it would be forgotten
        // before it could be made again.
        const bool stays = link->first != own || waiting_.count(*link) ||
                           std::find(peers.begin(), peers.end(), link->second) != peers.end();
        link = stays ? std::next(link) : links_.erase(link);
    }
    for (const std::string& peer : peers) links_.insert({own, peer});
}

void PortLinks::serverBack() { waiting_ = links_; }

std::vector<PortLinks::Link> PortLinks::due(const std::function<bool(const std::string&)>& exists) {
    std::vector<Link> ready;
    for (auto link = waiting_.begin(); link != waiting_.end();) {
        if (!exists(link->second)) {
            ++link;
            continue;
        }
        ready.push_back(*link);
        // Leaves waiting_ so it is handed out once, but stays in links_.
        link = waiting_.erase(link);
    }
    return ready;
}

std::vector<PortLinks::Link> PortLinks::all() const { return {links_.begin(), links_.end()}; }
