/*
 * Creates a recording's file without replacing one unasked, cleans up after a failed first write,
 * and words the message for a stopped recording.
 */
#include "platform/new_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

std::FILE* createRecordingFile(const std::string& path, bool overwrite, bool& existed, std::string& problem) {
    // With an error code, a failed check throws nothing and counts as not existing; fopen then
    // meets the obstacle and errno supplies the reason.
    std::error_code error;
    existed = std::filesystem::exists(path, error);
    if (!overwrite && existed) {
        problem = path + " exists; --overwrite replaces it";
        return nullptr;
    }
    // "x": never replace a file that appeared meanwhile.
    std::FILE* file = std::fopen(path.c_str(), overwrite ? "wb" : "wbx");
    if (!file) {
        problem = errno == EEXIST ? path + " exists; --overwrite replaces it"
                                  : "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // Must come before any other operation on the stream.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

void abandonRecordingFile(std::FILE* file, const std::string& path, bool existed) {
    if (file) std::fclose(file);
    std::error_code error;
    // The error code keeps a failed removal from throwing.
    if (!existed) std::filesystem::remove(path, error);
}

std::string recordingStoppedLine(const std::string& path, const std::string& problem) {
    return "maqam: recording to " + path + " stopped: " + problem + "; what was recorded is kept";
}
