// Reading the chunks: raw samples through the input layer, decoded from
// little-endian bytes whatever the host's own byte order.
#include "probe/recording_reader.h"

#include <algorithm>
#include <span>
#include <vector>

#include "common/sample_bytes.h"
#include "input/raw_sample_reader.h"
#include "segy/segy_recognition.h"

namespace qvd::probe {
namespace {

// Reads up to `count` samples from where the stream stands, the chunk at
// `offset`. The first chunk's raw bytes, with the file's size in bytes where
// it is known, also tell whether the recording is a SEG-Y file already.
Result<SampleChunk, ReadFailure> read_chunk(std::FILE* input, std::uint64_t offset, std::uint64_t count,
                                            std::optional<std::uint64_t> file_bytes, Recording& recording) {
    std::vector<std::uint8_t> raw(count * raw_sample_size);
    const Result<std::uint64_t, ReadFailure> loaded = load_samples(input, raw);
    if (!loaded.ok()) {
        return loaded.failure();
    }
    const std::uint64_t got = loaded.value();
    if (offset == 0) {
        recording.begins_like_segy = looks_like_segy(std::span(raw).first(got * raw_sample_size), file_bytes);
    }
    SampleChunk chunk;
    chunk.offset = offset;
    chunk.samples.resize(got);
    for (std::size_t i = 0; i < chunk.samples.size(); ++i) {
        chunk.samples[i] = sample_from_bytes(raw[2 * i], raw[2 * i + 1]);
    }
    return chunk;
}

// Chunk starts, in samples: consecutive when the budget holds the whole
// recording, otherwise evenly spread from its start to its end.
std::vector<std::uint64_t> chunk_starts(std::uint64_t total) {
    std::vector<std::uint64_t> starts;
    if (total <= budget_samples) {
        for (std::uint64_t start = 0; start < total; start += chunk_samples) {
            starts.push_back(start);
        }
        return starts;
    }
    const std::uint64_t count = budget_samples / chunk_samples;
    for (std::uint64_t k = 0; k < count; ++k) {
        starts.push_back(k * (total - chunk_samples) / (count - 1));
    }
    return starts;
}

}  // namespace

Result<Recording, ReadFailure> read_recording(std::FILE* input, const platform::InputDescription& description) {
    Recording recording;
    if (description.kind == platform::InputKind::sized) {
        recording.bytes = description.bytes_to_end;
        // No header skipped: the analysis finds one itself.
        const auto total = static_cast<std::uint64_t>(count_from_size(description, 0).value_or(0));
        for (const std::uint64_t start : chunk_starts(total)) {
            if (!platform::seek_input(input, start * raw_sample_size).ok()) {
                return ReadFailure::cant_read;
            }
            auto chunk = read_chunk(input, start, std::min(chunk_samples, total - start),
                                    description.bytes_to_end, recording);
            if (!chunk.ok()) {
                return chunk.failure();
            }
            recording.chunks.push_back(std::move(chunk).value());
        }
    } else {
        recording.size_known = false;
        for (std::uint64_t start = 0; start < budget_samples; start += chunk_samples) {
            auto chunk = read_chunk(input, start, chunk_samples, std::nullopt, recording);
            if (!chunk.ok()) {
                return chunk.failure();
            }
            SampleChunk& read = chunk.value();
            const bool ended = read.samples.size() < chunk_samples;
            recording.bytes += read.samples.size() * raw_sample_size;
            if (!read.samples.empty()) {
                recording.chunks.push_back(std::move(read));
            }
            if (ended) {
                break;
            }
        }
    }
    return recording;
}

}  // namespace qvd::probe
