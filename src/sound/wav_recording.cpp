/*
 * Moves frames from the ring to the WAV file on a thread of its own, and reports trouble from the
 * caller's thread. begin() opens the ring and starts the thread, which runs write() until finish()
 * sets quit_ and joins it. The thread leaves word in rf64_, stopped_ and problem_, and say() turns
 * it into at most one line of each kind. mutex_ guards only quit_, so the disk is written without
 * holding it.
 */
#include "sound/wav_recording.h"

#include "platform/new_file.h"

#include <cstdio>
#include <vector>

namespace {

// How often the writing thread takes the waiting frames, and rewrites the sizes.
constexpr auto write_interval = std::chrono::milliseconds(50);
constexpr auto sizes_interval = std::chrono::milliseconds(500);
constexpr std::size_t chunk_frames = 8192;

}  // namespace

// 24000 frames at a rate of 48000 read as "0.500"; a rate of 0 gives "0.000" instead of dividing
// by it.
std::string framesLostLine(const std::string& path, std::size_t frames, unsigned rate) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", rate ? static_cast<double>(frames) / rate : 0.0);
    return "maqam: the recording to " + path + " lost " + std::to_string(frames) + " frames (" + seconds +
           " s) that the disk took too slowly";
}

std::string rf64Line(const std::string& path) {
    return "maqam: " + path + " passed 4 GiB and goes on as RF64 (a WAV form for larger files)";
}

WavRecording::WavRecording(std::unique_ptr<WavWriter> file, std::ostream& errors)
    : file_(std::move(file)), errors_(errors) {}

WavRecording::~WavRecording() { finish(); }

void WavRecording::begin() {
    if (begun_) return;
    begun_ = true;
    origin_ = Clock::now();
    ring_.open(true);
    thread_ = std::thread(&WavRecording::write, this);
}

long WavRecording::seconds() const {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - origin_).count());
}

// The writing thread: the waiting frames every little while, the sizes
// every half second, and at the end all that waits and the closing sizes.
void WavRecording::write() {
    std::vector<float> frames(2 * chunk_frames);
    Clock::time_point sizesWritten = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Read before the ring is emptied, so that the pass which sees quit_ still drains what
        // waits: finish() closes the ring first and sets quit_ after.
        const bool last = quit_;
        lock.unlock();
        while (const std::size_t count = ring_.pop(frames.data(), chunk_frames)) {
            if (!file_->open()) continue;  // stopped: the frames go nowhere
            if (!file_->append(frames.data(), count)) break;
        }
        if (file_->open() && (last || Clock::now() - sizesWritten >= sizes_interval)) {
            file_->writeSizes();
            sizesWritten = Clock::now();
        }
        if (file_->rf64()) rf64_.store(true);
        if (!file_->open() && !file_->problem().empty() && !stopped_.load()) {
            // Set before stopped_, because say() reads the text on another thread once it sees
            // that flag.
            problem_ = file_->problem();
            stopped_.store(true);
        }
        lock.lock();
        if (last) break;
        // The predicate is tested before sleeping, so a quit_ set while the file was being written
        // ends the wait at once.
        wakeUp_.wait_for(lock, write_interval, [this] { return quit_; });
    }
    lock.unlock();
    // Closing writes the sizes once more and can fail too, hence the second look at problem().
    if (file_->open()) file_->close();
    if (!file_->problem().empty() && !stopped_.load()) {
        problem_ = file_->problem();
        stopped_.store(true);
    }
}

void WavRecording::keepWriting() {
    if (begun_ && !finished_) say();
}

void WavRecording::say() {
    if (rf64_.load() && !saidRf64_) {
        saidRf64_ = true;
        errors_ << rf64Line(file_->path()) << std::endl;
    }
    if (stopped_.load() && !saidStop_) {
        saidStop_ = true;
        errors_ << recordingStoppedLine(file_->path(), problem_) << std::endl;
    }
}

void WavRecording::finish() {
    if (finished_) return;
    finished_ = true;
    ring_.open(false);
    if (thread_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wakeUp_.notify_one();
        thread_.join();
    } else {
        // Never begun, so no thread will close the file: it is left with a header and no frames.
        file_->close();
    }
    say();
    if (const std::size_t lost = ring_.dropped(); lost > 0 && !saidStop_)
        errors_ << framesLostLine(file_->path(), lost, file_->rate()) << std::endl;
}
