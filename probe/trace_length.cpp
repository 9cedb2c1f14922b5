// The trace-length analysis. The recording's envelope (the log of a short
// moving mean of |x|) recurs once per trace: first breaks, the decay of
// amplitude, quiet pre-trigger windows. Its autocorrelation, folded at
// every period at once, names a candidate; a seam at one phase (where
// neighbouring samples stop being alike: a trace boundary) pins it exactly
// and gives the size of a header in front; the sample count dividing by it
// confirms it. A trace length is named only when the evidence confirms it:
// a wrong answer would be a trap, "cannot tell" is only a missed hint.
#include "probe/trace_length.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <numeric>
#include <span>

#include "probe/fft.h"

namespace qvd::probe {
namespace {

using Complex = std::complex<double>;

// Samples in the envelope's moving mean.
constexpr std::size_t envelope_width = 8;

// The thresholds, set by measurement on the generated recordings of the
// test suite (tests/unit/probe_test.cpp), with a margin.
constexpr double least_fold_z = 6.0;        // the envelope's periodicity against neighbouring periods
constexpr double jump_step = 4.0;           // a step this many times those around it is a jump
constexpr double least_seam_log10_chance = -6.0;  // a seam that chance makes less often than this
constexpr double tone_correlation = -0.9;   // a lag at which the samples are this anti-alike: a tone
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

// Autocorrelations of series that come in pieces: the power spectra of the
// pieces added, then one inverse transform, so rho(k) is taken over every
// pair of samples k apart within one piece. Two real series go through one
// complex transform (one as its real part, one as its imaginary part).
class Autocorrelation {
public:
    explicit Autocorrelation(std::size_t longest_piece)
        : size_(power_of_two_at_least(2 * std::max<std::size_t>(longest_piece, 1))),
          spectrum_a_(size_),
          spectrum_b_(size_),
          pairs_(size_ / 2) {}

    // Adds one piece of each series (about their means), as long as each other.
    void add(std::span<const double> a, std::span<const double> b) {
        std::vector<Complex> z(size_);
        for (std::size_t i = 0; i < a.size(); ++i) {
            z[i] = {a[i], b[i]};
        }
        fft(z, false);
        for (std::size_t k = 0; k < size_; ++k) {
            const Complex mirrored = std::conj(z[(size_ - k) % size_]);
            spectrum_a_[k] += std::norm((z[k] + mirrored) * 0.5);
            spectrum_b_[k] += std::norm((z[k] - mirrored) * 0.5);
        }
        for (std::size_t k = 0; k < std::min(a.size(), pairs_.size()); ++k) {
            pairs_[k] += static_cast<double>(a.size() - k);
        }
    }

    // rho of both series for lags 0 up to the last one at which at least a
    // quarter as many pairs as at lag 0 were seen, so that every rho is
    // taken over many pairs.
    void finish(std::vector<double>& rho_a, std::vector<double>& rho_b) {
        std::vector<Complex> both(size_);
        for (std::size_t k = 0; k < size_; ++k) {
            both[k] = {spectrum_a_[k], spectrum_b_[k]};
        }
        fft(both, true);
        std::size_t lags = 1;
        while (lags < pairs_.size() && pairs_[lags] >= pairs_[0] / 4) {
            ++lags;
        }
        rho_a.assign(lags, 0.0);
        rho_b.assign(lags, 0.0);
        const double zero_a = both[0].real() / pairs_[0];
        const double zero_b = both[0].imag() / pairs_[0];
        for (std::size_t k = 0; k < lags; ++k) {
            rho_a[k] = zero_a > 0 ? both[k].real() / pairs_[k] / zero_a : 0.0;
            rho_b[k] = zero_b > 0 ? both[k].imag() / pairs_[k] / zero_b : 0.0;
        }
    }

private:
    std::size_t size_;
    std::vector<double> spectrum_a_;
    std::vector<double> spectrum_b_;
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
std::vector<double> envelope(const std::vector<std::int16_t>& x) {
    if (x.size() < envelope_width) {
        return {};
    }
    std::vector<double> e(x.size() - envelope_width + 1);
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum += std::abs(static_cast<double>(x[i]));
        if (i >= envelope_width) {
            sum -= std::abs(static_cast<double>(x[i - envelope_width]));
        }
        if (i + 1 >= envelope_width) {
            e[i + 1 - envelope_width] = std::log1p(sum / envelope_width);
        }
    }
    return e;
}

// How much larger the step from sample i to sample i + 1 is than the steps
// around it (8 on each side): about 1 inside smooth data, large at a trace
// boundary, where two unrelated samples meet.
std::vector<double> seam_signal(const std::vector<std::int16_t>& x) {
    constexpr std::size_t side = 8;
    std::vector<double> step(x.size() > 1 ? x.size() - 1 : 0);
    for (std::size_t i = 0; i < step.size(); ++i) {
        const double delta = static_cast<double>(x[i + 1]) - static_cast<double>(x[i]);
        step[i] = delta * delta;
    }
    std::vector<double> d(step.size());
    double around = 0;  // sum of step over [i - side, i + side]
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
        d[i] = step[i] / ((around - step[i]) / std::max(others, 1.0) + 1.0);
    }
    return d;
}

// rho of the raw samples of the first chunk (the tone and multiplex tests).
std::vector<double> sample_autocorrelation(const SampleChunk& chunk) {
    std::vector<double> x(chunk.samples.begin(), chunk.samples.end());
    remove_mean(x);
    Autocorrelation acf(x.size());
    acf.add(x, std::vector<double>(x.size(), 0.0));
    std::vector<double> rho;
    std::vector<double> unused;
    acf.finish(rho, unused);
    return rho;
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
    if (*best < 0.4 || *best < rho[1] + multiplexed_margin) {
        return 0;
    }
    for (std::size_t k = 2; k <= last; ++k) {
        if (rho[k] >= 0.95 * *best) {
            return static_cast<std::uint32_t>(k);
        }
    }
    return 0;
}

bool is_tone(const std::vector<double>& rho) {
    return std::any_of(rho.begin() + std::min<std::ptrdiff_t>(2, static_cast<std::ptrdiff_t>(rho.size())), rho.end(),
                       [](double r) { return r < tone_correlation; });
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
    [[nodiscard]] double share() const { return traces > 0 ? static_cast<double>(jumps) / traces : 0.0; }
    // So many jumps at one phase would come by chance, at any of the
    // period's phases, less than once in a million recordings.
    [[nodiscard]] bool confirmed() const {
        return std::log10(static_cast<double>(period)) + log10_binomial_tail(traces, jumps, anywhere) <
               least_seam_log10_chance;
    }
};

Seam find_seam(const ChunkSeries& seams, const Recording& recording, std::uint32_t period) {
    std::vector<std::uint32_t> jumps(period, 0);
    std::vector<std::uint32_t> count(period, 0);
    std::uint64_t all_jumps = 0;
    std::uint64_t all = 0;
    for (std::size_t c = 0; c < seams.size(); ++c) {
        auto phase = static_cast<std::uint32_t>(recording.chunks[c].offset % period);
        for (const float d : seams[c]) {
            const bool jump = d >= jump_step;
            jumps[phase] += jump ? 1 : 0;
            all_jumps += jump ? 1 : 0;
            ++count[phase];
            ++all;
            if (++phase == period) {
                phase = 0;
            }
        }
    }
    Seam seam;
    seam.period = period;
    for (std::uint32_t p = 0; p < period; ++p) {
        if (static_cast<std::uint64_t>(jumps[p]) * std::max<std::uint32_t>(seam.traces, 1) >
            static_cast<std::uint64_t>(seam.jumps) * std::max<std::uint32_t>(count[p], 1)) {
            seam.phase = p;
            seam.jumps = jumps[p];
            seam.traces = count[p];
        }
    }
    seam.anywhere = all > 0 ? static_cast<double>(all_jumps) / static_cast<double>(all) : 0.0;
    return seam;
}

// How much of the envelope's variance its mean profile at `period` holds,
// less what that many traces of noise alone would hold by chance: the trace
// length holds more than any of its fractions, and its multiples no more
// than it does.
double profile_share(const ChunkSeries& envelopes, const Recording& recording, std::uint32_t period,
                     std::uint64_t read) {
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
    const double by_chance = static_cast<double>(period) / static_cast<double>(read);
    return (share - by_chance) / (1.0 - by_chance);
}

// The periods within 3% of `near`, at most `count` of them, at which the
// seam signal's fold is highest: the seams recur at the exact trace length,
// which moveout, unlike the envelope's, does not shift.
std::vector<std::uint32_t> sharpest_periods(const std::vector<double>& seam_fold, std::uint32_t shortest,
                                            std::uint32_t near, std::size_t count) {
    const auto window = std::max<std::uint32_t>(2, near * 3 / 100);
    std::vector<std::uint32_t> periods;
    for (std::uint64_t p = std::max<std::uint32_t>(shortest, near > window ? near - window : 0);
         p <= std::min<std::uint64_t>(shortest + seam_fold.size() - 1, std::uint64_t{near} + window); ++p) {
        periods.push_back(static_cast<std::uint32_t>(p));
    }
    const std::size_t kept = std::min(count, periods.size());
    std::partial_sort(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(kept), periods.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return seam_fold[a - shortest] > seam_fold[b - shortest]; });
    periods.resize(kept);
    return periods;
}

// The envelope's best period can be a fraction or a multiple of the trace
// length. Of its fractions and multiples within reach, the one whose profile
// holds clearly more of the envelope, or a fraction that holds as much.
std::uint32_t whole_period(const ChunkSeries& envelopes, const Recording& recording, std::uint32_t period,
                           std::uint32_t longest, std::uint64_t read) {
    constexpr double clearly_more = 0.05;
    constexpr double as_much = 0.01;
    const double own = profile_share(envelopes, recording, period, read);
    constexpr std::uint32_t most_parts = 16;
    for (std::uint32_t k = most_parts; k >= 2; --k) {  // the smallest fraction that holds as much
        if (period % k == 0 && period / k >= shortest_trace &&
            profile_share(envelopes, recording, period / k, read) >= own - as_much) {
            return period / k;
        }
    }
    std::uint32_t best = period;
    double best_share = own + clearly_more;
    for (std::uint64_t k = 2; k <= most_parts && k * period <= longest; ++k) {
        const double share = profile_share(envelopes, recording, static_cast<std::uint32_t>(k * period), read);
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

std::vector<double> fold_statistic(const std::vector<double>& rho, std::uint32_t shortest, std::uint32_t longest) {
    std::vector<double> fold(longest >= shortest ? longest - shortest + 1 : 0, 0.0);
    for (std::uint64_t p = shortest; p <= longest; ++p) {
        double sum = 0;
        for (std::uint64_t lag = p; lag < rho.size(); lag += p) {
            sum += rho[lag];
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
    Recording recording = given;
    // Real recordings are smooth from sample to sample; read in the wrong
    // byte order they look like noise, and the swapped stream is smooth.
    const double native = neighbour_correlation(recording, false);
    const double swapped = neighbour_correlation(recording, true);
    if (swapped > 0.5 && swapped > native + 0.3) {
        swap_bytes(recording);
        result.byte_order = ByteOrder::big_endian;
    }
    const std::vector<double> sample_rho = sample_autocorrelation(recording.chunks.front());
    if (const std::uint32_t channels = interleaved_channels(sample_rho); channels != 0) {
        result.verdict = Verdict::multiplexed;
        result.channels = channels;
        return result;
    }
    if (is_tone(sample_rho)) {
        return no_answer(result, NoAnswer::tone);
    }
    if (read / least_traces < shortest_trace) {
        return no_answer(result, NoAnswer::too_few_traces);
    }

    std::size_t longest_chunk = 0;
    for (const SampleChunk& chunk : recording.chunks) {
        longest_chunk = std::max(longest_chunk, chunk.samples.size());
    }
    Autocorrelation acf(longest_chunk);
    ChunkSeries envelopes;
    ChunkSeries seams;
    for (const SampleChunk& chunk : recording.chunks) {
        std::vector<double> e = envelope(chunk.samples);
        std::vector<double> d = seam_signal(chunk.samples);
        envelopes.emplace_back(e.begin(), e.end());
        seams.emplace_back(d.begin(), d.end());
        d.resize(e.size());
        remove_mean(e);
        remove_mean(d);
        acf.add(e, d);
    }
    std::vector<double> envelope_rho;
    std::vector<double> seam_rho;
    acf.finish(envelope_rho, seam_rho);

    // Every length is looked for in 16 traces or more, so that its double
    // could be looked for in 8 and told apart from it.
    const auto longest = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        {longest_trace, read / least_traces, !envelope_rho.empty() ? envelope_rho.size() - 1 : 0}));
    if (longest < 2 * shortest_trace) {
        return no_answer(result, NoAnswer::too_few_traces);
    }
    const std::vector<double> fold = fold_statistic(envelope_rho, shortest_trace, longest);
    const auto found = candidates(fold, shortest_trace);
    if (found.empty() || found.front().second < least_fold_z) {
        return no_answer(result, NoAnswer::no_periodicity);
    }
    const std::uint32_t period = whole_period(envelopes, recording, found.front().first, longest, read);
    if (2 * std::uint64_t{period} > longest) {
        return no_answer(result, NoAnswer::too_few_traces);
    }
    for (const auto& [candidate, z] : found) {
        if (z >= least_fold_z && (candidate > period ? candidate - period : period - candidate) > period * 3 / 100) {
            result.runner_up = candidate;
            break;
        }
    }

    // Pinned by the strongest seam near the period, or else by the size.
    const std::vector<double> seam_fold = fold_statistic(seam_rho, shortest_trace, longest);
    Seam seam;
    std::uint32_t length = period;
    for (const std::uint32_t near : sharpest_periods(seam_fold, shortest_trace, period, 4)) {
        if (const Seam here = find_seam(seams, recording, near); here.share() > seam.share()) {
            seam = here;
            length = near;
        }
    }
    const bool seams_confirm = seam.confirmed();
    std::uint64_t header = 0;
    if (seams_confirm) {
        // Folded at a multiple of the trace length, the seams stand at
        // several phases, each as high; folded at a fraction of it, they
        // are diluted by the samples inside the traces. So the smallest
        // fraction whose seam is as high is the trace length.
        constexpr std::uint32_t most_parts = 16;
        for (std::uint32_t k = most_parts; k >= 2; --k) {
            if (length % k != 0 || length / k < shortest_trace) {
                continue;
            }
            const Seam part = find_seam(seams, recording, length / k);
            if (part.confirmed() && part.share() >= 0.8 * seam.share()) {
                seam = part;
                length /= k;
                break;
            }
        }
        header = (seam.phase + std::uint64_t{1}) % length;
    } else {
        return no_answer(result, NoAnswer::not_confirmed);
    }
    const bool divides =
        given.size_known && given.total_samples >= header && (given.total_samples - header) % length == 0;
    result.verdict = Verdict::traces;
    result.samples_per_trace = length;
    result.confidence = seams_confirm && divides ? Confidence::high : Confidence::medium;
    result.header_samples = header;
    result.traces = given.total_samples >= header ? (given.total_samples - header) / length : 0;
    result.left_over_samples = given.total_samples >= header ? (given.total_samples - header) % length : 0;
    return result;
}

}  // namespace qvd::probe
