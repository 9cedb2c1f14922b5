// The platform seam on Windows.
#include "platform/platform.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdint>
#include <memory>

namespace qvd::platform {
namespace {

struct LocalFreer {
    void operator()(wchar_t** p) const { LocalFree(p); }
};

// The output being written, as the clean-up needs it. The console control
// handler runs on a thread of its own, so it and the run take `guard` in
// turn: the run while it opens and arms, or closes and disarms, the handler
// while it undoes.
struct ArmedOutput {
    CRITICAL_SECTION guard{};
    bool armed = false;
    HANDLE handle = INVALID_HANDLE_VALUE;  // the clean-up's own handle, kept past the stream's close
    bool created = false;                  // created by the run: deleted; otherwise emptied
    HANDLE writer = nullptr;               // the run's own thread, which writes the output

    ArmedOutput() { InitializeCriticalSection(&guard); }
};

ArmedOutput& armed_output() {
    static ArmedOutput state;
    return state;
}

class Guard {
public:
    Guard() { EnterCriticalSection(&armed_output().guard); }
    ~Guard() { LeaveCriticalSection(&armed_output().guard); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard(Guard&&) = delete;
    Guard& operator=(Guard&&) = delete;
};

// Sets the file's end at its start. False when that fails.
bool cut_to_nothing(HANDLE handle) {
    FILE_END_OF_FILE_INFO end{};
    return SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != FALSE;
}

// The clean-up rule, through the handle: the file is cut to nothing first,
// which needs only write access, so that a folder that forbids deleting
// leaves it empty at worst; then a created file is marked for deletion (it
// goes when its last handle closes).
void undo(HANDLE handle, bool created) {
    cut_to_nothing(handle);
    if (created) {
        FILE_DISPOSITION_INFO dispose{};
        dispose.DeleteFile = TRUE;
        SetFileInformationByHandle(handle, FileDispositionInfo, &dispose, sizeof dispose);
    }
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
    return file.dwVolumeSerialNumber == standard.dwVolumeSerialNumber &&
           file.nFileIndexHigh == standard.nFileIndexHigh && file.nFileIndexLow == standard.nFileIndexLow;
}

// True when the disk file open on `handle` is also the process's standard
// output (`>` into the output): the transcript would go into it.
bool is_standard_output(HANDLE handle) {
    return is_standard_disk_file(handle, STD_OUTPUT_HANDLE);
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != FALSE;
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

// Undoes the output and ends the process at once, with the status the
// default handler gives, without flushing anything. It runs on a thread of
// its own while the run goes on writing, so the run's thread is stopped
// before the undo. A Ctrl-C that the caller has the process ignore never
// reaches a handler, so it stays ignored.
BOOL WINAPI undo_output_and_die(DWORD event) {
    if (!is_termination(event)) {
        return FALSE;
    }
    ArmedOutput& state = armed_output();
    const Guard guard;
    if (state.armed) {
        stop_writer(state.writer);
        undo(state.handle, state.created);
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    }
    return FALSE;  // not armed: the default handler ends the process
}

// Opens the output with the access its clean-up needs: a new file with
// delete access, so that it can be deleted through the handle. An existing
// file needs only write access to be emptied, which is all some folders
// grant; a device such as NUL needs none.
HANDLE open_output_handle(const std::filesystem::path& path, bool& created) {
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, share, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    created = handle != INVALID_HANDLE_VALUE && error != ERROR_ALREADY_EXISTS;
    if (handle == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED) {
        handle = CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    }
    return handle;
}

// Arms the clean-up for a disk file open on `handle`, emptying it first if
// it existed before. False when that fails.
bool arm(HANDLE handle, bool created) {
    ArmedOutput& state = armed_output();
    const HANDLE process = GetCurrentProcess();
    HANDLE own = INVALID_HANDLE_VALUE;
    HANDLE writer = nullptr;
    if (!DuplicateHandle(process, handle, process, &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return false;
    }
    if (!DuplicateHandle(process, GetCurrentThread(), process, &writer, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        CloseHandle(own);
        return false;
    }
    state.handle = own;
    state.writer = writer;
    state.created = created;
    state.armed = true;
    return created || cut_to_nothing(own);
}

void disarm() {
    ArmedOutput& state = armed_output();
    if (state.armed) {
        CloseHandle(state.handle);
        CloseHandle(state.writer);
        state.handle = INVALID_HANDLE_VALUE;
        state.writer = nullptr;
        state.armed = false;
    }
    SetConsoleCtrlHandler(undo_output_and_die, FALSE);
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

std::FILE* open_for_reading(const std::filesystem::path& path) {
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

bool seek_input(std::FILE* stream, std::uint64_t byte_offset) {
    return byte_offset <= static_cast<std::uint64_t>(INT64_MAX) &&
           _fseeki64(stream, static_cast<long long>(byte_offset), SEEK_SET) == 0;
}

InputDescription describe_input(std::FILE* stream) {
    const HANDLE handle = handle_of(stream);
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_PIPE) {
        return {InputKind::stream};
    }
    // A disk file that reports 0 is read like a device, as on POSIX hosts.
    LARGE_INTEGER size{};
    const long long position = _ftelli64(stream);
    if (type != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) || size.QuadPart <= 0 || position < 0) {
        return {};
    }
    return {InputKind::sized,
            size.QuadPart > position ? static_cast<std::uint64_t>(size.QuadPart - position) : std::uint64_t{0}};
}

std::FILE* create_output(const std::filesystem::path& path) {
    // In place before the file exists: a Ctrl-C during the open waits for
    // the guard and then finds the file armed.
    SetConsoleCtrlHandler(undo_output_and_die, TRUE);
    HANDLE handle = INVALID_HANDLE_VALUE;
    {
        const Guard guard;
        bool created = false;
        handle = open_output_handle(path, created);
        if (handle == INVALID_HANDLE_VALUE) {
            disarm();
            return nullptr;
        }
        if (GetFileType(handle) != FILE_TYPE_DISK) {
            disarm();  // a device or a pipe: nothing to undo
        } else if (is_standard_output(handle)) {
            // A file that existed before (the shell's `>`), not yet emptied.
            disarm();
            CloseHandle(handle);
            return nullptr;
        } else if (!arm(handle, created)) {
            undo(handle, created);
            disarm();
            CloseHandle(handle);
            return nullptr;
        }
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    std::FILE* stream = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (stream == nullptr) {
        const Guard guard;
        const ArmedOutput& state = armed_output();
        if (state.armed) {
            undo(state.handle, state.created);
        }
        disarm();
        if (fd < 0) {
            CloseHandle(handle);
        } else {
            _close(fd);
        }
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

bool close_output(std::FILE* stream, bool keep) noexcept {
    ArmedOutput& state = armed_output();
    const Guard guard;
    const bool closed = std::fclose(stream) == 0;
    if (state.armed && (!keep || !closed)) {
        undo(state.handle, state.created);
    }
    disarm();
    return keep && closed;
}

}  // namespace qvd::platform
