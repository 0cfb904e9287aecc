// Asking for an audio device without holding up the loop that plays.
//
// Whether a device opens is asked of the program run anew (see
// audioOutputAvailableAnew): tens of milliseconds on a quiet machine, and up
// to the probe's time limit when a sound server accepts the connection but
// does not answer. The question is asked on a thread of its own; the loop
// only starts it and, on a later pass, takes the answer.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class AudioProbe {
public:
    AudioProbe() = default;
    // Gives up a question still being asked.
    ~AudioProbe();
    AudioProbe(const AudioProbe&) = delete;
    AudioProbe& operator=(const AudioProbe&) = delete;

    // Asks whether a device opens, unless a question is being asked already
    // or its answer not yet taken. Never waits.
    void ask();
    // The answer to the last question, once; nullopt while there is none.
    std::optional<bool> answer();

private:
    void run();

    std::mutex mutex_;  // guards what follows
    std::condition_variable wake_;
    bool asked_ = false;  // a question waits for the thread, or is being asked
    std::optional<bool> answer_;
    bool stopping_ = false;
    std::thread thread_;  // made at the first question
};
