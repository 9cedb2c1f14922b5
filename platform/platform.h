// The one place where qvd uses what only some systems have: signals, file
// kinds, and the output written under no name and then put in place. Everything else in the program is standard C++.
// platform_posix.cpp serves Linux and other POSIX hosts, platform_windows.cpp
// serves Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "common/result.h"

namespace qvd::platform {

// The program's command-line arguments as the paths they name, argv[0]
// first. On Windows they are taken again from the wide-character command
// line, so that a file name outside the ANSI code page survives; elsewhere
// they are argv's bytes as they stand, whatever they encode.
[[nodiscard]] std::vector<std::filesystem::path> program_arguments(int argc, const char* const* argv);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// An open stream, closed when it goes.
using File = std::unique_ptr<std::FILE, FileCloser>;

// Why an input could not be opened.
enum class OpenFailure : std::uint8_t {
    is_directory,  // whether or not the system would open it as a stream
    cant_open,     // missing, not readable, or refused by the system
};

// Opens `path` (in the system's own form: wide characters on Windows) for
// reading in binary mode, unbuffered: its readers read whole blocks into
// memory of their own.
[[nodiscard]] Result<File, OpenFailure> open_input(const std::filesystem::path& path);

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

// Why the input could not be put at an offset.
enum class SeekFailure : std::uint8_t {
    cant_seek,  // a pipe, a device that cannot seek, or an offset beyond what the host's streams reach
};

// Puts the stream at `byte_offset` from the start of its file, 64-bit
// offsets on every host.
[[nodiscard]] Result<void, SeekFailure> seek_input(std::FILE* stream, std::uint64_t byte_offset);

// Why the output could not be had, or could not be put in place.
enum class OutputFailure : std::uint8_t {
    cant_open,       // it cannot be created or written, or it is this process's standard output
    standard_input,  // it is this process's standard input, from which the answers come
    cant_write,      // flushing the file to the disk or closing it failed
    cant_publish,    // the complete file could not take the output's name (its folder removed,
                     // its permissions changed, or another file put there meanwhile)
};

// Whether publishing waits until the file is on the disk.
enum class Durability : std::uint8_t {
    on_disk,  // flushed to the disk first: a crash or a power cut leaves the old file or the new one
    cached,   // left to the system's cache: quicker, but a power cut may lose the new file's data
};

// How a regular output is kept nameless until it is complete.
enum class Naming : std::uint8_t {
    unnamed_where_possible,  // an unnamed file where the system has them, else a temporary name
    temporary_name,          // a temporary name, the way every system has
};

// The run's output, from its opening to its publication: one at a time.
//
// A regular file (a path that names nothing, or an existing file, also
// through symbolic links, which stay) is written under no name of its own
// and takes the output's name only once it is complete: an unnamed file in
// the output's folder where the system has them (Linux), otherwise a
// temporary name ".NAME.qvd-XXXXXX" beside it. Until then an existing file
// keeps every byte; a failed or interrupted run leaves it as it was, and a
// new name absent. Publishing flushes the file (with Durability::on_disk),
// then puts it in place, but only while the name still names what it named
// when the run began (nothing, or that same file, which is then replaced
// whole): a file another program put there meanwhile is never replaced. An
// existing file's permissions (and, for root, its owner and group) carry
// over; its other hard links keep the old content.
//
// Written directly, as the file it is: a device, FIFO or socket (opened as
// it is, waiting for a reader if it must, with every signal free to end the
// wait), and an existing file in a folder where nothing can be created,
// which is emptied first and, should the run fail, emptied again.
//
// Refused before anything is written: a path that cannot be written (an
// existing file the user may not write, even where its folder would allow
// a rename), this process's standard output (the transcript would go into
// the output), and its standard input, however the path spells them.
//
// What a signal that would end the process does meanwhile (every one whose
// default action ends it, but SIGKILL, SIGPIPE and SIGXFSZ, unless the
// caller had it ignored or something in the process handles it already; on
// Windows Ctrl-C, Ctrl-Break and the console's close, log-off and
// shutdown): a temporary name is removed, a file written directly is
// emptied, and the process ends by that same signal, with nothing printed;
// however many arrive, that runs once and to its end. An unnamed file needs
// nothing: it goes with the process, even on SIGKILL or a crash.
class Output {
public:
    [[nodiscard]] static Result<Output, OutputFailure> open(const std::filesystem::path& path,
                                                            Naming naming = Naming::unnamed_where_possible);

    Output(Output&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}
    Output& operator=(Output&&) = delete;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    // Not published: abandoned as a failed run leaves it.
    ~Output();

    // Binary and unbuffered: the run hands it whole blocks.
    [[nodiscard]] std::FILE* stream() const { return stream_; }

    // Flushes, closes and puts the complete file in place; once done, no
    // signal undoes it. Either way the output is closed afterwards.
    [[nodiscard]] Result<void, OutputFailure> publish(Durability durability);

private:
    explicit Output(std::FILE* stream) : stream_(stream) {}
    std::FILE* stream_;
};

}  // namespace qvd::platform
