// The platform seam on Windows.
#include "platform/platform.h"
#include "platform/file_facts.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qvd::platform {
namespace {

struct LocalFreer {
    void operator()(wchar_t** p) const { LocalFree(p); }
};

// What a console event that would end the process must undo first, by how
// the output is being written.
enum class Undo : std::uint8_t {
    remove_name,     // a temporary name: marked for deletion through the handle
    empty_in_place,  // a file written directly: cut to nothing through the handle
};

// The console control handler runs on a thread of its own, so it and the
// run take this lock in turn.
CRITICAL_SECTION& termination_lock() {
    static CRITICAL_SECTION section = [] {
        CRITICAL_SECTION made{};
        InitializeCriticalSection(&made);
        return made;
    }();
    return section;
}

// Keeps the console control handler out for its lifetime; an event that
// arrives meanwhile takes effect when the hold ends. Only ever around
// bookkeeping that cannot wait: arming, undoing, closing, disarming.
class TerminationHold {
public:
    TerminationHold() { EnterCriticalSection(&termination_lock()); }
    ~TerminationHold() { LeaveCriticalSection(&termination_lock()); }
    TerminationHold(const TerminationHold&) = delete;
    TerminationHold& operator=(const TerminationHold&) = delete;
    TerminationHold(TerminationHold&&) = delete;
    TerminationHold& operator=(TerminationHold&&) = delete;
};

// Sets the file's end at its start. False when that fails.
bool cut_to_nothing(HANDLE handle) {
    FILE_END_OF_FILE_INFO end{};
    return SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != FALSE;
}

// Marks a file for deletion: it goes when its last handle closes.
void mark_for_deletion(HANDLE handle) {
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    SetFileInformationByHandle(handle, FileDispositionInfo, &dispose, sizeof dispose);
}

bool is_termination(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: return true;
        default: return false;
    }
}

// Stops the run's thread, and waits until it has stopped: a write it is
// making meanwhile ends first, and none comes after.
void stop_writer(HANDLE writer) {
    if (SuspendThread(writer) != static_cast<DWORD>(-1)) {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(writer, &context);  // returns once the thread is suspended
    }
}

// The clean-up that a console event which would end the process runs, and
// the one owner of its protocol. One output at a time.
//   install  puts the console control handler in place, before the file
//            exists;
//   arm      says what to undo, through handles of its own: the file's,
//            kept past the stream's close, and the run's thread's;
//   undo     undoes it;
//   disarm   closes those handles and takes the handler away.
// Only install, arm and disarm change it, each inside a TerminationHold
// (install before there is anything to undo), so the handler never sees it
// half set.
class SignalCleanup {
public:
    void install();
    // False when the clean-up's own handles cannot be had.
    [[nodiscard]] bool arm_emptying(HANDLE file) { return arm(file, Undo::empty_in_place); }
    [[nodiscard]] bool arm_removal(HANDLE file) { return arm(file, Undo::remove_name); }
    void undo() const noexcept;
    void disarm() noexcept;

    // What the handler does with a console event: for one that would end
    // the process while armed, stops the run, undoes and ends the process
    // with the status the default handler gives, flushing nothing. FALSE
    // otherwise, so that the next handler (the default) has it. A Ctrl-C
    // that the caller has the process ignore never reaches a handler, so it
    // stays ignored.
    [[nodiscard]] BOOL end_by(DWORD event) const noexcept;

private:
    bool arm(HANDLE file, Undo what);

    std::optional<Undo> armed_;
    HANDLE file_ = INVALID_HANDLE_VALUE;  // the clean-up's own handle of the file
    HANDLE writer_ = nullptr;             // the run's own thread, which writes the output
};

SignalCleanup signal_cleanup;

BOOL WINAPI undo_output_and_die(DWORD event) {
    return signal_cleanup.end_by(event);
}

void SignalCleanup::install() {
    SetConsoleCtrlHandler(undo_output_and_die, TRUE);
}

bool SignalCleanup::arm(HANDLE file, Undo what) {
    const HANDLE process = GetCurrentProcess();
    HANDLE own = INVALID_HANDLE_VALUE;
    HANDLE writer = nullptr;
    if (!DuplicateHandle(process, file, process, &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return false;
    }
    if (!DuplicateHandle(process, GetCurrentThread(), process, &writer, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        CloseHandle(own);
        return false;
    }
    file_ = own;
    writer_ = writer;
    armed_ = what;
    return true;
}

void SignalCleanup::undo() const noexcept {
    if (armed_ == Undo::empty_in_place) {
        cut_to_nothing(file_);
    } else if (armed_ == Undo::remove_name) {
        mark_for_deletion(file_);
    }
}

// Idempotent: the failure paths may reach it more than once.
void SignalCleanup::disarm() noexcept {
    if (armed_) {
        CloseHandle(file_);
        CloseHandle(writer_);
        file_ = INVALID_HANDLE_VALUE;
        writer_ = nullptr;
        armed_.reset();
    }
    SetConsoleCtrlHandler(undo_output_and_die, FALSE);
}

// It runs on a thread of its own while the run goes on writing, so the
// run's thread is stopped before the undo.
BOOL SignalCleanup::end_by(DWORD event) const noexcept {
    if (!is_termination(event)) {
        return FALSE;
    }
    const TerminationHold hold;
    if (armed_) {
        stop_writer(writer_);
        undo();
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    }
    return FALSE;  // not armed: the default handler ends the process
}

// How the output is being written.
enum class Way : std::uint8_t {
    temporary_name,  // a temporary name beside the target, moved over it when complete
    in_place,        // the existing target itself, in a folder where nothing can be created
    as_it_is,        // a device or a pipe
};

// The one output: how it is written, and where it goes when complete.
struct PendingOutput {
    Way way = Way::as_it_is;
    std::wstring target;     // the path the file takes
    std::wstring temporary;  // its temporary name beside the target, made before any file is opened
    // What the target named when the run began; publishing takes the name
    // only if it still names that same file, or nothing.
    bool replaces = false;
    BY_HANDLE_FILE_INFORMATION replaced{};
};

PendingOutput pending;

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// True when `handle` and the standard handle `which` are one disk file.
// Where the system gives no identity for the standard handle (Wine, when a
// Unix shell redirected it), nothing can be told, and the answer is false.
bool is_standard_disk_file(HANDLE handle, DWORD which) {
    const HANDLE standard_handle = GetStdHandle(which);
    BY_HANDLE_FILE_INFORMATION file{};
    BY_HANDLE_FILE_INFORMATION standard{};
    if (standard_handle == INVALID_HANDLE_VALUE || standard_handle == nullptr ||
        GetFileType(standard_handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &file) ||
        !GetFileInformationByHandle(standard_handle, &standard)) {
        return false;
    }
    return same_file(file, standard);
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != FALSE;
}

// Gives a temporary name a new random suffix, in place: its last six
// characters. Allocates nothing.
void renew_suffix(std::wstring& name) {
    static std::uint64_t seed = std::uint64_t{GetCurrentProcessId()} * 2654435761U ^ GetTickCount64();
    constexpr std::wstring_view digits = L"0123456789abcdefghijklmnopqrstuvwxyz";
    constexpr std::size_t letters = 6;
    for (std::size_t i = name.size() - letters; i < name.size(); ++i) {
        seed = seed * 6364136223846793005U + 1442695040888963407U;
        name[i] = digits[(seed >> 33U) % digits.size()];
    }
}

// A temporary name beside `target`: its folder, ".NAME.qvd-XXXXXX".
std::wstring temporary_name_for(const std::filesystem::path& target) {
    std::wstring name = (target.parent_path() / (L"." + target.filename().wstring() + L".qvd-XXXXXX")).wstring();
    renew_suffix(name);
    return name;
}

// A new file under the temporary name beside the target, exclusively, with
// delete access so that it can be deleted through its handle. Allocates
// nothing, so that nothing can throw once the file exists.
HANDLE create_temporary_name() {
    for (int attempt = 0; attempt < 100; ++attempt, renew_suffix(pending.temporary)) {
        const HANDLE handle =
            CreateFileW(pending.temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return handle;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// A new file under the temporary name, armed for removal. Nothing when
// that fails.
HANDLE open_temporary_name() {
    const HANDLE handle = create_temporary_name();
    if (handle == INVALID_HANDLE_VALUE || signal_cleanup.arm_removal(handle)) {
        return handle;
    }
    mark_for_deletion(handle);
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
}

// The existing target written directly, armed to be cut to nothing should
// the run not finish, and cut to nothing first.
bool open_in_place(HANDLE existing) {
    if (!signal_cleanup.arm_emptying(existing) || !cut_to_nothing(existing)) {
        signal_cleanup.disarm();
        return false;
    }
    return true;
}

// The handle opened on the output, armed as it is written: a temporary name,
// or, where the existing target's folder allows no new file, the target
// itself. `existing` is the target's handle when it is a disk file that
// exists. Nothing when that fails.
HANDLE open_disk_file(HANDLE existing) {
    const TerminationHold hold;
    const HANDLE handle = open_temporary_name();
    const DWORD error = GetLastError();
    if (handle != INVALID_HANDLE_VALUE) {
        if (existing != INVALID_HANDLE_VALUE) {
            CloseHandle(existing);
        }
        pending.way = Way::temporary_name;
        return handle;
    }
    if (existing != INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED && open_in_place(existing)) {
        pending.way = Way::in_place;
        return existing;
    }
    signal_cleanup.disarm();
    if (existing != INVALID_HANDLE_VALUE) {
        CloseHandle(existing);
    }
    return INVALID_HANDLE_VALUE;
}

// Abandons the pending output as a failed run leaves it, and closes it.
void abandon(std::FILE* stream) noexcept {
    const TerminationHold hold;
    signal_cleanup.undo();
    std::fclose(stream);
    signal_cleanup.disarm();
    pending = PendingOutput{};
}

// Puts the closed temporary file in place: only while the target names what
// it named when the run began, or nothing; a new name is taken exclusively.
bool take_the_target_name() {
    const HANDLE now = CreateFileW(pending.target.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD flags = MOVEFILE_WRITE_THROUGH;
    if (now != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool same = GetFileInformationByHandle(now, &info) && pending.replaces && same_file(info, pending.replaced);
        CloseHandle(now);
        if (!same) {
            return false;
        }
        flags |= MOVEFILE_REPLACE_EXISTING;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    return MoveFileExW(pending.temporary.c_str(), pending.target.c_str(), flags) != FALSE;
}

HANDLE handle_of(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

std::vector<std::filesystem::path> program_arguments(int argc, const char* const* argv) {
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalFreer> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!wide) {
        return {argv, argv + argc};
    }
    return {wide.get(), wide.get() + count};
}

std::FILE* system::open_file_for_reading(const std::filesystem::path& path) {
    return _wfopen(path.c_str(), L"rb");
}

bool is_terminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

bool is_standard_input(std::FILE* stream) {
    const HANDLE handle = handle_of(stream);
    return is_standard_disk_file(handle, STD_INPUT_HANDLE) ||
           (is_console(handle) && is_console(GetStdHandle(STD_INPUT_HANDLE)));
}

void let_writes_fail_instead_of_signalling() {
    // Windows has neither SIGPIPE nor SIGXFSZ: such writes already just fail.
}

Result<void, SeekFailure> seek_input(std::FILE* stream, std::uint64_t byte_offset) {
    if (byte_offset > static_cast<std::uint64_t>(INT64_MAX) ||
        _fseeki64(stream, static_cast<long long>(byte_offset), SEEK_SET) != 0) {
        return SeekFailure::cant_seek;
    }
    return {};
}

system::FileFacts system::facts_of(std::FILE* stream) {
    const HANDLE handle = handle_of(stream);
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_PIPE) {
        return {.type = FileType::pipe, .size = std::nullopt, .position = std::nullopt};
    }
    if (type != FILE_TYPE_DISK) {
        return {};
    }
    LARGE_INTEGER size{};
    const long long offset = _ftelli64(stream);
    return {FileType::regular,
            GetFileSizeEx(handle, &size) && size.QuadPart >= 0 ? std::optional(static_cast<std::uint64_t>(size.QuadPart))
                                                                : std::nullopt,
            offset >= 0 ? std::optional(static_cast<std::uint64_t>(offset)) : std::nullopt};
}

Result<Output, OutputFailure> Output::open(const std::filesystem::path& path, Naming /*naming*/) {
    // In place before there is anything to undo: a Ctrl-C meanwhile waits
    // for the hold and then finds the output armed.
    pending = PendingOutput{};
    pending.target = path.wstring();
    pending.temporary = temporary_name_for(path);
    signal_cleanup.install();
    // Opened as it is, not emptied: a disk file only to learn whether the
    // user may write it, whatever its folder allows, and what it is.
    HANDLE existing = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    if (existing == INVALID_HANDLE_VALUE && error != ERROR_FILE_NOT_FOUND) {
        signal_cleanup.disarm();
        return OutputFailure::cant_open;
    }
    HANDLE handle = existing;
    if (existing != INVALID_HANDLE_VALUE && GetFileType(existing) != FILE_TYPE_DISK) {
        signal_cleanup.disarm();  // a device or a pipe: written as it is, nothing to undo
    } else if (existing != INVALID_HANDLE_VALUE && is_standard_disk_file(existing, STD_INPUT_HANDLE)) {
        signal_cleanup.disarm();
        CloseHandle(existing);
        return OutputFailure::standard_input;
    } else if (existing != INVALID_HANDLE_VALUE && is_standard_disk_file(existing, STD_OUTPUT_HANDLE)) {
        signal_cleanup.disarm();  // the shell's `>`: the transcript would go into the output
        CloseHandle(existing);
        return OutputFailure::cant_open;
    } else {
        pending.replaces = existing != INVALID_HANDLE_VALUE && GetFileInformationByHandle(existing, &pending.replaced);
        if (existing != INVALID_HANDLE_VALUE && !pending.replaces) {
            signal_cleanup.disarm();
            CloseHandle(existing);
            return OutputFailure::cant_open;
        }
        handle = open_disk_file(existing);
        if (handle == INVALID_HANDLE_VALUE) {
            pending = PendingOutput{};
            return OutputFailure::cant_open;
        }
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    std::FILE* stream = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (stream == nullptr) {
        const TerminationHold hold;
        signal_cleanup.undo();
        signal_cleanup.disarm();
        if (fd < 0) {
            CloseHandle(handle);
        } else {
            _close(fd);
        }
        pending = PendingOutput{};
        return OutputFailure::cant_open;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return Output(stream);
}

Output::~Output() {
    if (stream_ != nullptr) {
        abandon(std::exchange(stream_, nullptr));
    }
}

Result<void, OutputFailure> Output::publish(Durability durability) {
    std::FILE* stream = stream_;
    const bool flushed = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    const bool on_disk = durability == Durability::on_disk && pending.way != Way::as_it_is;
    if (!flushed || (on_disk && FlushFileBuffers(handle_of(stream)) == FALSE)) {
        return OutputFailure::cant_write;  // the destructor abandons it
    }
    stream_ = nullptr;
    const TerminationHold hold;
    Result<void, OutputFailure> outcome;
    if (std::fclose(stream) != 0) {
        signal_cleanup.undo();
        outcome = OutputFailure::cant_write;
    } else if (pending.way == Way::temporary_name) {
        // The clean-up's own handle closed first, so that nothing of this
        // process holds the file while it moves; the hold keeps the
        // handler out until it is done.
        signal_cleanup.disarm();
        if (!take_the_target_name()) {
            DeleteFileW(pending.temporary.c_str());
            outcome = OutputFailure::cant_publish;
        }
    }
    signal_cleanup.disarm();
    pending = PendingOutput{};
    return outcome;
}

}  // namespace qvd::platform
