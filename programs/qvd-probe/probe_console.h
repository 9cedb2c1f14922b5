// The qvd-probe program: names the samples per trace of raw recordings, or
// says plainly that it cannot tell, as text for a person or JSON for a script.
#pragma once


namespace qvd {

// Exit statuses of qvd-probe, a stable interface written in its man page.
namespace probe_status {
inline constexpr int answered = 0;   // every file got a trace length
inline constexpr int error = 1;      // a file could not be opened or read, or the command line is wrong
inline constexpr int no_answer = 2;  // no error, but some file got no confident trace length
}  // namespace probe_status

// Runs qvd-probe on the program's arguments, as the OS seam takes them
// (argv[0], the program, unused): its report on standard output, errors
// on standard error. Returns the exit status.
int run_probe(int argc, const char* const* argv);

}  // namespace qvd
