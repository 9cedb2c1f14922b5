// The run's window of whole traces on their way from the input to the
// output: their raw samples as read, and the same traces laid out as the
// output's own bytes, each trace's record (its header, then its sample
// images) straight after the one before, so that a window leaves in one write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "common/run_types.h"

namespace qvd {

class RecordWindow {
public:
    // Room for `traces` whole traces of params.samples samples each, their
    // records in `format`, left
    // uninitialised (every byte is written before it is used). Nothing when
    // the memory cannot be had.
    static std::optional<RecordWindow> allocate(const RunParameters& params, SampleFormat format, std::size_t traces);

    // Traces the window holds at most.
    [[nodiscard]] std::size_t traces() const { return traces_; }

    // Room for the raw samples of the first `count` traces, back to back.
    [[nodiscard]] std::span<std::uint8_t> raw(std::size_t count) { return {raw_.get(), count * raw_trace_size_}; }

    // The raw samples of the window's trace i (0-based), and its record.
    [[nodiscard]] std::span<const std::uint8_t> raw_trace(std::size_t i) const {
        return {raw_.get() + i * raw_trace_size_, raw_trace_size_};
    }
    [[nodiscard]] std::span<std::uint8_t> record(std::size_t i) {
        return {records_.get() + i * record_size_, record_size_};
    }

    // The records of the first `count` traces, back to back.
    [[nodiscard]] std::span<const std::uint8_t> records(std::size_t count) const {
        return {records_.get(), count * record_size_};
    }

private:
    RecordWindow(std::size_t traces, std::size_t raw_trace_size, std::size_t record_size);

    std::size_t traces_;
    std::size_t raw_trace_size_;  // bytes of one trace's raw samples
    std::size_t record_size_;     // bytes of one trace's record
    std::unique_ptr<std::uint8_t[]> raw_;
    std::unique_ptr<std::uint8_t[]> records_;
};

}  // namespace qvd
