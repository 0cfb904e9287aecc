// The MIDI ports on a real JACK server (the dummy backend, no sound card),
// started by the test under a name of its own so nothing else meets it.
// JACK keeps at most 8 servers per user and frees a dead server's entry only
// for a server of the same name, so the names come from a small pool
// ("maqam-ports-CHECKOUT-0" to "-5", CHECKOUT a number made from this
// checkout's path, so two checkouts tested side by side never share a name),
// each held under a lock file while in use.
#include "midi/midi_messages.h"
#include "midi/midi_ports.h"

#include <jack/jack.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

class JackServer : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        // A name may be taken by a server the lock does not see (another
        // machine root sharing /dev/shm): that jackd ends at once, and the
        // next name is tried.
        for (int slot = 0; slot < 6 && !peer_; ++slot)
            if (takeName(slot)) startServer();
        ASSERT_NE(peer_, nullptr) << "no JACK server could be started under any of the tests' names";
        jack_activate(peer_);
    }

    bool takeName(int slot) {
        const char* tmp = std::getenv("TMPDIR");
        const std::string name = "maqam-ports-" + std::to_string(std::hash<std::string>{}(__FILE__) % 100000) +
                                 "-" + std::to_string(slot);
        const std::string path = std::string(tmp ? tmp : "/tmp") + "/" + name + ".lock";
        lock_ = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (lock_ >= 0 && flock(lock_, LOCK_EX | LOCK_NB) == 0) {
            name_ = name;
            return true;
        }
        if (lock_ >= 0) close(lock_);
        lock_ = -1;
        return false;
    }

    void startServer() {
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        server_ = fork();
        if (server_ == 0) {
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execlp("jackd", "jackd", "-n", name_.c_str(), "--no-realtime", "-d", "dummy", "-r", "44100", "-p",
                   "256", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The server is up once a client can join it, and it is ours while it runs.
        for (int attempt = 0; attempt < 100 && !peer_ && server_ > 0; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (waitpid(server_, nullptr, WNOHANG) == server_) server_ = -1;
            else peer_ = jack_client_open("peer", JackNoStartServer, nullptr);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (server_ > 0 && waitpid(server_, nullptr, WNOHANG) == server_) server_ = -1;
        if (server_ < 0 && peer_) {
            jack_client_close(peer_);
            peer_ = nullptr;
        }
        if (!peer_) {
            if (server_ > 0) {
                kill(server_, SIGTERM);
                waitpid(server_, nullptr, 0);
                server_ = -1;
            }
            close(lock_);
            lock_ = -1;
        }
    }

    void TearDown() override {
        if (peer_) jack_client_close(peer_);
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        unsetenv("JACK_DEFAULT_SERVER");
        if (lock_ >= 0) close(lock_);
    }

    // The messages that arrive within `ms`, waking on the input descriptor.
    static std::vector<MidiBytes> arrivals(MidiPorts& ports, std::size_t expected, int ms = 3000) {
        std::vector<MidiBytes> received;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (received.size() < expected && std::chrono::steady_clock::now() < deadline) {
            pollfd wake{ports.inputWakeFd(), POLLIN, 0};
            if (poll(&wake, 1, 100) <= 0) continue;
            MidiBytes message;
            while (ports.receive(message)) received.push_back(message);
        }
        return received;
    }

    // A new connection takes effect at a later cycle: sends active sensing
    // until one comes back, then drops whatever came.
    static bool linked(MidiPorts& ports, OutPort port) {
        const std::uint8_t probe = 0xFE;
        for (int attempt = 0; attempt < 60; ++attempt) {
            ports.send(port, &probe, 1);
            if (!arrivals(ports, 1, 50).empty()) {
                arrivals(ports, 1000, 100);
                return true;
            }
        }
        return false;
    }

    std::string name_;
    int lock_ = -1;
    pid_t server_ = -1;
    jack_client_t* peer_ = nullptr;
};

}  // namespace

TEST_F(JackServer, OneClientWithTwoOutputsAndAnInput) {
    MidiOpening opening = openMidiPorts("Maqam");
    ASSERT_TRUE(opening.ports) << opening.reason;
    if (std::string(opening.ports->system()) == "ALSA") GTEST_SKIP() << "this machine has an ALSA sequencer";
    EXPECT_EQ(opening.ports->clientName(), "Maqam");
    struct Case {
        const char* name;
        unsigned long direction;
    };
    for (const Case& c : {Case{"Maqam:bend", JackPortIsOutput}, Case{"Maqam:MTS", JackPortIsOutput},
                          Case{"Maqam:in", JackPortIsInput}}) {
        jack_port_t* port = jack_port_by_name(peer_, c.name);
        ASSERT_NE(port, nullptr) << c.name;
        EXPECT_TRUE(jack_port_flags(port) & c.direction) << c.name;
        EXPECT_STREQ(jack_port_type(port), JACK_DEFAULT_MIDI_TYPE) << c.name;
    }
    EXPECT_GE(opening.ports->inputWakeFd(), 0);
    // A second instrument gets a name of its own that still starts with "Maqam".
    MidiOpening second = openJackPorts("Maqam");
    ASSERT_TRUE(second.ports) << second.reason;
    EXPECT_EQ(second.ports->clientName().rfind("Maqam", 0), 0u) << second.ports->clientName();
    EXPECT_NE(second.ports->clientName(), "Maqam");
}

TEST_F(JackServer, EachOutputLoopsBackMessageByMessage) {
    MidiOpening opening = openJackPorts("Maqam");
    ASSERT_TRUE(opening.ports) << opening.reason;
    MidiPorts& ports = *opening.ports;
    MidiBytes nothing;
    EXPECT_FALSE(ports.receive(nothing)) << "nothing has arrived yet";

    const std::vector<MidiBytes> messages = {
        bendRangeRpn(1, 12), pitchBend(1, 8533), noteOn(1, 70, 100),
        mtsNoteTuning(0, 0x40, mtsFrequency(63.5)), noteOff(1, 70), allNotesOff(1)};
    for (const char* from : {"Maqam:bend", "Maqam:MTS"}) {
        const OutPort port = from == std::string("Maqam:bend") ? OutPort::Bend : OutPort::Mts;
        ASSERT_EQ(jack_connect(peer_, from, "Maqam:in"), 0) << from;
        ASSERT_TRUE(linked(ports, port)) << from;
        // All in one send, as the outputs do: the port passes them on one by one.
        MidiBytes all;
        for (const MidiBytes& m : messages) all.insert(all.end(), m.begin(), m.end());
        ASSERT_TRUE(ports.send(port, all.data(), all.size()));
        std::vector<MidiBytes> expected;
        for (const MidiBytes& m : messages) {
            for (std::size_t at = 0; at < m.size();) {
                const std::size_t length = messageLength(m.data() + at, m.size() - at);
                expected.emplace_back(m.begin() + static_cast<long>(at), m.begin() + static_cast<long>(at + length));
                at += length;
            }
        }
        EXPECT_EQ(arrivals(ports, expected.size()), expected) << from;
        ASSERT_EQ(jack_disconnect(peer_, from, "Maqam:in"), 0);
    }
}

TEST_F(JackServer, SendingWithNoPeerNeverBlocksOrFills) {
    // With no peer the messages still leave the queue: sending never blocks
    // and the queue never fills for good.
    MidiOpening opening = openJackPorts("Maqam");
    ASSERT_TRUE(opening.ports) << opening.reason;
    const MidiBytes on = noteOn(1, 60, 100);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        accepted += opening.ports->send(OutPort::Bend, on.data(), on.size());
        if (i % 1000 == 999) opening.ports->flush(2000);
    }
    EXPECT_EQ(accepted, 20000);
}

TEST(MidiPorts, NoServerGivesAReason) {
    setenv("JACK_DEFAULT_SERVER", "maqam-no-such-server", 1);
    MidiOpening opening = openJackPorts("Maqam");
    unsetenv("JACK_DEFAULT_SERVER");
    EXPECT_FALSE(opening.ports);
    EXPECT_EQ(opening.reason, "no server running");
}

TEST_F(JackServer, MoreThanAPeriodsBufferArrivesWholeAndInOrder) {
    // Notes as the bend port sends them, each range, bend and note-on in one
    // record, all queued at once: 624 records of 7 messages, where a period's
    // port buffer on jackd 2 takes about 2700 three-byte events. What does not
    // fit goes out in the next period.
    MidiOpening opening = openJackPorts("Maqam");
    ASSERT_TRUE(opening.ports) << opening.reason;
    MidiPorts& ports = *opening.ports;
    ASSERT_EQ(jack_connect(peer_, "Maqam:bend", "Maqam:in"), 0);
    ASSERT_TRUE(linked(ports, OutPort::Bend));
    std::vector<MidiBytes> expected;
    for (int i = 0; i < 624; ++i) {
        const int channel = 1 + i % 14;
        MidiBytes record;
        for (const MidiBytes& m : {bendRangeRpn(channel, 12), pitchBend(channel, 8192 + i), noteOn(channel, i % 128, 100)})
            record.insert(record.end(), m.begin(), m.end());
        ASSERT_TRUE(ports.send(OutPort::Bend, record.data(), record.size()));
        for (std::size_t at = 0; at < record.size();) {
            const std::size_t length = messageLength(record.data() + at, record.size() - at);
            expected.emplace_back(record.begin() + static_cast<long>(at), record.begin() + static_cast<long>(at + length));
            at += length;
        }
    }
    const std::vector<MidiBytes> arrived = arrivals(ports, expected.size(), 5000);
    EXPECT_EQ(arrived.size(), expected.size());
    EXPECT_TRUE(arrived == expected) << "the messages arrived, but not in the order sent";
}
