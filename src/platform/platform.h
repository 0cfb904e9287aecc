// What the program asks of the operating system, behind plain C++.
//
// Two builds of it: platform_posix.cpp (Linux and the other POSIX systems)
// and platform_portable.cpp (the C++ standard library alone). Where the
// standard library cannot do a thing, the portable one does the closest safe
// thing and says so below.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// True in the POSIX build, false in the portable one.
extern const bool posix_platform;

// Why a file could not be read whole.
enum class FileProblem {
    None,
    NotFound,        // no such file, or a folder on its path is a file
    NotRegularFile,  // a folder, a device, a pipe...
    CannotRead,      // the system refused to open or read it
    TooLarge,        // larger than the limit asked for; left unread
};

struct FileContents {
    std::vector<unsigned char> bytes;  // the whole file; empty on a problem
    FileProblem problem = FileProblem::None;
    std::string systemError;  // the system's own words for CannotRead, e.g. "Permission denied"
};

// Reads the regular file at `path` whole, refusing anything else and any file
// over `maxBytes` unread. POSIX: never blocks, not even on a pipe put in the
// file's place after it was checked. Portable: a pipe or device is refused by
// its status, but one swapped in between the check and the opening would be
// read from. A file that shrinks while it is read gives the bytes it had.
FileContents readRegularFile(const std::string& path, std::size_t maxBytes);

// The folder of the running executable. POSIX (Linux): from /proc/self/exe.
// Empty when it cannot be found, and always in the portable build.
std::string runningProgramFolder();

// Sets the environment variable `name` to `value` unless it is set already.
// The portable build cannot set it, and leaves the environment as it is.
void setEnvironmentUnlessSet(const std::string& name, const std::string& value);
// Sets the environment variable `name` to `value`, set already or not.
// False where it cannot (the portable build).
bool setEnvironment(const std::string& name, const std::string& value);

// Asks the lowest real-time priority (SCHED_FIFO) for the calling thread,
// as an audio thread that must not wait behind busy programs does. False
// where the system does not allow it (no rtprio limit for the user) or the
// portable build cannot ask; the thread then runs as before.
bool raiseCallingThreadToRealTime();

// Runs this program's own executable again, as a process of its own, with
// the environment variable `variable` set to `value` (for the program to
// know what it is asked) and standard error discarded, and returns whether
// it exited with status 0: for asking a library something whose first
// answer it would otherwise keep in this process for the whole run. False
// when it had not ended within `timeoutMs`, or once `giveUp` (asked every few
// ms) says to wait no longer: it is then killed; false too when no process
// could be made. It is started without a fork of this process (the
// executable is run anew), so any thread may ask. Nullopt where this
// program's executable cannot be named (Linux names it): always in the
// portable build.
std::optional<bool> askOwnProgram(const std::string& variable, const std::string& value, int timeoutMs,
                                  const std::function<bool()>& giveUp = {});

// Lets the calling thread give way to the program's other threads when the
// cores are busy (Linux: a higher nice value for this thread alone). Does
// nothing where that cannot be asked.
void yieldToOtherThreads();

// Being asked to end: from now on SIGINT, SIGTERM and SIGHUP (POSIX), or
// SIGINT and SIGTERM (portable), no longer end the program at once but are
// noted, for the program to end as it does when its window is closed.
// Returns a file descriptor that becomes readable when one has come, for the
// loop to wake on; -1 in the portable build, where the loop must look at
// endRequested() often enough by itself.
int catchEndRequests();

// The signal that asked the program to end; 0 while none did.
int endRequested();

// Ends the program as `signal` ends it when not caught, so that whoever
// started it (a shell, a session manager) sees why; to be called once the
// program has finished everything it does on closing. Never returns.
[[noreturn]] void endAsSignalled(int signal);
