// The qvd program: one conversion run from the banner to the exit status.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <vector>

namespace qvd {

// Greets the user, asks the six run parameters on `console_in`, checks the
// command line (arguments[1] the input path, arguments[2] the output path;
// arguments[0], the program, unused) and both files, converts, and reports on `console_out`. Returns the exit
// status: 0 after a complete run, 1 after any failure, which has then been
// reported as one line naming it followed by the usage line. After a
// failure the output is cleaned up: a file the run created is removed, one
// that existed before is emptied, and a device or pipe is left alone.
// With `show_progress` (the console is a terminal), a long write shows a
// progress line that is gone again before the farewell.
int run_conversion(const std::vector<std::filesystem::path>& arguments, std::istream& console_in,
                   std::ostream& console_out, bool show_progress = false);

// The same for the process: its command line, its standard input and
// standard output, and progress shown when standard output is a terminal.
int run_conversion(int argc, const char* const* argv);

}  // namespace qvd
