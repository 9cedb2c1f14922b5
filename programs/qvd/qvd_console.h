// The qvd program: one run from the command line to the exit status.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <vector>

namespace qvd {

// Reads the command line (arguments[0], the program, unused): --help and
// --version print and return 0 at once, a wrong option is reported at once.
// Otherwise greets the user, asks on `console_in` the answers no option
// gave, converts the input (the first file named) into the output (the
// second), and reports on `console_out`, warnings on `console_err`.
// Returns the exit status: 0 after a complete run, 1 after any failure,
// which has then been reported as one line naming it followed by the usage
// line (the line alone with --quiet). A failed run leaves the output as it
// was. With `show_progress` (the console is a terminal), a long write
// shows a progress line that is gone again before the farewell.
int run_conversion(const std::vector<std::filesystem::path>& arguments, std::istream& console_in,
                   std::ostream& console_out, std::ostream& console_err, bool show_progress = false);

// The same for the process: its command line, its standard input, output
// and error, and progress shown when standard output is a terminal.
int run_conversion(int argc, const char* const* argv);

}  // namespace qvd
