// The one place where qvd uses what only some systems have: signals, file
// kinds, and emptying a file through a symbolic link. Everything else in the
// program is standard C++. platform_posix.cpp serves Linux and other POSIX
// hosts, platform_windows.cpp serves Windows.
#pragma once

#include <cstdio>

namespace qvd::platform {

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
[[nodiscard]] OutputKind output_kind(std::FILE* stream, const char* path);

// Empties the regular file that the symbolic link `path` leads to.
void empty_link_target(const char* path);

// From arm to disarm, a termination signal (SIGINT, SIGTERM or SIGHUP; on
// Windows Ctrl-C or Ctrl-Break) undoes the unfinished output, as the run
// does after a failure, and then ends the process by that same signal, with
// nothing printed. `stream` must stay open and `path` valid until disarmed.
void arm_interrupt_cleanup(std::FILE* stream, const char* path, OutputKind kind);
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
