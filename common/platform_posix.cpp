// The platform seam on Linux and other POSIX hosts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "common/platform.h"

namespace qvd::platform {
namespace {

constexpr std::array termination_signals{SIGINT, SIGTERM, SIGHUP};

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
    // Each signal's disposition before arming; handled[i] false: it was
    // ignored and kept so.
    std::array<struct sigaction, termination_signals.size()> previous{};
    std::array<bool, termination_signals.size()> handled{};
};
ArmedOutput armed_output;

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

// The clean-up rule. Only async-signal-safe calls (lstat, unlink,
// ftruncate), so that the handler can use it too.
void undo(const ArmedOutput& output) noexcept {
    if (output.created) {
        struct stat now {};
        if (::lstat(output.name, &now) == 0 && now.st_dev == output.device && now.st_ino == output.inode) {
            ::unlink(output.name);
        }
    } else {
        static_cast<void>(::ftruncate(output.fd, 0));
    }
}

// The process then ends by the signal's default action, so nothing is
// written after the undo.
extern "C" void undo_output_and_die(int sig) {
    if (armed_output.armed != 0) {
        undo(armed_output);
    }
    // SA_RESETHAND has put back the default action; it takes effect as soon
    // as this handler returns and the signal is no longer blocked.
    ::raise(sig);
}

// Arms the clean-up for the regular file open on `fd`. A signal the caller
// ignores (nohup, a script's background job) is given no handler. False when
// no descriptor is left for the clean-up's own.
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
    struct sigaction action {};
    action.sa_handler = undo_output_and_die;
    action.sa_mask = termination_set();  // one handler at a time
    action.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < termination_signals.size(); ++i) {
        struct sigaction& before = armed_output.previous[i];
        ::sigaction(termination_signals[i], nullptr, &before);
        armed_output.handled[i] = before.sa_handler != SIG_IGN;
        if (armed_output.handled[i]) {
            ::sigaction(termination_signals[i], &action, nullptr);
        }
    }
    return true;
}

// Puts back each signal's disposition from before arming.
void disarm() noexcept {
    if (armed_output.armed == 0) {
        return;
    }
    armed_output.armed = 0;
    for (std::size_t i = 0; i < termination_signals.size(); ++i) {
        if (armed_output.handled[i]) {
            ::sigaction(termination_signals[i], &armed_output.previous[i], nullptr);
        }
    }
    ::close(armed_output.fd);
    std::free(armed_output.resolved_name);  // NOLINT(cppcoreguidelines-no-malloc): realpath's
    armed_output = ArmedOutput{};
}

std::FILE* unbuffered_stream(int fd) {
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream != nullptr) {
        std::setvbuf(stream, nullptr, _IONBF, 0);
    }
    return stream;
}

enum class Opened { stream, failed, must_wait };

// Opens a path that names nothing (created) or a regular file (emptied),
// and arms it, as one step that no signal can split: neither of them can
// make the open wait. O_NONBLOCK keeps it so even if a FIFO has taken the
// path's place meanwhile (must_wait: opened the waiting way instead).
Opened open_and_arm(const char* name, bool names_nothing, std::FILE*& stream) {
    const TerminationHold hold;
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
        disarm();
        return Opened::failed;
    }
    return Opened::stream;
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
    if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode)) {
        const TerminationHold hold;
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

// A regular file with a size: counted from it. One that reports 0 may be a
// /proc file whose size says nothing, so it is read like a device.
bool is_sized_file(const struct stat& file) {
    return S_ISREG(file.st_mode) && file.st_size > 0;
}

}  // namespace

InputKind input_kind(std::FILE* stream) {
    struct stat file {};
    if (::fstat(::fileno(stream), &file) != 0) {
        return InputKind::device;  // whatever it is, reading will tell
    }
    if (S_ISFIFO(file.st_mode) || S_ISSOCK(file.st_mode)) {
        return InputKind::stream;
    }
    return is_sized_file(file) ? InputKind::sized_file : InputKind::device;
}

std::optional<std::uint64_t> bytes_to_end(std::FILE* stream) {
    struct stat file {};
    const off_t position = ::ftello(stream);
    if (::fstat(::fileno(stream), &file) != 0 || !is_sized_file(file) || position < 0) {
        return std::nullopt;
    }
    return file.st_size > position ? static_cast<std::uint64_t>(file.st_size - position) : 0;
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
    if (armed_output.armed == 0) {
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
