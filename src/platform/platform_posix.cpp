#include "platform/platform.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

const bool posix_platform = true;

namespace {

FileContents problem(FileProblem kind, int error = 0) {
    FileContents contents;
    contents.problem = kind;
    if (error != 0) contents.systemError = std::strerror(error);
    return contents;
}

}  // namespace

FileContents readRegularFile(const std::string& path, std::size_t maxBytes) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return problem(FileProblem::NotFound);
        return problem(FileProblem::CannotRead, errno);
    }
    if (!S_ISREG(status.st_mode)) return problem(FileProblem::NotRegularFile);
    // Non-blocking: should the name turn into a pipe after the check, opening it must not hang.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return problem(FileProblem::CannotRead, errno);
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return problem(FileProblem::NotRegularFile);
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes) return problem(FileProblem::TooLarge);

    FileContents contents;
    contents.bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    while (filled < contents.bytes.size()) {
        const ssize_t got = read(fd, contents.bytes.data() + filled, contents.bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return problem(FileProblem::CannotRead, errno);
        if (got == 0) break;  // the file shrank while it was read
        filled += static_cast<std::size_t>(got);
    }
    contents.bytes.resize(filled);
    return contents;
}

std::string runningProgramFolder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

bool raiseCallingThreadToRealTime() {
    sched_param priority{};
    priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
}

bool setEnvironment(const std::string& name, const std::string& value) {
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}

void setEnvironmentUnlessSet(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 0);
}

std::optional<bool> askOwnProgram(const std::string& variable, const std::string& value, int timeoutMs,
                                  const std::function<bool()>& giveUp) {
    // Linux names the running executable here, even once its file was replaced.
    const char* const program = "/proc/self/exe";
    if (access(program, X_OK) != 0) return std::nullopt;
    // Its environment: this one's, with the question added.
    const std::string question = variable + "=" + value;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, question.c_str(), variable.size() + 1) != 0) environment.push_back(*entry);
    environment.push_back(const_cast<char*>(question.c_str()));
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* const arguments[] = {const_cast<char*>(program), nullptr};
    pid_t child = 0;
    const int started = posix_spawn(&child, program, &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;

    constexpr auto step = std::chrono::milliseconds(2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() >= deadline || (giveUp && giveUp())) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(step);
    }
    return done == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>

// Linux keeps a nice value per thread: PRIO_PROCESS with a thread's id.
void yieldToOtherThreads() {
    constexpr int gentler = 5;
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread);
    if (errno == 0) setpriority(PRIO_PROCESS, thread, nice + gentler);
}
#else
void yieldToOtherThreads() {}
#endif

namespace {

// The self-pipe: the handler writes a byte, the loop polls the reading end.
int end_pipe[2] = {-1, -1};
volatile std::sig_atomic_t end_signal = 0;

// Gives `signal` its default action back: it ends the program when it comes.
void uncatch(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// A signal handler: only async-signal-safe calls. The first request is noted
// for the loop; a second one ends the program at once, as though never
// caught, should its ending hang (the signal is blocked in here, so it takes
// effect as the handler returns).
void noteEndRequest(int signal) {
    const int saved = errno;
    if (end_signal != 0) {
        uncatch(signal);
        raise(signal);
        errno = saved;
        return;
    }
    end_signal = signal;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(end_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

int catchEndRequests() {
    if (end_pipe[0] < 0 && pipe2(end_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction action {};
    action.sa_handler = noteEndRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    return end_pipe[0];
}

int endRequested() { return end_signal; }

void endAsSignalled(int signal) {
    std::fflush(nullptr);
    uncatch(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}
