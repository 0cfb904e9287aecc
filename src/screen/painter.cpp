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

void Painter::show(const ScreenState& state) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = state;
        due_ = true;
    }
    wake_.notify_one();
}

void Painter::redraw() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        due_ = true;
    }
    wake_.notify_one();
}

void Painter::paint() {
    std::unique_lock<std::mutex> lock(mutex_);
    const ScreenState state = pending_;
    due_ = false;
    lock.unlock();
    drawFrame(state);
}

void Painter::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    window_.setActive(true);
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
            wake_.wait_for(lock, std::chrono::milliseconds(plan.waitMs),
                           [&] { return stopping_ || (due_ && !waitingForInterval); });
            continue;
        }
        const ScreenState state = pending_;
        due_ = false;
        lock.unlock();
        drawFrame(state);
        lastFrame = Clock::now();
        lock.lock();
    }
    lock.unlock();
    std::lock_guard<std::mutex> window(windowMutex_);
    window_.setActive(false);
}

void Painter::drawFrame(const ScreenState& state) {
    std::lock_guard<std::mutex> window(windowMutex_);
    // Made here, so the font's glyphs are rendered where they are drawn.
    if (!readouts_) readouts_ = std::make_unique<Readouts>(font_);
    if (!keyMap_) keyMap_ = std::make_unique<KeyMapView>(font_);
    readouts_->show(state);
    keyMap_->show(state);
    window_.clear(sf::Color::Black);
    window_.draw(*readouts_);
    window_.draw(*keyMap_);
    window_.display();
    traceFrameShown();
}
