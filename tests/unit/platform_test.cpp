// The calls into the operating system, in whichever build of them this is:
// the POSIX one or the portable one (-DMAQAM_POSIX=OFF). Where the two agree
// one table of cases serves both; where the portable one does less, each
// build is held to what it promises. (runningProgramFolder is tested with
// its user, in audio_config_test.)
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A scratch folder of the test's own, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        char name[] = "/tmp/maqam-platform-XXXXXX";
        if (mkdtemp(name)) path_ = name;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name, const std::string& bytes) const {
        const std::string at = path_ + "/" + name;
        std::ofstream(at, std::ios::binary) << bytes;
        return at;
    }

private:
    std::string path_;
};

}  // namespace

// For the failure messages.
void PrintTo(FileProblem problem, std::ostream* out) {
    const char* names[] = {"None", "NotFound", "NotRegularFile", "CannotRead", "TooLarge"};
    *out << names[static_cast<int>(problem)];
}

namespace {

std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ReadRegularFile, ProblemsAndContentsAlikeInBothBuilds) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string base = scratch.path();
    const std::string good = scratch.file("good.wav", "RIFF1234WAVE");  // 12 bytes, the limit
    scratch.file("empty.wav", "");
    scratch.file("over.wav", "RIFF1234WAVEf");  // one byte over the limit of 12
    ASSERT_EQ(symlink(good.c_str(), (base + "/link.wav").c_str()), 0);
    ASSERT_EQ(symlink((base + "/loop.wav").c_str(), (base + "/loop.wav").c_str()), 0);
    ASSERT_EQ(symlink((base + "/gone.wav").c_str(), (base + "/dangling.wav").c_str()), 0);
    // A pipe nobody writes to: opening it for reading would wait for a writer.
    ASSERT_EQ(mkfifo((base + "/pipe.wav").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((base + "/folder.wav").c_str(), 0700), 0);

    struct Case {
        std::string path;
        FileProblem problem;
        std::string systemError;
        std::vector<unsigned char> bytes;
    };
    const std::vector<Case> cases = {
        {good, FileProblem::None, "", bytesOf("RIFF1234WAVE")},
        {base + "/link.wav", FileProblem::None, "", bytesOf("RIFF1234WAVE")},
        {base + "/empty.wav", FileProblem::None, "", {}},
        {base + "/over.wav", FileProblem::TooLarge, "", {}},
        {base + "/missing.wav", FileProblem::NotFound, "", {}},
        {base + "/dangling.wav", FileProblem::NotFound, "", {}},
        {good + "/inside.wav", FileProblem::NotFound, "", {}},
        {"", FileProblem::NotFound, "", {}},
        {base + "/folder.wav", FileProblem::NotRegularFile, "", {}},
        {base + "/pipe.wav", FileProblem::NotRegularFile, "", {}},
        {"/dev/null", FileProblem::NotRegularFile, "", {}},
        {"/dev/zero", FileProblem::NotRegularFile, "", {}},
        {base + "/loop.wav", FileProblem::CannotRead, "Too many levels of symbolic links", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FileContents contents = readRegularFile(c.path, 12);
        EXPECT_EQ(contents.problem, c.problem);
        EXPECT_EQ(contents.systemError, c.systemError);
        EXPECT_EQ(contents.bytes, c.bytes);
    }
}

TEST(ReadRegularFile, RefusesAFileItMayNotRead) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads whatever the permissions say";
    ScratchFolder scratch;
    const std::string locked = scratch.file("locked.wav", "RIFF");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    const FileContents contents = readRegularFile(locked, 10);
    EXPECT_EQ(contents.problem, FileProblem::CannotRead);
    EXPECT_EQ(contents.systemError, "Permission denied");
    EXPECT_TRUE(contents.bytes.empty());
}

TEST(SetEnvironmentUnlessSet, SetsOnlyWhatIsUnsetAndOnlyWherePossible) {
    const std::string name = "MAQAM_PLATFORM_TEST_VARIABLE";
    unsetenv(name.c_str());
    setEnvironmentUnlessSet(name, "first");
    const char* value = std::getenv(name.c_str());
    if (posix_platform) {
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, "first");
    } else {
        EXPECT_EQ(value, nullptr);
    }

    setenv(name.c_str(), "the user's", 1);
    setEnvironmentUnlessSet(name, "second");
    EXPECT_STREQ(std::getenv(name.c_str()), "the user's");
    unsetenv(name.c_str());
}

// Standard error sent to a file for the length of the test, then put back.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& path) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~StderrToFile() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

// Run anew by askOwnProgram, this test program answers at once, before any
// test runs: with the exit status asked for, or, asked to hang, by never
// ending.
const bool answering_own_question = [] {
    const char* asked = std::getenv("MAQAM_TEST_QUESTION");
    if (!asked) return false;
    std::fputs("from the new process\n", stderr);
    if (std::string(asked) == "hang") std::this_thread::sleep_for(std::chrono::seconds(60));
    _exit(std::atoi(asked));
}();

// The question is asked in a process of its own, made without a fork (safe
// from any thread), whose writes on standard error are not seen; only its
// answer comes back. One that takes too long, or is given up on, is killed.
TEST(AskOwnProgram, OnlyTheAnswerComesBack) {
    ScratchFolder scratch;
    const std::string captured = scratch.path() + "/stderr.txt";
    std::optional<bool> yes, no;
    {
        StderrToFile redirect(captured);
        // From a second thread, as the program asks.
        std::thread([&] {
            yes = askOwnProgram("MAQAM_TEST_QUESTION", "0", 20000);
            no = askOwnProgram("MAQAM_TEST_QUESTION", "3", 20000);
        }).join();
    }
    if (!posix_platform) {
        EXPECT_FALSE(yes.has_value()) << "the portable build cannot ask";
        return;
    }
    ASSERT_TRUE(yes.has_value());
    EXPECT_TRUE(*yes);
    ASSERT_TRUE(no.has_value());
    EXPECT_FALSE(*no);
    std::ifstream in(captured);
    const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(written, "");

    struct Case {
        const char* what;
        int timeoutMs;
        bool giveUp;
    };
    for (const Case& c : {Case{"no answer in time", 300, false}, Case{"given up on", 60000, true}}) {
        const auto start = std::chrono::steady_clock::now();
        const std::optional<bool> late =
            askOwnProgram("MAQAM_TEST_QUESTION", "hang", c.timeoutMs, [&] { return c.giveUp; });
        EXPECT_EQ(late, std::optional<bool>(false)) << c.what << ": counts as no";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.what;
    }
}

}  // namespace

// The painter's thread gives way; the thread that plays must not.
TEST(YieldToOtherThreads, LowersOnlyTheCallingThread) {
    const auto niceOf = [](long thread) {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
        EXPECT_EQ(errno, 0);
        return nice;
    };
    const long caller = syscall(SYS_gettid);
    const int before = niceOf(caller);
    int inside = 0, outside = 0;
    std::thread([&] {
        const long self = syscall(SYS_gettid);
        const int own = niceOf(self);
        yieldToOtherThreads();
        inside = niceOf(self) - own;
        outside = niceOf(caller) - before;
    }).join();
#ifdef __linux__
    if (posix_platform) {
        EXPECT_GT(inside, 0) << "the calling thread gives way";
    } else {
        EXPECT_EQ(inside, 0) << "the portable build cannot ask";
    }
#endif
    EXPECT_EQ(outside, 0) << "the other threads keep their priority";
}

// Each request to end runs in a child of its own: a caught signal is noted
// (and, in the POSIX build, wakes a reader of the descriptor) instead of
// ending the program, which then ends by that signal when it is done.
TEST(EndRequests, ASignalIsNotedAndEndsTheProgramOnlyWhenAsked) {
    struct Case {
        const char* name;
        int signal;
        bool portable;  // the portable build catches it too
    };
    for (const Case& c : {Case{"SIGINT", SIGINT, true}, Case{"SIGTERM", SIGTERM, true}, Case{"SIGHUP", SIGHUP, false}}) {
        if (!posix_platform && !c.portable) continue;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = catchEndRequests();
            if (endRequested() != 0) _exit(10);
            kill(getpid(), c.signal);  // delivered before kill returns: the caller's own thread takes it
            if (endRequested() != c.signal) _exit(11);
            if (posix_platform) {
                pollfd wake{fd, POLLIN, 0};
                if (fd < 0 || poll(&wake, 1, 0) != 1) _exit(12);
            } else if (fd != -1) {
                _exit(13);
            }
            endAsSignalled(endRequested());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << c.name << ": exit status " << WEXITSTATUS(status);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;
        }
    }
}

// Should the ending hang, a second request ends the program at once, by the
// second signal, as though it had never been caught.
TEST(EndRequests, ASecondSignalEndsTheProgramAtOnce) {
    struct Case {
        const char* name;
        int first, second;
    };
    for (const Case& c : {Case{"SIGINT twice", SIGINT, SIGINT}, Case{"SIGTERM, then SIGINT", SIGTERM, SIGINT}}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            catchEndRequests();
            kill(getpid(), c.first);
            if (endRequested() != c.first) _exit(11);
            kill(getpid(), c.second);
            _exit(12);  // still running: the second request was swallowed
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << c.name << ": exit status " << WEXITSTATUS(status);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), c.second) << c.name;
        }
    }
}
