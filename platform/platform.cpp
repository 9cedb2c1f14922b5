// The parts of the OS seam that are the same on every system, built on what
// each system's half tells (file_facts.h).
#include "platform/platform.h"

#include <system_error>

#include "platform/file_facts.h"

namespace qvd::platform {

Result<File, OpenFailure> open_input(const std::filesystem::path& path) {
    // Some systems open a directory as a stream whose every read fails, some
    // refuse to open it; both are told apart from a file that cannot be opened.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return OpenFailure::is_directory;
    }
    File input(system::open_file_for_reading(path));
    if (!input) {
        return OpenFailure::cant_open;
    }
    std::setvbuf(input.get(), nullptr, _IONBF, 0);
    return input;
}

InputDescription describe_input(std::FILE* stream) {
    const system::FileFacts facts = system::facts_of(stream);
    if (facts.type == system::FileType::pipe) {
        return {InputKind::stream};
    }
    // A regular file that reports 0 may be a /proc file whose size says
    // nothing, and a block device of size 0 may hold no medium: both are
    // read like a character device.
    const bool sized = facts.type == system::FileType::regular || facts.type == system::FileType::block;
    if (!sized || !facts.size || *facts.size == 0 || !facts.position) {
        return {InputKind::device};
    }
    return {InputKind::sized, *facts.size > *facts.position ? *facts.size - *facts.position : 0};
}

}  // namespace qvd::platform
