#include "screen/painter.h"

#include "platform/bench_trace.h"
#include "screen/frame_pacing.h"
#include "screen/keymap_view.h"
#include "platform/platform.h"
#include "screen/readouts.h"

#include <chrono>

namespace {

// With nothing to draw the painter sleeps until it is told otherwise; this
// only bounds each sleep.
constexpr int idle_wait_ms = 1000;

}  // namespace

Painter::Painter(sf::RenderWindow& window, const sf::Font& font, const ScreenState& first, Mode mode)
    : window_(window), font_(font), pending_(first) {
    if (mode == Mode::OnCaller) return;
    // A drawing context is current on one thread at a time.
    window_.setActive(false);
    thread_ = std::thread([this] { run(); });
}

Painter::~Painter() { stop(); }

// The painter's thread is woken only when it sleeps idle: waiting out the
// rest of a frame interval, it draws the latest state when the interval
// ends, and waking it for each change (hundreds a second while keys repeat
// together) would cost a switch of threads each for nothing.
void Painter::show(const ScreenState& state) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = state;
        due_ = true;
        wake = sleepingIdle_;
    }
    if (wake) wake_.notify_one();
}

void Painter::redraw() {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        due_ = redrawAsked_ = true;
        wake = sleepingIdle_;
    }
    if (wake) wake_.notify_one();
}

void Painter::paint() {
    std::unique_lock<std::mutex> lock(mutex_);
    const ScreenState state = pending_;
    due_ = false;
    lock.unlock();
    drawFrame(state);
}

bool Painter::stop(const std::function<bool()>& abandon) {
    if (!thread_.joinable()) return true;
    // How often `abandon` is asked while the thread finishes.
    constexpr auto look_again = std::chrono::milliseconds(10);
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
    while (!finished_) {
        if (abandon && abandon()) return false;
        done_.wait_for(lock, look_again);
    }
    lock.unlock();
    thread_.join();
    window_.setActive(true);
    return true;
}

std::unique_lock<std::mutex> Painter::windowIfIdle() {
    return std::unique_lock<std::mutex>(windowMutex_, std::try_to_lock);
}

void Painter::run() {
    using Clock = std::chrono::steady_clock;
    // The notes come first: the loop that plays them and the mixer.
    yieldToOtherThreads();
    {
        std::lock_guard<std::mutex> window(windowMutex_);
        window_.setActive(true);
    }
    Clock::time_point lastFrame = Clock::now() - std::chrono::seconds(1);  // the first is due at once
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - lastFrame);
        const FramePlan plan = planFrame(due_, since.count(), idle_wait_ms);
        if (!plan.drawNow) {
            // Waiting out the rest of a frame interval, only stop() cuts the
            // wait short; waiting idle, any change does.
            const bool waitingForInterval = due_;
            sleepingIdle_ = !waitingForInterval;
            wake_.wait_for(lock, std::chrono::milliseconds(plan.waitMs),
                           [&] { return stopping_ || (due_ && !waitingForInterval); });
            sleepingIdle_ = false;
            continue;
        }
        due_ = false;
        // Keys let go and struck again within a frame interval (a held key's
        // repeat) leave the window as it was: no frame for it.
        if (!redrawAsked_ && pending_ == drawn_) continue;
        redrawAsked_ = false;
        const ScreenState state = pending_;
        lock.unlock();
        drawFrame(state);
        lastFrame = Clock::now();
        lock.lock();
    }
    lock.unlock();
    {
        std::lock_guard<std::mutex> window(windowMutex_);
        window_.setActive(false);
    }
    lock.lock();
    finished_ = true;
    done_.notify_one();
}

void Painter::drawFrame(const ScreenState& state) {
    std::lock_guard<std::mutex> window(windowMutex_);
    // Made here, so the font's glyphs are rendered where they are drawn.
    if (!readouts_) readouts_ = std::make_unique<Readouts>(font_);
    if (!keyMap_) keyMap_ = std::make_unique<KeyMapView>(font_);
    readouts_->show(state);
    keyMap_->show(state);
    drawn_ = state;
    window_.clear(sf::Color::Black);
    window_.draw(*readouts_);
    window_.draw(*keyMap_);
    window_.display();
    traceFrameShown();
}
