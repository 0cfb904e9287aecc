/*
 * Hands out a limited set of channels or keys to notes. Both classes keep holding_ in order of
 * assignment, so its front is the oldest note, the one that loses its place when nothing is free.
 * BendChannels also queues its free channels, while MtsKeys has no free list and searches outward
 * from the pitch. A stolen note has already left holding_ when assign() returns, so releasing it
 * later gives -1.
 */
#include "midi/note_allocation.h"

#include "midi/midi_messages.h"

#include <algorithm>
#include <cmath>

namespace {

// Removes the note's entry; returns what it held, or -1.
int take(std::vector<std::pair<long, int>>& holding, long note) {
    const auto found = std::find_if(holding.begin(), holding.end(),
                                     [&](const auto& entry) { return entry.first == note; });
    if (found == holding.end()) return -1;
    const int held = found->second;
    holding.erase(found);
    return held;
}

int find(const std::vector<std::pair<long, int>>& holding, long note) {
    for (const auto& entry : holding)
        if (entry.first == note) return entry.second;
    return -1;
}

std::vector<long> notesOf(const std::vector<std::pair<long, int>>& holding) {
    std::vector<long> notes;
    for (const auto& entry : holding) notes.push_back(entry.first);
    return notes;
}

constexpr int drum_channel = 9;

}  // namespace

BendChannels::BendChannels(int highest) : used_(16, false) {
    for (int channel = 1; channel <= std::min(highest, 15); ++channel)
        if (channel != drum_channel) free_.push_back(channel);
}

BendChannels::Assignment BendChannels::assign(long note) {
    // The old channel joins the back of the queue, so the note gets it again only if no other is
    // free. With every channel taken, this also means a note assigned anew steals from nobody.
    release(note);
    Assignment assignment;
    if (free_.empty()) {
        assignment.stolen = holding_.front().first;
        free_.push_back(holding_.front().second);
        holding_.erase(holding_.begin());
    }
    // After a steal the queue holds just the stolen channel, so that is the one given.
    assignment.channel = free_.front();
    free_.erase(free_.begin());
    holding_.emplace_back(note, assignment.channel);
    used_[static_cast<std::size_t>(assignment.channel)] = true;
    return assignment;
}

int BendChannels::release(long note) {
    const int channel = take(holding_, note);
    if (channel >= 0) free_.push_back(channel);
    return channel;
}

int BendChannels::channelOf(long note) const { return find(holding_, note); }

std::vector<long> BendChannels::notes() const { return notesOf(holding_); }

std::vector<int> BendChannels::used() const {
    std::vector<int> channels;
    for (int channel = 0; channel < 16; ++channel)
        if (used_[static_cast<std::size_t>(channel)]) channels.push_back(channel);
    return channels;
}

MtsKeys::Assignment MtsKeys::assign(long note, double pitch) {
    // Done first so that the note's own key counts as free and a full table loses no other note.
    take(holding_, note);
    Assignment assignment;
    if (holding_.size() >= 128) {
        assignment.stolen = holding_.front().first;
        // At most 127 keys are now held, so the search below has one to find.
        holding_.erase(holding_.begin());
    }
    // NaN would pass through clamp unchanged, so it becomes 0; so does either infinity, even the
    // positive one.
    const double clamped = std::clamp(std::isfinite(pitch) ? pitch : 0.0, 0.0, 127.0);
    const int nearest = nearestNote(clamped);
    const int lean = clamped >= nearest ? 1 : -1;  // the side the pitch leans to
    auto isFree = [&](int key) {
        return key >= 0 && key < 128 && std::none_of(holding_.begin(), holding_.end(), [&](const auto& entry) {
                   return entry.second == key;
               });
    };
    // nearest, then one step to the side the pitch leans to, one step to the
    // other side, two steps to the leaning side, and so on.
    for (int step = 0; step < 256 && assignment.key < 0; ++step) {
        // With pitch 60.3 and nearest 60, steps 0 to 4 try 60, 61, 59, 62, 58. The last steps
        // reach distance 127 on both sides, enough to cross the whole range from either end.
        const int distance = (step + 1) / 2;
        const int key = nearest + (step % 2 == 1 ? lean : -lean) * distance;
        if (isFree(key)) assignment.key = key;
    }
    holding_.emplace_back(note, assignment.key);
    return assignment;
}

int MtsKeys::release(long note) { return take(holding_, note); }

int MtsKeys::keyOf(long note) const { return find(holding_, note); }

std::vector<long> MtsKeys::notes() const { return notesOf(holding_); }
