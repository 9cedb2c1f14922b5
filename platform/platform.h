// The one place where qvd uses what only some systems have: signals, file
// kinds, and creating, emptying or removing the output through what the run
// holds open. Everything else in the program is standard C++.
// platform_posix.cpp serves Linux and other POSIX hosts, platform_windows.cpp
// serves Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace qvd::platform {

// The program's command-line arguments as the paths they name, argv[0]
// first. On Windows they are taken again from the wide-character command
// line, so that a file name outside the ANSI code page survives; elsewhere
// they are argv's bytes as they stand, whatever they encode.
[[nodiscard]] std::vector<std::filesystem::path> program_arguments(int argc, const char* const* argv);

// fopen for a path in the system's own form (wide characters on Windows), in
// binary mode for reading.
[[nodiscard]] std::FILE* open_for_reading(const std::filesystem::path& path);

// True when `stream` is a terminal (a console window on Windows).
[[nodiscard]] bool is_terminal(std::FILE* stream);

// True when `stream` reads the very file, pipe, socket or terminal that is
// this process's standard input, whatever path opened it (/dev/stdin,
// /proc/self/fd/0, the file's own name with `<` from it).
[[nodiscard]] bool is_standard_input(std::FILE* stream);

// Makes writes to a closed pipe, or past a file-size limit, fail like any
// other write instead of killing the process (SIGPIPE, SIGXFSZ). Called once
// at the start of the program's run.
void let_writes_fail_instead_of_signalling();

// What an open input is, which decides how its samples are counted.
enum class InputKind {
    sized,   // a regular file or a block device with a size: counted from that
             // size, read once
    device,  // a character device (/dev/zero, a tape), or a file whose size says
             // nothing (size 0, as /proc files report): counted by reading,
             // then opened again
    stream,  // a pipe, FIFO or socket: can be read only once
};

// An open input as the run needs to know it, taken once when it is opened.
struct InputDescription {
    InputKind kind = InputKind::device;
    std::uint64_t bytes_to_end = 0;  // sized only: bytes from the stream's position to the end
};

// Describes the input open on `stream`, which is left where it stands.
[[nodiscard]] InputDescription describe_input(std::FILE* stream);

// Puts the stream at `byte_offset` from the start of its file, 64-bit
// offsets on every host. False when it cannot (a pipe).
[[nodiscard]] bool seek_input(std::FILE* stream, std::uint64_t byte_offset);

// Opens `path` as the run's output, for binary writing, unbuffered (the run
// hands it whole blocks). One output at a time; `path` must stay valid until
// close_output.
//   - A path that names nothing is created; a file that exists is emptied
//     (it keeps its inode, its other names, its owner and its mode); a
//     device, FIFO or socket is opened as it is, waiting for a reader if it
//     must, with every signal free to end the wait.
//   - The process's own standard output is refused, when it is that same
//     file or that same pipe: the transcript would be written into the
//     output. It is refused before anything is emptied or written.
//   - A path that names nothing, or a dangling symbolic link, is created
//     exclusively (at the link's target): a file that appears there
//     meanwhile is refused, never taken for the run's own.
//   - From the open of a regular file to close_output, a signal that would
//     end the process (every one whose default action ends it, but SIGKILL,
//     SIGPIPE and SIGXFSZ, unless the caller had it ignored or something in
//     the process handles it already; on Windows Ctrl-C, Ctrl-Break and the
//     console's close, log-off and shutdown) undoes the output and then ends
//     the process by that same signal, with nothing printed. However many of
//     them arrive, the undo runs once and to its end.
// Undoing follows one rule: the file is first emptied through the run's own
// descriptor, whatever its folder allows; then a file the run created is
// removed, as long as the path still names that same file. So a file that
// existed before is left empty, and one the run created is gone, or empty
// where its folder forbids removing it or it was renamed meanwhile.
// Anything that is not a regular file is left alone. Returns nothing when
// the output cannot be opened or is refused, having left no file behind.
[[nodiscard]] std::FILE* create_output(const std::filesystem::path& path);

// Closes the stream from create_output and disarms its clean-up. With
// `keep` false the output is first undone by the rule above; it is also
// undone when the close fails. True only when it is kept and closed cleanly:
// from then on no signal undoes it. Allocates nothing, so it works when
// memory has run out.
bool close_output(std::FILE* stream, bool keep) noexcept;

}  // namespace qvd::platform
