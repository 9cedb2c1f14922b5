// A small deterministic generator of raw recordings for the trace-length
// tests: shot gathers with first breaks, moveout, reflections and noise, and
// recordings with no trace structure. Its own random numbers (a 64-bit
// linear congruential generator and Box-Muller), so that every host makes
// the same recordings.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace qvd::test {

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 2862933555777941757ULL + 3037000493ULL) {}

    // Uniform in [0, 1).
    double uniform() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11U) / 9007199254740992.0;
    }
    double normal() {
        const double u = std::max(uniform(), 1e-300);
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * uniform());
    }
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(uniform() * n); }

private:
    std::uint64_t state_;
};

enum class Noise { white, band_limited };

struct GatherSpec {
    std::uint32_t samples = 1000;   // per trace
    std::uint32_t traces = 48;
    double moveout = 10.0;          // first-break delay added per trace, in samples
    std::uint32_t pre_trigger = 40;  // quiet samples before the nearest first break
    double noise = 0.01;            // noise amplitude, as a fraction of the strongest event
    Noise noise_kind = Noise::band_limited;
    std::uint64_t seed = 1;
};

inline std::int16_t to_sample(double v) {
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

inline double ricker(double t, double period) {
    const double a = std::pow(std::numbers::pi * t / period, 2);
    // Far from its centre exp(-a) is exactly 0 (below the smallest
    // subnormal); saying so at once spares the library's slow underflow
    // path, which under qemu made the generator cost more than the probe.
    constexpr double exp_is_zero = 746;
    if (a > exp_is_zero) {
        return -0.0;
    }
    return (1 - 2 * a) * std::exp(-a);
}

// Noise of unit spread: white, or smoothed as a geophone and an anti-alias
// filter leave it (neighbouring samples alike).
inline std::vector<double> noise(std::size_t count, Noise kind, Random& random) {
    std::vector<double> n(count);
    double a = 0;
    double b = 0;
    for (double& v : n) {
        const double w = random.normal();
        if (kind == Noise::white) {
            v = w;
        } else {
            a = 0.7 * a + w;
            b = 0.7 * b + a;
            v = b / 5.0;
        }
    }
    return n;
}

// A shot gather: per trace a first break after the pre-trigger window and
// the moveout, three reflections on hyperbolas, amplitude decaying with
// time, and noise throughout.
inline std::vector<std::int16_t> shot_gather(const GatherSpec& spec) {
    Random random(spec.seed);
    // Each trace's noise of its own, as each channel records its own.
    std::vector<double> background;
    for (std::uint32_t t = 0; t < spec.traces; ++t) {
        const std::vector<double> own = noise(spec.samples, spec.noise_kind, random);
        background.insert(background.end(), own.begin(), own.end());
    }
    const double period = std::max(12.0, spec.samples / 60.0);  // the wavelet's width, in samples
    const double reflections[3][2] = {{0.3, 0.8}, {0.5, -0.6}, {0.75, 0.45}};
    std::vector<std::int16_t> out(background.size());
    for (std::uint32_t t = 0; t < spec.traces; ++t) {
        const double first_break = spec.pre_trigger + spec.moveout * t;
        for (std::uint32_t i = 0; i < spec.samples; ++i) {
            const double time = i;
            double v = ricker(time - first_break, period);
            for (const auto& reflection : reflections) {
                const double t0 = reflection[0] * spec.samples;
                const double arrival = std::sqrt(t0 * t0 + std::pow(spec.moveout * t * 2.5, 2));
                v += reflection[1] * ricker(time - arrival, period);
            }
            const double decay = time < first_break ? 1.0 : std::exp(-(time - first_break) / (0.5 * spec.samples));
            const std::size_t at = std::size_t{t} * spec.samples + i;
            out[at] = to_sample(20000.0 * v * decay + 20000.0 * spec.noise * background[at]);
        }
    }
    return out;
}

inline std::vector<std::int16_t> random_walk(std::size_t count, std::uint64_t seed) {
    Random random(seed);
    std::vector<std::int16_t> out(count);
    double v = 0;
    for (std::int16_t& s : out) {
        v = std::clamp(v + 200.0 * random.normal(), -30000.0, 30000.0);
        s = to_sample(v);
    }
    return out;
}

inline std::vector<std::int16_t> continuous_noise(std::size_t count, Noise kind, std::uint64_t seed) {
    Random random(seed);
    std::vector<std::int16_t> out(count);
    const std::vector<double> n = noise(count, kind, random);
    std::ranges::transform(n, out.begin(), [](double v) { return to_sample(3000.0 * v); });
    return out;
}

inline std::vector<std::int16_t> tone(std::size_t count, double period) {
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = to_sample(20000.0 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / period));
    }
    return out;
}

// Mains hum as a dead channel records it: a fundamental of `period`
// samples and three harmonics nearly as strong, with a little noise.
inline std::vector<std::int16_t> hum(std::size_t count, double period, std::uint64_t seed) {
    constexpr std::array<double, 4> harmonics{1.0, 0.9, 0.8, 0.5};
    Random random(seed);
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        double v = 0;
        for (std::size_t h = 0; h < harmonics.size(); ++h) {
            v += harmonics[h] * std::sin(2.0 * std::numbers::pi * static_cast<double>((h + 1) * i) / period + static_cast<double>(h));
        }
        out[i] = to_sample(2500.0 * v + 40.0 * random.normal());
    }
    return out;
}

// Sample i of channel c follows sample i of channel c - 1: a multiplexed dump.
inline std::vector<std::int16_t> multiplexed(const std::vector<std::int16_t>& gather, std::uint32_t samples,
                                             std::uint32_t channels) {
    std::vector<std::int16_t> out(gather.size());
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::uint32_t i = 0; i < samples; ++i) {
            out[std::size_t{i} * channels + c] = gather[std::size_t{c} * samples + i];
        }
    }
    return out;
}

inline std::vector<std::int16_t> byte_swapped(std::vector<std::int16_t> x) {
    for (std::int16_t& s : x) {
        const auto u = static_cast<std::uint16_t>(s);
        s = static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 8U) | (u << 8U)));
    }
    return x;
}

}  // namespace qvd::test
