// Families of generated recordings for the trace-length analysis: field-like
// data that has one trace length (shot gathers of many kinds, stacked
// sections, zero-padded, muted, cut, behind headers, big-endian) and traps
// that have none, or not one that qvd could use as the file stands
// (multiplexed dumps, continuous recordings with periodic markers, mixed
// lengths, audio, other sample types, SEG-Y bodies, headers before every
// record). Each recording comes with the truth about it, so that a sweep
// can count the answers named right, the "cannot tell"s and those named
// wrong. Deterministic on every host: the generator's own random numbers.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string_view>
#include <vector>

#include "recordings.h"

namespace qvd::test {

// What a right answer about a recording is.
struct Truth {
    enum class Kind { length, multiplexed, none } kind = Kind::none;
    std::uint32_t samples_per_trace = 0;  // with Kind::length
    std::uint64_t header_bytes = 0;       // before the first trace
    bool big_endian = false;
    std::uint32_t channels = 0;           // with Kind::multiplexed
};

struct GeneratedRecording {
    std::vector<std::uint8_t> bytes;
    Truth truth;
};

// The parameters of one field gather, drawn at random within field-like ranges.
struct FieldSpec {
    std::uint32_t samples = 1000;
    std::uint32_t traces = 48;
    double wavelet = 12;         // the dominant period, in samples
    double moveout = 5;          // first-break delay per trace from the source, in samples
    bool split_spread = false;   // the source in the middle of the spread
    double pre_trigger = 40;     // samples before the nearest first break
    int reflections = 5;
    double decay = 0.4;          // amplitude e-folding time, as a share of the trace
    double noise = 0.02;         // of the strongest event
    double noise_smoothness = 0.7;  // 0: white noise; towards 1: smoother
    double dead_share = 0.02;    // traces that hold no signal
    bool dc_offsets = true;      // each channel's own DC offset
    bool ground_roll = false;
    bool flat_events = false;    // a stacked section: events nearly flat, no first breaks
    double amplitude = 20000;
};

inline FieldSpec random_field_spec(Random& random, std::uint32_t samples, std::uint32_t traces) {
    FieldSpec spec;
    spec.samples = samples;
    spec.traces = traces;
    spec.wavelet = std::clamp(4.0 + random.uniform() * samples / 25.0, 4.0, 60.0);
    spec.split_spread = random.below(3) == 0;
    spec.pre_trigger = random.uniform() * 0.1 * samples;
    // The far channels' first breaks come within the record, as the record
    // length is chosen for: at most 80% of the way down.
    const double spread = spec.split_spread ? traces / 2.0 : traces;
    spec.moveout = random.uniform() * (0.8 * samples - spec.pre_trigger) / std::max(1.0, spread);
    spec.reflections = 2 + static_cast<int>(random.below(15));
    spec.decay = 0.15 + random.uniform() * 0.8;
    spec.noise = std::exp(std::log(0.002) + random.uniform() * std::log(100.0));  // 0.2% to 20%
    spec.noise_smoothness = random.below(4) == 0 ? 0.0 : 0.3 + 0.65 * random.uniform();
    spec.dead_share = random.below(3) == 0 ? 0.05 * random.uniform() : 0.0;
    spec.dc_offsets = random.below(2) == 0;
    spec.ground_roll = random.below(3) == 0;
    spec.amplitude = 2000 + random.uniform() * 25000;
    return spec;
}

// One field gather as samples: per trace a first break, reflections on
// hyperbolas, ground roll, decay with time, each channel's own gain, DC
// offset and noise, and a few dead channels.
inline std::vector<double> field_gather(const FieldSpec& spec, Random& random) {
    const std::uint32_t n = spec.samples;
    std::vector<double> out(std::size_t{n} * spec.traces, 0.0);
    std::vector<std::array<double, 3>> events;  // (zero-offset time, amplitude, moveout factor)
    for (int r = 0; r < spec.reflections; ++r) {
        events.push_back({spec.pre_trigger + (0.1 + 0.85 * random.uniform()) * n, (random.uniform() - 0.5) * 1.6,
                          0.5 + 2.0 * random.uniform()});
    }
    const double dip = (random.uniform() - 0.5) * 0.02 * n;  // a stacked section's gentle dip across the section
    for (std::uint32_t t = 0; t < spec.traces; ++t) {
        double* trace = out.data() + std::size_t{t} * n;
        const double from_source = spec.split_spread ? std::abs(static_cast<double>(t) - spec.traces / 2.0) : t;
        const double first_break = spec.pre_trigger + spec.moveout * from_source;
        const bool dead = random.uniform() < spec.dead_share;
        const double gain = std::exp((random.uniform() - 0.5) * 1.2);
        const double dc = spec.dc_offsets ? (random.uniform() - 0.5) * 0.01 * spec.amplitude : 0.0;
        std::vector<std::array<double, 2>> arrivals;  // (time on this trace, amplitude)
        for (const auto& [t0, amplitude, factor] : events) {
            const double offset = spec.flat_events ? 0.0 : spec.moveout * from_source * factor;
            const double arrival =
                spec.flat_events ? t0 + dip * t / spec.traces : std::sqrt(t0 * t0 + offset * offset);
            arrivals.push_back({arrival, amplitude});
        }
        double a = 0;
        double b = 0;
        const double smooth = spec.noise_smoothness;
        for (std::uint32_t i = 0; i < n; ++i) {
            const double time = i;
            double v = 0;
            if (!dead) {
                if (!spec.flat_events) {
                    v += ricker(time - first_break, spec.wavelet);
                    if (spec.ground_roll) {
                        const double roll = first_break * 2.5;
                        v += 1.5 * ricker(time - roll, spec.wavelet * 4) * std::exp(-from_source * 0.02);
                    }
                }
                for (const auto& [arrival, amplitude] : arrivals) {
                    v += amplitude * ricker(time - arrival, spec.wavelet);
                }
                const double since = spec.flat_events ? time : time - first_break;
                if (since > 0 && v != 0) {  // a sample far from every event stays 0 however it decays
                    v *= std::exp(-since / (spec.decay * n));
                }
            }
            const double w = random.normal();
            a = smooth * a + w;
            b = smooth * b + a;
            const double noise = smooth == 0 ? w : b * (1 - smooth) * (1 - smooth) * 2;
            trace[i] = spec.amplitude * (gain * v + spec.noise * noise) + dc;
        }
    }
    return out;
}

inline std::vector<std::int16_t> to_int16(const std::vector<double>& values) {
    std::vector<std::int16_t> out(values.size());
    std::ranges::transform(values, out.begin(), to_sample);
    return out;
}

inline std::vector<std::uint8_t> bytes_le(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes(2 * samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto u = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::uint8_t>(u);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(u >> 8U);
    }
    return bytes;
}

// A trace length drawn log-uniformly from `shortest` to `longest`.
inline std::uint32_t random_length(Random& random, std::uint32_t shortest, std::uint32_t longest) {
    const double v = std::log(shortest) + random.uniform() * (std::log(longest) - std::log(shortest));
    return std::clamp(static_cast<std::uint32_t>(std::exp(v)), shortest, longest);
}

// Traces enough for a field-like file, at most about `most_samples` in all.
inline std::uint32_t random_traces(Random& random, std::uint32_t samples, std::uint32_t least = 16,
                                   std::uint64_t most_samples = 6'000'000) {
    const auto most = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(most_samples / samples, least, 400));
    return least + random.below(most - least + 1);
}

inline Truth length_truth(std::uint32_t samples, std::uint64_t header_bytes = 0, bool big_endian = false) {
    return Truth{Truth::Kind::length, samples, header_bytes, big_endian, 0};
}

inline GeneratedRecording gather_recording(const FieldSpec& spec, Random& random) {
    return {bytes_le(to_int16(field_gather(spec, random))), length_truth(spec.samples)};
}

// --- The families with one trace length, which a right answer names.

inline GeneratedRecording shot_family(Random& random) {
    const std::uint32_t samples = random_length(random, 100, 8000);
    FieldSpec spec = random_field_spec(random, samples, random_traces(random, samples));
    spec.noise_smoothness = 0.3 + 0.65 * random.uniform();
    return gather_recording(spec, random);
}

inline GeneratedRecording white_noise_family(Random& random) {
    const std::uint32_t samples = random_length(random, 100, 8000);
    FieldSpec spec = random_field_spec(random, samples, random_traces(random, samples));
    spec.noise_smoothness = 0.0;
    return gather_recording(spec, random);
}

// The recorder's record length longer than the listen time: the rest of
// each trace is zeros.
inline GeneratedRecording zero_padded_family(Random& random) {
    const std::uint32_t samples = random_length(random, 256, 16384);
    const auto active = static_cast<std::uint32_t>(samples * (0.2 + 0.6 * random.uniform()));
    FieldSpec spec = random_field_spec(random, active, random_traces(random, samples));
    const std::vector<std::int16_t> short_traces = to_int16(field_gather(spec, random));
    std::vector<std::int16_t> padded(std::size_t{samples} * spec.traces, 0);
    for (std::uint32_t t = 0; t < spec.traces; ++t) {
        std::copy_n(short_traces.begin() + static_cast<std::ptrdiff_t>(t) * active, active, padded.begin() + static_cast<std::ptrdiff_t>(t) * samples);
    }
    return {bytes_le(padded), length_truth(samples)};
}

// A second seam within every trace: a calibration pulse at a fixed time, a
// step in the DC level, or a record made of two halves recorded apart.
inline GeneratedRecording second_seam_family(Random& random) {
    const std::uint32_t samples = 2 * random_length(random, 100, 6000);
    FieldSpec spec = random_field_spec(random, samples, random_traces(random, samples));
    spec.noise_smoothness = 0.3 + 0.65 * random.uniform();
    std::vector<double> values = field_gather(spec, random);
    const std::uint32_t kind = random.below(3);
    const auto seam = kind == 2 ? samples / 2 : static_cast<std::uint32_t>(samples * (0.3 + 0.4 * random.uniform()));
    std::vector<double> second;
    if (kind == 2) {
        FieldSpec half = random_field_spec(random, samples / 2, spec.traces);
        half.noise_smoothness = spec.noise_smoothness;
        second = field_gather(half, random);
    }
    const double width = 2 + random.below(30);
    for (std::uint32_t t = 0; t < spec.traces; ++t) {
        double* trace = values.data() + std::size_t{t} * samples;
        for (std::uint32_t i = 0; i < samples; ++i) {
            if (kind == 0 && i >= seam && i < seam + width) {
                trace[i] += 0.8 * spec.amplitude;  // the calibration pulse
            } else if (kind == 1 && i >= seam) {
                trace[i] += 0.05 * spec.amplitude;  // a step in the DC level
            } else if (kind == 2 && i >= seam) {
                trace[i] = second[std::size_t{t} * (samples / 2) + (i - seam)];
            }
        }
    }
    return {bytes_le(to_int16(values)), length_truth(samples)};
}

// The same trace again and again, with a little noise of each its own.
inline GeneratedRecording repeated_family(Random& random) {
    const std::uint32_t samples = random_length(random, 100, 8000);
    const std::uint32_t traces = random_traces(random, samples);
    FieldSpec spec = random_field_spec(random, samples, 1);
    spec.noise = 0.0;
    spec.dead_share = 0.0;
    const std::vector<double> one = field_gather(spec, random);
    std::vector<double> values(std::size_t{samples} * traces);
    const double noise = spec.amplitude * (0.002 + 0.03 * random.uniform());
    for (std::uint32_t t = 0; t < traces; ++t) {
        for (std::uint32_t i = 0; i < samples; ++i) {
            values[std::size_t{t} * samples + i] = one[i] + noise * random.normal();
        }
    }
    return {bytes_le(to_int16(values)), length_truth(samples)};
}

// A stacked section: nearly flat events across many traces, no first breaks.
inline GeneratedRecording stack_family(Random& random) {
    const std::uint32_t samples = random_length(random, 250, 6000);
    FieldSpec spec = random_field_spec(random, samples, random_traces(random, samples, 60));
    spec.flat_events = true;
    spec.reflections = 10 + static_cast<int>(random.below(40));
    spec.noise = 0.01 + 0.1 * random.uniform();
    spec.noise_smoothness = 0.3 + 0.65 * random.uniform();
    spec.dead_share = 0.0;
    return gather_recording(spec, random);
}

// A top mute: zeros before each trace's first break, with a short taper.
inline GeneratedRecording muted_family(Random& random) {
    const std::uint32_t samples = random_length(random, 200, 8000);
    FieldSpec spec = random_field_spec(random, samples, random_traces(random, samples));
    spec.moveout = std::max(0.5, spec.moveout);
    spec.noise_smoothness = 0.3 + 0.65 * random.uniform();
    std::vector<double> values = field_gather(spec, random);
    for (std::uint32_t t = 0; t < spec.traces; ++t) {
        const double from_source = spec.split_spread ? std::abs(static_cast<double>(t) - spec.traces / 2.0) : t;
        const double mute = spec.pre_trigger + spec.moveout * from_source - spec.wavelet;
        for (std::uint32_t i = 0; i < samples && i < mute + 10; ++i) {
            values[std::size_t{t} * samples + i] *= i < mute ? 0.0 : (i - mute) / 10.0;
        }
    }
    return {bytes_le(to_int16(values)), length_truth(samples)};
}

inline GeneratedRecording long_family(Random& random) {
    const std::uint32_t samples = 30000 + random.below(35536);
    FieldSpec spec = random_field_spec(random, samples, 16 + random.below(16));
    spec.noise_smoothness = 0.3 + 0.65 * random.uniform();
    spec.wavelet = 10 + 50 * random.uniform();
    return gather_recording(spec, random);
}

inline GeneratedRecording few_traces_family(Random& random) {
    const std::uint32_t samples = random_length(random, 200, 8000);
    FieldSpec spec = random_field_spec(random, samples, 16 + random.below(15));
    spec.noise_smoothness = 0.3 + 0.65 * random.uniform();
    return gather_recording(spec, random);
}

// Cut mid-trace: at least 16 whole traces, then part of one more.
inline GeneratedRecording cut_family(Random& random) {
    const std::uint32_t samples = random_length(random, 100, 8000);
    FieldSpec spec = random_field_spec(random, samples, random_traces(random, samples, 17));
    spec.noise_smoothness = 0.3 + 0.65 * random.uniform();
    GeneratedRecording made = gather_recording(spec, random);
    // Erased rather than resized: the cut only ever shortens the bytes.
    const auto cut = static_cast<std::ptrdiff_t>(2 * (1 + random.below(samples - 1)));
    made.bytes.erase(made.bytes.end() - cut, made.bytes.end());
    return made;
}

// A header of any size before the traces: text, numbers and zeros.
inline std::vector<std::uint8_t> random_header(Random& random, std::size_t size) {
    std::vector<std::uint8_t> header(size, 0);
    const std::size_t text = random.below(static_cast<std::uint32_t>(size) + 1);
    constexpr std::string_view words = "LINE 17 SHOT 1042 CLIENT ACME RECORDER 428XL SAMPLE 1MS ";
    for (std::size_t i = 0; i < text; ++i) {
        header[i] = static_cast<std::uint8_t>(words[i % words.size()]);
    }
    for (std::size_t i = text; i + 4 <= size; i += 4 + random.below(40)) {
        const std::uint32_t value = random.below(5) == 0 ? random.below(1U << 30U) : random.below(5000);
        std::memcpy(header.data() + i, &value, 4);
    }
    return header;
}

inline GeneratedRecording headered_family(Random& random) {
    GeneratedRecording made = shot_family(random);
    const std::size_t size = 1 + random.below(8192);
    std::vector<std::uint8_t> header = random_header(random, size);
    made.bytes.insert(made.bytes.begin(), header.begin(), header.end());
    made.truth.header_bytes = size;
    return made;
}

inline GeneratedRecording big_endian_family(Random& random) {
    GeneratedRecording made = shot_family(random);
    for (std::size_t i = 0; i + 1 < made.bytes.size(); i += 2) {
        std::swap(made.bytes[i], made.bytes[i + 1]);
    }
    made.truth.big_endian = true;
    return made;
}

// --- The traps: recordings with no trace length that qvd could use as they stand.

// Records of N traces, each record after a header of its own (512 or 1024 bytes).
inline GeneratedRecording record_headers_family(Random& random) {
    const std::uint32_t samples = random_length(random, 200, 4000);
    const std::uint32_t per_record = 12 + random.below(50);
    const std::uint32_t records = 2 + random.below(std::max<std::uint32_t>(1, 4'000'000 / (samples * per_record)));
    const std::size_t header = random.below(2) == 0 ? 512 : 1024;
    GeneratedRecording made;
    for (std::uint32_t r = 0; r < std::min<std::uint32_t>(records, 30); ++r) {
        std::vector<std::uint8_t> h = random_header(random, header);
        made.bytes.insert(made.bytes.end(), h.begin(), h.end());
        FieldSpec spec = random_field_spec(random, samples, per_record);
        const std::vector<std::uint8_t> body = bytes_le(to_int16(field_gather(spec, random)));
        made.bytes.insert(made.bytes.end(), body.begin(), body.end());
    }
    made.truth = Truth{};
    return made;
}

inline void put_be32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) {
        bytes[at + k] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
    }
}

// A SEG-Y body without its file headers: 240-byte trace headers, then
// 4-byte big-endian floats (IEEE or IBM).
inline GeneratedRecording segy_body_family(Random& random) {
    const std::uint32_t samples = random_length(random, 100, 4000);
    FieldSpec spec = random_field_spec(random, samples, random_traces(random, samples, 16, 2'000'000));
    const std::vector<double> values = field_gather(spec, random);
    const bool ibm = random.below(2) == 0;
    GeneratedRecording made;
    const std::size_t record = 240 + 4 * std::size_t{samples};
    made.bytes.assign(record * spec.traces, 0);
    for (std::uint32_t t = 0; t < spec.traces; ++t) {
        const std::size_t at = record * t;
        put_be32(made.bytes, at, t + 1);
        put_be32(made.bytes, at + 4, t + 1);
        put_be32(made.bytes, at + 8, 1042);
        put_be32(made.bytes, at + 12, t + 1);
        made.bytes[at + 114] = static_cast<std::uint8_t>(samples >> 8U);
        made.bytes[at + 115] = static_cast<std::uint8_t>(samples);
        made.bytes[at + 117] = 250;
        for (std::uint32_t i = 0; i < samples; ++i) {
            const double v = values[std::size_t{t} * samples + i];
            std::uint32_t bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
            if (ibm && v != 0) {
                int exponent = 0;
                const double fraction = std::frexp(std::abs(v), &exponent);  // v = fraction * 2^exponent
                const int hex = (exponent + 3) / 4;
                const double mantissa = fraction * std::ldexp(1.0, exponent - 4 * hex);
                bits = (v < 0 ? 0x80000000U : 0U) | static_cast<std::uint32_t>(hex + 64) << 24U |
                       static_cast<std::uint32_t>(mantissa * 16777216.0);
            }
            put_be32(made.bytes, at + 240 + 4 * std::size_t{i}, bits);
        }
    }
    return made;
}

inline GeneratedRecording multiplexed_family(Random& random) {
    const std::uint32_t channels = 2 + random.below(200);
    const std::uint32_t samples = random_length(random, 500, 8000);
    FieldSpec spec = random_field_spec(random, samples, channels);
    spec.noise_smoothness = 0.3 + 0.65 * random.uniform();
    const std::vector<std::int16_t> gather = to_int16(field_gather(spec, random));
    return {bytes_le(multiplexed(gather, samples, channels)), Truth{Truth::Kind::multiplexed, 0, 0, false, channels}};
}

// Continuous passive noise, with a few local events.
inline std::vector<double> passive(Random& random, std::size_t count) {
    std::vector<double> values(count);
    const double smooth = 0.3 + 0.65 * random.uniform();
    double a = 0;
    double b = 0;
    for (double& v : values) {
        a = smooth * a + random.normal();
        b = smooth * b + a;
        v = 1500 * b * (1 - smooth) * (1 - smooth) * 2;
    }
    const std::uint32_t events = random.below(40);
    for (std::uint32_t e = 0; e < events; ++e) {
        const double at = random.uniform() * static_cast<double>(count);
        const double width = 5 + 60 * random.uniform();
        const double amplitude = 3000 + 20000 * random.uniform();
        for (std::size_t i = static_cast<std::size_t>(std::max(0.0, at - 3 * width));
             i < std::min<double>(static_cast<double>(count), at + 40 * width); ++i) {
            const double since = static_cast<double>(i) - at;
            values[i] += amplitude * ricker(since, width) * std::exp(-std::max(0.0, since) / (10 * width));
        }
    }
    return values;
}

// A continuous recording with a marker that recurs: a GPS second pulse, a
// time break, a calibration pulse: a spike, a box or a pulse of either
// sign, often every second of a recording of whole seconds.
inline GeneratedRecording marker_family(Random& random) {
    const std::uint32_t every = random.below(2) == 0 ? random_length(random, 100, 10000)
                                                     : std::array<std::uint32_t, 5>{100, 200, 250, 500, 1000}[random.below(5)];
    const std::size_t seconds = (1'000'000 + random.below(3'000'000)) / every;
    std::vector<double> values = passive(random, random.below(2) == 0 ? seconds * every : seconds * every + random.below(every));
    const std::uint32_t width = random.below(3) == 0 ? 1 : 1 + random.below(20);
    const double amplitude = (random.below(2) == 0 ? 1 : -1) * (3000 + 25000 * random.uniform());
    const bool bipolar = random.below(3) == 0;
    const std::uint32_t phase = random.below(3) == 0 ? 0 : random.below(every);
    for (std::size_t i = phase; i < values.size(); i += every) {
        for (std::uint32_t k = 0; k < width && i + k < values.size(); ++k) {
            values[i + k] += bipolar && k >= width / 2 ? -amplitude : amplitude;
        }
    }
    return {bytes_le(to_int16(values)), Truth{}};
}

inline GeneratedRecording continuous_family(Random& random) {
    return {bytes_le(to_int16(passive(random, 1'000'000 + random.below(4'000'000)))), Truth{}};
}

// Two recordings of different trace lengths, one after the other.
inline GeneratedRecording mixed_family(Random& random) {
    GeneratedRecording first = shot_family(random);
    GeneratedRecording second = shot_family(random);
    while (second.truth.samples_per_trace == first.truth.samples_per_trace) {
        second = shot_family(random);
    }
    first.bytes.insert(first.bytes.end(), second.bytes.begin(), second.bytes.end());
    first.truth = Truth{};
    return first;
}

// Music: notes of several harmonics on a beat grid, mono or stereo.
inline GeneratedRecording audio_family(Random& random) {
    const double rate = random.below(2) == 0 ? 44100 : 48000;
    const double beat = rate * 60.0 / (80 + random.below(90));
    const bool stereo = random.below(2) == 0;
    const std::size_t frames = 1'000'000 + random.below(2'000'000);
    std::vector<double> left(frames, 0.0);
    std::vector<double> right(frames, 0.0);
    for (double start = 0; start < static_cast<double>(frames); start += beat / (1 + random.below(4))) {
        const double pitch = 110 * std::pow(2.0, random.below(36) / 12.0);
        const double loud = 3000 + 6000 * random.uniform();
        const double pan = random.uniform();
        const auto from = static_cast<std::size_t>(start);
        for (std::size_t i = from; i < std::min(frames, from + static_cast<std::size_t>(beat * 2)); ++i) {
            const double t = static_cast<double>(i - from) / rate;
            // The first four harmonics, sin(h x), by the recurrence
            // sin(h x) = 2 cos(x) sin((h - 1) x) - sin((h - 2) x): one sine
            // and one cosine a sample instead of four sines.
            const double x = 2 * std::numbers::pi * pitch * t;
            const double twice_cos = 2 * std::cos(x);
            double below = 0;
            double harmonic = std::sin(x);
            double v = 0;
            for (int h = 1; h <= 4; ++h) {
                v += harmonic / h;
                const double next = twice_cos * harmonic - below;
                below = harmonic;
                harmonic = next;
            }
            v *= loud * std::exp(-t * 4) * std::min(1.0, t * 200);
            left[i] += v * pan;
            right[i] += v * (1 - pan);
        }
    }
    std::vector<double> out;
    for (std::size_t i = 0; i < frames; ++i) {
        out.push_back(left[i] + (stereo ? 0.0 : right[i]));
        if (stereo) {
            out.push_back(right[i]);
        }
    }
    return {bytes_le(to_int16(out)), Truth{}};
}

// A field gather in another sample type: 32-bit integers, 32-bit floats
// (either byte order) or 8-bit integers.
inline GeneratedRecording other_type_family(Random& random) {
    const std::uint32_t samples = random_length(random, 100, 4000);
    FieldSpec spec = random_field_spec(random, samples, random_traces(random, samples, 16, 2'000'000));
    spec.noise_smoothness = 0.3 + 0.65 * random.uniform();
    const std::vector<double> values = field_gather(spec, random);
    GeneratedRecording made;
    const std::uint32_t kind = random.below(4);
    for (const double v : values) {
        if (kind == 0) {
            const auto i32 = static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 1000));
            for (int k = 0; k < 4; ++k) {
                made.bytes.push_back(static_cast<std::uint8_t>(i32 >> (8 * k)));
            }
        } else if (kind == 1 || kind == 2) {
            const std::uint32_t bits = std::bit_cast<std::uint32_t>(static_cast<float>(v / 1000));
            for (int k = 0; k < 4; ++k) {
                made.bytes.push_back(static_cast<std::uint8_t>(bits >> (kind == 1 ? 8 * k : 24 - 8 * k)));
            }
        } else {
            made.bytes.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp(v / 200, -128.0, 127.0))));
        }
    }
    return made;
}

inline GeneratedRecording no_structure_family(Random& random) {
    const std::size_t count = 500'000 + random.below(2'000'000);
    switch (random.below(5)) {
        case 0: return {bytes_le(random_walk(count, random.below(1U << 30U))), Truth{}};
        case 1: return {bytes_le(continuous_noise(count, Noise::white, random.below(1U << 30U))), Truth{}};
        case 2: return {bytes_le(tone(count, 20 + random.uniform() * 5000)), Truth{}};
        case 3: {
            // Hum of a whole number of samples per period, a whole number
            // of periods long: it repeats as closely as repeated traces.
            const std::uint32_t period = 16 + random.below(400);
            return {bytes_le(hum(count / period * period, period, random.below(1U << 30U))), Truth{}};
        }
        default: return {bytes_le(continuous_noise(count, Noise::band_limited, random.below(1U << 30U))), Truth{}};
    }
}

struct Family {
    std::string_view name;
    GeneratedRecording (*make)(Random&);
    bool counted;  // one trace length and 16 whole traces or more: a person names it at a glance
};

inline constexpr Family families[] = {
    {"shot gathers", shot_family, true},
    {"shot gathers, white noise", white_noise_family, false},
    {"zero-padded records", zero_padded_family, true},
    {"a second seam in each trace", second_seam_family, true},
    {"repeated traces", repeated_family, true},
    {"stacked sections", stack_family, true},
    {"muted gathers", muted_family, true},
    {"long traces", long_family, true},
    {"16 to 30 traces", few_traces_family, true},
    {"cut mid-trace", cut_family, true},
    {"behind a header of any size", headered_family, true},
    {"big-endian", big_endian_family, true},
    {"a header before each record", record_headers_family, false},
    {"SEG-Y bodies", segy_body_family, false},
    {"multiplexed dumps", multiplexed_family, false},
    {"periodic markers in continuous data", marker_family, false},
    {"continuous recordings", continuous_family, false},
    {"two trace lengths in one file", mixed_family, false},
    {"music", audio_family, false},
    {"other sample types", other_type_family, false},
    {"no structure (walks, noise, tones, hum)", no_structure_family, false},
};

// Recording `index` of family `family` (its place in `families`) in the
// sweep of seed `seed`: the same recording on every host and in every run.
inline GeneratedRecording sweep_recording(std::size_t family, std::uint64_t seed, std::uint64_t index) {
    constexpr std::uint64_t seed_step = 1000003;
    constexpr std::uint64_t family_step = 7919;
    Random random(seed * seed_step + family * family_step + index);
    return families[family].make(random);
}

}  // namespace qvd::test
