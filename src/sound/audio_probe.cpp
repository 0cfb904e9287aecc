/*
 * Runs the slow device check on one worker thread. ask() raises asked_ and wakes run(), which
 * stores answer_ for answer() to take. thread_ itself is touched outside the mutex, so ask() and
 * the destructor belong to one owning thread.
 */
#include "sound/audio_probe.h"

#include "sound/sound_start.h"

namespace {

// Past this the device counts as not there; asked again at the next try.
constexpr int answer_ms = 2000;

}  // namespace

AudioProbe::~AudioProbe() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void AudioProbe::ask() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (asked_ || answer_) return;
        asked_ = true;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

std::optional<bool> AudioProbe::answer() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<bool> taken;
    taken.swap(answer_);
    return taken;
}

void AudioProbe::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || asked_; });
        if (stopping_) return;
        // Unlocked during the check so that ask() and answer() do not wait for it, and the stop
        // test below can lock the same mutex.
        lock.unlock();
        const bool opens = audioOutputAvailableAnew(answer_ms, [this] {
            std::lock_guard<std::mutex> stopping(mutex_);
            return stopping_;
        });
        lock.lock();
        asked_ = false;
        answer_ = opens;
    }
}
