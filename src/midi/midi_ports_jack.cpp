// The ports on a JACK server. JACK moves MIDI only inside its real-time
// process callback, so both directions cross a lock-free ring buffer there:
// the main thread queues outgoing messages that the callback writes into the
// port buffers, and the callback queues incoming ones for the main thread and
// wakes it through an eventfd. The callback never blocks and never allocates.
// Nothing outgoing is dropped while the server runs: what does not fit in a
// period's port buffer waits in the ring for the next period, and what does
// not fit in the ring waits on the main thread (up to a bound, see
// MidiBacklog). What was sent for a server that went away is dropped: on the
// server that comes back it would sound stale, note-ons included, before the
// note-offs that end every note.
//
// When the server goes away, its shutdown callback only marks the ports dead
// and wakes a keeper thread (which also notices a server that stopped running
// the client's cycles without a word). The keeper does every slow call to the server
// from then on (each takes milliseconds to tens of milliseconds), so the main
// loop never waits for one: it lets go of the dead client, tries for a server
// every second, opens the same ports again when one answers and remakes their
// connections. It also keeps the list of those connections up to date while
// the server runs, since a dead server can no longer be asked.
#include "platform/bench_trace.h"
#include "midi/midi_backlog.h"
#include "midi/midi_messages.h"
#include "midi/midi_ports.h"
#include "platform/server_keeper.h"
#include "platform/server_return.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

constexpr std::size_t ring_size = 1 << 16;
// The longest record queued in one go; the outputs send far less.
constexpr std::size_t max_record = 1024;
// What waits on the main thread for room in the ring at most (besides the
// messages that end sound): a server that stops running the client's cycles
// is noticed within seconds, and meanwhile nothing is taken.
constexpr std::size_t max_backlog = 256 * 1024;

// A queued record: the port and the server it was sent for (outgoing only),
// the length, the bytes.
struct Header {
    std::uint8_t port;
    std::uint16_t size;
    std::uint32_t server;
};

void quiet(const char*) {}

// The program's ports, by short name, in the order of the members below.
constexpr const char* port_names[3] = {"bend", "MTS", "in"};

// Whether a whole record (header and bytes) waits in the ring, its header in
// `header`. The writer puts the header and the bytes in with two writes, so
// the reader may see a header whose bytes are not there yet: it waits for them.
bool wholeRecord(jack_ringbuffer_t* ring, Header& header) {
    const std::size_t waiting = jack_ringbuffer_read_space(ring);
    if (waiting < sizeof header) return false;
    jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&header), sizeof header);
    return waiting >= sizeof header + header.size;
}

class JackPorts final : public MidiPorts, private KeptClient {
public:
    JackPorts(jack_client_t* client, std::string& reason) : client_(client) {
        outgoing_ = jack_ringbuffer_create(ring_size);
        incoming_ = jack_ringbuffer_create(ring_size);
        wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (!outgoing_ || !incoming_ || wakeFd_ < 0 || !keeper_.ok()) {
            reason = "cannot make the JACK ports";
            return;
        }
        reason = start();
        if (!reason.empty()) return;
        keeper_.start(*this);
    }

    ~JackPorts() override {
        keeper_.stop();
        closeClient();
        if (outgoing_) jack_ringbuffer_free(outgoing_);
        if (incoming_) jack_ringbuffer_free(incoming_);
        if (wakeFd_ >= 0) close(wakeFd_);
    }

    bool ready() const { return active_; }

    const char* system() const override { return "JACK"; }
    std::string clientName() const override {
        const std::lock_guard<std::mutex> lock(nameLock_);
        return name_;
    }
    std::vector<std::string> portNames() const override {
        return {jack_port_name(out_[0]), jack_port_name(out_[1]), jack_port_name(in_)};
    }

    bool send(OutPort port, const std::uint8_t* bytes, std::size_t size) override {
        // Read before alive_: should the server be lost after the check, the
        // records keep its number, and the callback drops them.
        const std::uint32_t server = server_.load();
        if (!alive_.load() || size == 0 || size > max_record) return false;
        const int index = port == OutPort::Bend ? 0 : 1;
        if (drainBacklog(server) && queue(index, bytes, size) == Written::Sent) return true;
        return backlog_.push(index, bytes, size);
    }

    int inputWakeFd() const override { return wakeFd_; }

    bool receive(std::vector<std::uint8_t>& message) override {
        drainBacklog(server_.load());
        // Cleared before looking, so input that lands afterwards wakes again.
        clearEventFd(wakeFd_);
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
        waitFor([&] { return drainBacklog(server_.load()) && jack_ringbuffer_read_space(outgoing_) == 0; });
        // Two more cycles: the last record may be in the one running now, and
        // its readers take it in the cycle it is written or the next.
        const unsigned long emptied = cycles_.load();
        waitFor([&] { return cycles_.load() >= emptied + 2; });
    }

    // The keeper counts losses and returns; the main thread takes them in
    // turn, a loss always before the return that follows it.
    PortsChange takeChange() override {
        if (lossesTaken_ == returnsTaken_ && losses_.load() > lossesTaken_) {
            ++lossesTaken_;
            return PortsChange::Lost;
        }
        if (returns_.load() > returnsTaken_) {
            ++returnsTaken_;
            return PortsChange::Back;
        }
        return PortsChange::None;
    }

    bool inputLost() override { return inputLost_.exchange(false); }

    bool outputDropped() override { return backlog_.takeDropped(); }

private:
    // Puts one record into the ring for the process callback, if it fits,
    // marked for the server of the backlog's time.
    Written queue(int port, const std::uint8_t* bytes, std::size_t size) {
        if (jack_ringbuffer_write_space(outgoing_) < sizeof(Header) + size) return Written::Full;
        const Header header{static_cast<std::uint8_t>(port), static_cast<std::uint16_t>(size), backlogServer_};
        jack_ringbuffer_write(outgoing_, reinterpret_cast<const char*>(&header), sizeof header);
        jack_ringbuffer_write(outgoing_, reinterpret_cast<const char*>(bytes), size);
        return Written::Sent;
    }

    // Moves what waits on the main thread into the ring, as far as it has
    // room; true when nothing waits any more. What waited for a server
    // before `server` (the one the ports are on) is dropped first.
    bool drainBacklog(std::uint32_t server) {
        if (server != backlogServer_) {
            backlog_.clear();
            backlogServer_ = server;
        }
        return backlog_.drain([&](int port, const std::uint8_t* bytes, std::size_t size) {
            return queue(port, bytes, size);
        });
    }

    // Registers the ports on client_ and activates it: "" when done, else why not.
    std::string start() {
        out_[0] = jack_port_register(client_, port_names[0], JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        out_[1] = jack_port_register(client_, port_names[1], JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        in_ = jack_port_register(client_, port_names[2], JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!out_[0] || !out_[1] || !in_) return "cannot make the JACK ports";
        jack_set_process_callback(client_, &JackPorts::process, this);
        jack_on_shutdown(client_, &JackPorts::shutdown, this);
        jack_set_port_connect_callback(client_, &JackPorts::connected, this);
        jack_set_port_registration_callback(client_, &JackPorts::registered, this);
        {
            const std::lock_guard<std::mutex> lock(nameLock_);
            name_ = jack_get_client_name(client_);
        }
        alive_.store(true);  // before the shutdown callback can possibly come
        if (jack_activate(client_) != 0) {
            alive_.store(false);
            return "cannot activate the JACK client";
        }
        active_ = true;
        return "";
    }

    void closeClient() {
        if (!client_) return;
        if (active_ && alive_.load()) jack_deactivate(client_);
        jack_client_close(client_);
        client_ = nullptr;
        active_ = false;
    }

    // The keeper's (server_keeper.h), on its thread.
    void lost() override {
        // What was sent for it is stale from now on.
        server_.fetch_add(1);
        // Said first: closing a client whose server died can be slow.
        losses_.fetch_add(1);
        wakeEventFd(wakeFd_);
        closeClient();
    }

    void back() override {
        links_.serverBack();
        connectWaiting();
        keeper_.awaitCycles(10);  // the connections carry from a cycle or two on; some to spare
        returns_.fetch_add(1);
        wakeEventFd(wakeFd_);
    }

    void looked() override {
        if (graphChanged_.exchange(false)) {
            connectWaiting();  // a peer may have appeared
            // JACK tells of a change before its graph shows it: the graph
            // read now may still lack the connection just made, and with no
            // further word it would never be made again after a restart. The
            // server shows its new graph from the next cycle it starts.
            keeper_.awaitCycles(2);
            rememberConnections();
        } else if (!links_.waiting().empty()) {
            connectWaiting();  // in case the word of a new port never came
        }
    }

    // Opens the client again under the name it had, with the same ports.
    bool reopen() override {
        jack_status_t status;
        client_ = jack_client_open(clientName().c_str(), JackNoStartServer, &status);
        if (!client_) return false;
        if (start().empty()) return true;
        closeClient();
        return false;
    }

    jack_port_t* port(int index) const { return index < 2 ? out_[index] : in_; }

    void connectWaiting() {
        const auto ready = links_.due([this](const std::string& peer) {
            return jack_port_by_name(client_, peer.c_str()) != nullptr;
        });
        for (const PortLinks::Link& link : ready) {
            for (int index = 0; index < 3; ++index) {
                if (link.first != port_names[index]) continue;
                const char* own = jack_port_name(port(index));
                const bool output = index < 2;
                jack_connect(client_, output ? own : link.second.c_str(), output ? link.second.c_str() : own);
            }
        }
    }

    void rememberConnections() {
        for (int index = 0; index < 3; ++index) {
            std::vector<std::string> peers;
            if (const char** names = jack_port_get_connections(port(index))) {
                for (const char** name = names; *name; ++name) peers.push_back(*name);
                jack_free(names);
            }
            links_.seen(port_names[index], peers);
        }
    }

    static int process(jack_nframes_t frames, void* self) {
        static_cast<JackPorts*>(self)->cycle(frames);
        return 0;
    }

    // On JACK's own threads: mark, wake the keeper, nothing more.
    static void shutdown(void* self) {
        auto* ports = static_cast<JackPorts*>(self);
        ports->alive_.store(false);
        ports->keeper_.wake();
    }

    static void graphChanged(void* self) {
        auto* ports = static_cast<JackPorts*>(self);
        ports->graphChanged_.store(true);
        ports->keeper_.wake();
    }
    static void connected(jack_port_id_t, jack_port_id_t, int, void* self) { graphChanged(self); }
    static void registered(jack_port_id_t, int, void* self) { graphChanged(self); }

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
    // So is a record sent for a server that has gone since.
    void writeOutgoing(void* const buffers[2]) {
        bool wrote[2] = {false, false};
        Header header;
        std::array<std::uint8_t, sizeof(Header) + max_record> record;
        const std::uint32_t server = server_.load();
        while (wholeRecord(outgoing_, header)) {
            if (header.server != server) {
                jack_ringbuffer_read_advance(outgoing_, sizeof header + header.size);
                resume_ = 0;
                continue;
            }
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
            const Header header{0, static_cast<std::uint16_t>(event.size), 0};
            jack_ringbuffer_write(incoming_, reinterpret_cast<const char*>(&header), sizeof header);
            jack_ringbuffer_write(incoming_, reinterpret_cast<const char*>(event.buffer), event.size);
            arrived = true;
            traceMidiArrived();
        }
        if (arrived) wakeEventFd(wakeFd_);
    }

    jack_client_t* client_;
    jack_port_t* out_[2] = {nullptr, nullptr};
    jack_port_t* in_ = nullptr;
    jack_ringbuffer_t* outgoing_ = nullptr;
    jack_ringbuffer_t* incoming_ = nullptr;
    int wakeFd_ = -1;
    bool active_ = false;
    std::atomic<bool> alive_{false};
    std::atomic<unsigned long> cycles_{0};  // process cycles run, for flush
    std::atomic<bool> inputLost_{false};
    std::size_t resume_ = 0;  // process callback: how much of the oldest record went out already
    // Which server the ports are on: counts the servers lost.
    std::atomic<std::uint32_t> server_{0};
    MidiBacklog backlog_{max_backlog};  // main thread: what found no room in the ring yet
    std::uint32_t backlogServer_ = 0;   // main thread: the server the backlog waits for

    // Keeping the ports on a server that may go and come back.
    std::string name_;  // the client's name as the server gave it
    mutable std::mutex nameLock_;
    std::atomic<bool> graphChanged_{false};  // ports or connections changed on the server
    PortLinks links_;                        // the keeper's alone
    std::atomic<unsigned> losses_{0}, returns_{0};
    unsigned lossesTaken_ = 0, returnsTaken_ = 0;  // the main thread's
    ServerKeeper keeper_{alive_, cycles_};           // last: its thread goes first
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
