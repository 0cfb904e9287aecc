// The C++ standard library alone: for systems without POSIX, and built on
// Linux too (-DMAQAM_POSIX=OFF) so that it stays tested.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

const bool posix_platform = false;

namespace {

FileContents problem(FileProblem kind, const std::string& systemError = "") {
    FileContents contents;
    contents.problem = kind;
    contents.systemError = systemError;
    return contents;
}

}  // namespace

FileContents readRegularFile(const std::string& path, std::size_t maxBytes) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) return problem(FileProblem::NotFound);
    if (error) return problem(FileProblem::CannotRead, error.message());
    if (status.type() != fs::file_type::regular) return problem(FileProblem::NotRegularFile);
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return problem(FileProblem::CannotRead, error.message());
    if (size > maxBytes) return problem(FileProblem::TooLarge);

    // The streams report no reason of their own; errno is the C library's
    // where it has set one.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return problem(FileProblem::CannotRead, errno != 0 ? std::strerror(errno) : "");
    FileContents contents;
    contents.bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(contents.bytes.data()), static_cast<std::streamsize>(size));
    // Fewer bytes than the size said: the file shrank while it was read.
    if (in.bad()) return problem(FileProblem::CannotRead, errno != 0 ? std::strerror(errno) : "");
    contents.bytes.resize(static_cast<std::size_t>(in.gcount()));
    return contents;
}

std::string runningProgramFolder() { return {}; }

void setEnvironmentUnlessSet(const std::string&, const std::string&) {}

bool setEnvironment(const std::string&, const std::string&) { return false; }

bool raiseCallingThreadToRealTime() { return false; }

std::optional<bool> askOwnProgram(const std::string&, const std::string&, int, const std::function<bool()>&) {
    return std::nullopt;
}

void yieldToOtherThreads() {}

namespace {

volatile std::sig_atomic_t end_signal = 0;

// The first request is noted; a second one ends the program as though never caught.
void noteEndRequest(int signal) {
    if (end_signal != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    end_signal = signal;
}

}  // namespace

int catchEndRequests() {
    std::signal(SIGINT, noteEndRequest);
    std::signal(SIGTERM, noteEndRequest);
    return -1;
}

int endRequested() { return end_signal; }

void endAsSignalled(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(EXIT_FAILURE);
}
