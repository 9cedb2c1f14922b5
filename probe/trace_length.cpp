// The trace-length analysis. The recording's envelope (the log of a short
// moving mean of |x|) recurs once per trace: first breaks, the decay of
// amplitude, quiet pre-trigger windows. Its autocorrelation, folded at
// every period at once, names a candidate; a seam at one phase (where
// neighbouring samples stop being alike: a trace boundary) pins it exactly
// and gives the size of a header in front. A trace length is named only
// when a seam confirms it and the sample count after that header divides
// by it: a wrong answer would be a trap, "cannot tell" is only a missed hint.
#include "probe/trace_length.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <numeric>
#include <optional>
#include <span>

#include "probe/fft.h"

namespace qvd::probe {
namespace {

using Complex = std::complex<double>;

// Samples in the envelope's moving mean, and the step at which its
// autocorrelation is taken: the envelope changes little within a step, so
// every fourth lag is enough, and the transforms are a quarter as long.
constexpr std::size_t envelope_width = 8;
constexpr std::uint32_t envelope_step = 4;

// The thresholds, set by measurement on the generated recordings of the
// test suite (tests/unit/probe_test.cpp), with a margin.
constexpr double least_fold_z = 6.0;        // the envelope's periodicity against neighbouring periods
constexpr double jump_step = 4.0;           // a step this many times those around it is a jump
constexpr double big_jump_step = 16.0;      // a jump that noise alone makes once in thousands of samples
constexpr double least_seam_log10_chance = -6.0;  // a seam that chance makes less often than this
constexpr double tone_share = 0.8;          // of the power, what one frequency of a tone holds
constexpr double multiplexed_margin = 0.15;  // samples P apart this much more alike than neighbours

// Robust centre and spread of `values` (median, and 1.4826 x median
// absolute deviation, which is the standard deviation for normal noise).
struct Spread {
    double centre = 0;
    double width = 0;
};

Spread robust_spread(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    const double centre = *middle;
    for (double& v : values) {
        v = std::abs(v - centre);
    }
    std::nth_element(values.begin(), middle, values.end());
    return {centre, 1.4826 * *middle};
}

double z_score(double value, const Spread& spread) {
    constexpr double tiny = 1e-12;
    return (value - spread.centre) / std::max(spread.width, tiny);
}

bool all_the_same(const Recording& recording) {
    const std::int16_t first = recording.chunks.front().samples.front();
    return std::ranges::all_of(recording.chunks, [first](const SampleChunk& chunk) {
        return std::ranges::all_of(chunk.samples, [first](std::int16_t s) { return s == first; });
    });
}

// Correlation of neighbouring samples over every chunk, each about its mean.
double neighbour_correlation(const Recording& recording, bool swapped) {
    double products = 0;
    double squares = 0;
    for (const SampleChunk& chunk : recording.chunks) {
        std::vector<double> x(chunk.samples.size());
        std::ranges::transform(chunk.samples, x.begin(), [swapped](std::int16_t s) {
            const auto u = static_cast<std::uint16_t>(s);
            return static_cast<double>(swapped ? static_cast<std::int16_t>((u >> 8U) | (u << 8U)) : s);
        });
        const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double a = x[i] - mean;
            squares += a * a;
            if (i + 1 < x.size()) {
                products += a * (x[i + 1] - mean);
            }
        }
    }
    return squares > 0 ? products / squares : 0.0;
}

void swap_bytes(Recording& recording) {
    for (SampleChunk& chunk : recording.chunks) {
        for (std::int16_t& s : chunk.samples) {
            const auto u = static_cast<std::uint16_t>(s);
            s = static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 8U) | (u << 8U)));
        }
    }
}

// The autocorrelation of a series that comes in pieces: the power spectra
// of the pieces added, then one inverse transform, so rho(k) is taken over
// every pair of samples k apart within one piece. Two pieces go through one
// complex transform, one as its real part and one as its imaginary part:
// |Z|^2 of z = a + ib is |A|^2 + |B|^2 plus a part that is odd in the
// frequency, whose inverse transform is imaginary; the real part of the
// inverse is then the two autocorrelations added.
class Autocorrelation {
public:
    explicit Autocorrelation(std::size_t longest_piece)
        : fourier_(2 * std::max<std::size_t>(longest_piece, 1)),
          spectrum_(fourier_.size()),
          pairs_(fourier_.size() / 2) {}

    // Adds two pieces (about their means); `b` may be empty.
    void add(std::span<const double> a, std::span<const double> b) {
        const std::size_t n = fourier_.size();
        std::vector<Complex> z(n);
        for (std::size_t i = 0; i < a.size(); ++i) {
            z[i].real(a[i]);
        }
        for (std::size_t i = 0; i < b.size(); ++i) {
            z[i].imag(b[i]);
        }
        fourier_.forward_scrambled(z);
        for (std::size_t k = 0; k < n; ++k) {
            spectrum_[k] += std::norm(z[k]);
        }
        for (const std::size_t length : {a.size(), b.size()}) {
            for (std::size_t k = 0; k < std::min(length, pairs_.size()); ++k) {
                pairs_[k] += static_cast<double>(length - k);
            }
        }
    }

    // rho for lags 0 up to the last one at which at least a quarter as many
    // pairs as at lag 0 were seen, so that every rho is taken over many pairs.
    [[nodiscard]] std::vector<double> finish() const {
        std::vector<Complex> both(spectrum_.begin(), spectrum_.end());
        fourier_.inverse_unscrambling(both);
        std::size_t lags = 1;
        while (lags < pairs_.size() && pairs_[lags] >= pairs_[0] / 4) {
            ++lags;
        }
        std::vector<double> rho(lags, 0.0);
        const double zero = pairs_[0] > 0 ? both[0].real() / pairs_[0] : 0.0;
        for (std::size_t k = 0; k < lags && zero > 0; ++k) {
            rho[k] = both[k].real() / pairs_[k] / zero;
        }
        return rho;
    }

private:
    Fourier fourier_;
    std::vector<double> spectrum_;
    std::vector<double> pairs_;
};

void remove_mean(std::vector<double>& x) {
    if (x.empty()) {
        return;
    }
    const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
    for (double& v : x) {
        v -= mean;
    }
}

// The envelope: log(1 + the moving mean of |x| over envelope_width samples).
// The sum of |x| over the window is a whole number of at most 8 x 32768,
// so the logarithm comes from a table made once.
std::vector<double> envelope(const std::vector<std::int16_t>& x, const std::vector<float>& log_of_sum) {
    if (x.size() < envelope_width) {
        return {};
    }
    std::vector<double> e(x.size() - envelope_width + 1);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum += static_cast<std::uint32_t>(std::abs(static_cast<int>(x[i])));
        if (i >= envelope_width) {
            sum -= static_cast<std::uint32_t>(std::abs(static_cast<int>(x[i - envelope_width])));
        }
        if (i + 1 >= envelope_width) {
            e[i + 1 - envelope_width] = log_of_sum[sum];
        }
    }
    return e;
}

// log(1 + sum / envelope_width) for every sum the envelope can meet.
std::vector<float> envelope_logarithms() {
    std::vector<float> table(envelope_width * 32768 + 1);
    for (std::size_t sum = 0; sum < table.size(); ++sum) {
        table[sum] = static_cast<float>(std::log1p(static_cast<double>(sum) / envelope_width));
    }
    return table;
}

// The envelope taken every envelope_step samples: the mean of each step.
std::vector<double> stepped(const std::vector<double>& e) {
    std::vector<double> out(e.size() / envelope_step);
    for (std::size_t j = 0; j < out.size(); ++j) {
        double sum = 0;
        for (std::size_t i = 0; i < envelope_step; ++i) {
            sum += e[j * envelope_step + i];
        }
        out[j] = sum / envelope_step;
    }
    return out;
}

// Where the step from sample i to sample i + 1 is a jump: jump_step times,
// or more, the mean of the 8 steps on each side. Inside smooth data there
// are few; at a trace boundary, where two unrelated samples meet, most
// traces have one. Also those of big_jump_step or more, which noise alone
// rarely makes.
struct Jumps {
    std::vector<std::uint32_t> at;   // i, within the chunk, of each jump
    std::vector<std::uint32_t> big;  // i of each big one
    std::uint64_t steps = 0;         // steps looked at
};

Jumps find_jumps(const std::vector<std::int16_t>& x) {
    constexpr std::size_t side = 8;
    Jumps jumps;
    std::vector<double> step(x.size() > 1 ? x.size() - 1 : 0);
    for (std::size_t i = 0; i < step.size(); ++i) {
        const double delta = static_cast<double>(x[i + 1]) - static_cast<double>(x[i]);
        step[i] = delta * delta;
    }
    jumps.steps = step.size();
    double around = 0;  // the sum of step over [i - side, i + side]
    for (std::size_t i = 0; i < std::min(side, step.size()); ++i) {
        around += step[i];
    }
    for (std::size_t i = 0; i < step.size(); ++i) {
        if (i + side < step.size()) {
            around += step[i + side];
        }
        if (i > side) {
            around -= step[i - side - 1];
        }
        const std::size_t first = i > side ? i - side : 0;
        const std::size_t last = std::min(step.size() - 1, i + side);
        const auto others = static_cast<double>(last - first);
        const double ratio = step[i] / ((around - step[i]) / std::max(others, 1.0) + 1.0);
        if (ratio >= jump_step) {
            jumps.at.push_back(static_cast<std::uint32_t>(i));
            if (ratio >= big_jump_step) {
                jumps.big.push_back(static_cast<std::uint32_t>(i));
            }
        }
    }
    return jumps;
}

// The first 64 Ki samples of a chunk about their mean: what the tone and
// multiplex tests look at.
std::vector<double> leading_samples(const SampleChunk& chunk) {
    constexpr std::size_t looked_at = std::size_t{64} * 1024;
    std::vector<double> x(chunk.samples.begin(),
                          chunk.samples.begin() + static_cast<std::ptrdiff_t>(std::min(looked_at, chunk.samples.size())));
    remove_mean(x);
    return x;
}

// rho of the raw samples at the start of the first chunk (the tone and
// multiplex tests), for lags up to three quarters of the longest trace:
// enough to see a tone of any period up to it anti-alike at half a period.
std::vector<double> sample_autocorrelation(const SampleChunk& chunk) {
    const std::vector<double> x = leading_samples(chunk);
    Autocorrelation acf(x.size());
    acf.add(x, {});
    return acf.finish();
}

// The channel count of a sample-interleaved dump: the smallest lag from 2
// on at which samples are clearly more alike than neighbours. 0 if none.
std::uint32_t interleaved_channels(const std::vector<double>& rho) {
    constexpr std::size_t most_channels = 1024;
    if (rho.size() < 3) {
        return 0;
    }
    const std::size_t last = std::min(rho.size() - 1, most_channels);
    const auto best = std::max_element(rho.begin() + 2, rho.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    // Neighbouring samples of an interleaved dump are different channels,
    // and so unlike; where they are alike, samples C apart that are more
    // alike still are traces of C samples that resemble one another.
    if (*best < 0.4 || *best < rho[1] + multiplexed_margin || rho[1] >= 0.5) {
        return 0;
    }
    for (std::size_t k = 2; k <= last; ++k) {
        if (rho[k] >= 0.95 * *best) {
            return static_cast<std::uint32_t>(k);
        }
    }
    return 0;
}

// True when one frequency holds nearly all the power of the samples at the
// start of the first chunk: a pure tone is periodic but has no trace
// structure, while seismic traces, however alike, spread their power over a
// band of frequencies.
bool is_tone(const SampleChunk& chunk) {
    constexpr std::size_t beside = 3;  // bins on each side of the peak that a tone's power leaks into
    const std::vector<double> x = leading_samples(chunk);
    const Fourier fourier(x.size());
    std::vector<Complex> spectrum(fourier.size());
    std::ranges::copy(x, spectrum.begin());
    fourier.forward_scrambled(spectrum);
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < fourier.size()) {
        ++bits;
    }
    // The power of each frequency up to half the sampling rate, in order.
    std::vector<double> power(fourier.size() / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k) {
        power[k] = std::norm(spectrum[bit_reversed(k, bits)]);
    }
    const double total = std::accumulate(power.begin(), power.end(), 0.0);
    const auto peak = static_cast<std::size_t>(std::max_element(power.begin(), power.end()) - power.begin());
    const std::size_t from = peak > beside ? peak - beside : 0;
    const std::size_t to = std::min(power.size() - 1, peak + beside);
    const double near_peak = std::accumulate(power.begin() + static_cast<std::ptrdiff_t>(from),
                                             power.begin() + static_cast<std::ptrdiff_t>(to) + 1, 0.0);
    return total > 0 && near_peak >= tone_share * total;
}

// How far F(P) stands out of the F of periods from 0.6 P to 1.6 P, leaving
// out those within 3% of P (a broad peak, as moveout makes) and beyond the
// range computed.
double local_z(const std::vector<double>& fold, std::uint32_t shortest, std::uint32_t p) {
    const auto near = std::max<std::uint32_t>(2, p * 3 / 100);
    const auto low = std::max<std::uint32_t>(shortest, p * 6 / 10);
    const auto high = std::min<std::uint64_t>(shortest + fold.size() - 1, std::uint64_t{p} * 16 / 10);
    std::vector<double> around;
    for (std::uint64_t q = low; q <= high; ++q) {
        if (q + near < p || q > p + near) {
            around.push_back(fold[q - shortest]);
        }
    }
    if (around.size() < 8) {
        return 0;
    }
    return z_score(fold[p - shortest], robust_spread(std::move(around)));
}

// The best periods of `fold`, by how they stand out locally, best first; a
// period within 3% of a better one is left out.
std::vector<std::pair<std::uint32_t, double>> candidates(const std::vector<double>& fold, std::uint32_t shortest) {
    constexpr std::size_t looked_at = 12;
    std::vector<std::uint32_t> order(fold.size());
    std::iota(order.begin(), order.end(), 0U);
    const std::size_t top = std::min(order.size(), std::size_t{400});
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(top), order.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return fold[a] > fold[b]; });
    std::vector<std::pair<std::uint32_t, double>> found;
    for (std::size_t i = 0; i < top && found.size() < looked_at; ++i) {
        const std::uint32_t p = order[i] + shortest;
        const bool near_a_better = std::ranges::any_of(found, [p](const auto& c) {
            const std::uint32_t q = c.first;
            return (p > q ? p - q : q - p) <= std::max<std::uint32_t>(2, q * 3 / 100);
        });
        if (!near_a_better) {
            found.emplace_back(p, local_z(fold, shortest, p));
        }
    }
    std::ranges::stable_sort(found, [](const auto& a, const auto& b) { return a.second > b.second; });
    return found;
}

// A series cut in chunks, folded at `period`: its mean at each phase of the
// file's sample index (0-based).
using ChunkSeries = std::vector<std::vector<float>>;

std::vector<double> phase_means(const ChunkSeries& series, const Recording& recording, std::uint32_t period) {
    std::vector<double> sum(period, 0.0);
    std::vector<double> count(period, 0.0);
    for (std::size_t c = 0; c < series.size(); ++c) {
        auto phase = static_cast<std::uint32_t>(recording.chunks[c].offset % period);
        for (const float v : series[c]) {
            sum[phase] += v;
            count[phase] += 1;
            if (++phase == period) {
                phase = 0;
            }
        }
    }
    for (std::uint32_t p = 0; p < period; ++p) {
        sum[p] = count[p] > 0 ? sum[p] / count[p] : 0.0;
    }
    return sum;
}

// The seam at `period`: the phase at which the most traces have a jump
// (a step at least jump_step times the steps around it), and the share of
// the traces that have it there. Counting jumps rather than adding them up
// keeps a few wild samples from making a seam of their own.
// log10 of the chance that `count` tries, each a success with chance
// `chance`, give `successes` or more: the binomial tail.
double log10_binomial_tail(std::uint32_t count, std::uint32_t successes, double chance) {
    if (successes == 0) {
        return 0.0;
    }
    if (chance <= 0.0) {
        return -std::numeric_limits<double>::infinity();
    }
    const double n = count;
    double largest = -std::numeric_limits<double>::infinity();
    std::vector<double> terms;
    for (std::uint32_t i = successes; i <= count; ++i) {
        const double k = i;
        const double log_term = std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1) + k * std::log(chance) +
                                (n - k) * std::log1p(-chance);
        terms.push_back(log_term);
        largest = std::max(largest, log_term);
    }
    double sum = 0;
    for (const double t : terms) {
        sum += std::exp(t - largest);
    }
    return (largest + std::log(sum)) / std::log(10.0);
}

struct Seam {
    std::uint32_t phase = 0;  // the seam lies between samples at this phase and the next
    std::uint32_t period = 1;
    std::uint32_t jumps = 0;  // traces with a jump at that phase
    std::uint32_t traces = 0;  // traces seen at that phase
    double anywhere = 0;      // of all samples, those with a jump
    // log10 of the chance that so many jumps come at one phase, at any of
    // the period's phases, by chance alone: the lower, the surer the seam.
    [[nodiscard]] double log10_chance() const {
        return std::log10(static_cast<double>(period)) + log10_binomial_tail(traces, jumps, anywhere);
    }
    // By chance less than once in a million recordings.
    [[nodiscard]] bool confirmed() const { return log10_chance() < least_seam_log10_chance; }
};

Seam find_seam(const std::vector<Jumps>& jumps, const Recording& recording, std::uint32_t period) {
    std::vector<std::uint32_t> at_phase(period, 0);
    std::vector<std::uint32_t> steps_at_phase(period, 0);
    std::uint64_t all_jumps = 0;
    std::uint64_t all_steps = 0;
    for (std::size_t c = 0; c < jumps.size(); ++c) {
        const auto first_phase = static_cast<std::uint32_t>(recording.chunks[c].offset % period);
        for (const std::uint32_t i : jumps[c].at) {
            ++at_phase[(first_phase + i) % period];
        }
        // Steps i of the chunk fall on phase (first_phase + i) mod period:
        // as many whole rounds as fit, and one more for the phases the
        // last, short round reaches.
        const std::uint64_t rounds = jumps[c].steps / period;
        const std::uint64_t rest = jumps[c].steps % period;
        for (std::uint32_t p = 0; p < period; ++p) {
            const std::uint64_t from_first = (p + std::uint64_t{period} - first_phase) % period;
            steps_at_phase[p] += static_cast<std::uint32_t>(rounds + (from_first < rest ? 1 : 0));
        }
        all_jumps += jumps[c].at.size();
        all_steps += jumps[c].steps;
    }
    Seam seam;
    seam.period = period;
    for (std::uint32_t p = 0; p < period; ++p) {
        if (static_cast<std::uint64_t>(at_phase[p]) * std::max<std::uint32_t>(seam.traces, 1) >
            static_cast<std::uint64_t>(seam.jumps) * std::max<std::uint32_t>(steps_at_phase[p], 1)) {
            seam.phase = p;
            seam.jumps = at_phase[p];
            seam.traces = steps_at_phase[p];
        }
    }
    seam.anywhere = all_steps > 0 ? static_cast<double>(all_jumps) / static_cast<double>(all_steps) : 0.0;
    return seam;
}

// How much of the envelope's variance its mean profile at `period` holds,
// less what that many traces of noise alone would hold by chance: the trace
// length holds more than any of its fractions, and its multiples no more
// than it does.
double profile_share(const ChunkSeries& envelopes, const Recording& recording, std::uint32_t period) {
    const std::vector<double> profile = phase_means(envelopes, recording, period);
    double total = 0;
    double squares = 0;
    double count = 0;
    for (const auto& chunk : envelopes) {
        for (const float v : chunk) {
            total += v;
            squares += static_cast<double>(v) * v;
            count += 1;
        }
    }
    const double mean = total / std::max(count, 1.0);
    const double variance = squares / std::max(count, 1.0) - mean * mean;
    double explained = 0;
    for (const double m : profile) {
        explained += (m - mean) * (m - mean);
    }
    explained /= static_cast<double>(period);
    const double share = variance > 0 ? explained / variance : 0.0;
    const double by_chance = static_cast<double>(period) / std::max(count, 1.0);
    return (share - by_chance) / (1.0 - by_chance);
}

// Periods within 3% of `near` that the big jumps recur at, best first, at
// most `count` of them: the gaps between big jumps, or halves and thirds of
// them where a boundary in between had none. The seams recur at the exact
// trace length, which moveout, unlike the envelope's, does not shift.
std::vector<std::uint32_t> jump_periods(const std::vector<Jumps>& jumps, std::uint32_t near, std::size_t count) {
    const auto window = std::max<std::uint32_t>(2, near * 3 / 100);
    const std::uint32_t low = near > window ? near - window : 0;
    const std::uint32_t high = near + window;
    std::vector<std::uint32_t> votes(high - low + 1, 0);
    for (const Jumps& chunk : jumps) {
        for (std::size_t a = 0; a < chunk.big.size(); ++a) {
            for (std::size_t b = a + 1; b < chunk.big.size() && chunk.big[b] - chunk.big[a] <= 3 * std::uint64_t{high};
                 ++b) {
                const std::uint32_t gap = chunk.big[b] - chunk.big[a];
                for (std::uint32_t parts = 1; parts <= 3; ++parts) {
                    if (gap % parts == 0 && gap / parts >= low && gap / parts <= high) {
                        ++votes[gap / parts - low];
                    }
                }
            }
        }
    }
    std::vector<std::uint32_t> periods;
    for (std::uint32_t p = low; p <= high; ++p) {
        if (votes[p - low] > 0) {
            periods.push_back(p);
        }
    }
    const std::size_t kept = std::min(count, periods.size());
    std::partial_sort(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(kept), periods.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return votes[a - low] > votes[b - low]; });
    periods.resize(kept);
    if (std::ranges::find(periods, near) == periods.end()) {
        periods.push_back(near);
    }
    return periods;
}

// The envelope's best period can be a fraction or a multiple of the trace
// length. Of its fractions and multiples within reach, the one whose profile
// holds clearly more of the envelope, or a fraction that holds as much.
std::uint32_t whole_period(const ChunkSeries& envelopes, const Recording& recording, std::uint32_t period,
                           std::uint32_t longest) {
    constexpr double clearly_more = 0.05;
    constexpr double as_much = 0.01;
    const double own = profile_share(envelopes, recording, period);
    constexpr std::uint32_t most_parts = 16;
    for (std::uint32_t k = most_parts; k >= 2; --k) {  // the smallest fraction that holds as much
        if (period % k == 0 && period / k >= shortest_trace &&
            profile_share(envelopes, recording, period / k) >= own - as_much) {
            return period / k;
        }
    }
    std::uint32_t best = period;
    double best_share = own + clearly_more;
    for (std::uint64_t k = 2; k <= most_parts && k * period <= longest; ++k) {
        const double share = profile_share(envelopes, recording, static_cast<std::uint32_t>(k * period));
        if (share > best_share) {
            best = static_cast<std::uint32_t>(k * period);
            best_share = share + clearly_more;
        }
    }
    return best;
}

ProbeResult no_answer(ProbeResult result, NoAnswer why) {
    result.verdict = Verdict::none;
    result.no_answer = why;
    return result;
}

}  // namespace

std::vector<double> fold_statistic(const std::vector<double>& rho, std::uint32_t lag_step, std::uint32_t shortest,
                                   std::uint32_t longest) {
    std::vector<double> fold(longest >= shortest ? longest - shortest + 1 : 0, 0.0);
    const std::uint64_t end = (!rho.empty() ? rho.size() - 1 : 0) * std::uint64_t{lag_step};  // the last lag held
    for (std::uint64_t p = shortest; p <= longest; ++p) {
        double sum = 0;
        for (std::uint64_t lag = p; lag <= end; lag += p) {
            const std::uint64_t below = lag / lag_step;
            const std::uint64_t past = lag % lag_step;
            const double next = below + 1 < rho.size() ? rho[below + 1] : rho[below];
            sum += rho[below] + (next - rho[below]) * static_cast<double>(past) / lag_step;
        }
        fold[p - shortest] = sum;
    }
    return fold;
}

ProbeResult analyse(const Recording& given) {
    ProbeResult result;
    result.total_samples = given.total_samples;
    result.size_known = given.size_known;
    std::uint64_t read = 0;
    for (const SampleChunk& chunk : given.chunks) {
        read += chunk.samples.size();
    }
    if (read == 0) {
        return no_answer(result, NoAnswer::empty);
    }
    if (given.begins_like_segy) {
        return no_answer(result, NoAnswer::segy);
    }
    if (all_the_same(given)) {
        return no_answer(result, NoAnswer::constant);
    }
    // Real recordings are smooth from sample to sample; read in the wrong
    // byte order they look like noise, and the swapped stream is smooth.
    std::optional<Recording> swapped_copy;
    const double native = neighbour_correlation(given, false);
    const double swapped = neighbour_correlation(given, true);
    if (swapped > 0.5 && swapped > native + 0.3) {
        swapped_copy = given;
        swap_bytes(*swapped_copy);
        result.byte_order = ByteOrder::big_endian;
    }
    const Recording& recording = swapped_copy ? *swapped_copy : given;
    const std::vector<double> sample_rho = sample_autocorrelation(recording.chunks.front());
    if (const std::uint32_t channels = interleaved_channels(sample_rho); channels != 0) {
        result.verdict = Verdict::multiplexed;
        result.channels = channels;
        return result;
    }
    if (is_tone(recording.chunks.front())) {
        return no_answer(result, NoAnswer::tone);
    }
    if (read / least_traces < 2 * std::uint64_t{shortest_trace}) {
        return no_answer(result, NoAnswer::too_few_traces);
    }

    // The envelope's autocorrelation over every chunk, two at a time; its
    // profiles from the first few chunks, which hold enough traces.
    constexpr std::size_t profiled_chunks = 2;
    std::size_t longest_chunk = 0;
    for (const SampleChunk& chunk : recording.chunks) {
        longest_chunk = std::max(longest_chunk, chunk.samples.size());
    }
    Autocorrelation acf(longest_chunk / envelope_step + 1);
    ChunkSeries envelopes;
    std::vector<Jumps> jumps;
    std::vector<double> waiting;  // an envelope waiting for a partner in the transform
    const std::vector<float> log_of_sum = envelope_logarithms();
    for (const SampleChunk& chunk : recording.chunks) {
        std::vector<double> e = envelope(chunk.samples, log_of_sum);
        jumps.push_back(find_jumps(chunk.samples));
        if (envelopes.size() < profiled_chunks) {
            envelopes.emplace_back(e.begin(), e.end());
        }
        e = stepped(e);
        remove_mean(e);
        if (waiting.empty()) {
            waiting = std::move(e);
        } else {
            acf.add(waiting, e);
            waiting.clear();
        }
    }
    if (!waiting.empty()) {
        acf.add(waiting, {});
    }
    const std::vector<double> envelope_rho = acf.finish();

    // Every length is looked for in 16 traces or more, so that its double
    // could be looked for in 8 and told apart from it.
    const auto longest = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        {longest_trace, read / least_traces, !envelope_rho.empty() ? (envelope_rho.size() - 1) * envelope_step : 0}));
    if (longest < 2 * shortest_trace) {
        return no_answer(result, NoAnswer::too_few_traces);
    }
    const std::vector<double> fold = fold_statistic(envelope_rho, envelope_step, shortest_trace, longest);
    const auto found = candidates(fold, shortest_trace);
    if (found.empty() || found.front().second < least_fold_z) {
        return no_answer(result, NoAnswer::no_periodicity);
    }
    const std::uint32_t period = whole_period(envelopes, recording, found.front().first, longest);
    if (2 * std::uint64_t{period} > longest) {
        return no_answer(result, NoAnswer::too_few_traces);
    }
    for (const auto& [candidate, z] : found) {
        if (z >= least_fold_z && (candidate > period ? candidate - period : period - candidate) > period * 3 / 100) {
            result.runner_up = candidate;
            break;
        }
    }

    // Pinned by the surest seam near the period, near one of its multiples
    // (the envelope's period can be a fraction of the trace's when events
    // recur within a trace), or near the other candidates. Folded at a
    // multiple of the trace length, the seams split over several phases,
    // each seen in fewer traces; folded at a fraction of it, they are
    // diluted by the samples inside the traces: either way less sure than at
    // the trace length itself, which is why the fractions and multiples of
    // the surest are looked at too.
    std::vector<std::uint32_t> looked_near{period};
    for (std::uint64_t k = 2; k <= 16 && 2 * k * period <= longest; ++k) {
        looked_near.push_back(static_cast<std::uint32_t>(k * period));
    }
    for (std::size_t i = 1; i < std::min<std::size_t>(found.size(), 6); ++i) {
        if (found[i].second >= least_fold_z && 2 * std::uint64_t{found[i].first} <= longest) {
            looked_near.push_back(found[i].first);
        }
    }
    Seam seam;
    std::uint32_t length = period;
    const auto consider = [&](std::uint32_t near) {
        if (const Seam here = find_seam(jumps, recording, near); here.log10_chance() < seam.log10_chance()) {
            seam = here;
            length = near;
        }
    };
    for (const std::uint32_t candidate : looked_near) {
        for (const std::uint32_t near : jump_periods(jumps, candidate, 4)) {
            consider(near);
        }
    }
    constexpr std::uint32_t most_parts = 16;
    for (std::uint32_t surest = 0; surest != length;) {
        surest = length;
        for (std::uint32_t k = 2; k <= most_parts; ++k) {
            if (surest % k == 0 && surest / k >= shortest_trace) {
                consider(surest / k);
            }
            if (2 * std::uint64_t{k} * surest <= longest) {
                consider(k * surest);
            }
        }
    }
    if (!seam.confirmed()) {
        return no_answer(result, NoAnswer::not_confirmed);
    }
    // Named only when the size confirms the seams too: a period of sharp
    // onsets that moveout lines up (the first breaks) can pass for seams,
    // but the file's size hardly ever divides by it as well.
    const std::uint64_t header = (seam.phase + std::uint64_t{1}) % length;
    const std::uint64_t after_header = given.total_samples >= header ? given.total_samples - header : 0;
    result.header_samples = header;
    if (!given.size_known || after_header % length != 0) {
        result.seam_period = length;
        return no_answer(result, NoAnswer::size_does_not_divide);
    }
    result.verdict = Verdict::traces;
    result.samples_per_trace = length;
    result.traces = after_header / length;
    return result;
}

}  // namespace qvd::probe
