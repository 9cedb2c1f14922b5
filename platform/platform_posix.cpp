// The platform seam on Linux and other POSIX hosts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/file_facts.h"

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

// What a signal that ends the process must undo first, by how the output is
// being written. An unnamed file needs nothing: it goes with the process.
enum class Undo : std::uint8_t {
    remove_name,     // a temporary name: removed, as long as it still names the run's file
    empty_in_place,  // a file written directly: emptied through the clean-up's own descriptor
};

// The clean-up that a signal which would end the process runs, and the one
// owner of its protocol. One output at a time.
//   install  handles every signal cleaned up after that is at its default
//            action, on a stack of the handler's own, before the file exists;
//   arm      says what to undo: a temporary name, or a file written directly;
//   undo     undoes it;
//   disarm   puts the callers' dispositions back and ends the watch.
// Only install, arm and disarm change it, each with the signals held back,
// so the handler never sees it half set.
class SignalCleanup {
public:
    void install();
    // False when no descriptor is left for the clean-up's own.
    [[nodiscard]] bool arm_emptying(int fd);
    // `name` must stay as it is until disarm.
    void arm_removal(const char* name, const struct stat& file);
    void undo() const noexcept;
    void disarm() noexcept;

    // What the handler does with a signal: undoes, then ends the process by
    // that same signal.
    void end_by(int sig) const noexcept;

private:
    void install_stack();

    // What the handler needs, nothing twice.
    std::optional<Undo> armed_;
    int fd_ = -1;       // Undo::empty_in_place: the clean-up's own descriptor of the file
    const char* name_ = nullptr;  // Undo::remove_name: the temporary name
    dev_t device_ = 0;  // Undo::remove_name: the file it must still name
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

SignalCleanup signal_cleanup;

extern "C" void undo_output_and_die(int sig) {
    signal_cleanup.end_by(sig);
}

// open(2) and fcntl(2) take their last argument the C vararg way; these
// two give it a fixed type.
int open_path(const char* name, int flags, mode_t mode = 0666) {
    return ::open(name, flags, mode);  // NOLINT(cppcoreguidelines-pro-type-vararg)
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
// that cannot wait: creating a name, arming, closing, disarming.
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

bool names_file(const char* name, dev_t device, ino_t inode) {
    struct stat now {};
    return ::lstat(name, &now) == 0 && now.st_dev == device && now.st_ino == inode;
}

// Only async-signal-safe calls (ftruncate, lstat, unlink), so that the
// handler can use it too. A failed ftruncate has nowhere to be reported:
// the handler has no one to tell and the failure path has already a
// message of its own.
void SignalCleanup::undo() const noexcept {
    if (armed_ == Undo::empty_in_place) {
        const bool emptied = ::ftruncate(fd_, 0) == 0;
        static_cast<void>(emptied);
    } else if (armed_ == Undo::remove_name && names_file(name_, device_, inode_)) {
        ::unlink(name_);
    }
}

// Runs with every termination signal held back (the handler's sa_mask), so
// however many arrive, in whatever order, the undo runs once and to its end:
// the process ends before any of them comes through. The handler stays in
// place meanwhile: were the default action back before the undo was done, a
// second signal would end the process at once, even held back. Then the
// default action is put back and the signal raised again, so that the
// process ends by that same signal, as if it had never been caught.
void SignalCleanup::end_by(int sig) const noexcept {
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
void SignalCleanup::install_stack() {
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
// ignore (nohup, a script's background job), before there is anything to
// undo: held back, a signal then waits for the handler, where with its
// default action it would end the process at once and leave a name behind.
void SignalCleanup::install() {
    if (installed_) {
        return;
    }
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

bool SignalCleanup::arm_emptying(int fd) {
    fd_ = control(fd, F_DUPFD_CLOEXEC);
    if (fd_ < 0) {
        return false;
    }
    armed_ = Undo::empty_in_place;
    return true;
}

void SignalCleanup::arm_removal(const char* name, const struct stat& file) {
    name_ = name;
    device_ = file.st_dev;
    inode_ = file.st_ino;
    armed_ = Undo::remove_name;
}

// Puts back each signal's disposition, and the stack, from before install.
void SignalCleanup::disarm() noexcept {
    armed_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    name_ = nullptr;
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
}

// True when `file` (a regular file or a FIFO) is the one open on `fd`:
// another name for this process's standard input or output. Terminals and
// /dev/null may be both.
bool is_open_as(const struct stat& file, int fd) {
    struct stat open_file {};
    return (S_ISREG(file.st_mode) || S_ISFIFO(file.st_mode)) && ::fstat(fd, &open_file) == 0 &&
           open_file.st_dev == file.st_dev && open_file.st_ino == file.st_ino;
}

// Why the output path cannot be written, if it names the standard input or
// output; the first for `file` as given.
std::optional<OutputFailure> refused_standard_stream(const struct stat& file) {
    if (is_open_as(file, STDIN_FILENO)) {
        return OutputFailure::standard_input;
    }
    if (is_open_as(file, STDOUT_FILENO)) {
        return OutputFailure::cant_open;
    }
    return std::nullopt;
}

std::FILE* unbuffered_stream(int fd) {
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream != nullptr) {
        std::setvbuf(stream, nullptr, _IONBF, 0);
    }
    return stream;
}

// The path a symbolic link (or a chain of them) finally leads to, a relative
// target taken from its link's folder: where the output is written and put
// in place, so that a link stays a link. `name` itself when it is no link.
// Empty when a link cannot be read.
std::string final_target(const char* name) {
    std::string path = name;
    constexpr int most_links = 40;  // as the system follows at most
    for (int links = 0; links < most_links; ++links) {
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) {
            return path;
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

// The folder of `path`, with a slash at its end: "./" for a bare name.
std::string folder_of(const std::string& path) {
    const std::size_t end = path.rfind('/');
    return end == std::string::npos ? std::string("./") : path.substr(0, end + 1);
}

// The last part of `path`: the name within its folder.
std::string name_of(const std::string& path) {
    const std::size_t end = path.rfind('/');
    return end == std::string::npos ? path : path.substr(end + 1);
}

// Gives a temporary name a new random suffix, in place: its last six
// characters. Allocates nothing.
void renew_suffix(std::string& name) {
    // Knuth's multiplicative hash spreads the process id; then Knuth's MMIX
    // linear congruential generator, whose high bits are the random ones.
    constexpr std::uint64_t spread = 2654435761U;
    constexpr std::uint64_t multiplier = 6364136223846793005U;
    constexpr std::uint64_t increment = 1442695040888963407U;
    constexpr unsigned low_bits_dropped = 33;
    static std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * spread ^
                                static_cast<std::uint64_t>(std::time(nullptr));
    constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    constexpr std::size_t letters = 6;
    for (std::size_t i = name.size() - letters; i < name.size(); ++i) {
        seed = seed * multiplier + increment;
        name[i] = digits[(seed >> low_bits_dropped) % digits.size()];
    }
}

// Tries for a temporary name that no other file has taken.
constexpr int name_attempts = 100;
// The permission bits of a new file before the umask (rw for everyone), of
// a file that only its owner may read and write, and every mode bit that
// chmod sets (permissions, set-id and sticky).
constexpr mode_t new_file_mode = 0666;
constexpr mode_t owner_only_mode = 0600;
constexpr mode_t chmod_bits = 07777;

// A temporary name beside `target`: its folder, ".NAME.qvd-XXXXXX".
std::string temporary_name_for(const std::string& target) {
    std::string name = folder_of(target) + "." + name_of(target) + ".qvd-XXXXXX";
    renew_suffix(name);
    return name;
}

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// How the output is being written.
enum class Way : std::uint8_t {
    unnamed,         // an unnamed file in the target's folder, given a name only when complete
    temporary_name,  // a temporary name beside the target, renamed when complete
    in_place,        // the existing target itself, in a folder where nothing can be created
    as_it_is,        // a device, FIFO or socket
};

// The one output: how it is written, and where it goes when complete.
struct PendingOutput {
    Way way = Way::as_it_is;
    int fd = -1;
    std::string target;         // the path the file takes, links followed
    std::string folder;         // the target's folder
    std::string temporary;      // its temporary name beside the target (an unnamed file's, once it is complete)
    std::array<char, 32> by_descriptor{};  // with Way::unnamed: the path that names it while it is open
    // What the target named when the run began; publishing takes the name
    // only if it still names that same file, or nothing.
    std::optional<struct stat> replaced;
};

PendingOutput pending;

// An unnamed file in the target's folder, as Linux has them, with the
// path that names it while it is open kept for linking it in later. -1
// when the system or the file system has none (errno then says why).
int open_unnamed(mode_t mode) {
#if defined(O_TMPFILE)
    const int fd = open_path(pending.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) {
        return -1;
    }
    // Linked in through /proc; without /proc it would have no way in. Made
    // without allocating, so that nothing can throw with the file open.
    constexpr std::string_view prefix = "/proc/self/fd/";
    std::array<char, 32>& path = pending.by_descriptor;
    char* const digits = std::copy(prefix.begin(), prefix.end(), path.begin());
    const std::to_chars_result written = std::to_chars(digits, path.end() - 1, fd);  // room left for the NUL
    if (written.ec == std::errc{}) {
        *written.ptr = '\0';
        if (::access(path.data(), F_OK) == 0) {
            return fd;
        }
    }
    ::close(fd);
    errno = EOPNOTSUPP;
    return -1;
#else
    static_cast<void>(mode);
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// True when open_unnamed failed only because unnamed files are not there.
bool unnamed_unsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

// True when a folder refuses new files: the existing file is then written in place.
bool folder_refuses(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// A new file under a temporary name beside the target, exclusively, armed
// for removal before any signal can come through. -1 on failure.
int open_temporary_name() {
    const TerminationHold hold;
    signal_cleanup.install();
    std::string& name = pending.temporary;
    for (int attempt = 0; attempt < name_attempts; ++attempt, renew_suffix(name)) {
        const int fd = open_path(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, owner_only_mode);
        if (fd >= 0) {
            struct stat file {};
            if (::fstat(fd, &file) != 0) {
                ::unlink(name.c_str());
                ::close(fd);
                break;
            }
            signal_cleanup.arm_removal(name.c_str(), file);
            return fd;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    const int error = errno;
    signal_cleanup.disarm();
    errno = error;
    return -1;
}

// Gives the new file the replaced one's permissions (and, for root, its
// owner and group), or a new file's usual ones.
bool set_permissions(int fd) {
    if (!pending.replaced) {
        return ::fchmod(fd, new_file_mode & ~current_umask()) == 0;
    }
    const struct stat& old = *pending.replaced;
    if (::geteuid() == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    return ::fchmod(fd, old.st_mode & chmod_bits) == 0;
}

// The existing target written directly, emptied first, armed to be emptied
// again should the run not finish.
bool open_in_place(int existing) {
    const TerminationHold hold;
    signal_cleanup.install();
    if (!signal_cleanup.arm_emptying(existing) || ::ftruncate(existing, 0) != 0) {
        signal_cleanup.disarm();
        return false;
    }
    return true;
}

// Abandons the pending output as a failed run leaves it, and closes it.
void abandon(std::FILE* stream) noexcept {
    if (pending.way == Way::as_it_is) {
        // A device or a pipe: closing one may wait (a tape rewinds), and
        // there is nothing to undo.
        std::fclose(stream);
    } else {
        const TerminationHold hold;
        signal_cleanup.undo();
        std::fclose(stream);
        signal_cleanup.disarm();
    }
    pending = PendingOutput{};
}

// Undoes and closes a descriptor the pending output could not go on with.
Result<std::FILE*, OutputFailure> give_up(int fd) {
    const TerminationHold hold;
    signal_cleanup.undo();
    ::close(fd);
    signal_cleanup.disarm();
    pending = PendingOutput{};
    return OutputFailure::cant_open;
}

// The stream the run writes through, on `fd`: unbuffered and blocking.
Result<std::FILE*, OutputFailure> take_stream(int fd) {
    const int status_flags = control(fd, F_GETFL);
    std::FILE* stream = nullptr;
    if (status_flags < 0 || control(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0 ||
        (stream = unbuffered_stream(fd)) == nullptr) {
        return give_up(fd);
    }
    pending.fd = fd;
    return stream;
}

// A regular target: its new content written under no name (an unnamed
// file, or else a temporary name), or, where its folder allows no new file,
// the existing file itself. `existing` is its descriptor when it exists.
Result<std::FILE*, OutputFailure> open_regular(int existing, Naming naming) {
    int fd = -1;
    int error = EOPNOTSUPP;
    if (naming == Naming::unnamed_where_possible) {
        fd = open_unnamed(owner_only_mode);
        error = errno;
        pending.way = Way::unnamed;
    }
    if (fd < 0 && unnamed_unsupported(error)) {
        fd = open_temporary_name();
        error = errno;
        pending.way = Way::temporary_name;
    }
    if (fd >= 0) {
        if (existing >= 0) {
            ::close(existing);
        }
        return set_permissions(fd) ? take_stream(fd) : give_up(fd);
    }
    if (existing >= 0 && folder_refuses(error) && open_in_place(existing)) {
        pending.way = Way::in_place;
        return take_stream(existing);
    }
    if (existing >= 0) {
        ::close(existing);
    }
    pending = PendingOutput{};
    return OutputFailure::cant_open;
}

// A device, FIFO or socket, or whatever the path names now: opened as it is,
// never emptied. The open may wait (a FIFO for its reader) and the signals
// keep their usual effect meanwhile; there is nothing to undo. Should a
// regular file have taken the path's place, it is written in place.
Result<std::FILE*, OutputFailure> open_as_it_is(const char* name) {
    const int fd = open_path(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return OutputFailure::cant_open;
    }
    struct stat file {};
    if (::fstat(fd, &file) != 0) {
        ::close(fd);
        return OutputFailure::cant_open;
    }
    if (const auto refused = refused_standard_stream(file)) {
        ::close(fd);  // the same pipe as the answers' or the transcript's
        return *refused;
    }
    pending.way = Way::as_it_is;
    if (S_ISREG(file.st_mode)) {
        if (!open_in_place(fd)) {
            ::close(fd);
            pending = PendingOutput{};
            return OutputFailure::cant_open;
        }
        pending.way = Way::in_place;
    }
    return take_stream(fd);
}

// Gives the unnamed file its temporary name, so that it can be closed and
// then renamed into place like any other. False when it cannot have one
// (its folder removed meanwhile). Allocates nothing.
bool name_the_unnamed() {
    const TerminationHold hold;
    signal_cleanup.install();
    std::string& name = pending.temporary;
    for (int attempt = 0; attempt < name_attempts; ++attempt, renew_suffix(name)) {
        if (::linkat(AT_FDCWD, pending.by_descriptor.data(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            struct stat file {};
            if (::fstat(pending.fd, &file) != 0) {
                ::unlink(name.c_str());
                break;
            }
            signal_cleanup.arm_removal(name.c_str(), file);
            pending.way = Way::temporary_name;
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    signal_cleanup.disarm();
    return false;
}

// Puts the closed file under its temporary name in place: only while the
// target names what it named when the run began, or nothing. A new name is
// taken exclusively, so that a file put there meanwhile is never replaced.
bool take_the_target_name() {
    const char* temporary = pending.temporary.c_str();
    const char* target = pending.target.c_str();
    struct stat now {};
    const bool names_something = ::lstat(target, &now) == 0;
    if (!names_something && errno != ENOENT) {
        return false;
    }
    if (names_something) {
        const bool same = pending.replaced && now.st_dev == pending.replaced->st_dev &&
                          now.st_ino == pending.replaced->st_ino;
        return same && ::rename(temporary, target) == 0;
    }
    if (::link(temporary, target) == 0) {
        ::unlink(temporary);
        return true;
    }
    // A file system without hard links (FAT, some network ones): renamed,
    // which does not refuse a file put there in the very last moment.
    const bool no_links = errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK;
    return no_links && ::lstat(target, &now) != 0 && errno == ENOENT && ::rename(temporary, target) == 0;
}

// Makes the name's change survive a crash, as far as the folder allows.
void sync_folder() {
    const int fd = open_path(pending.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // some file systems refuse it for folders; the file itself is on the disk already
        ::close(fd);
    }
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

std::FILE* system::open_file_for_reading(const std::filesystem::path& path) {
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

Result<void, SeekFailure> seek_input(std::FILE* stream, std::uint64_t byte_offset) {
    if (byte_offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        ::fseeko(stream, static_cast<off_t>(byte_offset), SEEK_SET) != 0) {
        return SeekFailure::cant_seek;
    }
    return {};
}

system::FileFacts system::facts_of(std::FILE* stream) {
    struct stat file {};
    if (::fstat(::fileno(stream), &file) != 0) {
        return {};  // whatever it is, reading will tell
    }
    if (S_ISFIFO(file.st_mode) || S_ISSOCK(file.st_mode)) {
        return {.type = FileType::pipe, .size = std::nullopt, .position = std::nullopt};
    }
    const off_t offset = ::ftello(stream);
    const std::optional<std::uint64_t> position =
        offset >= 0 ? std::optional(static_cast<std::uint64_t>(offset)) : std::nullopt;
    if (S_ISREG(file.st_mode) && file.st_size >= 0) {
        return {FileType::regular, static_cast<std::uint64_t>(file.st_size), position};
    }
    if (S_ISBLK(file.st_mode) && offset >= 0) {
        const std::optional<off_t> size = block_device_size(stream, offset);
        return {FileType::block, size ? std::optional(static_cast<std::uint64_t>(*size)) : std::nullopt, position};
    }
    return {};
}

Result<Output, OutputFailure> Output::open(const std::filesystem::path& path, Naming naming) {
    const char* name = path.c_str();
    struct stat named {};
    const bool exists = ::stat(name, &named) == 0;  // a dangling link names nothing
    if (!exists && errno != ENOENT) {
        return OutputFailure::cant_open;
    }
    if (exists) {
        if (const auto refused = refused_standard_stream(named)) {
            return *refused;  // before anything is opened, let alone written
        }
    }
    Result<std::FILE*, OutputFailure> opened = OutputFailure::cant_open;
    if (exists && !S_ISREG(named.st_mode)) {
        opened = open_as_it_is(name);
    } else {
        pending.target = final_target(name);
        if (pending.target.empty()) {
            pending = PendingOutput{};
            return OutputFailure::cant_open;
        }
        pending.temporary = temporary_name_for(pending.target);
        pending.folder = folder_of(pending.target);
        int existing = -1;
        if (exists) {
            // Opened for writing, not emptied: the user must be allowed to
            // write it, whatever its folder allows.
            existing = open_path(pending.target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            struct stat file {};
            if (existing < 0 || ::fstat(existing, &file) != 0 || file.st_dev != named.st_dev ||
                file.st_ino != named.st_ino) {
                if (existing >= 0) {
                    ::close(existing);
                }
                pending = PendingOutput{};
                return OutputFailure::cant_open;
            }
            pending.replaced = file;
        }
        opened = open_regular(existing, naming);
    }
    if (!opened.ok()) {
        return opened.failure();
    }
    return Output(opened.value());
}

Output::~Output() {
    if (stream_ != nullptr) {
        abandon(std::exchange(stream_, nullptr));
    }
}

Result<void, OutputFailure> Output::publish(Durability durability) {
    std::FILE* stream = stream_;
    // Flushed and checked first: not every C library's fclose reports a
    // flush that failed.
    const bool flushed = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    const bool on_disk = durability == Durability::on_disk && pending.way != Way::as_it_is;
    if (!flushed || (on_disk && ::fsync(pending.fd) != 0)) {
        return OutputFailure::cant_write;  // the destructor abandons it
    }
    if (pending.way == Way::unnamed && !name_the_unnamed()) {
        return OutputFailure::cant_publish;
    }
    stream_ = nullptr;
    bool closed = false;
    if (pending.way == Way::as_it_is) {
        closed = std::fclose(stream) == 0;  // may wait (a tape rewinds); nothing to undo
    } else {
        const TerminationHold hold;
        closed = std::fclose(stream) == 0;
        if (!closed) {
            signal_cleanup.undo();
            signal_cleanup.disarm();
        }
    }
    Result<void, OutputFailure> outcome;
    if (!closed) {
        outcome = OutputFailure::cant_write;
    } else if (pending.way == Way::temporary_name) {
        // Not held back: a rename may wait for a slow disk, and the handler
        // copes either way, the temporary name being there or not.
        if (!take_the_target_name()) {
            outcome = OutputFailure::cant_publish;
        }
        const TerminationHold hold;
        if (!outcome.ok()) {
            signal_cleanup.undo();
        }
        signal_cleanup.disarm();
    } else {
        const TerminationHold hold;
        signal_cleanup.disarm();
    }
    if (outcome.ok() && on_disk && pending.way == Way::temporary_name) {
        sync_folder();
    }
    pending = PendingOutput{};
    return outcome;
}

}  // namespace qvd::platform
