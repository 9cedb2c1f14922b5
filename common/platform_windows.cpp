#include "common/platform.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <memory>
#include <system_error>

namespace qvd::platform {
namespace {

std::string to_utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(size) - 1);  // without the terminating NUL
    return utf8;
}

struct LocalFreer {
    void operator()(wchar_t** p) const { LocalFree(p); }
};

// What the console control handler needs to undo the output. The handler
// runs on a thread of its own, so it and the run take `guard` in turn: the
// run while it opens, closes or undoes the output (TerminationHold), the
// handler while it looks at this.
struct ArmedOutput {
    CRITICAL_SECTION guard{};
    bool armed = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    OutputKind kind = OutputKind::other;

    ArmedOutput() { InitializeCriticalSection(&guard); }
};

ArmedOutput& armed_output() {
    static ArmedOutput state;
    return state;
}

// Ctrl-C and Ctrl-Break: the file is marked for deletion (or, behind a link,
// cut to nothing) through its open handle, and the process ends at once,
// with the status the default handler gives, without flushing the stream.
BOOL WINAPI undo_output_and_die(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    ArmedOutput& state = armed_output();
    EnterCriticalSection(&state.guard);
    if (state.armed) {
        if (state.kind == OutputKind::regular_file) {
            FILE_DISPOSITION_INFO dispose{};
            dispose.DeleteFile = TRUE;
            SetFileInformationByHandle(state.handle, FileDispositionInfo, &dispose, sizeof dispose);
        } else if (state.kind == OutputKind::link_to_regular_file) {
            FILE_END_OF_FILE_INFO end{};
            SetFileInformationByHandle(state.handle, FileEndOfFileInfo, &end, sizeof end);
        }
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    }
    LeaveCriticalSection(&state.guard);
    return FALSE;  // not armed: the default handler ends the process
}

}  // namespace

std::vector<std::string> program_arguments(int argc, const char* const* argv) {
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalFreer> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!wide) {
        return {argv, argv + argc};
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(to_utf8(wide.get()[i]));
    }
    return arguments;
}

std::filesystem::path path_from_argument(const char* argument) {
    const std::string_view utf8(argument);
    return std::u8string(utf8.begin(), utf8.end());
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
    if (std::string_view(mode) != "wb") {
        return _wfopen(path.c_str(), L"rb");
    }
    // Opened with delete access, so that an interrupted run can remove the
    // file through the handle it already holds.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A device such as NUL refuses delete access; it is never removed anyway.
        return _wfopen(path.c_str(), L"wb");
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        _close(fd);
    }
    return stream;
}

void remove_file(const std::filesystem::path& path) noexcept {
    _wremove(path.c_str());
}

bool is_terminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

void let_writes_fail_instead_of_signalling() {
    // Windows has neither SIGPIPE nor SIGXFSZ: such writes already just fail.
}

OutputKind output_kind(std::FILE* stream, const std::filesystem::path& path) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return OutputKind::other;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return OutputKind::link_to_regular_file;
    }
    return OutputKind::regular_file;
}

void empty_link_target(const std::filesystem::path& path) noexcept {
    std::error_code ignored;
    std::filesystem::resize_file(path, 0, ignored);
}

void arm_interrupt_cleanup(std::FILE* stream, const std::filesystem::path& /*path*/, OutputKind kind) {
    ArmedOutput& state = armed_output();
    const TerminationHold hold;
    state.handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    state.kind = kind;
    state.armed = true;
    SetConsoleCtrlHandler(undo_output_and_die, TRUE);
}

void disarm_interrupt_cleanup() {
    ArmedOutput& state = armed_output();
    const TerminationHold hold;
    state.armed = false;
    SetConsoleCtrlHandler(undo_output_and_die, FALSE);
}

// A critical section may be entered again by the thread that holds it, so
// holds nest as on POSIX.
TerminationHold::TerminationHold() {
    EnterCriticalSection(&armed_output().guard);
}

TerminationHold::~TerminationHold() {
    LeaveCriticalSection(&armed_output().guard);
}

}  // namespace qvd::platform
