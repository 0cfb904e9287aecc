#include "sound/jack_audio.h"

#include "platform/bench_trace.h"
#include "platform/server_keeper.h"

#include <jack/jack.h>


#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {

constexpr const char* client_name = "Maqam";
constexpr const char* port_names[2] = {"out_1", "out_2"};

void quiet(const char*) {}

jack_client_t* openClient(const std::string& name, std::string& problem) {
    // libjack says a missing server on standard error by itself; the
    // program says it in one line instead.
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status;
    jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client)
        problem = (status & JackServerFailed) ? "no JACK server is running" : "the JACK server refused the client";
    return client;
}

}  // namespace

// What the process callback, the keeper thread and the main thread share.
struct JackAudio::State final : KeptClient {
    jack_client_t* client = nullptr;
    jack_port_t* ports[2] = {nullptr, nullptr};
    Mixer* mixer = nullptr;
    std::string name;
    std::vector<std::string> playback;  // the ports connected to, for the start line
    double rate = 0;
    int period = 0;
    std::atomic<bool> alive{false};
    std::atomic<unsigned long> cycles{0};
    std::atomic<unsigned> losses{0}, returns{0};
    unsigned lossesTaken = 0, returnsTaken = 0;  // the main thread's
    ServerKeeper keeper{alive, cycles};
    mutable std::mutex lock;  // name, playback, rate and period, written by the keeper on a return

    static int process(jack_nframes_t frames, void* self) {
        traceCycleStarted();
        auto* state = static_cast<State*>(self);
        state->cycles.fetch_add(1, std::memory_order_relaxed);
        auto* left = static_cast<float*>(jack_port_get_buffer(state->ports[0], frames));
        auto* right = static_cast<float*>(jack_port_get_buffer(state->ports[1], frames));
        state->mixer->render(left, right, static_cast<int>(frames));
        return 0;
    }

    // On JACK's own threads: mark, wake the keeper, nothing more.
    static void shutdown(void* self) {
        auto* state = static_cast<State*>(self);
        state->alive.store(false);
        state->keeper.wake();
    }

    // Registers the ports, activates the client and connects the ports to
    // the physical playback ports: "" when done, else why not.
    std::string begin() {
        for (int i = 0; i < 2; ++i) {
            ports[i] = jack_port_register(client, port_names[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            if (!ports[i]) return "cannot make the JACK ports";
        }
        {
            const std::lock_guard<std::mutex> guard(lock);
            rate = jack_get_sample_rate(client);
            period = static_cast<int>(jack_get_buffer_size(client));
        }
        mixer->setOutputRate(rate);
        mixer->silenceAll();
        jack_set_process_callback(client, &State::process, this);
        jack_on_shutdown(client, &State::shutdown, this);
        alive.store(true);  // before the shutdown callback can possibly come
        if (jack_activate(client) != 0) {
            alive.store(false);
            return "cannot activate the JACK client";
        }
        connectPlayback();
        return "";
    }

    // The first two physical playback ports, out_1 to the first and out_2 to
    // the second (both to the one where there is only one).
    void connectPlayback() {
        std::vector<std::string> found;
        if (const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                JackPortIsPhysical | JackPortIsInput)) {
            for (const char** name = names; *name && found.size() < 2; ++name) found.push_back(*name);
            jack_free(names);
        }
        for (int i = 0; i < 2 && !found.empty(); ++i)
            jack_connect(client, jack_port_name(ports[i]), found[std::min<std::size_t>(i, found.size() - 1)].c_str());
        const std::lock_guard<std::mutex> guard(lock);
        playback = found;
    }

    void closeClient(bool active) {
        if (!client) return;
        if (active && alive.load()) jack_deactivate(client);
        jack_client_close(client);
        client = nullptr;
    }

    bool reopen() override {
        std::string problem;
        std::string wanted;
        {
            const std::lock_guard<std::mutex> guard(lock);
            wanted = name;
        }
        client = openClient(wanted, problem);
        if (!client) return false;
        if (begin().empty()) {
            const std::lock_guard<std::mutex> guard(lock);
            name = jack_get_client_name(client);
            return true;
        }
        closeClient(false);
        return false;
    }

    // The keeper's (server_keeper.h), on its thread.
    void lost() override {
        losses.fetch_add(1);  // said first: closing a client whose server died can be slow
        closeClient(true);
    }

    void back() override {
        // Said once the mixer has dropped what waited for the server: the
        // notes struck again on the news must not be.
        keeper.awaitCycles(2);
        returns.fetch_add(1);
    }
};

JackAudio::JackAudio(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<JackAudio> JackAudio::open(std::string& problem) {
    auto state = std::make_unique<State>();
    state->client = openClient(client_name, problem);
    if (!state->client) return nullptr;
    state->name = jack_get_client_name(state->client);
    state->rate = jack_get_sample_rate(state->client);
    state->period = static_cast<int>(jack_get_buffer_size(state->client));
    if (!state->keeper.ok()) {
        problem = "cannot make the JACK client's keeper";
        state->closeClient(false);
        return nullptr;
    }
    return std::unique_ptr<JackAudio>(new JackAudio(std::move(state)));
}

JackAudio::~JackAudio() {
    state_->keeper.stop();
    state_->closeClient(state_->mixer != nullptr);
}

double JackAudio::rate() const {
    const std::lock_guard<std::mutex> guard(state_->lock);
    return state_->rate;
}

int JackAudio::period() const {
    const std::lock_guard<std::mutex> guard(state_->lock);
    return state_->period;
}

std::string JackAudio::clientName() const {
    const std::lock_guard<std::mutex> guard(state_->lock);
    return state_->name;
}

bool JackAudio::start(Mixer& mixer, std::string& problem) {
    state_->mixer = &mixer;
    problem = state_->begin();
    if (!problem.empty()) return false;
    state_->keeper.start(*state_);
    return true;
}

std::string JackAudio::startLine() const {
    std::string playback;
    {
        const std::lock_guard<std::mutex> guard(state_->lock);
        for (const std::string& port : state_->playback) playback += (playback.empty() ? "" : ", ") + port;
    }
    char line[256];
    std::snprintf(line, sizeof line, "maqam: sound on JACK, client \"%s\": %d frames a period at %.0f Hz (%.1f ms), to %s",
                  clientName().c_str(), period(), rate(), 1000.0 * period() / rate(),
                  playback.empty() ? "no playback port" : playback.c_str());
    return line;
}

JackAudio::Change JackAudio::takeChange(double) {
    State& state = *state_;
    if (state.lossesTaken == state.returnsTaken && state.losses.load() > state.lossesTaken) {
        ++state.lossesTaken;
        return Change::Lost;
    }
    if (state.returns.load() > state.returnsTaken) {
        ++state.returnsTaken;
        return Change::Back;
    }
    return Change::None;
}

std::string jackSoundLostLine() { return "maqam: the JACK server went away; playing without sound until it is back"; }

std::string jackSoundBackLine(const std::string& client) {
    return "maqam: the sound is back on the JACK server (client " + client + ")";
}
