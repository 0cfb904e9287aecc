// Where each sounding note goes on the two MIDI outputs: its own channel on
// the pitch-bend port, its own key number on the tuning (MTS) port. Notes are
// named by a number of the caller's choosing. Pure.
#pragma once

#include <optional>
#include <vector>

// The bend port's channels: 2..16 without 10 (drums on General MIDI synths),
// as indices 1..15 without 9. A note gets the free channel that has been free
// longest, so a released note's tail rings on undisturbed as long as possible.
// With every channel taken, the oldest note gives up its channel.
class BendChannels {
public:
    // Channels up to `highest` (an index, 15 for channel 16): those above
    // are kept for other use.
    explicit BendChannels(int highest = 15);

    struct Assignment {
        int channel = -1;
        std::optional<long> stolen;  // the note that must end first on `channel`
    };
    // A channel for a note that starts; a note that holds one already is moved
    // to a fresh channel (its old channel is freed first).
    Assignment assign(long note);
    // Frees the note's channel; returns it, or -1 when the note holds none.
    int release(long note);
    // The note's channel, or -1.
    int channelOf(long note) const;
    // The notes holding a channel, oldest first.
    std::vector<long> notes() const;
    // Every channel given out since construction, in ascending order.
    std::vector<int> used() const;

    static constexpr int count = 14;

private:
    std::vector<int> free_;                       // longest free first
    std::vector<std::pair<long, int>> holding_;   // (note, channel), oldest first
    std::vector<bool> used_;
};

// Key numbers on the tuning port, all on one channel. Each sounding note gets
// a key of its own, so retuning one key never moves another note: the
// equal-tempered key nearest to its pitch, or else the nearest free key,
// looking first on the side the pitch leans to. With all 128 keys taken, the
// oldest note gives up its key.
class MtsKeys {
public:
    struct Assignment {
        int key = -1;
        std::optional<long> stolen;  // the note that must end first on `key`
    };
    // A key for a note at the fractional note number `pitch` (69.5: a quarter
    // tone above A4). Pitches outside 0..127 are clamped to the ends.
    Assignment assign(long note, double pitch);
    // Frees the note's key; returns it, or -1 when the note holds none.
    int release(long note);
    // The note's key, or -1.
    int keyOf(long note) const;
    // The notes holding a key, oldest first.
    std::vector<long> notes() const;

private:
    std::vector<std::pair<long, int>> holding_;  // (note, key), oldest first
};
