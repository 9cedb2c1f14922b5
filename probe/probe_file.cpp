// Opening and analysing one file, and the analysis's answer in words.
#include "probe/probe_file.h"

#include <new>
#include <optional>

#include "platform/platform.h"
#include "probe/recording_reader.h"

namespace qvd::probe {

// Turns a path into an analysis or a reason there is none, and an analysis that names no length
// into a sentence. The path goes through opening, describing, reading and analyse, and the first
// step that fails ends it with a FileFailure. A file that reads well but shows no trace length is
// still a success: its ProbeResult carries a NoAnswer, which no_answer_text words with the fields
// that analyse set beside it.
Result<ProbeResult, FileFailure> probe_file(const std::filesystem::path& path) {
    const Result<platform::File, platform::OpenFailure> opened = platform::open_input(path);
    if (!opened.ok()) {
        return opened.failure() == platform::OpenFailure::is_directory ? FileFailure::is_directory
                                                                        : FileFailure::cant_open;
    }
    const platform::File& input = opened.value();
    const platform::InputDescription description = platform::describe_input(input.get());
    // Reading and analysis both allocate, so both stand inside the try: running out of memory
    // comes back as a failure value like the others.
    try {
        const Result<Recording, ReadFailure> recording = read_recording(input.get(), description);
        if (!recording.ok()) {
            return FileFailure::cant_read;
        }
        return analyse(recording.value());
    } catch (const std::bad_alloc&) {
        return FileFailure::no_memory;
    }
}

std::string no_answer_text(const ProbeResult& r) {
    // Built for every reason, but used only by those that analyse gives after it has set
    // boundary_period.
    const std::string every = "trace boundaries every " + std::to_string(r.boundary_period) + " samples";
    switch (r.no_answer) {
        case NoAnswer::empty: return "the file holds no samples";
        case NoAnswer::segy: return "it is a SEG-Y file already";
        case NoAnswer::constant: return "every sample is the same";
        case NoAnswer::tone: return "a tone or a waveform of a few harmonics (such as mains hum), which is no trace structure";
        // The limits here and in the next reason are plain text, so they must be changed along
        // with the analysis's constants.
        case NoAnswer::no_periodicity: return "nothing recurs at any trace length from 16 to 65535 samples";
        case NoAnswer::too_few_traces: return "fewer than 16 traces of any length";
        case NoAnswer::not_confirmed: return "a periodicity that no trace boundaries confirm";
        case NoAnswer::size_does_not_divide:
            return every + (r.size_known ? ", but the file's size does not confirm them"
                                         : ", but the size is not known to confirm them");
        case NoAnswer::other_sample_type:
            return r.other_width_is_32 ? "the samples look 32-bit (integers or floats), not 16-bit"
                                       : "the samples look 8-bit, not 16-bit";
        case NoAnswer::two_channels:
            return "two channels interleaved sample by sample: stereo sound, or a two-channel dump";
        case NoAnswer::boundaries_move:
            // The period may be the gap at which the big jumps recur, which analyse puts in place
            // of the seam's own when the two disagree.
            return every + ", but not at one place through the file: headers between records, or recordings "
                           "of other trace lengths";
        case NoAnswer::trace_headers:
            // Already in bytes: a header of 120 samples reads as 240.
            return "every trace begins with a header of " + std::to_string(r.trace_header_bytes) +
                   " bytes (a SEG-Y body, or another format's trace headers): not a raw recording";
        case NoAnswer::recurring_pulse:
            return "a pulse recurs every " + std::to_string(r.boundary_period) +
                   " samples and nothing else with it: a marker in a continuous recording, not trace boundaries";
        case NoAnswer::header_unknown:
            return every + ", but where the traces begin after the header at the start cannot be told";
        case NoAnswer::byte_order_unknown:
            return "read from its first or its second byte, in one byte order or the other, the file looks "
                   "alike: which is right cannot be told";
    }
    // Reached only by a value without a case above, as the switch has no default.
    return "";
}

}  // namespace qvd::probe
