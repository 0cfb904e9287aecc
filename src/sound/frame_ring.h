// Stereo frames handed from the audio thread to a thread that writes them
// (a WAV recording): one producer, one consumer, a fixed number of frames,
// no lock and no allocation after construction. A full ring drops what does
// not fit and counts it; the producer never waits.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

class FrameRing {
public:
    // Room for `capacity` frames, a power of two.
    explicit FrameRing(std::size_t capacity) : mask_(capacity - 1), samples_(2 * capacity) {}

    std::size_t capacity() const { return mask_ + 1; }

    // Whether pushed frames are taken; closed until open(true).
    void open(bool taking) { open_.store(taking, std::memory_order_release); }

    // Producer (the audio thread): the next `frames` frames, as two
    // channels. What finds no room is dropped and counted.
    void push(const float* left, const float* right, std::size_t frames) {
        if (!open_.load(std::memory_order_acquire)) return;
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t room = capacity() - (tail - head_.load(std::memory_order_acquire));
        const std::size_t taken = std::min(frames, room);
        for (std::size_t i = 0; i < taken; ++i) {
            const std::size_t at = 2 * ((tail + i) & mask_);
            samples_[at] = left[i];
            samples_[at + 1] = right[i];
        }
        tail_.store(tail + taken, std::memory_order_release);
        if (taken < frames) dropped_.fetch_add(frames - taken, std::memory_order_relaxed);
    }

    // Consumer: up to `most` frames into `frames`, interleaved (left,
    // right); how many were there.
    std::size_t pop(float* frames, std::size_t most) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t count = std::min(most, tail_.load(std::memory_order_acquire) - head);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = 2 * ((head + i) & mask_);
            frames[2 * i] = samples_[at];
            frames[2 * i + 1] = samples_[at + 1];
        }
        head_.store(head + count, std::memory_order_release);
        return count;
    }

    // Frames dropped so far for want of room (either side).
    std::size_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    std::size_t mask_;
    std::vector<float> samples_;
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
    std::atomic<std::size_t> dropped_{0};
    std::atomic<bool> open_{false};
};
