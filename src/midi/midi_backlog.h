// Sending MIDI into room that may run out (a JACK period's port buffer, the
// sequencer's output pool, a ring buffer): what does not fit now goes out
// later, in order. Nothing is dropped on the way unless the other side stops
// reading for so long that the backlog reaches its bound. Pure: the writing
// is the caller's, through a callback.
#pragma once

#include "midi/midi_messages.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

// What became of one message handed to a writer.
enum class Written {
    Sent,   // it went out
    Full,   // no room for it now: offer it again later
    Never,  // it can never go out (larger than the whole room, refused): skipped
};

// Offers the messages of record[from, size) one at a time to
// write(bytes, length), in order, until one finds no room. Returns where the
// next try goes on from: `size` once the whole record is done. A record that
// stops being MIDI (a data byte where a message should start, a message cut
// short) is done at that point: the rest could never be read as messages.
template <class Write>
std::size_t writeMessages(const std::uint8_t* record, std::size_t size, std::size_t from, Write&& write) {
    while (from < size) {
        const std::size_t length = messageLength(record + from, size - from);
        if (length == 0) return size;
        if (write(record + from, length) == Written::Full) return from;
        from += length;
    }
    return from;
}

// Whether the message ends sound: a note-off (or a note-on of velocity 0),
// All Sound Off, All Notes Off, or the sustain pedal let up. A full backlog
// still takes these: a note left sounding is worse than any message lost.
inline bool endsSound(const std::uint8_t* message, std::size_t length) {
    if (length != 3) return false;
    const std::uint8_t type = message[0] & 0xF0;
    if (type == 0x80 || (type == 0x90 && message[2] == 0)) return true;
    if (type != 0xB0) return false;
    return message[1] == 120 || message[1] == 123 || (message[1] == 64 && message[2] < 64);
}

// Messages waiting for room, oldest first, each with the port it is for, at
// most a bound's worth of bytes. When the other side stops reading, what
// would take the backlog over its bound is dropped, and from then on
// everything but the messages that end sound, until the backlog has emptied:
// no note-on goes out without the bend or tuning sent before it. For one
// thread: it allocates.
class MidiBacklog {
public:
    // Holds at most `maxBytes` of messages, besides those that end sound.
    explicit MidiBacklog(std::size_t maxBytes) : maxBytes_(maxBytes) {}

    // Queues the complete messages of bytes[0, size) behind those waiting:
    // all of them when they fit, else only those that end sound. Returns
    // false when any was dropped.
    bool push(int port, const std::uint8_t* bytes, std::size_t size) {
        std::size_t whole = 0;  // the bytes of its complete messages
        for (std::size_t length; whole < size && (length = messageLength(bytes + whole, size - whole)) != 0;)
            whole += length;
        const bool room = !overflowing_ && bytes_ + whole <= maxBytes_;
        Record* record = nullptr;
        bool allKept = true;
        for (std::size_t at = 0; at < whole;) {
            const std::size_t length = messageLength(bytes + at, whole - at);
            const bool keep = room || endsSound(bytes + at, length);
            if (keep) {
                if (!record) {
                    records_.push_back({port, {}, 0});
                    record = &records_.back();
                }
                record->bytes.insert(record->bytes.end(), bytes + at, bytes + at + length);
                bytes_ += length;
            } else {
                overflowing_ = true;
                allKept = false;
                dropped_ = true;
            }
            at += length;
        }
        return allKept;
    }

    // Offers what waits to write(port, bytes, length), oldest first, until a
    // message finds no room; that one and those after it wait for the next
    // call. Returns true when nothing waits any more.
    template <class Write>
    bool drain(Write&& write) {
        while (!records_.empty()) {
            Record& record = records_.front();
            const std::size_t before = record.sent;
            record.sent = writeMessages(record.bytes.data(), record.bytes.size(), record.sent,
                                        [&](const std::uint8_t* bytes, std::size_t length) {
                                            return write(record.port, bytes, length);
                                        });
            bytes_ -= record.sent - before;
            if (record.sent < record.bytes.size()) return false;
            records_.pop_front();
        }
        overflowing_ = false;
        return true;
    }

    // Forgets everything waiting (its receiver has gone).
    void clear() {
        records_.clear();
        bytes_ = 0;
        overflowing_ = false;
    }

    bool empty() const { return records_.empty(); }
    // The bytes of the messages waiting.
    std::size_t bytes() const { return bytes_; }

    // Whether any message was dropped since the last call.
    bool takeDropped() { return std::exchange(dropped_, false); }

private:
    struct Record {
        int port;
        std::vector<std::uint8_t> bytes;
        std::size_t sent;  // how many bytes of it went out
    };
    std::deque<Record> records_;
    std::size_t maxBytes_;
    std::size_t bytes_ = 0;     // of the messages not yet sent
    bool overflowing_ = false;  // a message was dropped and the backlog has not emptied since
    bool dropped_ = false;
};
