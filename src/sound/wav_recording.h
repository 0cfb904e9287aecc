// Recording the instrument's own sound to a WAV file for the whole run: the
// mixer's frames come through a ring (frame_ring.h) from the audio thread,
// and a thread of this recording's own converts them and writes them
// (wav_writer.h), rewriting the header's sizes every half second, so that
// a program killed outright loses less than a second. A file that cannot
// be written any more (a full disk) is said in one line; what was written
// stays a valid file, and the instrument plays on.
#pragma once

#include "sound/frame_ring.h"
#include "sound/wav_writer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

class WavRecording {
public:
    // About 5.5 s of frames at 48 kHz: the writer may fall that far behind
    // (a slow disk) before frames are lost.
    static constexpr std::size_t ring_frames = std::size_t{1} << 18;

    WavRecording(std::unique_ptr<WavWriter> file, std::ostream& errors);
    ~WavRecording();
    WavRecording(const WavRecording&) = delete;
    WavRecording& operator=(const WavRecording&) = delete;

    // Where the mixer hands its frames; it must be given to the mixer
    // before begin(), and the recording must outlive the mixer's renders.
    FrameRing& ring() { return ring_; }

    // The recording's time starts: the frames rendered from now on are written.
    void begin();
    // Call on passes of the loop: says what happened to the file (it
    // stopped, it went on as RF64).
    void keepWriting();
    // Takes no more frames, writes those that wait and closes the file,
    // saying whatever is still to say. Safe to call again.
    void finish();
    // Whether it still records: begun, not finished, and the file takes what is written.
    bool recording() const { return begun_ && !finished_ && !stopped_.load(); }
    // Seconds since it began.
    long seconds() const;

private:
    using Clock = std::chrono::steady_clock;
    void write();
    void say();

    std::unique_ptr<WavWriter> file_;
    std::ostream& errors_;
    FrameRing ring_{ring_frames};
    Clock::time_point origin_ = Clock::now();
    bool begun_ = false;
    bool finished_ = false;
    std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool quit_ = false;
    std::thread thread_;
    // Told by the writing thread, said by the loop's.
    std::atomic<bool> stopped_{false};
    std::atomic<bool> rf64_{false};
    std::string problem_;  // written before stopped_
    bool saidStop_ = false, saidRf64_ = false;
};

// The line said when the WAV recording to `path` lost frames the writing
// could not keep up with.
std::string framesLostLine(const std::string& path, std::size_t frames, unsigned rate);
// The line said when it went on as RF64.
std::string rf64Line(const std::string& path);
