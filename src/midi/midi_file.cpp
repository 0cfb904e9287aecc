/*
 * Builds the pieces of a Standard MIDI File, each returned as new bytes for the caller to join and
 * write. A track chunk's header carries the size of its events, so the events are put together
 * before the header that goes in front of them. Every event opens with its delta time from
 * variableLength(), and trackEvents() finds where messages end with messageLength().
 */
#include "midi/midi_file.h"

#include <algorithm>
#include <cstdint>

namespace {

// 28 bits, four groups of seven, so a quantity never takes more than four bytes.
constexpr std::uint32_t largest_quantity = 0x0FFFFFFF;

void append(MidiBytes& to, const MidiBytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

void appendBigEndian(MidiBytes& to, std::uint32_t value, int bytes) {
    // Highest byte first; what does not fit in `bytes` bytes is cut off. 1000 in two bytes gives
    // 03 E8.
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) to.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

MidiBytes variableLength(std::uint32_t value) {
    value = std::min(value, largest_quantity);
    // The last byte is made first, so zero still gives one byte; higher groups go in front. 200 is
    // 1 * 128 + 72, which gives 81 48.
    MidiBytes bytes{static_cast<std::uint8_t>(value & 0x7F)};
    while (value >>= 7) bytes.insert(bytes.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return bytes;
}

MidiBytes fileHeader(int tracks) {
    MidiBytes bytes{'M', 'T', 'h', 'd'};
    appendBigEndian(bytes, 6, 4);
    appendBigEndian(bytes, 1, 2);  // type 1: tracks played together
    appendBigEndian(bytes, static_cast<std::uint32_t>(tracks), 2);
    appendBigEndian(bytes, midi_file_division, 2);
    return bytes;
}

MidiBytes trackHeader(std::uint32_t length) {
    MidiBytes bytes{'M', 'T', 'r', 'k'};
    appendBigEndian(bytes, length, 4);
    return bytes;
}

MidiBytes metaEvent(std::uint32_t delta, int type, const std::string& text) {
    MidiBytes bytes = variableLength(delta);
    bytes.push_back(0xFF);
    bytes.push_back(static_cast<std::uint8_t>(type & 0x7F));
    append(bytes, variableLength(static_cast<std::uint32_t>(text.size())));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

MidiBytes endOfTrack(std::uint32_t delta) {
    MidiBytes bytes = variableLength(delta);
    append(bytes, {0xFF, 0x2F, 0x00});
    return bytes;
}

MidiBytes tempoTrack(const std::string& name) {
    MidiBytes events = metaEvent(0, meta_track_name, name);
    append(events, {0x00, 0xFF, 0x51, 0x03});
    appendBigEndian(events, midi_file_tempo, 3);
    // 4/4, a click every quarter, eight 32nds a quarter.
    append(events, {0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8});
    append(events, endOfTrack(0));
    MidiBytes chunk = trackHeader(static_cast<std::uint32_t>(events.size()));
    append(chunk, events);
    return chunk;
}

MidiBytes trackEvents(std::uint32_t delta, const MidiBytes& messages) {
    MidiBytes bytes;
    for (std::size_t at = 0; at < messages.size();) {
        const std::size_t length = messageLength(messages.data() + at, messages.size() - at);
        if (length == 0) break;
        // The skip leaves `delta` unspent, so the next event kept still carries the time.
        if (messages[at] > 0xF0) {  // system common and real time have no place in a file
            at += length;
            continue;
        }
        append(bytes, variableLength(delta));
        delta = 0;
        const auto begin = messages.begin() + static_cast<long>(at);
        if (messages[at] == 0xF0) {
            bytes.push_back(0xF0);
            // The length counts the closing F7 but not the F0.
            append(bytes, variableLength(static_cast<std::uint32_t>(length - 1)));
            bytes.insert(bytes.end(), begin + 1, begin + static_cast<long>(length));
        } else {
            bytes.insert(bytes.end(), begin, begin + static_cast<long>(length));
        }
        at += length;
    }
    return bytes;
}
