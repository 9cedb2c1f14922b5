// The trace-length analysis. A raw gather, drawn as rows of its trace
// length, shows its traces one under the other: rows alike from one to the
// next, each beginning where the one before it ended with a seam, a place
// where neighbouring samples stop being alike. The analysis looks for that
// picture: which reading of the bytes is a recording at all (byte order,
// byte alignment, 16-bit samples rather than 32- or 8-bit ones, no sound,
// no interleaved channels); which period the envelope (the log of a short
// moving mean of |x|) recurs at; which of that period's fractions and
// multiples makes rows most alike; and where, exactly, the seams are. A
// trace length is named only when the seams pin it at one phase through the
// whole file, are boundaries and not a recurring pulse, and the size agrees
// (or the file is cut mid-trace and the seams are beyond doubt): a wrong
// answer would be a trap, "cannot tell" is only a missed hint.
#include "probe/trace_length.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <functional>
#include <numeric>
#include <optional>
#include <span>

#include "common/sample_bytes.h"
#include "probe/fft.h"
#include "probe/fold_statistic.h"

namespace qvd::probe {
namespace {

using Complex = std::complex<double>;

// Samples in the envelope's moving mean, and the step at which its
// autocorrelation is taken: the envelope changes little within a step, so
// every fourth lag is enough, and the transforms are a quarter as long.
constexpr std::size_t envelope_width = 8;
constexpr std::uint32_t envelope_step = 4;

// The thresholds, set by measurement on the generated recordings of the
// sweep (bench/probe_sweep.cpp) and the test suite, with a margin.
constexpr double least_fold_z = 6.0;              // the envelope's periodicity against neighbouring periods
constexpr double jump_step = 4.0;                 // a step this many times those around it is a jump
constexpr double big_jump_step = 16.0;            // a jump that noise alone makes once in thousands of samples
constexpr double least_seam_log10_chance = -6.0;  // a seam that chance makes less often than this
constexpr double cut_seam_log10_chance = -12.0;   // ... and, with no size to confirm it, this
constexpr double least_seam_excess = 2.0;         // a seam's boundaries jump this many times as often as any sample, or more
constexpr double ranked_seam_excess = 3.0;        // ... this, for the boundaries' ranks to count where the size pins the length
constexpr double rank_log10_allowance = 3.0;      // the ranks' chance counts as one this many orders of magnitude lower
constexpr double seam_at_remainder_log10_chance = -4.0;  // a seam where the size puts one, that one phase looked at
constexpr double tone_share = 0.8;                // of the power, what a tone's few frequencies hold
constexpr double multiplexed_margin = 0.15;       // samples C apart this much more alike than neighbours
constexpr double alike_neighbours = 0.5;          // neighbours too alike to be different channels
constexpr double readable = 0.5;                  // neighbour likeness of a reading that is a recording
constexpr double clearly_better = 0.3;            // ... and by how much another reading must beat the plain one
constexpr double pulse_excess = 3.0;              // a seam's samples this much louder than around it: a pulse
constexpr std::uint64_t most_header_bytes = std::uint64_t{16} * 1024;  // a header before the traces is looked for up to this

// The middle value of `values` (the upper of the two middle ones when
// their count is even); 0 when there are none.
template <typename T>
double median(std::vector<T> values) {
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return static_cast<double>(*middle);
}

// Robust centre and spread of `values` (median, and 1.4826 x median
// absolute deviation, which is the standard deviation for normal noise).
struct Spread {
    double centre = 0;
    double width = 0;
};

Spread robust_spread(std::vector<double> values) {
    const double centre = median(values);
    for (double& v : values) {
        v = std::abs(v - centre);
    }
    // The median absolute deviation times 1.4826 is the standard deviation
    // of normally spread values, and unmoved by a few outliers.
    constexpr double normal_consistency = 1.4826;
    return {centre, normal_consistency * median(std::move(values))};
}

double z_score(double value, const Spread& spread) {
    constexpr double tiny = 1e-12;
    return (value - spread.centre) / std::max(spread.width, tiny);
}

constexpr std::uint32_t percent = 100;

std::uint32_t distance(std::uint32_t a, std::uint32_t b) {
    return a > b ? a - b : b - a;
}

// Within 3% of each other (at least 2 samples): the same period, as far
// as the envelope can tell, moveout blurring it.
bool near_each_other(std::uint32_t a, std::uint32_t b) {
    constexpr std::uint32_t percent_apart = 3;
    return distance(a, b) <= std::max<std::uint32_t>(2, std::max(a, b) * percent_apart / percent);
}

// How many times `smaller` goes into `larger`, rounded, where that many
// times lies near `larger`; 0 where no whole number of times does.
std::uint32_t whole_times(std::uint32_t larger, std::uint32_t smaller) {
    const std::uint32_t times = (larger + smaller / 2) / smaller;
    return near_each_other(larger, times * smaller) ? times : 0;
}

// How far the trace length may lie from the envelope's period: the
// envelope recurs where the first breaks line up, which moveout shifts by
// as much as a trace's length over the traces of one chunk.
std::uint32_t moveout_window(std::uint32_t period) {
    return std::max<std::uint32_t>(2, period * 8 / percent);
}

bool all_the_same(const Recording& recording) {
    const std::int16_t first = recording.chunks.front().samples.front();
    return std::ranges::all_of(recording.chunks, [first](const SampleChunk& chunk) {
        return std::ranges::all_of(chunk.samples, [first](std::int16_t s) { return s == first; });
    });
}

// ---------------------------------------------------------------- readings

// How the file's bytes are read as samples: least significant byte first or
// last, and from its first byte or its second (a header of an odd size).
struct Reading {
    bool swapped = false;
    bool odd = false;
};

// The chunks as `reading` reads them: for `odd`, sample j of a chunk is
// the high byte of its sample j and the low byte of sample j + 1.
Recording read_as(const Recording& given, Reading reading) {
    Recording out;
    out.bytes = given.bytes;
    out.size_known = given.size_known;
    out.begins_like_segy = given.begins_like_segy;
    for (const SampleChunk& chunk : given.chunks) {
        SampleChunk copy{chunk.offset, {}};
        const std::vector<std::int16_t>& s = chunk.samples;
        if (!reading.odd) {
            copy.samples = s;
        } else if (s.size() > 1) {
            copy.samples.resize(s.size() - 1);
            for (std::size_t j = 0; j + 1 < s.size(); ++j) {
                copy.samples[j] = sample_from_bytes(high_byte(s[j]), low_byte(s[j + 1]));
            }
        }
        if (reading.swapped) {
            for (std::int16_t& v : copy.samples) {
                v = static_cast<std::int16_t>(swap_bytes(static_cast<std::uint16_t>(v)));
            }
        }
        if (!copy.samples.empty()) {
            out.chunks.push_back(std::move(copy));
        }
    }
    return out;
}

// The mean of the samples that are not exactly zero. Exact zeros are
// padding, mutes and dead channels, which say nothing of likeness: they
// stay zero, the rest is taken about this mean.
double nonzero_mean(const Recording& recording, std::size_t most) {
    double sum = 0;
    double count = 0;
    std::size_t seen = 0;
    for (const SampleChunk& chunk : recording.chunks) {
        for (const std::int16_t s : chunk.samples) {
            if (seen++ >= most) {
                break;
            }
            if (s != 0) {
                sum += s;
                count += 1;
            }
        }
    }
    return count > 0 ? sum / count : 0.0;
}

// How alike samples `lag` apart are, over at most `most` samples of the
// first chunks, taking only every `stride`-th sample from `start` (the
// words of 32-bit samples): the sum of 2 a b over the sum of a^2 + b^2,
// about `centre`, exact zeros left out. 1 alike, 0 unrelated, -1 opposite.
double likeness(const Recording& recording, std::uint32_t lag, std::size_t most, double centre,
                std::uint32_t stride = 1, std::uint32_t start = 0) {
    double products = 0;
    double squares = 0;
    std::size_t seen = 0;
    for (const SampleChunk& chunk : recording.chunks) {
        const std::vector<std::int16_t>& x = chunk.samples;
        for (std::size_t i = start; i + lag < x.size() && seen < most; i += stride, ++seen) {
            const std::int16_t a = x[i];
            const std::int16_t b = x[i + lag];
            if (a == 0 && b == 0) {
                continue;
            }
            const double u = a == 0 ? 0.0 : a - centre;
            const double v = b == 0 ? 0.0 : b - centre;
            products += 2 * u * v;
            squares += u * u + v * v;
        }
        if (seen >= most) {
            break;
        }
    }
    return squares > 0 ? products / squares : 0.0;
}

constexpr std::size_t looked_at_for_reading = std::size_t{256} * 1024;

double neighbour_likeness(const Recording& recording) {
    return likeness(recording, 1, looked_at_for_reading, nonzero_mean(recording, looked_at_for_reading));
}

// The mean size of the samples' low bytes and high bytes, as signed
// bytes: a recording's high bytes stay small (most samples are far below
// full scale) where its low bytes take every value, about 64 on average.
struct ByteSpread {
    double low = 0;
    double high = 0;
};

ByteSpread byte_spread(const Recording& recording) {
    ByteSpread spread;
    double count = 0;
    std::size_t seen = 0;
    for (const SampleChunk& chunk : recording.chunks) {
        for (const std::int16_t s : chunk.samples) {
            if (seen++ >= looked_at_for_reading) {
                break;
            }
            spread.low += std::abs(static_cast<int>(static_cast<std::int8_t>(low_byte(s))));
            spread.high += std::abs(static_cast<int>(static_cast<std::int8_t>(high_byte(s))));
            count += 1;
        }
    }
    if (count > 0) {
        spread.low /= count;
        spread.high /= count;
    }
    return spread;
}

// How rough samples are in their finest detail: the mean square of their
// second differences, over at most looked_at_for_reading samples of the
// first chunks. Not scaled by the samples' own size: the two readings it
// compares hold the same high bytes, and the wrong one adds noise to the
// right one (the difference of neighbours' low bytes), which a ratio to the
// larger mean square would hide in noisy data.
double fine_roughness(const Recording& recording) {
    double second = 0;
    double count = 0;
    std::size_t seen = 0;
    for (const SampleChunk& chunk : recording.chunks) {
        const std::vector<std::int16_t>& x = chunk.samples;
        for (std::size_t i = 1; i + 1 < x.size() && seen < looked_at_for_reading; ++i, ++seen) {
            const double d = static_cast<double>(x[i + 1]) - 2.0 * x[i] + x[i - 1];
            second += d * d;
            count += 1;
        }
    }
    return count > 0 ? second / count : 0.0;
}

// The byte order of one alignment's samples: told by their bytes where
// one is clearly the smaller (it is the high one), otherwise by which
// order makes neighbours alike, the plain one unless the other is clearly
// better. Also how alike neighbours then are.
std::pair<bool, double> byte_order_of(const Recording& aligned) {
    constexpr double clearly_smaller = 0.4;
    const ByteSpread spread = byte_spread(aligned);
    const double plain = neighbour_likeness(aligned);
    const Recording turned = read_as(aligned, Reading{true, false});
    const double swapped = neighbour_likeness(turned);
    if (spread.high < clearly_smaller * spread.low) {
        return {false, plain};
    }
    if (spread.low < clearly_smaller * spread.high) {
        return {true, swapped};
    }
    const bool turn = swapped > readable && swapped > plain + clearly_better;
    return {turn, turn ? swapped : plain};
}

// The reading that makes a recording of the bytes: from the first byte
// unless from the second is clearly smoother (a header of an odd size),
// and in the byte order that alignment's bytes tell. Nothing where the two
// alignments in opposite byte orders are about as smooth: a recording read
// from the wrong byte in the wrong order is nearly itself (each sample's
// high byte from its neighbour), and which is which cannot be told.
//
// The first samples of the file, where a header may stand, are left out:
// text and numbers are rough in every reading, and loud enough to outweigh
// the samples after them in a short file.
Recording past_any_header(const Recording& given) {
    Recording out;
    out.bytes = given.bytes;
    out.size_known = given.size_known;
    std::size_t kept = 0;
    for (const SampleChunk& chunk : given.chunks) {
        if (kept >= looked_at_for_reading) {
            break;
        }
        const std::size_t skip =
            chunk.offset == 0 ? std::min<std::size_t>(most_header_bytes / 2, chunk.samples.size() / 4) : 0;
        const std::size_t take = std::min(chunk.samples.size() - skip, looked_at_for_reading - kept);
        const auto first = chunk.samples.begin() + static_cast<std::ptrdiff_t>(skip);
        out.chunks.push_back(SampleChunk{chunk.offset + skip, {first, first + static_cast<std::ptrdiff_t>(take)}});
        kept += take;
    }
    return out;
}

std::optional<Reading> best_reading(const Recording& whole) {
    const Recording given = past_any_header(whole);
    const auto [even_swapped, even] = byte_order_of(given);
    const auto [odd_swapped, odd] = byte_order_of(read_as(given, Reading{false, true}));
    if (odd > readable && odd > even + clearly_better) {
        return Reading{odd_swapped, true};
    }
    constexpr double about_as = 0.1;
    if (even_swapped == odd_swapped || odd <= even - about_as) {
        return Reading{even_swapped, false};
    }
    // The reading whose samples take their two bytes from one sample is
    // the smoother in its finest detail: the other adds the difference of
    // neighbours' low bytes to every sample.
    const double even_rough = fine_roughness(read_as(given, Reading{even_swapped, false}));
    const double odd_rough = fine_roughness(read_as(given, Reading{odd_swapped, true}));
    constexpr double clearly_less = 0.8;
    if (odd_rough < clearly_less * even_rough) {
        return Reading{odd_swapped, true};
    }
    if (even_rough < clearly_less * odd_rough) {
        return Reading{even_swapped, false};
    }
    // In noisy samples the two are as rough. Then the size decides where it
    // can: a file of an even size holds whole samples from its first byte,
    // one of an odd size after a header of an odd size. Little-endian from
    // the first byte, as most files are, stays the reading of a file whose
    // size is not known; big-endian from the first byte is not taken then.
    const bool even_size = whole.bytes % 2 == 0;
    if (!even_swapped) {
        return whole.size_known && !even_size ? std::nullopt : std::optional<Reading>(Reading{false, false});
    }
    if (!whole.size_known) {
        return std::nullopt;
    }
    return even_size ? Reading{true, false} : Reading{false, true};
}

// 32-bit samples (integers or floats), read as 16-bit: the words of one
// half are alike from sample to sample, those of the other are not, and
// neighbours are unalike. Looked at in both byte orders.
bool holds_32_bit_samples(const Recording& recording) {
    return std::ranges::any_of(std::array{false, true}, [&recording](bool swapped) {
        const Recording r = swapped ? read_as(recording, Reading{true, false}) : recording;
        const double centre = nonzero_mean(r, looked_at_for_reading);
        const double first = likeness(r, 2, looked_at_for_reading / 2, centre, 2, 0);
        const double second = likeness(r, 2, looked_at_for_reading / 2, centre, 2, 1);
        const double neighbours = likeness(r, 1, looked_at_for_reading, centre);
        constexpr double alike_half = 0.4;       // the high words, which change slowly
        constexpr double unalike_half = 0.15;    // the low words, noise-like
        constexpr double unalike_neighbours = 0.3;
        return std::max(first, second) >= alike_half && std::min(first, second) <= unalike_half &&
               neighbours <= unalike_neighbours;
    });
}

// 8-bit samples, read as 16-bit: each sample's two bytes are two
// neighbouring 8-bit samples, alike, where a 16-bit sample's low byte is
// noise beside its high byte. (Unsigned 8-bit samples around 128 read as
// no recording at all, and get no length either.)
bool holds_8_bit_samples(const Recording& recording) {
    const std::vector<std::int16_t>& x = recording.chunks.front().samples;
    const std::size_t n = std::min(x.size(), looked_at_for_reading);
    constexpr std::size_t least = 1024;
    if (n < least) {
        return false;
    }
    double sum_low = 0;
    double sum_high = 0;
    double low_low = 0;
    double high_high = 0;
    double low_high = 0;
    std::size_t beyond_a_sign = 0;  // high bytes neither 0 nor -1
    for (std::size_t i = 0; i < n; ++i) {
        const auto u = static_cast<std::uint16_t>(x[i]);
        const double low = static_cast<std::int8_t>(static_cast<std::uint8_t>(u & 0xFFU));
        const double high = static_cast<std::int8_t>(static_cast<std::uint8_t>(u >> 8U));
        beyond_a_sign += high != 0 && high != -1 ? 1 : 0;
        sum_low += low;
        sum_high += high;
        low_low += low * low;
        high_high += high * high;
        low_high += low * high;
    }
    const auto count = static_cast<double>(n);
    const double var_low = low_low / count - (sum_low / count) * (sum_low / count);
    const double var_high = high_high / count - (sum_high / count) * (sum_high / count);
    const double covariance = low_high / count - (sum_low / count) * (sum_high / count);
    // The high byte must vary by 4 or more, or be more than the sign of a
    // quiet sample in a good share of them: the low and high bytes of a
    // quiet 16-bit recording are alike too, the high one being its sign.
    constexpr double least_high_spread = 16.0;
    constexpr double least_share_beyond_a_sign = 0.3;
    constexpr double least_correlation = 0.6;
    const bool high_varies = var_high >= least_high_spread ||
                             static_cast<double>(beyond_a_sign) >= least_share_beyond_a_sign * count;
    return var_low > 0 && high_varies && covariance / std::sqrt(var_low * var_high) >= least_correlation;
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

    // Adds a piece (about its mean): held until a second one shares its
    // transform, or until finish.
    void add(std::vector<double> piece) {
        if (waiting_.empty()) {
            waiting_ = std::move(piece);
        } else {
            add_pair(waiting_, piece);
            waiting_.clear();
        }
    }

    // rho for lags 0 up to the last one at which at least a quarter as many
    // pairs as at lag 0 were seen, so that every rho is taken over many pairs.
    [[nodiscard]] std::vector<double> finish() {
        if (!waiting_.empty()) {
            add_pair(waiting_, {});
            waiting_.clear();
        }
        return rho();
    }

private:
    // Adds two pieces through one transform; `b` may be empty.
    void add_pair(std::span<const double> a, std::span<const double> b) {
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

    [[nodiscard]] std::vector<double> rho() const {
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

    Fourier fourier_;
    std::vector<double> spectrum_;
    std::vector<double> pairs_;
    std::vector<double> waiting_;  // a piece waiting for a partner in the transform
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

// rho at any lag from the envelope's autocorrelation, taken every
// envelope_step lags: by a straight line between the lags held.
double envelope_rho_at(const std::vector<double>& rho, std::uint64_t lag) {
    const std::uint64_t below = lag / envelope_step;
    if (below + 1 >= rho.size()) {
        return below < rho.size() ? rho[below] : 0.0;
    }
    const double past = static_cast<double>(lag % envelope_step) / envelope_step;
    return rho[below] + (rho[below + 1] - rho[below]) * past;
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

// 64 Ki samples of a chunk from its start, or those that end it, about the
// mean of their non-zero ones, exact zeros left zero: what the tone and
// multiplex tests look at. Those that end a chunk shorter than four times
// that are its last quarter (8 Ki samples at least), so that the end is
// not most of what the start already showed.
enum class Looked { at_start, at_end };

std::vector<double> samples_looked_at(const SampleChunk& chunk, Looked where = Looked::at_start) {
    constexpr std::size_t looked_at = std::size_t{64} * 1024;
    constexpr std::size_t least_at_end = std::size_t{8} * 1024;
    const std::size_t size = chunk.samples.size();
    const std::size_t n = where == Looked::at_start ? std::min(looked_at, size)
                                                    : std::min({looked_at, size, std::max(size / 4, least_at_end)});
    const std::size_t first = where == Looked::at_start ? 0 : size - n;
    double sum = 0;
    double count = 0;
    for (std::size_t i = first; i < first + n; ++i) {
        if (chunk.samples[i] != 0) {
            sum += chunk.samples[i];
            count += 1;
        }
    }
    const double centre = count > 0 ? sum / count : 0.0;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int16_t s = chunk.samples[first + i];
        x[i] = s == 0 ? 0.0 : s - centre;
    }
    return x;
}

// rho of the raw samples at the start of a chunk, or at its end (the
// multiplex test), for lags up to three quarters of what was looked at.
std::vector<double> sample_autocorrelation(const SampleChunk& chunk, Looked where = Looked::at_start) {
    std::vector<double> x = samples_looked_at(chunk, where);
    Autocorrelation acf(x.size());
    acf.add(std::move(x));
    return acf.finish();
}

// rho of the raw samples of the first two chunks, about the mean of their
// non-zero samples and with exact zeros left out, at every lag up to three
// quarters of a piece: how alike samples that far apart are. The chunks go
// through the transform in pieces long enough for the longest trace and a
// few of its fractions' blur, so that the memory stays a few MiB. The start
// of the file, where a header may stand, is left out too (up to an eighth
// of the chunk): a header's words, far from the samples' mean and repeated
// card after card, would make every lag shorter than it look alike.
std::vector<double> chunk_autocorrelation(const Recording& recording, double centre) {
    constexpr std::size_t piece_length = std::size_t{256} * 1024;
    std::size_t longest = 0;
    for (std::size_t c = 0; c < std::min<std::size_t>(2, recording.chunks.size()); ++c) {
        longest = std::max(longest, std::min(piece_length, recording.chunks[c].samples.size()));
    }
    Autocorrelation acf(longest);
    for (std::size_t c = 0; c < std::min<std::size_t>(2, recording.chunks.size()); ++c) {
        const std::vector<std::int16_t>& x = recording.chunks[c].samples;
        const std::size_t header_room =
            recording.chunks[c].offset == 0 ? std::min<std::size_t>(most_header_bytes / 2, x.size() / 8) : 0;
        for (std::size_t from = 0; from < x.size(); from += piece_length) {
            const std::size_t to = std::min(x.size(), from + piece_length);
            std::vector<double> piece(to - from, 0.0);
            for (std::size_t i = std::max(from, header_room); i < to; ++i) {
                piece[i - from] = x[i] == 0 ? 0.0 : x[i] - centre;
            }
            acf.add(std::move(piece));
        }
    }
    return acf.finish();
}

// How alike samples `channels` apart are once each phase of that period
// (each channel, were the samples interleaved) has its own mean taken
// away: a channel of a dump varies as a trace does over time, where the
// phases of repeated or alike traces only differ by their mean profile.
double likeness_about_phase_means(const SampleChunk& chunk, std::uint32_t channels) {
    if (channels == 0) {
        return 0.0;
    }
    const std::vector<double> x = samples_looked_at(chunk);
    std::vector<double> means(channels, 0.0);
    std::vector<double> counts(channels, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        means[i % channels] += x[i];
        counts[i % channels] += 1;
    }
    for (std::uint32_t c = 0; c < channels; ++c) {
        means[c] = counts[c] > 0 ? means[c] / counts[c] : 0.0;
    }
    double products = 0;
    double squares = 0;
    for (std::size_t i = 0; i + channels < x.size(); ++i) {
        const double a = x[i] - means[i % channels];
        const double b = x[i + channels] - means[i % channels];
        products += 2 * a * b;
        squares += a * a + b * b;
    }
    return squares > 0 ? products / squares : 0.0;
}

// True when, cut into scans of `channels` samples, the recording's loudness
// changes more from scan to scan than from one phase of a scan to the
// next: what a dump of channels interleaved sample by sample does, whose
// every channel fades with time, scan after scan. Traces read as scans do
// the opposite: each "scan" is one trace, fading along itself, the next
// one alike.
bool fades_along_scans(const SampleChunk& chunk, std::uint32_t channels) {
    const std::size_t scans = std::min<std::size_t>(chunk.samples.size(), std::size_t{1} << 20U) / channels;
    if (scans < 8) {
        return false;
    }
    std::vector<double> by_phase(channels, 0.0);
    std::vector<double> by_scan(scans, 0.0);
    double sum = 0;
    double squares = 0;
    for (std::size_t k = 0; k < scans; ++k) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            const double loud = std::log1p(std::abs(static_cast<double>(chunk.samples[k * channels + c])));
            by_phase[c] += loud;
            by_scan[k] += loud;
            sum += loud;
            squares += loud * loud;
        }
    }
    const double count = static_cast<double>(scans) * channels;
    const double mean = sum / count;
    const double variance = squares / count - mean * mean;
    const auto spread = [mean](const std::vector<double>& sums, double each) {
        double v = 0;
        for (const double total : sums) {
            v += (total / each - mean) * (total / each - mean);
        }
        return v / static_cast<double>(sums.size());
    };
    // Less what noise alone leaves in means of that many samples.
    const double across_phases = spread(by_phase, static_cast<double>(scans)) - variance / static_cast<double>(scans);
    const double across_scans = spread(by_scan, channels) - variance / channels;
    return across_scans > across_phases;
}

// The smallest lag from 2 on at which samples are far more alike than
// neighbours, and alike outright: channels interleaved, or short traces
// that resemble one another closely. 0 if none.
std::uint32_t strongly_alike_lag(const std::vector<double>& rho) {
    constexpr std::size_t most_channels = 1024;
    constexpr double alike = 0.8;
    for (std::size_t k = 2; k < std::min(rho.size(), most_channels + 1); ++k) {
        if (rho[k] >= alike && rho[k] >= rho[1] + multiplexed_margin) {
            return static_cast<std::uint32_t>(k);
        }
    }
    return 0;
}

// The channel count of a sample-interleaved dump: the smallest lag from 2
// on at which samples are clearly more alike than neighbours, and alike
// outright, as a channel's next sample in time is. 0 if none.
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
    static constexpr double alike_outright = 0.8;  // as a channel's next sample in time is
    constexpr double about_as_alike = 0.95;        // of the best lag's likeness
    static constexpr double alike_enough = 0.6;    // at about half the lag
    if (*best < alike_outright || *best < rho[1] + multiplexed_margin || rho[1] >= alike_neighbours) {
        return 0;
    }
    for (std::size_t k = 2; k <= last; ++k) {
        if (rho[k] >= about_as_alike * *best) {
            // Samples alike outright at a shorter lag as well: which lag is
            // the channels' count cannot be told.
            const bool alike_before = std::any_of(rho.begin() + 2, rho.begin() + static_cast<std::ptrdiff_t>(k),
                                                  [](double r) { return r >= alike_outright; });
            // Alike at about half the lag too: as many channels again, or half.
            const std::size_t half = k / 2;
            const bool alike_at_half = half >= 5 && std::any_of(rho.begin() + static_cast<std::ptrdiff_t>(half - 3),
                                                                rho.begin() + static_cast<std::ptrdiff_t>(half + 4),
                                                                [](double r) { return r >= alike_enough; });
            return alike_before || alike_at_half ? 0 : static_cast<std::uint32_t>(k);
        }
    }
    return 0;
}

// The power of each frequency of `x` up to half the sampling rate, in order.
std::vector<double> power_spectrum(const std::vector<double>& x) {
    const Fourier fourier(x.size());
    std::vector<Complex> spectrum(fourier.size());
    std::ranges::copy(x, spectrum.begin());
    fourier.forward_scrambled(spectrum);
    std::vector<double> power(fourier.size() / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k) {
        power[k] = std::norm(spectrum[fourier.position_of(k)]);
    }
    return power;
}

// True when a few frequencies hold nearly all the power of the samples at
// the start of the first chunk: a pure tone, or a periodic waveform of a
// few harmonics (mains hum, a calibration signal), recorded as it goes on.
// Either repeats itself as closely as repeated traces do, but seismic
// traces, however alike, spread their power over a band of frequencies.
bool is_tone(const SampleChunk& chunk) {
    constexpr std::size_t beside = 3;       // bins on each side of a peak that a tone's power leaks into
    constexpr std::size_t most_tones = 6;   // a fundamental and its few strong harmonics
    std::vector<double> power = power_spectrum(samples_looked_at(chunk));
    const double total = std::accumulate(power.begin(), power.end(), 0.0);
    double near_peaks = 0;
    for (std::size_t tone = 0; tone < most_tones && total > 0; ++tone) {
        const auto peak = static_cast<std::size_t>(std::max_element(power.begin(), power.end()) - power.begin());
        const std::size_t from = peak > beside ? peak - beside : 0;
        const std::size_t to = std::min(power.size() - 1, peak + beside);
        for (std::size_t k = from; k <= to; ++k) {
            near_peaks += power[k];
            power[k] = 0;
        }
    }
    return total > 0 && near_peaks >= tone_share * total;
}

// How far G(P) stands out of G at periods from 0.6 P to 1.6 P, leaving
// out those within 3% of P (a broad peak, as moveout makes) and beyond the
// range computed; 48 of them, spread evenly, are enough to tell.
double local_z(const std::vector<double>& mean_fold, std::uint32_t shortest, std::uint32_t p) {
    constexpr std::uint32_t looked_at = 48;
    const auto near = std::max<std::uint32_t>(2, p * 3 / 100);
    const auto low = std::max<std::uint32_t>(shortest, p * 6 / 10);
    const auto high = std::min<std::uint64_t>(shortest + mean_fold.size() - 1, std::uint64_t{p} * 16 / 10);
    std::vector<double> around;
    const std::uint64_t stride = std::max<std::uint64_t>(1, (high - low) / looked_at);
    for (std::uint64_t q = low; q <= high; q += stride) {
        if (q + near < p || q > p + near) {
            around.push_back(mean_fold[q - shortest]);
        }
    }
    if (around.size() < 8) {
        return 0;
    }
    return z_score(mean_fold[p - shortest], robust_spread(std::move(around)));
}

// The best periods of the fold, by how their mean over the multiples (the
// fold divided by the multiples it sums, so that long periods, which have
// few, stand as high as short ones) stands out locally, best first; a
// period within 3% of a better one is left out.
std::vector<std::pair<std::uint32_t, double>> candidates(const std::vector<double>& fold, std::uint32_t shortest,
                                                         std::uint64_t last_lag) {
    constexpr std::size_t looked_at = 12;
    std::vector<double> mean_fold(fold.size());
    for (std::size_t i = 0; i < fold.size(); ++i) {
        const std::uint64_t multiples = last_lag / (shortest + i);
        mean_fold[i] = multiples > 0 ? fold[i] / static_cast<double>(multiples) : 0.0;
    }
    // Only a local peak of the fold can be a best period: beside it, one a
    // step away is higher against nearly the same surroundings, and near it.
    std::vector<double> z(fold.size(), -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < fold.size(); ++i) {
        const bool peak = (i == 0 || mean_fold[i] >= mean_fold[i - 1]) &&
                          (i + 1 == fold.size() || mean_fold[i] >= mean_fold[i + 1]);
        if (peak) {
            z[i] = local_z(mean_fold, shortest, static_cast<std::uint32_t>(shortest + i));
        }
    }
    std::vector<std::uint32_t> order(fold.size());
    std::iota(order.begin(), order.end(), 0U);
    const std::size_t top = std::min(order.size(), std::size_t{400});
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(top), order.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return z[a] > z[b]; });
    std::vector<std::pair<std::uint32_t, double>> found;
    for (std::size_t i = 0; i < top && found.size() < looked_at; ++i) {
        const std::uint32_t p = order[i] + shortest;
        const bool near_a_better = std::ranges::any_of(found, [p](const auto& c) { return near_each_other(p, c.first); });
        if (!near_a_better) {
            found.emplace_back(p, z[order[i]]);
        }
    }
    return found;
}

// log(sum of exp(t)) over `terms` (minus infinity for none), without the
// overflow or underflow of taking each exp alone.
double log_of_sum_of_exp(const std::vector<double>& terms) {
    if (terms.empty()) {
        return -std::numeric_limits<double>::infinity();
    }
    const double largest = *std::max_element(terms.begin(), terms.end());
    double sum = 0;
    for (const double t : terms) {
        sum += std::exp(t - largest);
    }
    return largest + std::log(sum);
}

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
    std::vector<double> terms;
    for (std::uint32_t i = successes; i <= count; ++i) {
        const double k = i;
        terms.push_back(std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1) + k * std::log(chance) +
                        (n - k) * std::log1p(-chance));
    }
    constexpr double decimal = 10.0;  // the answer is a base-10 logarithm
    return log_of_sum_of_exp(terms) / std::log(decimal);
}

// How the jumps fall on the phases of one period: per phase of the file's
// sample index, the traces with a jump there and the traces seen there.
struct PhaseCounts {
    std::uint32_t period = 1;
    std::vector<std::uint32_t> jumps;
    std::vector<std::uint32_t> traces;
    double anywhere = 0;  // of all steps, those that are jumps
};

// Over every chunk, or over chunk `only` alone.
PhaseCounts count_phases(const std::vector<Jumps>& jumps, const Recording& recording, std::uint32_t period,
                         std::optional<std::size_t> only = std::nullopt) {
    PhaseCounts counts{period, std::vector<std::uint32_t>(period, 0), std::vector<std::uint32_t>(period, 0), 0};
    std::uint64_t all_jumps = 0;
    std::uint64_t all_steps = 0;
    for (std::size_t c = 0; c < jumps.size(); ++c) {
        if (only && *only != c) {
            continue;
        }
        const auto first_phase = static_cast<std::uint32_t>(recording.chunks[c].offset % period);
        for (const std::uint32_t i : jumps[c].at) {
            ++counts.jumps[(first_phase + i) % period];
        }
        // Steps i of the chunk fall on phase (first_phase + i) mod period:
        // as many whole rounds as fit, and one more for the phases the
        // last, short round reaches.
        const std::uint64_t rounds = jumps[c].steps / period;
        const std::uint64_t rest = jumps[c].steps % period;
        for (std::uint32_t p = 0; p < period; ++p) {
            const std::uint64_t from_first = (p + std::uint64_t{period} - first_phase) % period;
            counts.traces[p] += static_cast<std::uint32_t>(rounds + (from_first < rest ? 1 : 0));
        }
        all_jumps += jumps[c].at.size();
        all_steps += jumps[c].steps;
    }
    counts.anywhere = all_steps > 0 ? static_cast<double>(all_jumps) / static_cast<double>(all_steps) : 0.0;
    return counts;
}

// The seam at one phase of a period: between the samples at that phase and
// the next, as many traces as have a jump there.
struct Seam {
    std::uint32_t phase = 0;
    std::uint32_t period = 1;
    std::uint32_t jumps = 0;   // traces with a jump at that phase
    std::uint32_t traces = 0;  // traces seen at that phase
    double anywhere = 0;       // of all samples, those with a jump
    // log10 of the chance that so many jumps come at one phase, at any of
    // the period's phases, by chance alone: the lower, the surer the seam.
    [[nodiscard]] double log10_chance() const {
        return std::log10(static_cast<double>(period)) + log10_binomial_tail(traces, jumps, anywhere);
    }
    // By chance less than once in a million recordings.
    [[nodiscard]] bool confirmed() const { return log10_chance() < least_seam_log10_chance; }
    [[nodiscard]] double share() const { return traces > 0 ? static_cast<double>(jumps) / traces : 0.0; }
};

Seam seam_at(const PhaseCounts& counts, std::uint32_t phase) {
    return Seam{phase, counts.period, counts.jumps[phase], counts.traces[phase], counts.anywhere};
}

// The seam between traces of `length` laid from the file's first sample:
// at the last sample of each.
Seam boundary_from_start(const std::vector<Jumps>& jumps, const Recording& recording, std::uint32_t length) {
    return seam_at(count_phases(jumps, recording, length), length - 1);
}

// The phase at which the share of traces with a jump is highest, leaving
// out the phases `left_out` says.
template <typename LeftOut>
Seam surest_phase(const PhaseCounts& counts, LeftOut left_out) {
    Seam seam{0, counts.period, 0, 0, counts.anywhere};
    for (std::uint32_t p = 0; p < counts.period; ++p) {
        if (left_out(p)) {
            continue;
        }
        if (static_cast<std::uint64_t>(counts.jumps[p]) * std::max<std::uint32_t>(seam.traces, 1) >
            static_cast<std::uint64_t>(seam.jumps) * std::max<std::uint32_t>(counts.traces[p], 1)) {
            seam = seam_at(counts, p);
        }
    }
    return seam;
}

Seam find_seam(const std::vector<Jumps>& jumps, const Recording& recording, std::uint32_t period) {
    return surest_phase(count_phases(jumps, recording, period), [](std::uint32_t) { return false; });
}

// Phases a and b of one period, at most `within` apart around the circle.
bool phases_near(std::uint32_t a, std::uint32_t b, std::uint32_t period, std::uint32_t within) {
    const std::uint32_t d = distance(a, b);
    return std::min(d, period - d) <= within;
}

// How the seam holds up along the file: in every stretch of 32 traces of
// every chunk it must be at the same phase, but for one stretch in eight
// (dead channels); and no chunk may have its surest seam elsewhere than
// the file's surest (`surest`, which may be a second seam within each
// trace rather than the boundary), and if one has, how far it lies.
struct ChunkAgreement {
    bool holds = true;
    std::optional<std::uint32_t> moved_by;
};

constexpr std::uint64_t stretch_traces = 32;
constexpr double least_stretch_share = 0.3;  // of the seam's share over the file

// The jumps at one phase of a period in each stretch of 32 traces of one
// chunk, in order.
std::vector<std::uint32_t> jumps_by_stretch(const Jumps& jumps, std::uint64_t offset, std::uint32_t period,
                                            std::uint32_t phase) {
    const std::uint64_t stretch = stretch_traces * period;
    std::vector<std::uint32_t> at_phase(jumps.steps / stretch, 0);
    for (const std::uint32_t i : jumps.at) {
        if (i / stretch < at_phase.size() && (offset + i) % period == phase) {
            ++at_phase[i / stretch];
        }
    }
    return at_phase;
}

// A stretch where the seam holds in too few of its traces to be there.
bool fails_in(std::uint32_t found, const Seam& seam) {
    return found < least_stretch_share * seam.share() * stretch_traces;
}

ChunkAgreement across_chunks(const std::vector<Jumps>& jumps, const Recording& recording, const Seam& seam,
                             std::uint32_t surest) {
    ChunkAgreement agreement;
    std::uint64_t stretches = 0;
    std::uint64_t failing = 0;
    for (std::size_t c = 0; c < jumps.size(); ++c) {
        for (const std::uint32_t found : jumps_by_stretch(jumps[c], recording.chunks[c].offset, seam.period, seam.phase)) {
            ++stretches;
            failing += fails_in(found, seam) ? 1 : 0;
        }
        if (jumps[c].steps / seam.period >= stretch_traces) {
            const PhaseCounts counts = count_phases(jumps, recording, seam.period, c);
            const Seam own = surest_phase(counts, [](std::uint32_t) { return false; });
            if (own.confirmed() && !phases_near(own.phase, surest, seam.period, 2) &&
                own.share() > 2 * seam_at(counts, surest).share()) {
                agreement.holds = false;
                agreement.moved_by = (own.phase + seam.period - surest) % seam.period;
            }
        }
    }
    constexpr std::uint64_t one_in = 8;
    if (failing * one_in > stretches) {
        agreement.holds = false;
    }
    return agreement;
}

// True when the surest seam, a second one within each trace where the
// size placed the boundary elsewhere, fails in some stretches of the file
// and the boundary there holds in less than half the share it holds in
// the rest: the traces there are other ones, of a length that the period
// divides. A second seam that fades and comes back alone (a reflector of
// a stacked section) leaves the boundary as it is.
bool boundary_fades_with(const std::vector<Jumps>& jumps, const Recording& recording, const Seam& boundary,
                         const Seam& surest) {
    constexpr std::uint32_t fewest_stretches = 2;  // of each kind
    constexpr double less_than = 0.5;
    std::array<std::uint64_t, 2> stretches{};  // where the surest seam holds, where it fails
    std::array<std::uint64_t, 2> found{};      // the boundary's jumps there
    for (std::size_t c = 0; c < jumps.size(); ++c) {
        const std::uint64_t offset = recording.chunks[c].offset;
        const std::vector<std::uint32_t> at_surest = jumps_by_stretch(jumps[c], offset, surest.period, surest.phase);
        const std::vector<std::uint32_t> at_boundary = jumps_by_stretch(jumps[c], offset, boundary.period, boundary.phase);
        for (std::size_t k = 0; k < at_surest.size(); ++k) {
            const std::size_t kind = fails_in(at_surest[k], surest) ? 1 : 0;
            ++stretches[kind];
            found[kind] += at_boundary[k];
        }
    }
    if (stretches[0] < fewest_stretches || stretches[1] < fewest_stretches) {
        return false;
    }
    const auto share = [&](std::size_t kind) {
        return static_cast<double>(found[kind]) / static_cast<double>(stretches[kind] * stretch_traces);
    };
    return share(1) < less_than * share(0);
}

// True when `here`, one of the phases of a multiple of the seam's period
// at which the seam falls, holds more of its traces' jumps than the seam's
// share and each of the others fewer, by so much that chance would make
// it less often than once in a million among `tried` such phases: were
// the seam's period the trace length, each of them would be a boundary and
// hold as many. A stacked section's boundaries jump in a third of its
// traces or fewer, but a trace's middle in no more than any sample does.
bool holds_the_seam_alone(const PhaseCounts& counts, const Seam& seam, const Seam& here, std::uint32_t tried) {
    if (here.share() <= seam.share()) {
        return false;
    }
    double log10_chance =
        std::log10(static_cast<double>(tried)) + log10_binomial_tail(here.traces, here.jumps, seam.share());
    for (std::uint32_t phase = seam.phase; phase < counts.period; phase += seam.period) {
        if (phase == here.phase) {
            continue;
        }
        const Seam other = seam_at(counts, phase);
        if (other.share() >= seam.share()) {
            return false;
        }
        // As few jumps as that: as many steps without one, or more.
        log10_chance += log10_binomial_tail(other.traces, other.traces - other.jumps, 1.0 - seam.share());
    }
    return log10_chance < least_seam_log10_chance;
}

// The seam at a multiple of its period, where the boundaries come only
// every so many of its periods: there every trace has its seam at one
// phase, where at the fraction each phase holds only some of them. Taken
// when one phase of the multiple holds clearly more of its traces' jumps
// than the fraction's share, beyond what chance makes of so few traces,
// or holds them where the other phases hold fewer than that share; and
// again from there, until no multiple does.
Seam whole_of(const std::vector<Jumps>& jumps, const Recording& recording, Seam seam, std::uint32_t longest) {
    constexpr std::uint32_t most_times = 16;
    constexpr double clearly_more = 1.8;
    for (bool moved = true; moved;) {
        moved = false;
        Seam best = seam;
        for (std::uint32_t k = 2; k <= most_times && std::uint64_t{k} * seam.period <= longest; ++k) {
            const PhaseCounts counts = count_phases(jumps, recording, k * seam.period);
            for (std::uint32_t j = 0; j < k; ++j) {
                const Seam here = seam_at(counts, seam.phase + j * seam.period);
                const bool beyond_chance =
                    std::log10(static_cast<double>(k * most_times)) +
                        log10_binomial_tail(here.traces, here.jumps, seam.share()) < least_seam_log10_chance;
                const bool clearly = beyond_chance && here.share() >= clearly_more * seam.share();
                if (here.confirmed() && (clearly || holds_the_seam_alone(counts, seam, here, k * most_times)) &&
                    here.share() > best.share()) {
                    best = here;
                }
            }
        }
        if (best.period != seam.period) {
            seam = best;
            moved = true;
        }
    }
    return seam;
}

// How alike rows of length q are, drawn one under the other: the best
// over the lags that moveout can shift the like of a trace's samples to,
// sample by sample and by envelopes.
struct RowLikeness {
    double samples = -1;
    double envelopes = -1;
};

RowLikeness row_likeness(const std::vector<double>& sample_rho, const std::vector<double>& envelope_rho,
                         std::uint32_t q) {
    RowLikeness alike;
    const std::uint32_t blur = std::max(envelope_step, moveout_window(q));
    for (std::uint32_t lag = q > blur ? q - blur : 1; lag <= q + blur && lag < sample_rho.size(); ++lag) {
        alike.samples = std::max(alike.samples, sample_rho[lag]);
    }
    for (std::uint32_t lag = q > blur ? q - blur : 1; lag <= q + blur; lag += envelope_step) {
        alike.envelopes = std::max(alike.envelopes, envelope_rho_at(envelope_rho, lag));
    }
    return alike;
}

// The seam at a fraction of its period: the boundaries of shorter traces
// fall on several phases of a multiple, but on one phase of the trace
// length, with as large a share there. Taken when a fraction's seam holds
// nearly the share of this one's and rows of the fraction's length are
// alike too: by their samples half as much (two unlike halves of each
// trace, each with a seam, are not two traces), and, where the rows'
// likeness told the period, by their envelopes nearly as much, or by their
// samples as much or more and their envelopes half as much. Where it did
// not tell the period, rows of the whole that are alike at all (0.1) still
// tell against parts half as alike. The shortest such.
Seam part_of(const std::vector<Jumps>& jumps, const Recording& recording, const Seam& seam,
             const std::vector<double>& sample_rho, const std::vector<double>& envelope_rho, bool told) {
    constexpr std::uint32_t most_parts = 16;
    constexpr double nearly = 0.8;
    const RowLikeness whole = row_likeness(sample_rho, envelope_rho, seam.period);
    for (std::uint32_t k = most_parts; k >= 2; --k) {
        if (seam.period % k != 0 || seam.period / k < shortest_trace) {
            continue;
        }
        const std::uint32_t part = seam.period / k;
        const Seam here = seam_at(count_phases(jumps, recording, part), seam.phase % part);
        const RowLikeness alike = row_likeness(sample_rho, envelope_rho, part);
        constexpr double half_as = 0.5;
        constexpr double telling_likeness = 0.1;  // rows of the whole this alike tell against unlike parts
        const bool half_as_alike = alike.samples >= half_as * whole.samples;
        const bool rows_alike =
            told ? half_as_alike && (alike.envelopes >= nearly * whole.envelopes ||
                                     (alike.samples >= whole.samples && alike.envelopes >= half_as * whole.envelopes))
                 : half_as_alike || whole.samples < telling_likeness;
        if (here.confirmed() && here.share() >= nearly * seam.share() && rows_alike) {
            return here;
        }
    }
    return seam;
}

// True when rows of the seam's period hold a seam of their own at a part
// of it, one of more than 16 (where part_of looks no further), at the
// boundary's phase, in the rows of the part that end no row of the
// period: records of many traces each, alike from record to record (one
// shot again and again, as the sweeps at one vibrator point before they
// are stacked), whose record boundaries are surer than the traces'. The
// period is the record's, not the trace's.
bool holds_many_traces(const std::vector<Jumps>& jumps, const Recording& recording, const Seam& seam) {
    constexpr std::uint32_t fewest_parts = 17;
    const PhaseCounts whole = count_phases(jumps, recording, seam.period);
    for (std::uint32_t k = fewest_parts; seam.period / k >= shortest_trace; ++k) {
        if (seam.period % k != 0) {
            continue;
        }
        const std::uint32_t part = seam.period / k;
        // The part's boundaries within each row of the period: their jumps,
        // and the most at any one of them. Most at one is a second seam of
        // the period's traces (a pulse, or a trace made of two halves), not
        // many traces.
        std::uint32_t within_jumps = 0;
        std::uint32_t within_traces = 0;
        std::uint32_t most_at_one = 0;
        for (std::uint32_t j = 1; j < k; ++j) {
            const std::uint32_t phase = (seam.phase + j * part) % seam.period;
            within_jumps += whole.jumps[phase];
            within_traces += whole.traces[phase];
            most_at_one = std::max(most_at_one, whole.jumps[phase]);
        }
        const Seam within{seam.phase % part, part, within_jumps, within_traces, whole.anywhere};
        if (2 * most_at_one < within_jumps && within.confirmed() &&
            within.share() >= least_seam_excess * within.anywhere) {
            return true;
        }
    }
    return false;
}

// True when the end of the file holds the seam too. A file cut mid-trace
// ends in traces; one that ends in another recording (of another trace
// length) does not, and there the boundaries have a jump only as often as
// any sample has one. So: neither the run of boundaries before the end
// that lack the seam, nor how few of the last eight have it, is what one
// file in a thousand would show by chance at the seam's share; and for no
// number of boundaries before the end are they likelier, by a factor of
// `likelier`, to be another recording's than traces at the seam's share.
// That likelihood ratio, taken over ever more boundaries back from the
// end, is a martingale where the traces do go on, so it reaches
// `likelier` in fewer than one such file in `likelier`.
bool seam_holds_to_the_end(const std::vector<Jumps>& jumps, const Recording& recording, const Seam& seam) {
    constexpr double rarely = 1e-3;
    constexpr double likelier = 1000.0;
    const Jumps& last = jumps.back();
    const std::uint64_t offset = recording.chunks.back().offset;
    // The last step at the seam's phase within the chunk, then one a period before it, and so on.
    std::uint64_t at = (seam.phase + seam.period - offset % seam.period) % seam.period;
    if (at >= last.steps) {
        return true;
    }
    at += (last.steps - 1 - at) / seam.period * seam.period;
    std::vector<bool> has(last.steps, false);
    for (const std::uint32_t i : last.at) {
        has[i] = true;
    }
    const double share = seam.share();
    const double anywhere = std::min(seam.anywhere, share);
    const double log_if_with = std::log(anywhere / share);
    const double log_if_without = std::log((1 - anywhere) / (1 - share));
    // The last boundaries, from the end back: how many lack the seam
    // before the first that has it, how many of the last eight have it,
    // and the log of the likelihood ratio.
    constexpr std::uint32_t last_ones = 8;
    std::uint64_t missing = 0;
    bool found = false;
    std::uint32_t looked = 0;
    std::uint32_t with_seam = 0;
    double log_ratio = 0;
    for (std::uint64_t i = at;; i -= seam.period) {
        if (looked < last_ones) {
            ++looked;
            with_seam += has[i] ? 1 : 0;
        }
        found = found || has[i];
        missing += found ? 0 : 1;
        log_ratio += has[i] ? log_if_with : log_if_without;
        if (log_ratio >= std::log(likelier)) {
            return false;
        }
        if (i < seam.period) {
            break;
        }
    }
    // The chance of so few of the last ones with the seam, at its share:
    // that of so many without it.
    const double log10_few = log10_binomial_tail(looked, looked - with_seam, 1 - share);
    return std::pow(1.0 - share, static_cast<double>(missing)) >= rarely && log10_few >= std::log10(rarely);
}

// log10 of the chance that the steps between the last sample of each trace
// of `length` (from the file's first sample) and the first of the next
// stand out of their neighbourhoods as far as they do, by chance alone.
// Each boundary's step is ranked among the steps within `side` samples
// either way: where nothing happens there, its rank is uniform, and the
// sum of the logarithms of the ranks' shares is a chi-square of two degrees
// per boundary (Fisher's combination). A boundary that only a little noise
// marks, too little for a jump, still tells in its rank, and so many of
// them together tell what no one of them does.
double log10_boundary_rank_chance(const Recording& recording, std::uint32_t length) {
    constexpr std::uint32_t side = 64;
    double sum = 0;  // of -ln of each boundary's share
    std::uint32_t boundaries = 0;
    for (const SampleChunk& chunk : recording.chunks) {
        const std::vector<std::int16_t>& x = chunk.samples;
        if (x.size() < 2 * std::size_t{side} + 2) {
            continue;
        }
        const auto step = [&](std::size_t i) { return std::abs(static_cast<int>(x[i + 1]) - static_cast<int>(x[i])); };
        // The first step i with (offset + i) % length == length - 1 that has
        // `side` steps before it in the chunk.
        std::uint64_t i = (length - 1 + length - chunk.offset % length) % length;
        if (i < side) {
            i += (side - i + length - 1) / length * length;
        }
        for (; i + side + 1 < x.size(); i += length) {
            const int here = step(i);
            std::uint32_t as_large = 1;  // itself
            for (std::size_t j = i - side; j <= i + side; ++j) {
                if (j != i && step(j) >= here) {
                    ++as_large;
                }
            }
            // Ties counted against it, so that flat stretches tell nothing.
            sum += -std::log(static_cast<double>(as_large) / (2 * side + 1));
            ++boundaries;
        }
    }
    if (boundaries == 0 || sum <= 0) {
        return 0.0;  // no boundary, or none that stands out at all
    }
    // The chi-square tail of 2k degrees at 2s is the Poisson chance of
    // fewer than k events of mean s: exp(-s) times the sum of s^j / j!.
    std::vector<double> terms;
    for (std::uint32_t j = 0; j < boundaries; ++j) {
        terms.push_back(j * std::log(sum) - std::lgamma(j + 1.0));
    }
    constexpr double decimal = 10.0;
    return std::min(0.0, (-sum + log_of_sum_of_exp(terms)) / std::log(decimal));
}

// `length`'s whole multiples and fractions that also divide `total` into
// 16 traces or more, within the lengths qvd takes: the size divides by
// each of them as well as by the trace length.
std::vector<std::uint32_t> related_lengths(std::uint32_t length, std::uint64_t total) {
    constexpr std::uint32_t most_times = 16;
    const auto fits = [total](std::uint64_t l) {
        return l >= shortest_trace && l <= longest_trace && total % l == 0 && total / l >= least_traces;
    };
    std::vector<std::uint32_t> related;
    for (std::uint32_t k = 2; k <= most_times; ++k) {
        if (fits(std::uint64_t{k} * length)) {
            related.push_back(k * length);
        }
        if (length % k == 0 && fits(length / k)) {
            related.push_back(length / k);
        }
    }
    return related;
}

// log10 of the chance that the boundaries of traces of `length` from the
// first sample hold so many jumps by chance alone. Few traces give few
// boundaries, too few for their jumps alone, so the boundaries' ranks among
// their neighbours' steps count as well, at a chance 1000 times their own,
// where the boundaries jump three times as often as any sample or more.
// Below that share, the ranks mostly tell of a record header's seam that
// only some of the boundaries fall on.
double log10_size_boundary_chance(const Seam& boundary, const Recording& recording) {
    double chance = log10_binomial_tail(boundary.traces, boundary.jumps, boundary.anywhere);
    if (boundary.share() >= ranked_seam_excess * boundary.anywhere) {
        chance = std::min(chance, log10_boundary_rank_chance(recording, boundary.period) - rank_log10_allowance);
    }
    return chance;
}

constexpr double size_beyond_chance = -6.0;  // log10 of the chance, at the one phase looked at

// Where the size alone pins the length: a file with no header holds whole
// traces, so its sample count divides by the trace length. Of the lengths
// within 6% of `period` that divide `total` into 16 traces or more, the
// one whose boundary (between the last sample of each trace and the first
// of the next) holds clearly the most jumps: beyond chance, and by far more
// than any other. Nothing when none stands out so. Over a few long traces
// the envelope's peak is broad and its period a few percent off, and so few
// traces leave few lengths nearby that divide the size; a window as wide as
// the seams' (moveout_window) let a record header's period through.
//
// Where the rows' likeness did not tell the period (`period_told`), the
// envelope's period may be a fraction or a multiple of the trace length,
// which the size divides by as well: every multiple and fraction of the
// length found must then have a boundary far less sure, and none beyond
// chance. Where it told the period, a fraction may be as sure (a record
// made of two halves), and the rows' likeness decides.
std::optional<Seam> seam_from_size(const std::vector<Jumps>& jumps, const Recording& recording, std::uint32_t period,
                                   std::uint64_t total, bool period_told) {
    constexpr double by_far = 2.0;  // orders of magnitude ahead of the next length
    constexpr std::uint32_t window_percent = 6;
    const std::uint32_t window = std::max<std::uint32_t>(2, period * window_percent / percent);
    std::optional<Seam> best;
    double best_chance = 0;
    double second_chance = 0;
    for (std::uint32_t length = std::max(shortest_trace, period - std::min(period, window)); length <= period + window;
         ++length) {
        if (total % length != 0 || total / length < least_traces) {
            continue;
        }
        const Seam here = boundary_from_start(jumps, recording, length);
        const double chance = log10_size_boundary_chance(here, recording);
        if (chance < best_chance) {
            second_chance = best_chance;
            best_chance = chance;
            best = here;
        } else {
            second_chance = std::min(second_chance, chance);
        }
    }
    if (!best || best_chance >= size_beyond_chance || second_chance - best_chance <= by_far) {
        return std::nullopt;
    }
    if (!period_told) {
        for (const std::uint32_t related : related_lengths(best->period, total)) {
            const Seam there = boundary_from_start(jumps, recording, related);
            const double chance = log10_size_boundary_chance(there, recording);
            if (chance < size_beyond_chance || chance - best_chance <= by_far) {
                return std::nullopt;
            }
        }
    }
    return best;
}

// True when a multiple of `length` that the size also divides into 16
// traces or more has a boundary far surer than the length's own: the
// trace is that multiple, or a multiple of it, and `length` a fraction of
// it whose boundaries fall on some of its own.
bool a_multiple_is_far_surer(const std::vector<Jumps>& jumps, const Recording& recording, std::uint32_t length,
                             std::uint64_t total) {
    constexpr double far_surer = 5.0;  // orders of magnitude
    const auto chance = [&](std::uint32_t l) {
        return log10_size_boundary_chance(boundary_from_start(jumps, recording, l), recording);
    };
    const double own = chance(length);
    const std::vector<std::uint32_t> related = related_lengths(length, total);
    return std::ranges::any_of(related, [&](std::uint32_t l) { return l > length && chance(l) < own - far_surer; });
}

// True when `part` goes into `length` a whole number of times k to within
// k samples: the length's boundaries, and any event at one time in its
// traces, then drift by a sample or less from one row of `part` to the
// next, and a pair of neighbouring phases can hold several of them.
bool nearly_divides(std::uint32_t part, std::uint32_t length) {
    const std::uint32_t times = (length + part / 2) / part;
    return times > 0 && distance(times * part, length) <= times;
}

// True when the end of the file holds trace boundaries of its own, at a
// period under half of `length` that does not nearly divide it: another
// recording, of shorter traces, after the traces of `length`. A file cut
// mid-trace ends in its own traces, which have no seam at such a period
// (their jumps recur every `length`, at no one phase of a shorter period).
// Looked at in the last 8 Ki samples of the last chunk, then in twice as
// many, and so on up to 64 Ki or eight traces of `length`, so that a short
// recording at the end is not drowned by the traces before it; the periods
// tried in each are the gaps between its jumps that come most often, and
// a seam there is a pair of neighbouring phases.
bool ends_in_other_traces(const Jumps& last, std::uint32_t length) {
    constexpr std::uint64_t first_window = std::uint64_t{8} * 1024;
    constexpr std::uint64_t least_last_window = std::uint64_t{64} * 1024;
    constexpr std::uint64_t window_traces = 8;
    constexpr std::size_t tried = 4;
    const std::uint32_t longest_gap = length / 2;
    if (longest_gap < shortest_trace) {
        return false;
    }
    const std::uint64_t last_window = std::min(last.steps, std::max(least_last_window, window_traces * length));
    std::vector<std::uint64_t> windows{std::min(first_window, last_window)};
    while (windows.back() < last_window) {
        windows.push_back(std::min(2 * windows.back(), last_window));
    }
    // The chance that one of the periods of one of the windows holds a
    // seam by chance is at most the sum over them.
    const double log10_looks = std::log10(static_cast<double>(windows.size() * tried));
    for (const std::uint64_t window : windows) {
        const std::uint64_t from = last.steps - window;
        std::vector<std::uint32_t> at;
        for (const std::uint32_t i : last.at) {
            if (i >= from) {
                at.push_back(static_cast<std::uint32_t>(i - from));
            }
        }
        std::vector<std::uint32_t> votes(longest_gap + 1, 0);
        for (std::size_t a = 0; a < at.size(); ++a) {
            for (std::size_t b = a + 1; b < at.size() && at[b] - at[a] <= longest_gap; ++b) {
                ++votes[at[b] - at[a]];
            }
        }
        std::vector<std::uint32_t> gaps;
        for (std::uint32_t gap = shortest_trace; gap <= longest_gap; ++gap) {
            if (votes[gap] > 1 && !nearly_divides(gap, length)) {
                gaps.push_back(gap);
            }
        }
        const std::size_t kept = std::min(tried, gaps.size());
        std::partial_sort(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(kept), gaps.end(),
                          [&](std::uint32_t a, std::uint32_t b) { return votes[a] > votes[b]; });
        gaps.resize(kept);
        const double anywhere = static_cast<double>(at.size()) / static_cast<double>(window);
        for (const std::uint32_t period : gaps) {
            std::vector<std::uint32_t> by_phase(period, 0);
            for (const std::uint32_t i : at) {
                ++by_phase[i % period];
            }
            // A pair of neighbouring phases: a boundary's jump may fall a
            // step before it or after it, which moveout does not shift.
            const auto traces = static_cast<std::uint32_t>(window / period);
            by_phase.push_back(by_phase.front());  // the last phase's pair, with the first
            std::uint32_t most = 0;
            for (std::size_t p = 0; p + 1 < by_phase.size(); ++p) {
                most = std::max(most, by_phase[p] + by_phase[p + 1]);
            }
            const Seam own{0, period, std::min(most, traces), traces, std::min(1.0, 2 * anywhere)};
            if (own.log10_chance() + log10_looks < least_seam_log10_chance &&
                own.share() >= least_seam_excess * own.anywhere) {
                return true;
            }
        }
    }
    return false;
}

// True when the period has one seam that stands out: no phase but those
// next to the seam's has a confirmed seam of its own, or none comes near
// it (half its evidence or less, by the log of its chance). A gather's
// first breaks or a flat event make a second seam within each trace, but
// one that many traces miss.
bool stands_out(const std::vector<Jumps>& jumps, const Recording& recording, const Seam& seam) {
    const PhaseCounts counts = count_phases(jumps, recording, seam.period);
    const Seam other = surest_phase(counts, [&](std::uint32_t p) { return phases_near(p, seam.phase, seam.period, 2); });
    constexpr double outweighs = 2.0;
    return !other.confirmed() || seam.log10_chance() < outweighs * other.log10_chance();
}

// How often two big jumps of one chunk lie each gap from `low` to `high`
// apart (index 0 for `low`), counting also the halves, and so on up to
// the `parts`-th parts, of gaps up to `parts` times `high`: a boundary in
// between may have had no big jump.
std::vector<std::uint32_t> big_jump_gaps(const std::vector<Jumps>& jumps, std::uint32_t low, std::uint32_t high,
                                         std::uint32_t parts) {
    std::vector<std::uint32_t> votes(high - low + 1, 0);
    for (const Jumps& chunk : jumps) {
        for (std::size_t a = 0; a < chunk.big.size(); ++a) {
            for (std::size_t b = a + 1;
                 b < chunk.big.size() && chunk.big[b] - chunk.big[a] <= std::uint64_t{parts} * high; ++b) {
                const std::uint32_t gap = chunk.big[b] - chunk.big[a];
                for (std::uint32_t part = 1; part <= parts; ++part) {
                    if (gap % part == 0 && gap / part >= low && gap / part <= high) {
                        ++votes[gap / part - low];
                    }
                }
            }
        }
    }
    return votes;
}

// Periods within the moveout window of `near` that the big jumps recur at,
// best first, at most `count` of them: the gaps between big jumps, or
// halves and thirds of them where a boundary in between had none. The seams
// recur at the exact trace length, which moveout, unlike the envelope's,
// does not shift.
std::vector<std::uint32_t> jump_periods(const std::vector<Jumps>& jumps, std::uint32_t near, std::size_t count) {
    const std::uint32_t window = moveout_window(near);
    const std::uint32_t low = near > window ? near - window : 0;
    const std::uint32_t high = near + window;
    const std::vector<std::uint32_t> votes = big_jump_gaps(jumps, low, high, 3);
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

// The gap near the seam's period at which the big jumps recur far more
// often than at the period itself, where the seam holds in few rows: the
// boundaries are then another length's. Records of traces each behind a
// header of their own read so where the header is a whole number of
// samples per trace: rows of a trace and a header's share of one, whose
// boundaries move by that share from row to row, and whose seam is only
// the records' boundaries, one row in a dozen or fewer. A gather's first
// breaks recur at another gap too, where their moveout is linear, but its
// seam is in most rows, or a good share of them.
std::optional<std::uint32_t> boundaries_recur_elsewhere(const std::vector<Jumps>& jumps, const Seam& seam) {
    constexpr double rows_of_its_own = 0.25;  // a seam in this share of the rows is the traces' own
    if (seam.share() >= rows_of_its_own) {
        return std::nullopt;
    }
    const std::uint32_t length = seam.period;
    constexpr std::uint32_t least_votes = 32;  // pairs enough to tell
    constexpr std::uint32_t far_more = 8;
    constexpr std::uint32_t beside = 2;  // a gap this near is the length's own: jumps a sample or two apart
    const std::uint32_t window = moveout_window(length);
    const std::uint32_t low = length - window;
    const std::vector<std::uint32_t> votes = big_jump_gaps(jumps, low, length + window, 1);
    const auto best = std::ranges::max_element(votes);
    const auto best_gap = static_cast<std::uint32_t>(low + (best - votes.begin()));
    if (*best < least_votes || distance(best_gap, length) <= beside || far_more * (votes[length - low] + 1) > *best) {
        return std::nullopt;
    }
    return best_gap;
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

// How much of the envelope's variance its mean profile at `period` holds,
// less what that many traces of noise alone would hold by chance, leaving
// out the part of each trace within `within` of `seam` (a boundary, or a
// pulse, and what lies next to it): what recurs from trace to trace besides
// the seam. Each trace's envelope is taken in at most 256 stretches, whose
// means are far less noisy than single samples, so that long traces, few to
// a chunk, are judged as surely as short ones.
double profile_share(const ChunkSeries& envelopes, const Recording& recording, std::uint32_t period,
                     std::uint32_t seam, std::uint32_t within) {
    constexpr std::uint32_t most_stretches = 256;
    const std::uint32_t width = std::max<std::uint32_t>(1, (period + most_stretches - 1) / most_stretches);
    const std::uint32_t stretches = (period + width - 1) / width;
    const auto kept = [&](std::uint32_t stretch) {
        const std::uint32_t first = stretch * width;
        const std::uint32_t last = std::min(period, first + width) - 1;
        return !phases_near(first, seam, period, within) && !phases_near(last, seam, period, within) &&
               !(first <= seam && seam <= last);
    };
    // Per stretch: the sum and the sum of squares of its traces' means, and how many.
    std::vector<double> sums(stretches, 0.0);
    std::vector<double> squares(stretches, 0.0);
    std::vector<double> counts(stretches, 0.0);
    for (std::size_t c = 0; c < envelopes.size(); ++c) {
        const std::uint64_t offset = recording.chunks[c].offset;
        double cell = 0;
        double cell_count = 0;
        std::uint64_t cell_key = offset / period * stretches + offset % period / width;
        const auto close_cell = [&](std::uint64_t key) {
            if (cell_count > 0) {
                const auto stretch = static_cast<std::uint32_t>(key % stretches);
                const double mean = cell / cell_count;
                sums[stretch] += mean;
                squares[stretch] += mean * mean;
                counts[stretch] += 1;
            }
            cell = 0;
            cell_count = 0;
        };
        for (std::size_t i = 0; i < envelopes[c].size(); ++i) {
            const std::uint64_t at = offset + i;
            // Stretches restart at every trace's start, the last one of a trace shorter.
            const std::uint64_t key = at / period * stretches + at % period / width;
            if (key != cell_key) {
                close_cell(cell_key);
                cell_key = key;
            }
            cell += envelopes[c][i];
            cell_count += 1;
        }
        close_cell(cell_key);
    }
    double all = 0;
    double all_squares = 0;
    double cells = 0;
    double kept_stretches = 0;
    for (std::uint32_t k = 0; k < stretches; ++k) {
        if (kept(k)) {
            all += sums[k];
            all_squares += squares[k];
            cells += counts[k];
            kept_stretches += counts[k] > 0 ? 1 : 0;
        }
    }
    if (cells < 2 || kept_stretches < 2) {
        return 0.0;
    }
    const double mean = all / cells;
    const double total = all_squares - cells * mean * mean;
    double between = 0;
    for (std::uint32_t k = 0; k < stretches; ++k) {
        if (kept(k) && counts[k] > 0) {
            const double m = sums[k] / counts[k];
            between += counts[k] * (m - mean) * (m - mean);
        }
    }
    const double share = total > 0 ? between / total : 0.0;
    const double by_chance = (kept_stretches - 1) / (cells - 1);
    return (share - by_chance) / (1.0 - by_chance);
}

// True when the stretches between the seams differ in loudness as traces
// do, each channel with its own gain and DC offset, where a stationary
// recording cut at a recurring marker does not. Each stretch (the samples
// within `within` of the seam left out) is cut in up to 64 cells, whose log
// mean squares, stretch by stretch and cell by cell, are told apart as in
// a two-way analysis of variance: how much more the stretches' own levels
// vary than what is left once both the stretches' and the cells' are taken
// out.
bool levels_differ(const Recording& recording, const Seam& seam, std::uint32_t within) {
    constexpr std::uint64_t most_cells = 64;
    const std::uint64_t period = seam.period;
    if (period <= 2 * std::uint64_t{within} + 8) {
        return false;
    }
    const std::uint64_t inner = period - 2 * std::uint64_t{within};
    const std::uint64_t width = std::max<std::uint64_t>(4, (inner + most_cells - 1) / most_cells);
    const std::uint64_t cells = inner / width;
    std::vector<std::vector<double>> rows;
    for (const SampleChunk& chunk : recording.chunks) {
        const std::vector<std::int16_t>& x = chunk.samples;
        std::uint64_t start = (seam.phase + 1 + period - chunk.offset % period) % period;
        for (; start + period <= x.size(); start += period) {
            std::vector<double> row(cells);
            for (std::uint64_t c = 0; c < cells; ++c) {
                double squares = 0;
                const std::uint64_t from = start + within + c * width;
                for (std::uint64_t i = from; i < from + width; ++i) {
                    squares += static_cast<double>(x[i]) * x[i];
                }
                row[c] = std::log1p(squares / static_cast<double>(width));
            }
            rows.push_back(std::move(row));
        }
    }
    constexpr std::size_t least_rows = 8;
    if (rows.size() < least_rows || cells < 2) {
        return false;
    }
    const auto t_count = static_cast<double>(rows.size());
    const auto c_count = static_cast<double>(cells);
    std::vector<double> row_means(rows.size(), 0.0);
    std::vector<double> cell_means(cells, 0.0);
    double grand = 0;
    for (std::size_t t = 0; t < rows.size(); ++t) {
        for (std::uint64_t c = 0; c < cells; ++c) {
            row_means[t] += rows[t][c] / c_count;
            cell_means[c] += rows[t][c] / t_count;
            grand += rows[t][c] / (t_count * c_count);
        }
    }
    double between_rows = 0;
    double left = 0;
    for (std::size_t t = 0; t < rows.size(); ++t) {
        between_rows += (row_means[t] - grand) * (row_means[t] - grand);
        for (std::uint64_t c = 0; c < cells; ++c) {
            const double r = rows[t][c] - row_means[t] - cell_means[c] + grand;
            left += r * r;
        }
    }
    const double rows_square = c_count * between_rows / (t_count - 1);
    const double left_square = left / ((t_count - 1) * (c_count - 1));
    constexpr double clearly = 6.0;
    return rows_square > clearly * left_square;
}

// Of `period`, its fractions and its multiples within reach, the one at
// which rows of that length are most alike, drawn one under the other: the
// trace length makes each trace's neighbour its like, where a fraction of
// it sets unlike parts of one trace side by side (two halves, a signal and
// its zero tail) and a multiple sets traces two or more apart. Sample by
// sample where the samples say it, by their envelopes otherwise; of those
// nearly as alike as the best, the shortest.
struct Fundamental {
    std::uint32_t period = 0;
    bool told = false;    // the rows' likeness told it; otherwise `period` is the envelope's own
    double alike = 0.0;   // how alike rows of that length are: samples (where they tell) and envelopes added
    bool by_samples = false;
    // A whole fraction of `period` (a half, a third...) whose rows' envelopes
    // are as alike, or nearly: the samples may favour a multiple of the
    // trace length, where the envelopes do not, and the two cannot be told
    // apart.
    bool part_as_alike = false;
};

// True when a member of `family` that divides family[chosen] a whole
// number of times has envelopes as alike, or nearly, and clearly alike.
bool a_part_as_alike(const std::vector<std::uint32_t>& family, const std::vector<double>& envelopes,
                     std::size_t chosen) {
    for (std::size_t j = 0; j < family.size(); ++j) {
        const std::uint32_t part = family[j];
        if (part >= family[chosen]) {
            continue;
        }
        constexpr double clearly_alike = 0.5;
        constexpr double within = 0.05;
        if (whole_times(family[chosen], part) >= 2 && envelopes[j] >= clearly_alike &&
            envelopes[j] >= envelopes[chosen] - within) {
            return true;
        }
    }
    return false;
}

Fundamental fundamental(const std::vector<double>& sample_rho, const std::vector<double>& envelope_rho,
                        std::uint32_t period, std::uint32_t longest) {
    constexpr std::uint32_t most_parts = 8;
    std::vector<std::uint32_t> family;
    for (std::uint32_t k = most_parts; k >= 2; --k) {
        if (period / k >= shortest_trace) {
            family.push_back((period + k / 2) / k);
        }
    }
    family.push_back(period);
    for (std::uint32_t k = 2; k <= 2 * most_parts && std::uint64_t{k} * period <= longest; ++k) {
        family.push_back(k * period);
    }
    std::vector<double> samples(family.size());
    std::vector<double> envelopes(family.size());
    for (std::size_t i = 0; i < family.size(); ++i) {
        // The best over the lags that moveout can shift the like of a
        // trace's samples to.
        const std::uint32_t q = family[i];
        const std::uint32_t blur = std::max(envelope_step, moveout_window(q));
        double best_samples = -1;
        for (std::uint32_t lag = q > blur ? q - blur : 1; lag <= q + blur && lag < sample_rho.size(); ++lag) {
            best_samples = std::max(best_samples, sample_rho[lag]);
        }
        samples[i] = best_samples;
        double best = -1;
        for (std::uint32_t lag = q > blur ? q - blur : 1; lag <= q + blur; lag += envelope_step) {
            best = std::max(best, envelope_rho_at(envelope_rho, lag));
        }
        envelopes[i] = best;
    }
    constexpr double samples_telling = 0.25;   // samples alike enough at some length to say it
    constexpr double envelopes_telling = 0.15;  // ... or envelopes
    const double best_samples = *std::max_element(samples.begin(), samples.end());
    const double best_envelopes = *std::max_element(envelopes.begin(), envelopes.end());
    const bool by_samples = best_samples >= samples_telling;
    if (!by_samples && best_envelopes < envelopes_telling) {
        return {period, false, 0.0, false};
    }
    // Both measures, each against its best, where the samples tell: the
    // envelopes see through moveout that sets the samples apart.
    std::vector<double> score(family.size());
    for (std::size_t i = 0; i < family.size(); ++i) {
        score[i] = (by_samples ? samples[i] / best_samples : 0.0) +
                   (best_envelopes > 0 ? std::max(0.0, envelopes[i]) / best_envelopes : 0.0);
    }
    const double best = *std::max_element(score.begin(), score.end());
    constexpr double nearly = 0.85;
    for (std::size_t i = 0; i < family.size(); ++i) {
        if (score[i] >= nearly * best) {
            return {family[i], true, (by_samples ? samples[i] : 0.0) + envelopes[i], by_samples,
                    a_part_as_alike(family, envelopes, i)};
        }
    }
    return {period, false, 0.0, false};
}

// True when the samples on one side of the seam, over a few samples, are
// much louder than those well away from it on both sides: a pulse that
// recurs (a time break, a GPS second, a calibration pulse), of whatever
// width up to 32 samples, in a recording that goes on on both sides of
// it; not the boundary between two traces, which leaves one side or the
// other as loud as what lies near the seam.
bool is_pulse(const Recording& recording, const Seam& seam, double centre) {
    constexpr std::array<std::uint64_t, 5> widths{2, 4, 8, 16, 32};
    constexpr std::uint64_t away = 64;
    constexpr std::uint64_t reach = away + 32;
    std::array<double, widths.size()> near_after{};
    std::array<double, widths.size()> near_before{};
    std::array<double, widths.size()> far_after{};
    std::array<double, widths.size()> far_before{};
    for (const SampleChunk& chunk : recording.chunks) {
        const std::vector<std::int16_t>& x = chunk.samples;
        // b: the first sample after the seam.
        std::uint64_t b = (seam.phase + 1 + seam.period - chunk.offset % seam.period) % seam.period;
        const auto loud = [&](std::uint64_t from, std::uint64_t count) {
            double sum = 0;
            for (std::uint64_t k = from; k < from + count; ++k) {
                sum += std::abs(x[k] == 0 ? 0.0 : x[k] - centre);
            }
            return sum;
        };
        for (; b + reach < x.size(); b += seam.period) {
            if (b < reach) {
                continue;
            }
            for (std::size_t w = 0; w < widths.size(); ++w) {
                const std::uint64_t k = widths.at(w);
                near_after.at(w) += loud(b, k);
                near_before.at(w) += loud(b - k, k);
                far_after.at(w) += loud(b + away, k);
                far_before.at(w) += loud(b - away - k, k);
            }
        }
    }
    for (std::size_t w = 0; w < widths.size(); ++w) {
        const double far = std::max(far_after.at(w), far_before.at(w));
        if (far > 0 && std::max(near_after.at(w), near_before.at(w)) > pulse_excess * far) {
            return true;
        }
    }
    return false;
}

// Whether the recording goes on across the seam: the samples just before
// it are compared with those a gap after it (a gap wide enough to hold a
// pulse, from 2 to 32 samples), each side about its own mean, and the
// same with pairs half a period away, where no seam is. Across a boundary between two traces the pairs
// are unrelated; across a pulse in a recording that goes on they are as
// alike as anywhere. Only where the samples that far apart are alike at
// all can that be told.
struct Continuity {
    bool tells = false;      // samples a gap apart are alike enough to tell
    bool goes_on = false;    // ... and the recording goes on across the seam
};

Continuity across_the_seam(const Recording& recording, const Seam& seam) {
    constexpr std::array<std::uint64_t, 5> gaps{2, 4, 8, 16, 32};
    constexpr std::uint64_t pairs = 4;
    constexpr std::uint64_t side = 32;  // samples whose mean each side is taken about: each trace its own DC
    constexpr double telling = 0.2;
    constexpr double alike = 0.5;  // of the likeness away from the seam
    constexpr double beyond_spread = 2.5;  // chance's spreads that the likeness across must lie beyond
    Continuity found;
    if (seam.period < 4 * (gaps.back() + side)) {
        return found;
    }
    for (const std::uint64_t gap : gaps) {
        std::array<double, 2> products{};
        std::array<double, 2> squares{};
        double seams = 0;
        for (const SampleChunk& chunk : recording.chunks) {
            const std::vector<std::int16_t>& x = chunk.samples;
            std::uint64_t b = (seam.phase + 1 + seam.period - chunk.offset % seam.period) % seam.period;
            const auto mean = [&](std::uint64_t from) {
                double sum = 0;
                for (std::uint64_t k = from; k < from + side; ++k) {
                    sum += x[k];
                }
                return sum / side;
            };
            for (; b + seam.period < x.size(); b += seam.period) {
                if (b < side) {
                    continue;
                }
                seams += 1;
                for (std::size_t where = 0; where < 2; ++where) {
                    const std::uint64_t at = where == 0 ? b : b + seam.period / 2;
                    const double before = mean(at - side);
                    const double after = mean(at + gap);
                    for (std::uint64_t j = 0; j < pairs; ++j) {
                        const double u = x[at - 1 - j] - before;
                        const double v = x[at + gap + j] - after;
                        products.at(where) += 2 * u * v;
                        squares.at(where) += u * u + v * v;
                    }
                }
            }
        }
        const double across = squares[0] > 0 ? products[0] / squares[0] : 0.0;
        const double away = squares[1] > 0 ? products[1] / squares[1] : 0.0;
        // Alike or opposite (an oscillation): either tells, and the
        // recording goes on where the pairs across the seam are so too,
        // beyond what chance makes of so few seams: the few pairs of each
        // seam are nearly one, so the likeness of unrelated samples spreads
        // by about 1 / sqrt(seams).
        const double by_chance = seams > 0 ? beyond_spread / std::sqrt(seams) : 1.0;
        if (std::abs(away) >= telling) {
            found.tells = true;
            if (std::copysign(across, away) >= std::max(alike * std::abs(away), by_chance)) {
                found.goes_on = true;
            }
        }
    }
    return found;
}

// A header at the start of every trace, as a SEG-Y body has: the longest
// run of phases (gaps of up to 3 allowed) at which most traces hold the
// same word as the trace before, with some of those words not zero (so
// that zero padding is no header). Its length in samples, 0 for none.
std::uint32_t trace_header_samples(const Recording& recording, std::uint32_t period) {
    constexpr double mostly = 0.6;
    constexpr std::uint32_t least_words = 3;
    constexpr std::uint32_t most_gap = 3;
    std::vector<std::uint32_t> same(period, 0);
    std::vector<std::uint32_t> same_not_zero(period, 0);
    std::vector<std::uint32_t> seen(period, 0);
    for (const SampleChunk& chunk : recording.chunks) {
        const std::vector<std::int16_t>& x = chunk.samples;
        auto phase = static_cast<std::uint32_t>(chunk.offset % period);
        for (std::size_t i = 0; i + period < x.size(); ++i) {
            ++seen[phase];
            if (x[i] == x[i + period]) {
                ++same[phase];
                same_not_zero[phase] += x[i] != 0 ? 1 : 0;
            }
            if (++phase == period) {
                phase = 0;
            }
        }
    }
    const auto mostly_same = [&](std::uint32_t p) { return seen[p] > 0 && same[p] >= mostly * seen[p]; };
    std::uint32_t longest = 0;
    for (std::uint32_t start = 0; start < period; ++start) {
        if (!mostly_same(start) || mostly_same((start + period - 1) % period)) {
            continue;  // runs are measured from their first phase
        }
        std::uint32_t length = 0;
        std::uint32_t words = 0;
        std::uint32_t gap = 0;
        for (std::uint32_t k = 0; k < period && gap <= most_gap; ++k) {
            const std::uint32_t p = (start + k) % period;
            if (mostly_same(p)) {
                length = k + 1;
                gap = 0;
                words += same_not_zero[p] >= mostly * seen[p] ? 1 : 0;
            } else {
                ++gap;
            }
        }
        if (words >= least_words) {
            longest = std::max(longest, length);
        }
    }
    constexpr std::uint32_t least_header = 8;
    return longest >= least_header && longest < period ? longest : 0;
}

// How alike the envelope of `length` samples of the first chunk from
// `start` on is to the mean profile of every trace at the same phases.
double slot_likeness(const std::vector<float>& envelope, const std::vector<double>& profile, std::uint64_t start,
                     std::uint32_t period, std::uint64_t length) {
    double e_mean = 0;
    double p_mean = 0;
    for (std::uint64_t k = 0; k < length; ++k) {
        e_mean += envelope[start + k];
        p_mean += profile[(start + k) % period];
    }
    e_mean /= static_cast<double>(length);
    p_mean /= static_cast<double>(length);
    double ee = 0;
    double pp = 0;
    double ep = 0;
    for (std::uint64_t k = 0; k < length; ++k) {
        const double e = envelope[start + k] - e_mean;
        const double p = profile[(start + k) % period] - p_mean;
        ee += e * e;
        pp += p * p;
        ep += e * p;
    }
    return ee > 0 && pp > 0 ? ep / std::sqrt(ee * pp) : 0.0;
}

// True when the samples before `start` are as smooth from one to the next
// as those of the first trace (from `start` to `end`): a recording, not a
// header of text and numbers, which another recording of another length
// before the traces would look like otherwise.
bool looks_recorded(const SampleChunk& chunk, std::uint64_t start, std::uint64_t end) {
    const auto smoothness = [&](std::uint64_t from, std::uint64_t to) {
        double products = 0;
        double squares = 0;
        double sum = 0;
        for (std::uint64_t i = from; i < to; ++i) {
            sum += chunk.samples[i];
        }
        const double mean = sum / static_cast<double>(std::max<std::uint64_t>(1, to - from));
        for (std::uint64_t i = from; i + 1 < to; ++i) {
            const double a = chunk.samples[i] - mean;
            const double b = chunk.samples[i + 1] - mean;
            products += 2 * a * b;
            squares += a * a + b * b;
        }
        return squares > 0 ? products / squares : 0.0;
    };
    const double traces = smoothness(start, std::min<std::uint64_t>(end, chunk.samples.size()));
    const double before = smoothness(0, start);
    constexpr double smooth = 0.5;
    constexpr double about_as_smooth = 0.7;
    if (traces >= smooth && before >= about_as_smooth * traces) {
        return true;
    }
    // A header is made of words and zeros (many exact repeats of a word,
    // blanks, NULs), not of samples.
    std::uint64_t repeats = 0;
    for (std::uint64_t i = 0; i + 1 < start; ++i) {
        repeats += chunk.samples[i] == chunk.samples[i + 1] || chunk.samples[i] == 0 ? 1 : 0;
    }
    constexpr double wordy = 0.2;
    return static_cast<double>(repeats) < wordy * static_cast<double>(start);
}

// The share of samples in [from, to) that are words rather than samples:
// zero, the same as the one before, or two characters of text (ASCII, or
// EBCDIC letters, digits and blanks). High in a header of text, numbers
// and NULs; low in recorded samples, whose two bytes are text together
// far less often.
constexpr bool is_text_byte(unsigned b) {
    const auto within = [b](unsigned first, unsigned last) { return b >= first && b <= last; };
    const bool ascii = within(' ', '~');
    // EBCDIC: blank, . - / , : and the letters and digits.
    const bool ebcdic = b == 0x40U || b == 0x4BU || b == 0x60U || b == 0x61U || b == 0x6BU || b == 0x7AU ||
                        within(0xC1U, 0xC9U) || within(0xD1U, 0xD9U) || within(0xE2U, 0xE9U) || within(0xF0U, 0xF9U);
    return ascii || ebcdic;
}

// Every byte value's is_text_byte, looked up: the headers' words are
// looked for in every sample read.
constexpr std::array<bool, 256> text_bytes = [] {
    std::array<bool, 256> table{};
    for (unsigned b = 0; b < table.size(); ++b) {
        table.at(b) = is_text_byte(b);
    }
    return table;
}();

// Both bytes of a sample are text.
bool is_text_pair(std::int16_t sample) {
    return text_bytes.at(low_byte(sample)) && text_bytes.at(high_byte(sample));
}

double word_share(const SampleChunk& chunk, std::uint64_t from, std::uint64_t to) {
    std::uint64_t words = 0;
    for (std::uint64_t i = from; i < to; ++i) {
        words += chunk.samples[i] == 0 || is_text_pair(chunk.samples[i]) || (i > 0 && chunk.samples[i] == chunk.samples[i - 1]) ? 1 : 0;
    }
    return to > from ? static_cast<double>(words) / static_cast<double>(to - from) : 0.0;
}

// Where the traces start when their envelopes do not show it (events
// that move far from trace to trace): after the pieces of a trace's
// length, from `modulo` on, that are made of words, where the pieces after
// them are made of samples. Every piece up to there must be wordy and the
// few after it not, or nothing is told.
std::optional<std::uint64_t> wordy_header_end(const SampleChunk& chunk, std::uint32_t period, std::uint64_t modulo) {
    constexpr double wordy = 0.6;
    constexpr double recorded = 0.2;
    constexpr std::uint64_t traces_after = 4;
    if (word_share(chunk, 0, modulo) < wordy) {
        return std::nullopt;
    }
    for (std::uint64_t start = modulo; 2 * start <= most_header_bytes; start += period) {
        if (start + traces_after * period > chunk.samples.size()) {
            return std::nullopt;
        }
        if (word_share(chunk, start, start + period) >= wordy) {
            continue;
        }
        for (std::uint64_t k = 0; k < traces_after; ++k) {
            if (word_share(chunk, start + k * period, start + (k + 1) * period) >= recorded) {
                return std::nullopt;
            }
        }
        return start;
    }
    return std::nullopt;
}

// True when the samples in [from, to) are mostly zeros, and most of the
// others stand alone or in pairs between them: a header's numbers (words
// of 4 bytes, most of them small) among its NULs, which an envelope can
// take for a quiet trace's. A recording's samples come in runs, a muted
// trace's in one long one after its zeros.
bool scattered_numbers(const SampleChunk& chunk, std::uint64_t from, std::uint64_t to) {
    constexpr std::uint64_t word_samples = 2;
    std::uint64_t zeros = 0;
    std::uint64_t in_words = 0;
    std::uint64_t run = 0;
    const auto end_run = [&] {
        in_words += run <= word_samples ? run : 0;
        run = 0;
    };
    for (std::uint64_t i = from; i < to; ++i) {
        if (chunk.samples[i] == 0) {
            ++zeros;
            end_run();
        } else {
            ++run;
        }
    }
    end_run();
    const std::uint64_t others = (to - from) - zeros;
    return 2 * zeros >= to - from && others > 0 && 2 * in_words >= others;
}

// Where the first trace starts, in samples: the seams give it only modulo
// the trace length (`modulo`). With no remainder there is no header; with
// one, the slots of a trace's length from there on are looked at one by one
// (their envelopes against the mean profile of every trace) until they look
// like the traces further on, and those before them clearly unlike.
// Nothing when that cannot be told.
std::optional<std::uint64_t> start_by_envelopes(const Recording& recording, const ChunkSeries& envelopes,
                                                std::uint32_t period, std::uint64_t modulo) {
    const std::vector<float>& envelope = envelopes.front();
    const std::vector<double> profile = phase_means(envelopes, recording, period);
    constexpr std::uint64_t compared = 8;  // slots further on that show what a trace looks like
    const std::uint64_t most_slots = most_header_bytes / 2 / period + compared;
    std::vector<double> scores;
    for (std::uint64_t k = 0; k < most_slots && modulo + (k + 1) * period <= envelope.size(); ++k) {
        scores.push_back(slot_likeness(envelope, profile, modulo + k * period, period, period));
    }
    if (scores.size() < compared + 2) {
        return std::nullopt;
    }
    const std::vector<double> later(scores.end() - static_cast<std::ptrdiff_t>(compared), scores.end());
    const double typical = median(later);
    constexpr double telling = 0.3;
    if (typical < telling) {
        return std::nullopt;
    }
    // What comes before the first whole slot must be no piece of a trace:
    // were it one, the file would begin mid-trace, or the traces be half
    // as long.
    constexpr std::uint64_t least_telling = 16;
    constexpr double like_a_slot = 0.5;   // of a typical slot's likeness: a piece of a trace
    constexpr double unlike_a_slot = 0.25;
    if (modulo >= least_telling && slot_likeness(envelope, profile, 0, period, modulo) >= like_a_slot * typical) {
        return std::nullopt;
    }
    double before = 0;  // the best score of the slots passed over, the header's numbers left out
    for (std::size_t k = 0; k + 1 < scores.size(); ++k) {
        const std::uint64_t slot = modulo + k * period;
        if (scattered_numbers(recording.chunks.front(), slot, slot + period)) {
            continue;
        }
        if (scores[k] >= like_a_slot * typical && scores[k + 1] >= like_a_slot * typical) {
            return before < unlike_a_slot * typical && 2 * slot <= most_header_bytes &&
                           !looks_recorded(recording.chunks.front(), slot, slot + period)
                       ? std::optional<std::uint64_t>(slot)
                       : std::nullopt;
        }
        before = std::max(before, scores[k]);
    }
    return std::nullopt;
}

// True when the samples in [from, to) are a header's words, not samples:
// two characters of text in most of those that are not zero, or numbers
// standing alone or in pairs among zeros, larger than the ones and twos of
// a quiet trace among its zeros. Zeros alone (a dead trace) are none.
bool header_words(const SampleChunk& chunk, std::uint64_t from, std::uint64_t to) {
    constexpr double mostly_text = 0.6;
    constexpr std::uint64_t some = 16;  // of the samples, one in this many at least not zero
    constexpr int larger_than_quiet = 64;
    std::uint64_t nonzero = 0;
    std::uint64_t text = 0;
    for (std::uint64_t i = from; i < to; ++i) {
        nonzero += chunk.samples[i] != 0 ? 1 : 0;
        text += is_text_pair(chunk.samples[i]) ? 1 : 0;
    }
    if (nonzero * some < to - from) {
        return false;
    }
    if (static_cast<double>(text) >= mostly_text * static_cast<double>(nonzero)) {
        return true;
    }
    // Numbers among zeros: most of the samples zero (as scattered_numbers
    // asks), which most recordings are not, so that the rest is seldom run.
    if (2 * (to - from - nonzero) < to - from || !scattered_numbers(chunk, from, to)) {
        return false;
    }
    std::vector<int> sizes;
    for (std::uint64_t i = from; i < to; ++i) {
        if (chunk.samples[i] != 0) {
            sizes.push_back(std::abs(static_cast<int>(chunk.samples[i])));
        }
    }
    std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end());
    return sizes[sizes.size() / 2] > larger_than_quiet;
}

// The rows of `period` samples at the start of `chunk` that are a
// header's words, in samples: a header a whole number of traces long,
// which the seams' phase cannot show.
std::uint64_t leading_header(const SampleChunk& chunk, std::uint32_t period) {
    std::uint64_t end = 0;
    while (2 * (end + period) <= most_header_bytes && end + period <= chunk.samples.size() &&
           header_words(chunk, end, end + period)) {
        end += period;
    }
    return end;
}

// True when three windows of 64 samples in a row after the header before
// the traces (each 128 bytes, at a multiple of 64 from the file's start)
// are a header's words: records, each with a header of its own, of 512
// bytes or more, which cover three such windows wherever they lie.
bool headers_between_records(const Recording& recording, std::uint64_t start) {
    constexpr std::uint64_t window = 64;
    constexpr std::uint32_t in_a_row = 3;
    for (const SampleChunk& chunk : recording.chunks) {
        const std::uint64_t from = std::max(chunk.offset, start);
        std::uint32_t run = 0;
        for (std::uint64_t at = (from + window - 1) / window * window; at + window <= chunk.offset + chunk.samples.size();
             at += window) {
            run = header_words(chunk, at - chunk.offset, at - chunk.offset + window) ? run + 1 : 0;
            if (run == in_a_row) {
                return true;
            }
        }
    }
    return false;
}

// True when [from, to) is samples throughout: at most one in ten zero,
// and no 64 of them in a row (from `from`) a header's words.
bool slot_of_samples(const SampleChunk& chunk, std::uint64_t from, std::uint64_t to) {
    constexpr std::uint64_t window = 64;
    constexpr std::uint64_t one_in = 10;
    const auto zeros = static_cast<std::uint64_t>(
        std::count(chunk.samples.begin() + static_cast<std::ptrdiff_t>(from), chunk.samples.begin() + static_cast<std::ptrdiff_t>(to), 0));
    if (zeros * one_in > to - from) {
        return false;
    }
    for (std::uint64_t at = from; at + window <= to; at += window) {
        if (header_words(chunk, at, at + window)) {
            return false;
        }
    }
    return true;
}

std::optional<std::uint64_t> first_trace_start(const Recording& recording, const ChunkSeries& envelopes,
                                               std::uint32_t period, std::uint64_t modulo) {
    if (modulo == 0) {
        const bool from_the_start = !recording.chunks.empty() && recording.chunks.front().offset == 0;
        return from_the_start ? leading_header(recording.chunks.front(), period) : 0;
    }
    if (recording.chunks.empty() || recording.chunks.front().offset != 0 || envelopes.empty()) {
        return std::nullopt;
    }
    // The envelopes may take a quiet first trace (a dead channel's noise)
    // for the header's last slot; a slot of samples, nearly none of them
    // zero and none of it a header's words, is a trace, and the header's
    // end is then looked for by its words.
    const SampleChunk& first = recording.chunks.front();
    if (const std::optional<std::uint64_t> start = start_by_envelopes(recording, envelopes, period, modulo);
        start && !(*start > modulo && slot_of_samples(first, *start - period, *start))) {
        return start;
    }
    return wordy_header_end(first, period, modulo);
}

// How alike slot k + 1 of `x` (a trace's length from `first` on, k
// counted from 0) is to slot k, sample by sample, about `centre`.
double slot_after_likeness(const std::vector<std::int16_t>& x, std::uint64_t first, std::uint64_t k,
                           std::uint32_t period, double centre) {
    double products = 0;
    double squares = 0;
    for (std::uint64_t i = first + k * period; i < first + (k + 1) * period && i + period < x.size(); ++i) {
        const double u = x[i] == 0 ? 0.0 : x[i] - centre;
        const double v = x[i + period] == 0 ? 0.0 : x[i + period] - centre;
        products += 2 * u * v;
        squares += u * u + v * v;
    }
    return squares > 0 ? products / squares : 0.0;
}

// The file's last samples: the last chunk, joined to the one before it
// where that one ends where the last begins and is longer. The last of
// chunks read one after the other holds what is left, which may be only a
// few traces.
SampleChunk last_samples(const Recording& recording) {
    const SampleChunk& last = recording.chunks.back();
    if (recording.chunks.size() < 2) {
        return last;
    }
    const SampleChunk& before = recording.chunks[recording.chunks.size() - 2];
    if (before.offset + before.samples.size() != last.offset || before.samples.size() <= last.samples.size()) {
        return last;
    }
    SampleChunk joined{before.offset, before.samples};
    joined.samples.insert(joined.samples.end(), last.samples.begin(), last.samples.end());
    return joined;
}

// True when the last four whole traces before the end look like the
// traces before them: by their envelopes against the mean profile of every
// trace, against the slot before each, or by their samples against the
// trace before each, at least 0.3 of how the slots further back do, all
// but one of the four (a dead or weak channel). A file cut mid-trace ends
// in traces; one that ends in another recording, of another trace length
// (16 traces of its own or more), does not. False where none tells.
bool tail_looks_like_traces(const Recording& recording, const ChunkSeries& envelopes, const std::vector<float>& log_of_sum,
                            std::uint32_t period, std::uint32_t phase, double centre) {
    constexpr std::uint64_t last_ones = 4;
    constexpr std::uint64_t compared = 8;
    constexpr double telling = 0.3;
    const SampleChunk chunk = last_samples(recording);
    const std::vector<double> e = envelope(chunk.samples, log_of_sum);
    const std::vector<float> tail(e.begin(), e.end());
    // The mean profile, by the phase of the chunk's own samples: it is kept
    // by the phase of the file's, and the chunk starts mid-trace.
    std::vector<double> profile = phase_means(envelopes, recording, period);
    std::rotate(profile.begin(), profile.begin() + static_cast<std::ptrdiff_t>(chunk.offset % period), profile.end());
    // The first sample of the chunk's first whole trace.
    const std::uint64_t first = (phase + 1 + period - chunk.offset % period) % period;
    if (tail.size() < first + (last_ones + compared + 1) * period) {
        return false;
    }
    const std::uint64_t slots = (tail.size() - first) / period;
    std::vector<double> by_envelope;
    std::vector<double> by_neighbour;  // each slot's envelope against the slot before, as gathers change slowly
    std::vector<double> by_samples;
    std::vector<double> before(period, 0.0);
    for (std::uint64_t k = 0; k < slots; ++k) {
        const std::uint64_t start = first + k * period;
        by_envelope.push_back(slot_likeness(tail, profile, start, period, period));
        by_neighbour.push_back(k > 0 ? slot_likeness(tail, before, start, period, period) : 0.0);
        by_samples.push_back(k > 0 ? slot_after_likeness(chunk.samples, first, k - 1, period, centre) : 0.0);
        for (std::uint64_t j = start; j < start + period; ++j) {
            before[j % period] = tail[j];
        }
    }
    static constexpr double fitting = 0.3;  // of the typical score before: the last slots still fit
    const auto fits = [&](const std::vector<double>& scores) {
        const std::vector<double> before(scores.end() - static_cast<std::ptrdiff_t>(last_ones + compared),
                                         scores.end() - static_cast<std::ptrdiff_t>(last_ones));
        const double typical = median(before);
        const auto misfits = std::count_if(scores.end() - static_cast<std::ptrdiff_t>(last_ones), scores.end(),
                                           [typical](double score) { return score < fitting * typical; });
        return typical >= telling && misfits <= 1;
    };
    return fits(by_envelope) || fits(by_neighbour) || fits(by_samples);
}

// True when, in nearly every row of `length` samples of every chunk, the
// samples at `phase` and before it are zeros and the one after it is not:
// records zero-padded after their listen time, whose boundary no jump
// marks (the padding meets a trace's quiet start), though the zeros end
// there. Chance puts two zeros and then a sample that is not one at the
// same phase of so many rows only where the rows are records.
bool zeros_end_at(const Recording& recording, std::uint32_t length, std::uint32_t phase) {
    constexpr double nearly_every = 0.9;
    std::uint64_t rows = 0;
    for (const SampleChunk& chunk : recording.chunks) {
        const std::vector<std::int16_t>& x = chunk.samples;
        std::uint64_t here = 0;
        std::uint64_t ends = 0;
        for (std::uint64_t i = (phase + length - chunk.offset % length) % length; i + 1 < x.size(); i += length) {
            if (i == 0) {
                continue;
            }
            ++here;
            ends += x[i - 1] == 0 && x[i] == 0 && x[i + 1] != 0 ? 1 : 0;
        }
        if (static_cast<double>(ends) < nearly_every * static_cast<double>(here)) {
            return false;
        }
        rows += here;
    }
    return rows >= least_traces;
}

ProbeResult no_answer(ProbeResult result, NoAnswer why) {
    result.verdict = Verdict::none;
    result.no_answer = why;
    return result;
}

}  // namespace

// True when rows of `length` samples repeat one another nearly sample for
// sample, and no shorter period fitting in them does: repeated traces. They
// must repeat over a good part of the trace, not only where it is loudest:
// a pulse that recurs in a recording that goes on (a GPS second) makes the
// rows alike as a whole, but only over the pulse's few samples.
bool rows_repeat(const Recording& recording, const std::vector<double>& sample_rho, std::uint32_t length) {
    constexpr double nearly_the_same = 0.9;
    if (length >= sample_rho.size() || sample_rho[length] < nearly_the_same) {
        return false;
    }
    // A shorter period that fits is a peak of the likeness as high as the
    // rows'; a smooth trace is alike at short lags too, but falling away.
    constexpr std::uint32_t most_parts = 16;
    for (std::uint32_t parts = 2; parts <= most_parts && length / parts >= shortest_trace; ++parts) {
        constexpr double as_alike = 0.9;  // of the rows' likeness
        const std::uint32_t lag = (length + parts / 2) / parts;
        const bool peak = sample_rho[lag] >= sample_rho[lag - 1] && sample_rho[lag] >= sample_rho[lag + 1];
        if (peak && sample_rho[lag] >= as_alike * sample_rho[length]) {
            return false;
        }
    }
    // How alike each phase is from row to row, over every row read, about
    // the samples' median: a pulse that recurs, loud and wide, moves their
    // mean off the rest, which would then be alike by that offset alone.
    const std::vector<std::int16_t>& x = recording.chunks.front().samples;
    const double centre = median(x);
    std::vector<double> products(length, 0.0);
    std::vector<double> squares(length, 0.0);
    for (std::size_t i = 0; i + length < x.size(); ++i) {
        const double u = x[i] - centre;
        const double v = x[i + length] - centre;
        products[i % length] += 2 * u * v;
        squares[i % length] += u * u + v * v;
    }
    constexpr double alike_phase = 0.9;
    std::uint32_t alike_phases = 0;
    for (std::uint32_t p = 0; p < length; ++p) {
        alike_phases += squares[p] > 0 && products[p] >= alike_phase * squares[p] ? 1 : 0;
    }
    // A marker pulse is a few samples to a few dozen wide; repeated traces
    // repeat wherever they rise above their noise, which in a trace that
    // fades is its loud start and its strongest events.
    constexpr std::uint32_t wider_than_a_pulse = 32;
    constexpr std::uint32_t share_of_trace = 16;
    return alike_phases >= std::max(wider_than_a_pulse, length / share_of_trace);
}

ProbeResult analyse(const Recording& given) {
    ProbeResult result;
    result.total_samples = given.bytes / 2;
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
    if (holds_32_bit_samples(given) || holds_8_bit_samples(given)) {
        result.other_width_is_32 = holds_32_bit_samples(given);
        return no_answer(result, NoAnswer::other_sample_type);
    }
    // Real recordings are smooth from sample to sample; read in the wrong
    // byte order, or a byte off, they look like noise.
    const std::optional<Reading> readable_as = best_reading(given);
    if (!readable_as) {
        return no_answer(result, NoAnswer::byte_order_unknown);
    }
    const Reading reading = *readable_as;
    const bool plain = !reading.swapped && !reading.odd;
    const Recording other_reading = plain ? Recording{} : read_as(given, reading);
    const Recording& recording = plain ? given : other_reading;
    result.byte_order = reading.swapped ? ByteOrder::big_endian : ByteOrder::little_endian;
    const std::uint64_t byte_offset = reading.odd ? 1 : 0;
    const std::uint64_t total = given.bytes > byte_offset ? (given.bytes - byte_offset) / 2 : 0;
    const double centre = nonzero_mean(recording, std::size_t{1} << 22U);

    const std::vector<double> leading_rho = sample_autocorrelation(recording.chunks.front());
    std::uint32_t channels = interleaved_channels(leading_rho);
    const std::uint32_t alike_every = strongly_alike_lag(leading_rho);  // channels, or alike traces of that length
    constexpr double channel_likeness = 0.6;
    // A dump holds far more samples of each channel than channels: were
    // there fewer, these would be alike traces of that many samples.
    constexpr std::uint64_t scans_per_channel = 4;
    if (channels > 2 && (likeness_about_phase_means(recording.chunks.front(), channels) < channel_likeness ||
                         !fades_along_scans(recording.chunks.front(), channels) ||
                         total / channels < scans_per_channel * channels)) {
        channels = 0;  // alike traces, not channels that vary in time
    }
    // A dump's channels are the same at the start of its last chunk as at
    // its start. A short file is one chunk: there its last samples must be
    // those channels too, or at least unlike their neighbours as different
    // channels that have faded to noise are (a quarter alike at most), not
    // another recording of their own.
    if (channels > 2 && recording.chunks.size() > 1 &&
        interleaved_channels(sample_autocorrelation(recording.chunks.back())) != channels) {
        channels = 0;
    }
    if (channels > 2 && recording.chunks.size() == 1) {
        const std::vector<double> end_rho = sample_autocorrelation(recording.chunks.back(), Looked::at_end);
        constexpr double faded_channels = 0.25;
        if (end_rho.size() < 2 || (interleaved_channels(end_rho) != channels && end_rho[1] >= faded_channels)) {
            channels = 0;
        }
    }
    if (channels == 2) {
        return no_answer(result, NoAnswer::two_channels);
    }
    if (channels > 2) {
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
    const std::vector<float> log_of_sum = envelope_logarithms();
    for (const SampleChunk& chunk : recording.chunks) {
        std::vector<double> e = envelope(chunk.samples, log_of_sum);
        jumps.push_back(find_jumps(chunk.samples));
        if (envelopes.size() < profiled_chunks) {
            envelopes.emplace_back(e.begin(), e.end());
        }
        e = stepped(e);
        remove_mean(e);
        acf.add(std::move(e));
    }
    const std::vector<double> envelope_rho = acf.finish();
    const std::vector<double> sample_rho = chunk_autocorrelation(recording, centre);

    // Every length is looked for in 16 traces or more of what was read.
    const auto longest = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        {longest_trace, read / least_traces, !envelope_rho.empty() ? (envelope_rho.size() - 1) * envelope_step : 0}));
    if (longest < 2 * shortest_trace) {
        return no_answer(result, NoAnswer::too_few_traces);
    }
    const std::vector<double> fold = fold_statistic(envelope_rho, envelope_step, shortest_trace, longest);
    const auto found = candidates(fold, shortest_trace, (envelope_rho.size() - 1) * std::uint64_t{envelope_step});
    if (found.empty() || found.front().second < least_fold_z) {
        return no_answer(result, NoAnswer::no_periodicity);
    }
    // Of the envelope's few best periods, the one whose fundamental makes
    // rows most alike: a period that recurs within each trace (its events,
    // or an internal rhythm) can stand out of the envelope more than the
    // trace length itself, but rows of its length are not alike.
    Fundamental chosen = fundamental(sample_rho, envelope_rho, found.front().first, longest);
    constexpr std::size_t looked_at_candidates = 4;
    for (std::size_t c = 1; c < std::min(found.size(), looked_at_candidates); ++c) {
        if (found[c].second < least_fold_z) {
            continue;
        }
        const Fundamental other = fundamental(sample_rho, envelope_rho, found[c].first, longest);
        const bool better = other.told && (!chosen.told || (other.by_samples && !chosen.by_samples) ||
                                           (other.by_samples == chosen.by_samples && other.alike > chosen.alike + 0.05));
        if (better) {
            chosen = other;
        }
    }
    const std::uint32_t period = chosen.period;
    if (std::uint64_t{period} * least_traces > read) {
        return no_answer(result, NoAnswer::too_few_traces);
    }
    const auto related = [](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t larger = std::max(a, b);
        const std::uint32_t smaller = std::min(a, b);
        return whole_times(larger, smaller) > 0;
    };
    for (const auto& [candidate, z] : found) {
        if (z >= least_fold_z && !related(candidate, period)) {
            result.runner_up = candidate;
            break;
        }
    }

    // Pinned by the surest seam within the moveout window of the period,
    // where the seams recur at the exact trace length, which moveout,
    // unlike the envelope's, does not shift.
    Seam seam;
    for (const std::uint32_t near : jump_periods(jumps, period, 6)) {
        if (const Seam here = find_seam(jumps, recording, near); here.log10_chance() < seam.log10_chance()) {
            seam = here;
        }
    }
    bool by_size = false;
    if (!seam.confirmed() && given.size_known) {
        if (const std::optional<Seam> sized = seam_from_size(jumps, recording, period, total, chosen.told)) {
            seam = *sized;
            by_size = true;
        }
    }
    // Rows that repeat one another nearly sample for sample, a whole number
    // of them from the first byte: repeated traces, whose boundary is where
    // the size puts it, though no jump marks it (a trace that starts and
    // ends in its own low noise). A tone or hum, which repeats as closely,
    // was refused before.
    if (!seam.confirmed() && !by_size && given.size_known && byte_offset == 0 && chosen.told && total % period == 0 &&
        rows_repeat(recording, sample_rho, period)) {
        seam = boundary_from_start(jumps, recording, period);
        by_size = true;
    }
    if (!seam.confirmed() && !by_size) {
        return no_answer(result, NoAnswer::not_confirmed);
    }
    // Where the rows' likeness told the period, its multiples are not
    // looked at again: boundaries that alternate in strength (every other
    // channel with a jump) would pass for a multiple.
    if (!chosen.told) {
        seam = whole_of(jumps, recording, seam, longest);
    }
    seam = part_of(jumps, recording, seam, sample_rho, envelope_rho, chosen.told);
    const std::uint32_t length = seam.period;
    result.boundary_period = length;
    if (holds_many_traces(jumps, recording, seam)) {
        return no_answer(result, NoAnswer::not_confirmed);
    }
    // The seams kept the multiple that the samples chose over a part of it
    // whose envelopes are as alike: either could be the trace.
    if (chosen.part_as_alike && near_each_other(length, period)) {
        return no_answer(result, NoAnswer::not_confirmed);
    }

    // The size decides between a header and a cut: where it divides after
    // a header of the size's own remainder and a seam stands there, the
    // file is whole and that seam is the boundary (the surest one may be a
    // second seam within each trace); otherwise the seams alone must be
    // beyond doubt, with one seam that stands out in each trace.
    const std::uint32_t surest = seam.phase;
    bool size_agrees = given.size_known && (total - (seam.phase + std::uint64_t{1}) % length) % length == 0;
    // Traces that repeat one another nearly sample for sample show no
    // boundary of their own: any sharp event in them recurs as surely. The
    // size, a whole number of them from the first byte, places the boundary.
    const bool repeats = given.size_known && byte_offset == 0 && total % length == 0 &&
                         rows_repeat(recording, sample_rho, length);
    if (repeats) {
        seam = boundary_from_start(jumps, recording, length);
        size_agrees = true;
    }
    bool padded = false;  // the boundary is where zero padding ends
    if (given.size_known && !size_agrees) {
        const auto at_remainder = static_cast<std::uint32_t>((total % length + length - 1) % length);
        const Seam there = seam_at(count_phases(jumps, recording, length), at_remainder);
        padded = zeros_end_at(recording, length, at_remainder);
        if (padded || there.confirmed() ||
            log10_binomial_tail(there.traces, there.jumps, there.anywhere) < seam_at_remainder_log10_chance) {
            seam = there;
            size_agrees = true;
        }
    }
    const std::uint64_t modulo = (seam.phase + std::uint64_t{1}) % length;
    // However many traces confirm it, a seam whose boundaries have a jump
    // hardly more often than any sample has one is no boundary that shows:
    // most often a fraction of the trace that the boundaries, and a header
    // before each record, fall on.
    if (!repeats && !padded && seam.share() < least_seam_excess * seam.anywhere) {
        return no_answer(result, NoAnswer::not_confirmed);
    }
    // Zeros that end at the boundary in every chunk hold there already.
    const ChunkAgreement agreement = padded ? ChunkAgreement{} : across_chunks(jumps, recording, seam, surest);
    if (!agreement.holds) {
        result.boundary_shift = agreement.moved_by.value_or(0);
        return no_answer(result, NoAnswer::boundaries_move);
    }
    if (seam.phase != surest &&
        boundary_fades_with(jumps, recording, seam, seam_at(count_phases(jumps, recording, length), surest))) {
        return no_answer(result, NoAnswer::boundaries_move);
    }
    if (const std::optional<std::uint32_t> elsewhere = boundaries_recur_elsewhere(jumps, seam)) {
        result.boundary_period = *elsewhere;
        return no_answer(result, NoAnswer::boundaries_move);
    }
    // A boundary, not a pulse in a recording that goes on across it, and,
    // where that cannot be told from the samples either side, something
    // besides it that recurs from trace to trace, or traces' own levels.
    constexpr std::uint32_t around_seam = 16;
    constexpr double least_profile = 0.02;
    const Continuity continuity = across_the_seam(recording, seam);
    if (!repeats && (is_pulse(recording, seam, centre) || continuity.goes_on ||
        (!continuity.tells && profile_share(envelopes, recording, length, seam.phase, around_seam) < least_profile &&
         !levels_differ(recording, seam, around_seam)))) {
        return no_answer(result, NoAnswer::recurring_pulse);
    }
    if (const std::uint32_t header = trace_header_samples(recording, length); header > 0) {
        result.trace_header_bytes = 2 * header;
        return no_answer(result, NoAnswer::trace_headers);
    }
    // A cut file is named only with no header before its traces: with a
    // header as well, the seam's phase and the size's remainder could each
    // be either.
    if (!size_agrees && (!given.size_known || modulo != 0 || seam.log10_chance() > cut_seam_log10_chance ||
                         !stands_out(jumps, recording, seam) || !seam_holds_to_the_end(jumps, recording, seam) ||
                         ends_in_other_traces(jumps.back(), length) ||
                         !tail_looks_like_traces(recording, envelopes, log_of_sum, length, seam.phase, centre))) {
        result.header_bytes = 2 * modulo + byte_offset;
        return no_answer(result, NoAnswer::size_does_not_divide);
    }
    const std::optional<std::uint64_t> start = first_trace_start(recording, envelopes, length, modulo);
    if (!start) {
        result.header_bytes = 2 * modulo + byte_offset;
        return no_answer(result, NoAnswer::header_unknown);
    }
    result.header_bytes = 2 * *start + byte_offset;
    if (headers_between_records(recording, *start)) {
        return no_answer(result, NoAnswer::boundaries_move);
    }
    const std::uint64_t after_header = total > *start ? total - *start : 0;
    result.traces = after_header / length;
    result.left_over_samples = after_header % length;
    result.size_agrees = result.left_over_samples == 0;
    if (result.traces < least_traces) {
        return no_answer(result, NoAnswer::too_few_traces);
    }
    // Samples every C apart more alike than neighbours, and a trace length
    // a multiple of C: a dump of C channels interleaved, or traces of C
    // samples so alike that they cannot be told from one. Rows that repeat
    // through a good part of them, fewer rows than a dump of that many
    // channels would hold, are traces.
    const bool repeated_traces = repeats && alike_every == length && total / length < scans_per_channel * length;
    if (alike_every > 2 && length % alike_every == 0 && !repeated_traces) {
        return no_answer(result, NoAnswer::not_confirmed);
    }
    // Many rows, alike from row to row, whose loudness changes more from
    // row to row than along a row: a dump of that many channels, each
    // fading with time scan after scan, reads the same way. Which of the
    // two it is cannot be told from the samples.
    if (total / length >= scans_per_channel * length && length < leading_rho.size() &&
        leading_rho[length] >= channel_likeness && fades_along_scans(recording.chunks.front(), length)) {
        return no_answer(result, NoAnswer::not_confirmed);
    }
    // A length the size pinned, though a multiple of it pins far surer
    // boundaries: a fraction of the trace.
    if (by_size && a_multiple_is_far_surer(jumps, recording, length, total)) {
        return no_answer(result, NoAnswer::not_confirmed);
    }
    result.verdict = Verdict::traces;
    result.samples_per_trace = length;
    return result;
}

}  // namespace qvd::probe
