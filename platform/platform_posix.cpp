// The platform seam on Linux and other POSIX hosts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/platform.h"

namespace qvd::platform {
namespace {

// Every signal whose default action ends the process and that a user, a
// shell, a scheduler or the system sends to a running program. SIGPIPE and
// SIGXFSZ are not here: they are ignored, so that the write fails and is
// reported. SIGKILL cannot be caught.
constexpr std::array termination_signals{SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGALRM,
                                         SIGVTALRM, SIGPROF, SIGXCPU, SIGUSR1, SIGUSR2};

// The output being written, as the clean-up needs it. Only changed while the
// termination signals are held back, so the handler never sees it half set.
struct ArmedOutput {
    volatile std::sig_atomic_t armed = 0;
    int fd = -1;                   // the clean-up's own descriptor of the file, kept past the stream's close
    bool created = false;          // created by the run: removed; otherwise emptied
    const char* name = nullptr;    // created: the path naming it (a link's target, resolved)
    char* resolved_name = nullptr;  // from realpath, when `name` is a link's target
    dev_t device = 0;
    ino_t inode = 0;
};
ArmedOutput armed_output;

// The termination signals' dispositions from before the run handled them;
// handled[i] false: signal i was ignored and is kept so.
struct CallersSignals {
    bool installed = false;
    std::array<struct sigaction, termination_signals.size()> previous{};
    std::array<bool, termination_signals.size()> handled{};
};
CallersSignals callers_signals;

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
    for (const int sig : termination_signals) {
        sigaddset(&set, sig);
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
void undo(const ArmedOutput& output) noexcept {
    const bool emptied = ::ftruncate(output.fd, 0) == 0;
    static_cast<void>(emptied);
    if (output.created) {
        struct stat now {};
        if (::lstat(output.name, &now) == 0 && now.st_dev == output.device && now.st_ino == output.inode) {
            ::unlink(output.name);
        }
    }
}

// Runs with every termination signal held back (its sa_mask), so however
// many arrive, in whatever order, the undo runs once and to its end. The
// handler stays in place meanwhile: were the default action back before the
// undo was done, a second signal would end the process at once, even held
// back. Then the default action is put back and the signal raised again, so
// that the process ends by that same signal, as if it had never been caught.
extern "C" void undo_output_and_die(int sig) {
    if (armed_output.armed != 0) {
        armed_output.armed = 0;
        undo(armed_output);
    }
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

// Installs the handler for every termination signal the caller does not
// ignore (nohup, a script's background job), before the output exists: held
// back, a signal then waits for the handler, where with its default action
// it would end the process at once and leave a created file behind.
void install_handlers() {
    struct sigaction action {};
    action.sa_handler = undo_output_and_die;
    action.sa_mask = termination_set();  // one handler at a time, to its end
    action.sa_flags = 0;
    for (std::size_t i = 0; i < termination_signals.size(); ++i) {
        struct sigaction& before = callers_signals.previous[i];
        ::sigaction(termination_signals[i], nullptr, &before);
        // Only a signal at its default action: one the caller ignores stays
        // ignored, and one that something in this process already handles
        // (a fuzzer's or a profiler's timer) keeps its handler.
        callers_signals.handled[i] = (before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_DFL;
        if (callers_signals.handled[i]) {
            ::sigaction(termination_signals[i], &action, nullptr);
        }
    }
    callers_signals.installed = true;
}

// Puts back each signal's disposition from before install_handlers.
void restore_handlers() noexcept {
    if (!callers_signals.installed) {
        return;
    }
    for (std::size_t i = 0; i < termination_signals.size(); ++i) {
        if (callers_signals.handled[i]) {
            ::sigaction(termination_signals[i], &callers_signals.previous[i], nullptr);
        }
    }
    callers_signals = CallersSignals{};
}

// Arms the clean-up for the regular file open on `fd`; the handlers are in
// place already. False when no descriptor is left for the clean-up's own.
bool arm(int fd, const struct stat& file, bool created, const char* name, char* resolved_name) {
    const int own = control(fd, F_DUPFD_CLOEXEC);
    if (own < 0) {
        return false;
    }
    armed_output.fd = own;
    armed_output.created = created;
    armed_output.name = resolved_name != nullptr ? resolved_name : name;
    armed_output.resolved_name = resolved_name;
    armed_output.device = file.st_dev;
    armed_output.inode = file.st_ino;
    armed_output.armed = 1;
    return true;
}

// Ends the clean-up's watch: the callers' dispositions back, and the
// clean-up's own descriptor closed.
void disarm() noexcept {
    restore_handlers();
    if (armed_output.fd < 0) {
        return;  // nothing was armed
    }
    ::close(armed_output.fd);
    std::free(armed_output.resolved_name);  // NOLINT(cppcoreguidelines-no-malloc): realpath's
    armed_output = ArmedOutput{};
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

// open_and_arm's work, with the handlers in place and the signals held back.
// On any outcome but `stream` the caller disarms.
Opened open_regular(const char* name, bool names_nothing, std::FILE*& stream) {
    struct stat link {};
    // A dangling symbolic link is followed and its target created; O_EXCL
    // would refuse it.
    const bool through_link = names_nothing && ::lstat(name, &link) == 0 && S_ISLNK(link.st_mode);
    int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (names_nothing) {
        flags |= O_CREAT | (through_link ? 0 : O_EXCL);
    }
    const int fd = open_path(name, flags);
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
    char* resolved = nullptr;
    if (through_link && (resolved = ::realpath(name, nullptr)) == nullptr) {
        ::close(fd);
        return Opened::failed;
    }
    if (!arm(fd, file, names_nothing, name, resolved)) {
        if (names_nothing) {
            ::unlink(resolved != nullptr ? resolved : name);
        }
        std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath's
        ::close(fd);
        return Opened::failed;
    }
    const int status_flags = control(fd, F_GETFL);
    if ((!names_nothing && ::ftruncate(fd, 0) != 0) || status_flags < 0 ||
        control(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0 || (stream = unbuffered_stream(fd)) == nullptr) {
        undo(armed_output);
        ::close(fd);
        return Opened::failed;
    }
    return Opened::stream;
}

// Opens a path that names nothing (created) or a regular file (emptied),
// and arms it, as one step that no signal can split: neither of them can
// make the open wait. O_NONBLOCK keeps it so even if a FIFO has taken the
// path's place meanwhile (must_wait: opened the waiting way instead).
Opened open_and_arm(const char* name, bool names_nothing, std::FILE*& stream) {
    const TerminationHold hold;
    install_handlers();
    const Opened opened = open_regular(name, names_nothing, stream);
    if (opened != Opened::stream) {
        disarm();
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
        install_handlers();
        const bool armed = arm(fd, file, false, name, nullptr);
        if (!armed || ::ftruncate(fd, 0) != 0) {
            ::close(fd);
            disarm();
            return nullptr;
        }
    }
    std::FILE* stream = unbuffered_stream(fd);
    if (stream == nullptr) {
        const TerminationHold hold;
        ::close(fd);
        disarm();
    }
    return stream;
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

void let_writes_fail_instead_of_signalling() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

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
        std::FILE* stream = nullptr;
        const Opened opened = open_and_arm(name, names_nothing, stream);
        if (opened != Opened::must_wait) {
            return stream;
        }
    }
    return open_waiting(name);
}

bool close_output(std::FILE* stream, bool keep) noexcept {
    if (armed_output.fd < 0) {
        // A device or a pipe: closing one may wait (a tape rewinds), and
        // there is nothing to undo.
        return std::fclose(stream) == 0 && keep;
    }
    const TerminationHold hold;
    const bool closed = std::fclose(stream) == 0;
    if (!keep || !closed) {
        undo(armed_output);
    }
    disarm();
    return keep && closed;
}

}  // namespace qvd::platform
