/*
 * Passes frames from the calling thread to a drawing thread through a single slot, readouts_ and
 * keyMap_, guarded by mutex_. show fills the slot and wakes run, which moves the contents out,
 * lets go of mutex_ and then draws under drawing_. A newer frame can thus be handed over while an
 * older one is drawn.
 */
#include "frame_thread.h"

#include "bench_trace.h"

FrameThread::FrameThread(sf::RenderWindow& window, const sf::Font& font, std::initializer_list<unsigned> sizes)
    : window_(window) {
    for (unsigned size : sizes)
        for (sf::Uint32 c = 32; c < 127; ++c) font.getGlyph(c, size, false);
    window_.setActive(false);  // the thread's from now on
    thread_ = std::thread(&FrameThread::run, this);
}

FrameThread::~FrameThread() { stop(); }

void FrameThread::show(const Readouts& readouts, const KeyMapView& keyMap) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        readouts_.emplace(readouts);
        readouts_->layOut();
        keyMap_.emplace(keyMap);
    }
    wake_.notify_one();
}

void FrameThread::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void FrameThread::run() {
    window_.setActive(true);
    for (;;) {
        std::optional<Readouts> readouts;
        std::optional<KeyMapView> keyMap;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || readouts_; });
            // Stopping comes before a waiting frame, which is then dropped undrawn.
            if (stopping_) break;
            readouts.emplace(std::move(*readouts_));
            keyMap.emplace(std::move(*keyMap_));
            // Moving out of an optional leaves it engaged, so without the resets the wait would
            // pass again at once.
            readouts_.reset();
            keyMap_.reset();
        }
        std::lock_guard<std::mutex> drawing(drawing_);
        window_.clear(sf::Color::Black);
        window_.draw(*readouts);
        window_.draw(*keyMap);
        window_.display();
        traceFrameShown();
    }
    window_.setActive(false);
}
