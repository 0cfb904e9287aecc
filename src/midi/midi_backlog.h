// Sending MIDI into room that may run out (a JACK period's port buffer, the
// sequencer's output pool, a ring buffer): what does not fit now goes out
// later, in order, and nothing is dropped on the way. Pure: the writing is
// the caller's, through a callback.
#pragma once

#include "midi/midi_messages.h"

#include <cstddef>
#include <cstdint>
#include <deque>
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

// Messages waiting for room, oldest first, each with the port it is for.
// For one thread: it allocates.
class MidiBacklog {
public:
    // Queues one or more complete messages behind those waiting.
    void push(int port, const std::uint8_t* bytes, std::size_t size) {
        records_.push_back({port, std::vector<std::uint8_t>(bytes, bytes + size), 0});
    }

    // Offers what waits to write(port, bytes, length), oldest first, until a
    // message finds no room; that one and those after it wait for the next
    // call. Returns true when nothing waits any more.
    template <class Write>
    bool drain(Write&& write) {
        while (!records_.empty()) {
            Record& record = records_.front();
            record.sent = writeMessages(record.bytes.data(), record.bytes.size(), record.sent,
                                        [&](const std::uint8_t* bytes, std::size_t length) {
                                            return write(record.port, bytes, length);
                                        });
            if (record.sent < record.bytes.size()) return false;
            records_.pop_front();
        }
        return true;
    }

    bool empty() const { return records_.empty(); }

private:
    struct Record {
        int port;
        std::vector<std::uint8_t> bytes;
        std::size_t sent;  // how many bytes of it went out
    };
    std::deque<Record> records_;
};
