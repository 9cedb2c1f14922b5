// The platform seam on Linux and other POSIX hosts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace qvd::platform {
namespace {

// The signals cleaned up after, by one rule: every signal from 1 to the
// highest the system has (SIGRTMAX, the last real-time signal, where there
// is one) whose default action ends the process, with or without a core
// file. Left out: SIGKILL (it cannot be caught), SIGPIPE and SIGXFSZ (they
// are ignored, so that the write fails and is reported), and the signals
// whose default is to be ignored, to stop or to continue. A number the
// system does not use (glibc keeps two below SIGRTMIN for itself) is
// refused by sigaction and so never handled.
int highest_signal() {
#ifdef SIGRTMAX
    return SIGRTMAX;
#else
    return NSIG - 1;
#endif
}

bool ends_process_by_default(int sig) {
    switch (sig) {
        case SIGCHLD:
        case SIGCONT:
        case SIGSTOP:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGURG:
#ifdef SIGWINCH
        case SIGWINCH:
#endif
#if defined(SIGINFO) && !defined(__linux__)  // Linux's SIGINFO, where it has one, is SIGPWR, which ends
        case SIGINFO:
#endif
#ifdef SIGTHR
        case SIGTHR:
#endif
#ifdef SIGLIBRT
        case SIGLIBRT:
#endif
#ifdef SIGWAITING
        case SIGWAITING:
#endif
#ifdef SIGLWP
        case SIGLWP:
#endif
#ifdef SIGFREEZE
        case SIGFREEZE:
#endif
#ifdef SIGTHAW
        case SIGTHAW:
#endif
            return false;
        default:
            return true;
    }
}

bool is_cleaned_up_after(int sig) {
    return sig != SIGKILL && sig != SIGPIPE && sig != SIGXFSZ && ends_process_by_default(sig);
}

// Room for one disposition per signal number, 0 unused.
constexpr std::size_t signal_slots = NSIG > 128 ? NSIG : 129;

// The output being written and the signals that would end the process
// meanwhile: the one owner of the clean-up's protocol. One output at a time.
//   install  handles every signal cleaned up after that is at its default
//            action, on a stack of the handler's own, before the file exists;
//   arm      watches the regular file the run opened;
//   undo     empties that file and removes it if the run created it;
//   disarm   puts the callers' dispositions back and ends the watch.
// Only install, arm and disarm change it, each with the signals held back,
// so the handler never sees it half set.
class ArmedOutput {
public:
    void install();
    // False when no descriptor is left for the clean-up's own; `created_path`
    // (empty: the file existed before) is taken over when it is armed.
    [[nodiscard]] bool arm(int fd, const struct stat& file, std::string& created_path);
    void undo() const noexcept;
    void disarm() noexcept;
    [[nodiscard]] bool armed() const { return fd_ >= 0; }

    // What the handler does with a signal: undoes the file, then ends the
    // process by that same signal.
    void end_by(int sig) const noexcept;

private:
    void install_stack();

    // What the handler needs, nothing twice: armed while fd_ >= 0.
    int fd_ = -1;               // the clean-up's own descriptor of the file, kept past the stream's close
    std::string created_path_;  // where the run created the file, which is then removed; empty: it
                                // existed before, and is only emptied
    dev_t device_ = 0;
    ino_t inode_ = 0;

    // What install found, for disarm to put back.
    bool installed_ = false;
    sigset_t handled_{};  // the signals handled: those at their default action
    std::array<struct sigaction, signal_slots> previous_{};
    bool own_stack_ = false;  // the handler's own stack was put in place
    stack_t previous_stack_{};
    // A stack of the handler's own, so that a crash by stack overflow, which
    // leaves no room on the ordinary stack, is still cleaned up after.
    alignas(16) std::array<unsigned char, std::size_t{64} * 1024> stack_{};
};

ArmedOutput armed_output;

extern "C" void undo_output_and_die(int sig) {
    armed_output.end_by(sig);
}

// open(2) and fcntl(2) take their last argument the C vararg way; these
// two give it a fixed type. New files get 0666, less the umask, as usual.
int open_path(const char* name, int flags) {
    return ::open(name, flags, 0666);  // NOLINT(cppcoreguidelines-pro-type-vararg)
}

int control(int fd, int command, int argument = 0) {
    return ::fcntl(fd, command, argument);  // NOLINT(cppcoreguidelines-pro-type-vararg)
}

sigset_t termination_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig = 1; sig <= highest_signal(); ++sig) {
        if (is_cleaned_up_after(sig)) {
            sigaddset(&set, sig);
        }
    }
    return set;
}

// Holds termination signals back for its lifetime; one that arrives
// meanwhile takes effect when the hold ends. Only ever around bookkeeping
// that cannot wait: opening a regular file, arming, closing, disarming.
class TerminationHold {
public:
    TerminationHold() {
        const sigset_t set = termination_set();
        ::sigprocmask(SIG_BLOCK, &set, &before_);
    }
    ~TerminationHold() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
    TerminationHold(const TerminationHold&) = delete;
    TerminationHold& operator=(const TerminationHold&) = delete;
    TerminationHold(TerminationHold&&) = delete;
    TerminationHold& operator=(TerminationHold&&) = delete;

private:
    sigset_t before_{};
};

// The clean-up rule. Emptying comes first and needs only the descriptor, so
// that a folder that forbids removing (read-only, or its permissions
// tightened meanwhile) or a file renamed away is left empty at worst. Only
// async-signal-safe calls (ftruncate, lstat, unlink), so that the handler can
// use it too. A failed ftruncate has nowhere to be reported: the handler has
// no one to tell and the failure path has already a message of its own.
void ArmedOutput::undo() const noexcept {
    if (fd_ < 0) {
        return;
    }
    const bool emptied = ::ftruncate(fd_, 0) == 0;
    static_cast<void>(emptied);
    if (!created_path_.empty()) {
        const char* path = created_path_.c_str();
        struct stat now {};
        if (::lstat(path, &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) {
            ::unlink(path);
        }
    }
}

// Runs with every termination signal held back (the handler's sa_mask), so
// however many arrive, in whatever order, the undo runs once and to its end:
// the process ends before any of them comes through. The handler stays in
// place meanwhile: were the default action back before the undo was done, a
// second signal would end the process at once, even held back. Then the
// default action is put back and the signal raised again, so that the
// process ends by that same signal, as if it had never been caught.
void ArmedOutput::end_by(int sig) const noexcept {
    undo();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(sig, &default_action, nullptr);
    ::raise(sig);
    // Where raising a held-back signal only leaves it pending, letting this
    // one through delivers it; the others stay held back.
    sigset_t only_this;
    sigemptyset(&only_this);
    sigaddset(&only_this, sig);
    ::sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
}

// Puts the handler's own stack in place, unless the process has one already
// (a sanitizer's), which then serves.
void ArmedOutput::install_stack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) {
        return;
    }
    stack_t own{};
    own.ss_sp = stack_.data();
    own.ss_size = stack_.size();
    own_stack_ = ::sigaltstack(&own, &previous_stack_) == 0;
}

// Installs the handler for every termination signal the caller does not
// ignore (nohup, a script's background job), before the output exists: held
// back, a signal then waits for the handler, where with its default action
// it would end the process at once and leave a created file behind.
void ArmedOutput::install() {
    install_stack();
    struct sigaction action {};
    action.sa_handler = undo_output_and_die;
    action.sa_mask = termination_set();  // one handler at a time, to its end
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&handled_);
    for (int sig = 1; sig <= highest_signal(); ++sig) {
        struct sigaction& before = previous_.at(static_cast<std::size_t>(sig));
        if (!is_cleaned_up_after(sig) || ::sigaction(sig, nullptr, &before) != 0) {
            continue;
        }
        // Only a signal at its default action: one the caller ignores stays
        // ignored, and one that something in this process already handles
        // (a sanitizer's, a fuzzer's or a profiler's) keeps its handler.
        const bool at_default = (before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_DFL;
        if (at_default && ::sigaction(sig, &action, nullptr) == 0) {
            sigaddset(&handled_, sig);
        }
    }
    installed_ = true;
}

bool ArmedOutput::arm(int fd, const struct stat& file, std::string& created_path) {
    const int own = control(fd, F_DUPFD_CLOEXEC);
    if (own < 0) {
        return false;
    }
    created_path_.swap(created_path);
    device_ = file.st_dev;
    inode_ = file.st_ino;
    fd_ = own;
    return true;
}

// Puts back each signal's disposition, and the stack, from before install,
// and closes the clean-up's own descriptor.
void ArmedOutput::disarm() noexcept {
    if (installed_) {
        for (int sig = 1; sig <= highest_signal(); ++sig) {
            if (sigismember(&handled_, sig) == 1) {
                ::sigaction(sig, &previous_.at(static_cast<std::size_t>(sig)), nullptr);
            }
        }
        if (own_stack_) {
            ::sigaltstack(&previous_stack_, nullptr);
        }
        installed_ = false;
        own_stack_ = false;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        created_path_.clear();
    }
}

// True when the regular file or FIFO `file` is also this process's standard
// output (`>` into the output, or /dev/stdout as its path): the transcript
// would go into the SEG-Y data. A terminal or /dev/null both may be.
bool is_standard_output(const struct stat& file) {
    struct stat out {};
    return (S_ISREG(file.st_mode) || S_ISFIFO(file.st_mode)) && ::fstat(STDOUT_FILENO, &out) == 0 &&
           out.st_dev == file.st_dev && out.st_ino == file.st_ino;
}

std::FILE* unbuffered_stream(int fd) {
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream != nullptr) {
        std::setvbuf(stream, nullptr, _IONBF, 0);
    }
    return stream;
}

enum class Opened { stream, failed, must_wait };

// Where the run creates its output for a path that names nothing: the path
// itself, or, for a dangling symbolic link (or a chain of them), the path
// its last link points to, a relative target taken from that link's folder.
// Created there exclusively, a file another program makes there meanwhile
// is refused rather than taken for the run's own. Empty when a link cannot
// be read.
std::string creation_path(const char* name) {
    std::string path = name;
    constexpr int most_links = 40;  // as the system follows at most
    for (int links = 0; links < most_links; ++links) {
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) {
            return path;  // nothing there (or something new, which the exclusive create refuses)
        }
        std::array<char, 4096> target{};
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            return {};
        }
        const std::string_view points_to(target.data(), static_cast<std::size_t>(length));
        const std::size_t folder_end = path.rfind('/');
        if (points_to.front() == '/' || folder_end == std::string::npos) {
            path = points_to;
        } else {
            path.resize(folder_end + 1);
            path += points_to;
        }
    }
    return {};
}

// open_and_arm's work, with the handlers in place and the signals held back:
// `name` opened as the file that exists there, or, for `create_at` (not
// empty), a file created there that did not exist, exclusively, so that a
// file that appears meanwhile is never taken for the run's own. On any
// outcome but `stream` the caller disarms.
Opened open_regular(const char* name, std::string& create_at, std::FILE*& stream) {
    const bool creating = !create_at.empty();
    int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (creating) {
        flags |= O_CREAT | O_EXCL;
    }
    const int fd = open_path(creating ? create_at.c_str() : name, flags);
    if (fd < 0) {
        return errno == ENXIO ? Opened::must_wait : Opened::failed;
    }
    struct stat file {};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
        ::close(fd);  // not a regular file after all: the waiting way
        return Opened::must_wait;
    }
    if (is_standard_output(file)) {
        ::close(fd);  // a file that existed before (the shell's `>`), not yet emptied
        return Opened::failed;
    }
    if (!armed_output.arm(fd, file, create_at)) {
        if (creating) {
            ::unlink(create_at.c_str());
        }
        ::close(fd);
        return Opened::failed;
    }
    const int status_flags = control(fd, F_GETFL);
    if ((!creating && ::ftruncate(fd, 0) != 0) || status_flags < 0 ||
        control(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0 || (stream = unbuffered_stream(fd)) == nullptr) {
        armed_output.undo();
        ::close(fd);
        return Opened::failed;
    }
    return Opened::stream;
}

// Opens a path that names nothing (created) or a regular file (emptied),
// and arms it, as one step that no signal can split: neither of them can
// make the open wait. O_NONBLOCK keeps it so even if a FIFO has taken the
// path's place meanwhile (must_wait: opened the waiting way instead).
Opened open_and_arm(const char* name, std::string& create_at, std::FILE*& stream) {
    const TerminationHold hold;
    armed_output.install();
    const Opened opened = open_regular(name, create_at, stream);
    if (opened != Opened::stream) {
        armed_output.disarm();
    }
    return opened;
}

// A device, FIFO or socket: opened as it is, never emptied. The open may
// wait (a FIFO for its reader) and the signals keep their usual effect
// meanwhile; there is nothing to undo yet. Should a regular file have taken
// the path's place, it is emptied and armed like any other.
std::FILE* open_waiting(const char* name) {
    const int fd = open_path(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat file {};
    const bool described = ::fstat(fd, &file) == 0;
    if (described && is_standard_output(file)) {
        ::close(fd);  // the same pipe as the transcript's
        return nullptr;
    }
    if (described && S_ISREG(file.st_mode)) {
        const TerminationHold hold;
        armed_output.install();
        std::string existed;  // not created: only emptied
        if (!armed_output.arm(fd, file, existed) || ::ftruncate(fd, 0) != 0) {
            ::close(fd);
            armed_output.disarm();
            return nullptr;
        }
    }
    std::FILE* stream = unbuffered_stream(fd);
    if (stream == nullptr) {
        const TerminationHold hold;
        ::close(fd);
        armed_output.disarm();
    }
    return stream;
}

// The bytes from `position` to `size`, none when the position lies past it.
std::uint64_t bytes_after(off_t position, off_t size) {
    return size > position ? static_cast<std::uint64_t>(size - position) : 0;
}

// A block device's size, which fstat gives as 0: the offset of its end. The
// stream is put back where it stood. Nothing when it cannot be had.
std::optional<off_t> block_device_size(std::FILE* stream, off_t position) {
    if (::fseeko(stream, 0, SEEK_END) != 0) {
        return std::nullopt;
    }
    const off_t end = ::ftello(stream);
    if (::fseeko(stream, position, SEEK_SET) != 0 || end < 0) {
        return std::nullopt;
    }
    return end;
}


}  // namespace

std::vector<std::filesystem::path> program_arguments(int argc, const char* const* argv) {
    return {argv, argv + argc};
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "rb");
}

bool is_terminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) != 0;
}

bool is_standard_input(std::FILE* stream) {
    struct stat in {};
    struct stat file {};
    return ::fstat(STDIN_FILENO, &in) == 0 && ::fstat(::fileno(stream), &file) == 0 && in.st_dev == file.st_dev &&
           in.st_ino == file.st_ino;
}

void let_writes_fail_instead_of_signalling() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}


bool seek_input(std::FILE* stream, std::uint64_t byte_offset) {
    return byte_offset <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) &&
           ::fseeko(stream, static_cast<off_t>(byte_offset), SEEK_SET) == 0;
}

InputDescription describe_input(std::FILE* stream) {
    struct stat file {};
    if (::fstat(::fileno(stream), &file) != 0) {
        return {};  // whatever it is, reading will tell
    }
    if (S_ISFIFO(file.st_mode) || S_ISSOCK(file.st_mode)) {
        return {InputKind::stream};
    }
    const off_t position = ::ftello(stream);
    // A regular file that reports 0 may be a /proc file whose size says
    // nothing, and a block device of size 0 may hold no medium: both are
    // read like a character device.
    if (S_ISREG(file.st_mode) && file.st_size > 0 && position >= 0) {
        return {InputKind::sized, bytes_after(position, file.st_size)};
    }
    if (S_ISBLK(file.st_mode) && position >= 0) {
        if (const std::optional<off_t> size = block_device_size(stream, position); size && *size > 0) {
            return {InputKind::sized, bytes_after(position, *size)};
        }
    }
    return {};
}

std::FILE* create_output(const std::filesystem::path& path) {
    const char* name = path.c_str();
    struct stat named {};
    const bool names_nothing = ::stat(name, &named) != 0 && errno == ENOENT;  // a dangling link too
    if (names_nothing || S_ISREG(named.st_mode)) {
        std::string create_at;
        if (names_nothing && (create_at = creation_path(name)).empty()) {
            return nullptr;
        }
        std::FILE* stream = nullptr;
        const Opened opened = open_and_arm(name, create_at, stream);
        if (opened != Opened::must_wait) {
            return stream;
        }
    }
    return open_waiting(name);
}

bool close_output(std::FILE* stream, bool keep) noexcept {
    if (!armed_output.armed()) {
        // A device or a pipe: closing one may wait (a tape rewinds), and
        // there is nothing to undo.
        return std::fclose(stream) == 0 && keep;
    }
    const TerminationHold hold;
    const bool closed = std::fclose(stream) == 0;
    if (!keep || !closed) {
        armed_output.undo();
    }
    armed_output.disarm();
    return keep && closed;
}

}  // namespace qvd::platform
