// Allocating the run's window of trace records.
#include "programs/qvd/record_window.h"

#include <new>

#include "input/raw_sample_reader.h"
#include "segy/segy_writer.h"

namespace qvd {

RecordWindow::RecordWindow(std::size_t traces, std::size_t raw_trace_size, std::size_t record_size)
    : traces_(traces), raw_trace_size_(raw_trace_size), record_size_(record_size) {}

std::optional<RecordWindow> RecordWindow::allocate(const RunParameters& params, SampleFormat format,
                                                   std::size_t traces) {
    // The constructor only records the sizes. Both buffers stay null until the two resets below,
    // and the accessors do not check for that, so a window may be handed out only after both
    // allocations succeed.
    RecordWindow window(traces, params.sample_count() * raw_sample_size,
                        trace_record_size(params, format));
    // Default-initialised on purpose, see the declaration.
    window.raw_.reset(new (std::nothrow) std::uint8_t[traces * window.raw_trace_size_]);
    window.records_.reset(new (std::nothrow) std::uint8_t[traces * window.record_size_]);
    // Either allocation can fail by itself. Returning here destroys the local window, whose
    // unique_ptr members free whichever buffer was obtained.
    if (!window.raw_ || !window.records_) {
        return std::nullopt;
    }
    return window;
}

}  // namespace qvd
