// The one place where qvd uses what only some systems have: signals, file
// kinds, and emptying a file through a symbolic link. Everything else in the
// program is standard C++. platform_posix.cpp serves Linux and other POSIX
// hosts, platform_windows.cpp serves Windows.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace qvd::platform {

// The program's command-line arguments, argv[0] first. On Windows they are
// taken again from the wide-character command line and given in UTF-8, so
// that a file name outside the ANSI code page survives; elsewhere they are
// argv as it stands.
[[nodiscard]] std::vector<std::string> program_arguments(int argc, const char* const* argv);

// The path that a command-line argument (from program_arguments) names.
[[nodiscard]] std::filesystem::path path_from_argument(const char* argument);

// fopen for a path in the system's own form (wide characters on Windows), in
// binary mode: "rb" to read, "wb" to create or empty for writing.
[[nodiscard]] std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Removes a closed file. Allocates nothing, so it works when memory has run out.
void remove_file(const std::filesystem::path& path) noexcept;

// True when `stream` is a terminal (a console window on Windows).
[[nodiscard]] bool is_terminal(std::FILE* stream);

// Makes writes to a closed pipe, or past a file-size limit, fail like any
// other write instead of killing the process (SIGPIPE, SIGXFSZ). Called once
// at the start of the program's run.
void let_writes_fail_instead_of_signalling();

// What an output file is, as far as undoing a failed run goes.
enum class OutputKind {
    regular_file,          // created or emptied by the run: removed on failure
    link_to_regular_file,  // a symbolic link: its target is emptied, nothing is removed
    other,                 // a device, a pipe...: left alone
};

// The kind of the output just opened on `stream` under `path`.
[[nodiscard]] OutputKind output_kind(std::FILE* stream, const std::filesystem::path& path);

// Empties the regular file that the symbolic link `path` leads to.
void empty_link_target(const std::filesystem::path& path) noexcept;

// From arm to disarm, a termination signal (SIGINT, SIGTERM or SIGHUP; on
// Windows Ctrl-C or Ctrl-Break) undoes the unfinished output, as the run
// does after a failure, and then ends the process by that same signal, with
// nothing printed. `stream` must stay open and `path` valid until disarmed.
void arm_interrupt_cleanup(std::FILE* stream, const std::filesystem::path& path, OutputKind kind);
void disarm_interrupt_cleanup();

// Holds termination signals back for its lifetime; one that arrives
// meanwhile takes effect when the hold ends. Used so that closing or undoing
// the output and disarming happen as one step that no signal can split.
class TerminationHold {
public:
    TerminationHold();
    ~TerminationHold();
    TerminationHold(const TerminationHold&) = delete;
    TerminationHold& operator=(const TerminationHold&) = delete;
    TerminationHold(TerminationHold&&) = delete;
    TerminationHold& operator=(TerminationHold&&) = delete;
};

}  // namespace qvd::platform
