/*
 * Runs a thread that sleeps in poll on an eventfd, then checks in turn for a stop, for stalled
 * cycles and for what the retry logic wants done. The alive flag and cycle counter belong to the
 * caller and are shared with this thread, so both must outlive the keeper. Client calls are all
 * made from that thread.
 */
#include "platform/server_keeper.h"

#include "platform/server_return.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void wakeEventFd(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
}

// One read takes all the wake-ups gathered so far. After a plain timeout there are none, and the
// non-blocking descriptor makes the read return at once.
void clearEventFd(int fd) {
    std::uint64_t count;
    [[maybe_unused]] const ssize_t cleared = read(fd, &count, sizeof count);
}

ServerKeeper::ServerKeeper(std::atomic<bool>& alive, const std::atomic<unsigned long>& cycles)
    : alive_(alive), cycles_(cycles), fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ServerKeeper::~ServerKeeper() {
    // The thread polls the descriptor, so it must be joined before the close.
    stop();
    if (fd_ >= 0) close(fd_);
}

void ServerKeeper::start(KeptClient& client) {
    // A second start while a thread is held is ignored. The client is captured by reference and
    // must live until stop() returns.
    if (!ok() || thread_.joinable()) return;
    stopping_.store(false);
    thread_ = std::thread([this, &client] { keep(client); });
}

void ServerKeeper::stop() {
    if (!thread_.joinable()) return;
    // Set before the wake, so the woken thread finds it.
    stopping_.store(true);
    wake();
    thread_.join();
}

void ServerKeeper::wake() const {
    if (fd_ >= 0) wakeEventFd(fd_);
}

void ServerKeeper::awaitCycles(unsigned long count) const {
    const unsigned long from = cycles_.load();
    for (int ms = 0; ms < 500 && alive_.load() && cycles_.load() < from + count; ++ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ServerKeeper::keep(KeptClient& client) {
    ServerRetry retry;
    CycleWatch watch;
    watch.restart(steadySeconds());
    for (;;) {
        // While the client runs it looks in now and then whether the server
        // still runs its cycles.
        const std::optional<double> wait = retry.untilNextTry(steadySeconds());
        pollfd woken{fd_, POLLIN, 0};
        // Rounded up: 0.4 ms cut to 0 would make the loop spin until the try is due.
        poll(&woken, 1, static_cast<int>(std::ceil(wait.value_or(server_stall_seconds / 2) * 1000)));
        clearEventFd(fd_);
        if (stopping_.load()) return;
        // Clearing the flag here lets the switch below act on the stall in this same pass.
        if (alive_.load() && watch.stalled(cycles_.load(), steadySeconds())) alive_.store(false);
        switch (retry.next(alive_.load(), steadySeconds())) {
        case ServerRetry::Action::None:
            break;
        case ServerRetry::Action::Lost:
            client.lost();
            break;
        case ServerRetry::Action::TryOpen: {
            const bool back = client.reopen();
            retry.tried(back, steadySeconds());
            if (back) {
                watch.restart(steadySeconds());
                client.back();
            }
            break;
        }
        }
        if (alive_.load()) client.looked();
    }
}
