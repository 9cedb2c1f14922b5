#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>

#include "common/platform.h"

namespace qvd::platform {
namespace {

constexpr std::array termination_signals{SIGINT, SIGTERM, SIGHUP};

// What the handler needs to undo the output; only changed while the
// termination signals are held back, so the handler never sees it half set.
struct ArmedOutput {
    volatile std::sig_atomic_t armed = 0;
    const char* path = nullptr;
    int fd = -1;
    OutputKind kind = OutputKind::other;
};
ArmedOutput armed_output;

sigset_t termination_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : termination_signals) {
        sigaddset(&set, sig);
    }
    return set;
}

// Only async-signal-safe calls: unlink, ftruncate and raise. The stream's
// buffer is never flushed, so an emptied link target stays empty.
extern "C" void undo_output_and_die(int sig) {
    if (armed_output.armed != 0) {
        if (armed_output.kind == OutputKind::regular_file) {
            ::unlink(armed_output.path);
        } else if (armed_output.kind == OutputKind::link_to_regular_file) {
            static_cast<void>(::ftruncate(armed_output.fd, 0));
        }
    }
    // SA_RESETHAND has put back the default action; it takes effect as soon
    // as this handler returns and the signal is no longer blocked.
    ::raise(sig);
}

void set_action(void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = termination_set();  // one handler at a time
    action.sa_flags = flags;
    for (const int sig : termination_signals) {
        ::sigaction(sig, &action, nullptr);
    }
}

}  // namespace

std::vector<std::string> program_arguments(int argc, const char* const* argv) {
    return {argv, argv + argc};
}

std::filesystem::path path_from_argument(const char* argument) {
    return argument;  // the system's own bytes, whatever they encode
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

void remove_file(const std::filesystem::path& path) noexcept {
    ::unlink(path.c_str());
}

bool is_terminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) != 0;
}

void let_writes_fail_instead_of_signalling() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

OutputKind output_kind(std::FILE* stream, const std::filesystem::path& path) {
    struct stat opened {};
    if (::fstat(::fileno(stream), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        return OutputKind::other;
    }
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
        return OutputKind::link_to_regular_file;
    }
    return OutputKind::regular_file;
}

void empty_link_target(const std::filesystem::path& path) noexcept {
    static_cast<void>(::truncate(path.c_str(), 0));
}

void arm_interrupt_cleanup(std::FILE* stream, const std::filesystem::path& path, OutputKind kind) {
    const TerminationHold hold;
    armed_output.path = path.c_str();
    armed_output.fd = ::fileno(stream);
    armed_output.kind = kind;
    armed_output.armed = 1;
    set_action(undo_output_and_die, SA_RESETHAND);
}

void disarm_interrupt_cleanup() {
    const TerminationHold hold;
    armed_output.armed = 0;
    set_action(SIG_DFL, 0);
}

// Holds may nest; the outermost one blocks and restores. The run has one
// thread, so plain statics do.
namespace {
int hold_depth = 0;
sigset_t mask_before_hold;
}  // namespace

TerminationHold::TerminationHold() {
    if (hold_depth++ == 0) {
        const sigset_t set = termination_set();
        ::sigprocmask(SIG_BLOCK, &set, &mask_before_hold);
    }
}

TerminationHold::~TerminationHold() {
    if (--hold_depth == 0) {
        ::sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
    }
}

}  // namespace qvd::platform
