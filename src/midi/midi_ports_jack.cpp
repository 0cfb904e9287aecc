// The ports on a JACK server. JACK moves MIDI only inside its real-time
// process callback, so both directions cross a lock-free ring buffer there:
// the main thread queues outgoing messages that the callback writes into the
// port buffers, and the callback queues incoming ones for the main thread and
// wakes it through an eventfd. The callback never blocks and never allocates.
// Nothing outgoing is dropped: what does not fit in a period's port buffer
// waits in the ring for the next period, and what does not fit in the ring
// waits on the main thread.
#include "bench_trace.h"
#include "midi_backlog.h"
#include "midi_messages.h"
#include "midi_ports.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr std::size_t ring_size = 1 << 16;
// The longest record queued in one go; the outputs send far less.
constexpr std::size_t max_record = 1024;

// A queued record: the port (outgoing only), the length, the bytes.
struct Header {
    std::uint8_t port;
    std::uint16_t size;
};

void quiet(const char*) {}

// Whether a whole record (header and bytes) waits in the ring, its header in
// `header`. The writer puts the header and the bytes in with two writes, so
// the reader may see a header whose bytes are not there yet: it waits for them.
bool wholeRecord(jack_ringbuffer_t* ring, Header& header) {
    const std::size_t waiting = jack_ringbuffer_read_space(ring);
    if (waiting < sizeof header) return false;
    jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&header), sizeof header);
    return waiting >= sizeof header + header.size;
}

class JackPorts final : public MidiPorts {
public:
    JackPorts(jack_client_t* client, std::string& reason) : client_(client) {
        outgoing_ = jack_ringbuffer_create(ring_size);
        incoming_ = jack_ringbuffer_create(ring_size);
        wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        out_[0] = jack_port_register(client_, "bend", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        out_[1] = jack_port_register(client_, "MTS", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!outgoing_ || !incoming_ || wakeFd_ < 0 || !out_[0] || !out_[1] || !in_) {
            reason = "cannot make the JACK ports";
            return;
        }
        jack_set_process_callback(client_, &JackPorts::process, this);
        jack_on_shutdown(client_, &JackPorts::shutdown, this);
        if (jack_activate(client_) != 0) {
            reason = "cannot activate the JACK client";
            return;
        }
        active_ = true;
    }

    ~JackPorts() override {
        if (active_) jack_deactivate(client_);
        jack_client_close(client_);
        if (outgoing_) jack_ringbuffer_free(outgoing_);
        if (incoming_) jack_ringbuffer_free(incoming_);
        if (wakeFd_ >= 0) close(wakeFd_);
    }

    bool ready() const { return active_; }

    const char* system() const override { return "JACK"; }
    std::string clientName() const override { return jack_get_client_name(client_); }
    std::vector<std::string> portNames() const override {
        return {jack_port_name(out_[0]), jack_port_name(out_[1]), jack_port_name(in_)};
    }

    bool send(OutPort port, const std::uint8_t* bytes, std::size_t size) override {
        if (!alive_.load() || size == 0 || size > max_record) return false;
        const int index = port == OutPort::Bend ? 0 : 1;
        if (backlog_.empty() && queue(index, bytes, size) == Written::Sent) return true;
        backlog_.push(index, bytes, size);
        drainBacklog();
        return true;
    }

    int inputWakeFd() const override { return wakeFd_; }

    bool receive(std::vector<std::uint8_t>& message) override {
        drainBacklog();
        std::uint64_t count;
        // Cleared before looking, so input that lands afterwards wakes again.
        [[maybe_unused]] const ssize_t cleared = read(wakeFd_, &count, sizeof count);
        Header header;
        if (!wholeRecord(incoming_, header)) return false;
        jack_ringbuffer_read_advance(incoming_, sizeof header);
        message.resize(header.size);
        jack_ringbuffer_read(incoming_, reinterpret_cast<char*>(message.data()), header.size);
        return true;
    }

    void flush(int timeoutMs) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        auto waitFor = [&](auto done) {
            while (alive_.load() && !done() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        waitFor([&] { return drainBacklog() && jack_ringbuffer_read_space(outgoing_) == 0; });
        // Two more cycles: the last record may be in the one running now, and
        // its readers take it in the cycle it is written or the next.
        const unsigned long emptied = cycles_.load();
        waitFor([&] { return cycles_.load() >= emptied + 2; });
    }

    bool inputLost() override { return inputLost_.exchange(false); }

private:
    // Puts one record into the ring for the process callback, if it fits.
    Written queue(int port, const std::uint8_t* bytes, std::size_t size) {
        if (jack_ringbuffer_write_space(outgoing_) < sizeof(Header) + size) return Written::Full;
        const Header header{static_cast<std::uint8_t>(port), static_cast<std::uint16_t>(size)};
        jack_ringbuffer_write(outgoing_, reinterpret_cast<const char*>(&header), sizeof header);
        jack_ringbuffer_write(outgoing_, reinterpret_cast<const char*>(bytes), size);
        return Written::Sent;
    }

    // Moves what waits on the main thread into the ring, as far as it has
    // room; true when nothing waits any more.
    bool drainBacklog() {
        return backlog_.drain([&](int port, const std::uint8_t* bytes, std::size_t size) {
            return queue(port, bytes, size);
        });
    }

    static int process(jack_nframes_t frames, void* self) {
        static_cast<JackPorts*>(self)->cycle(frames);
        return 0;
    }

    static void shutdown(void* self) { static_cast<JackPorts*>(self)->alive_.store(false); }

    void cycle(jack_nframes_t frames) {
        cycles_.fetch_add(1);
        void* buffers[2] = {jack_port_get_buffer(out_[0], frames), jack_port_get_buffer(out_[1], frames)};
        jack_midi_clear_buffer(buffers[0]);
        jack_midi_clear_buffer(buffers[1]);
        writeOutgoing(buffers);
        readIncoming(jack_port_get_buffer(in_, frames));
    }

    // Every queued record, split into one event per message, at the start of
    // this cycle. When a port's buffer is full, the rest (the rest of a record
    // too) waits in the ring for the next cycle, in order. A message that
    // does not fit even in an empty buffer could never go out: it is skipped.
    void writeOutgoing(void* const buffers[2]) {
        bool wrote[2] = {false, false};
        Header header;
        std::array<std::uint8_t, sizeof(Header) + max_record> record;
        while (wholeRecord(outgoing_, header)) {
            jack_ringbuffer_peek(outgoing_, reinterpret_cast<char*>(record.data()), sizeof header + header.size);
            const std::uint8_t* bytes = record.data() + sizeof header;
            resume_ = writeMessages(bytes, header.size, resume_, [&](const std::uint8_t* message, std::size_t length) {
                if (jack_midi_event_write(buffers[header.port], 0, message, length) == 0) {
                    wrote[header.port] = true;
                    return Written::Sent;
                }
                return wrote[header.port] ? Written::Full : Written::Never;
            });
            if (resume_ < header.size) return;
            jack_ringbuffer_read_advance(outgoing_, sizeof header + header.size);
            resume_ = 0;
        }
    }

    void readIncoming(void* buffer) {
        bool arrived = false;
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0 || event.size > max_record) continue;
            if (jack_ringbuffer_write_space(incoming_) < sizeof(Header) + event.size) {
                inputLost_.store(true);
                break;
            }
            const Header header{0, static_cast<std::uint16_t>(event.size)};
            jack_ringbuffer_write(incoming_, reinterpret_cast<const char*>(&header), sizeof header);
            jack_ringbuffer_write(incoming_, reinterpret_cast<const char*>(event.buffer), event.size);
            arrived = true;
            traceMidiArrived();
        }
        if (arrived) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
        }
    }

    jack_client_t* client_;
    jack_port_t* out_[2] = {nullptr, nullptr};
    jack_port_t* in_ = nullptr;
    jack_ringbuffer_t* outgoing_ = nullptr;
    jack_ringbuffer_t* incoming_ = nullptr;
    int wakeFd_ = -1;
    bool active_ = false;
    std::atomic<bool> alive_{true};
    std::atomic<unsigned long> cycles_{0};  // process cycles run, for flush
    std::atomic<bool> inputLost_{false};
    std::size_t resume_ = 0;  // process callback: how much of the oldest record went out already
    MidiBacklog backlog_;     // main thread: what found no room in the ring yet
};

}  // namespace

MidiOpening openJackPorts(const std::string& clientName) {
    // libjack reports a missing server on standard error by itself; the
    // caller says it in one line instead.
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status;
    jack_client_t* client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (!client) return {nullptr, (status & JackServerFailed) ? "no server running" : "cannot connect"};
    std::string reason;
    auto ports = std::make_unique<JackPorts>(client, reason);
    if (!ports->ready()) return {nullptr, reason};
    return {std::move(ports), ""};
}
