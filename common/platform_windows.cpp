#include "common/platform.h"

#include <filesystem>
#include <system_error>

namespace qvd::platform {

void let_writes_fail_instead_of_signalling() {
    // Windows has neither SIGPIPE nor SIGXFSZ: failed writes already fail.
}

OutputKind output_kind(std::FILE* /*stream*/, const char* path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (std::filesystem::is_symlink(status)) {
        return std::filesystem::is_regular_file(std::filesystem::status(path, error))
                   ? OutputKind::link_to_regular_file
                   : OutputKind::other;
    }
    return std::filesystem::is_regular_file(status) ? OutputKind::regular_file : OutputKind::other;
}

void empty_link_target(const char* path) {
    std::error_code ignored;
    std::filesystem::resize_file(path, 0, ignored);
}

void arm_interrupt_cleanup(std::FILE* /*stream*/, const char* /*path*/, OutputKind /*kind*/) {}
void disarm_interrupt_cleanup() {}

TerminationHold::TerminationHold() = default;
TerminationHold::~TerminationHold() = default;

}  // namespace qvd::platform
