#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

void setEnvironmentUnlessSet(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 0);
}

void runWithStderrSilenced(const std::function<void()>& work) {
    std::fflush(stderr);
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    struct Restorer {
        int saved, null;
        ~Restorer() {
            std::fflush(stderr);
            if (saved >= 0 && null >= 0) dup2(saved, STDERR_FILENO);
            if (null >= 0) close(null);
            if (saved >= 0) close(saved);
        }
    } restorer{saved, null};
    work();
}

bool answerInChildProcess(const std::function<bool()>& work, int timeoutMs) {
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) dup2(null, STDERR_FILENO);
        _exit(work() ? 0 : 1);  // nothing of this process's own is flushed or run at exit
    }
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; (done = waitpid(child, &status, WNOHANG)) == 0 && waited < timeoutMs; ++waited)
        usleep(1000);
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return false;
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

// A signal handler: only async-signal-safe calls.
void noteEndRequest(int signal) {
    const int saved = errno;
    if (end_signal == 0) end_signal = signal;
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
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}
