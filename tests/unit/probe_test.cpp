// The trace-length analysis: its FFT against a direct transform, its fold
// statistic on a constructed envelope, and a table of generated recordings
// read as qvd-probe reads them, where a wrong trace length must never be named.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <algorithm>
#include <cstdint>
#include <numbers>
#include <optional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "probe/fft.h"
#include "probe/fold_statistic.h"
#include "probe/recording_reader.h"
#include "probe/trace_length.h"
#include "segy/segy_writer.h"
#include "field_recordings.h"
#include "recordings.h"
#include "test_support.h"

namespace qvd {
namespace {

using probe::ProbeResult;
using probe::Verdict;

// The direct transform, sum over j of x[j] e^(sign 2 pi i jk / n), in natural order.
std::vector<std::complex<double>> direct_transform(const std::vector<std::complex<double>>& x, double sign) {
    const std::size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t j = 0; j < n; ++j) {
            const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>(j * k % n) / static_cast<double>(n);
            out[k] += x[j] * std::complex<double>(std::cos(angle), std::sin(angle));
        }
    }
    return out;
}

TEST(Fft, EqualsTheDirectTransformBothWays) {
    test::Random random(7);
    for (const unsigned bits : {0U, 1U, 3U, 6U, 10U}) {
        const std::size_t n = std::size_t{1} << bits;
        SCOPED_TRACE("n " + std::to_string(n));
        std::vector<std::complex<double>> x(n);
        for (auto& v : x) {
            v = {random.normal(), random.normal()};
        }
        const probe::Fourier fourier(n);
        ASSERT_EQ(fourier.size(), n);
        // Forward: X[k] at position_of(k).
        std::vector<std::complex<double>> scrambled = x;
        fourier.forward_scrambled(scrambled);
        const auto expected = direct_transform(x, -1.0);
        for (std::size_t k = 0; k < n; ++k) {
            EXPECT_NEAR(std::abs(scrambled[fourier.position_of(k)] - expected[k]), 0.0, 1e-9 * std::max(1.0, std::abs(expected[k])))
                << "k " << k;
        }
        // Inverse, from a spectrum in that order: the direct inverse.
        std::vector<std::complex<double>> spectrum(n);
        for (std::size_t k = 0; k < n; ++k) {
            spectrum[fourier.position_of(k)] = x[k];
        }
        fourier.inverse_unscrambling(spectrum);
        const auto inverse = direct_transform(x, 1.0);
        for (std::size_t j = 0; j < n; ++j) {
            EXPECT_NEAR(std::abs(spectrum[j] - inverse[j]), 0.0, 1e-9 * std::max(1.0, std::abs(inverse[j]))) << "j " << j;
        }
    }
}

TEST(FoldStatistic, SumsEveryMultipleAndPeaksAtTheTruePeriod) {
    // rho of an envelope that recurs every 50 lags: 1 at the multiples of
    // 50, falling off around them, below zero between.
    std::vector<double> rho(2001);
    for (std::size_t k = 0; k < rho.size(); ++k) {
        const double phase = static_cast<double>(k % 50) / 50.0;
        rho[k] = std::cos(2.0 * std::numbers::pi * phase);
    }
    const std::vector<double> fold = probe::fold_statistic(rho, 1, 16, 500);
    ASSERT_EQ(fold.size(), 485U);
    // F(50) = rho(50) + rho(100) + ... + rho(2000): forty ones.
    EXPECT_NEAR(fold[50 - 16], 40.0, 1e-9);
    // F(400) = rho(400) + ... + rho(2000): five ones.
    EXPECT_NEAR(fold[400 - 16], 5.0, 1e-9);
    // F(25) alternates -1 and 1 over 80 multiples.
    EXPECT_NEAR(fold[25 - 16], 0.0, 1e-9);
    const auto best = std::max_element(fold.begin(), fold.end()) - fold.begin();
    EXPECT_EQ(best + 16, 50);
    // The same rho held every fourth lag: lags in between on straight lines
    // between the lags held.
    std::vector<double> every_fourth;
    for (std::size_t k = 0; k < rho.size(); k += 4) {
        every_fourth.push_back(rho[k]);
    }
    const std::vector<double> stepped = probe::fold_statistic(every_fourth, 4, 16, 500);
    EXPECT_NEAR(stepped[100 - 16], 20.0, 1e-9);  // lags 100, 200, ... 2000 are all held, all ones
    // F(50): lags 50, 150, ... fall midway between two held lags.
    double expected = 0;
    for (std::size_t lag = 50; lag <= 2000; lag += 50) {
        expected += lag % 4 == 0 ? rho[lag] : (rho[lag / 4 * 4] + rho[lag / 4 * 4 + 4]) / 2;
    }
    EXPECT_NEAR(stepped[50 - 16], expected, 1e-9);
}

test::Bytes little_endian(const std::vector<std::int16_t>& samples) {
    test::Bytes bytes;
    for (const std::int16_t s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFFU));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8U));
    }
    return bytes;
}

// The recording as qvd-probe reads and analyses a file holding it.
ProbeResult probe_bytes(const test::Bytes& bytes) {
    const test::File file = test::file_holding(bytes);
    const Result<probe::Recording, ReadFailure> recording =
        probe::read_recording(file.get(), platform::describe_input(file.get()));
    EXPECT_TRUE(recording.ok());
    return probe::analyse(recording.ok() ? recording.value() : probe::Recording{});
}

ProbeResult probe_samples(const std::vector<std::int16_t>& samples) {
    return probe_bytes(little_endian(samples));
}

// A header as some recorders put in front: EBCDIC cards, mostly blanks
// with a few words, then a binary part, mostly zeros with a few numbers.
std::vector<std::int16_t> with_header(std::vector<std::int16_t> samples, std::size_t header_samples) {
    std::vector<std::int16_t> header(header_samples, 0x4040);
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (i % 40 < 4) {
            header[i] = static_cast<std::int16_t>(0xC3F1 + static_cast<int>(i % 40));  // a card's label
        } else if (i >= header.size() * 8 / 9) {
            header[i] = i % 13 == 0 ? static_cast<std::int16_t>(i) : std::int16_t{0};  // binary words
        }
    }
    samples.insert(samples.begin(), header.begin(), header.end());
    return samples;
}

// The first trace of `samples` (traces of `length`) repeated `times` times,
// each copy with noise of its own at `noise` of the trace's peak: a
// source's signature recorded again and again, loud at its start and
// fading into the noise.
std::vector<std::int16_t> repeated(const std::vector<std::int16_t>& samples, std::uint32_t length, std::uint32_t times,
                                   double noise) {
    const auto peak = static_cast<double>(*std::max_element(samples.begin(), samples.begin() + length,
                                                            [](std::int16_t a, std::int16_t b) { return std::abs(a) < std::abs(b); }));
    test::Random random(11);
    std::vector<std::int16_t> out;
    for (std::uint32_t t = 0; t < times; ++t) {
        for (std::uint32_t i = 0; i < length; ++i) {
            out.push_back(static_cast<std::int16_t>(std::lround(samples[i] + noise * std::abs(peak) * random.normal())));
        }
    }
    return out;
}

std::vector<std::int16_t> truncated(std::vector<std::int16_t> samples, std::size_t keep) {
    samples.resize(keep);
    return samples;
}

enum class Expect {
    named,            // this trace length, and no other answer
    named_or_silent,  // this trace length, or "cannot tell"
};

struct Row {
    std::string name;
    std::vector<std::int16_t> samples;
    std::uint32_t samples_per_trace;
    Expect expect;
};

test::GatherSpec gather(std::uint32_t samples, std::uint32_t traces, double moveout, test::Noise kind,
                        std::uint64_t seed) {
    test::GatherSpec spec;
    spec.samples = samples;
    spec.traces = traces;
    spec.moveout = moveout;
    spec.noise_kind = kind;
    spec.seed = seed;
    return spec;
}

// `count` gathers of `spec` one after the other, each with noise of its own.
std::vector<std::int16_t> shots(test::GatherSpec spec, std::uint64_t count) {
    std::vector<std::int16_t> out;
    for (std::uint64_t k = 0; k < count; ++k, ++spec.seed) {
        const std::vector<std::int16_t> shot = test::shot_gather(spec);
        out.insert(out.end(), shot.begin(), shot.end());
    }
    return out;
}

TEST(TraceLength, GeneratedShotGathers) {
    using test::Noise;
    const auto smooth1000 = test::shot_gather(gather(1000, 48, 12, Noise::band_limited, 1));
    const Row rows[] = {
        {"1000 samples, smooth noise", smooth1000, 1000, Expect::named},
        {"1000 samples, white noise", test::shot_gather(gather(1000, 48, 14, Noise::white, 2)), 1000,
         Expect::named_or_silent},
        {"80 samples, 300 traces", test::shot_gather(gather(80, 300, 0.3, Noise::band_limited, 3)), 80, Expect::named},
        {"777 samples, an odd length", test::shot_gather(gather(777, 60, 8, Noise::band_limited, 4)), 777,
         Expect::named},
        {"truncated mid-trace", truncated(test::shot_gather(gather(1500, 40, 10, Noise::band_limited, 6)), 1500 * 39 + 700),
         1500, Expect::named_or_silent},
        {"behind a 3600-byte header", with_header(smooth1000, 1800), 1000, Expect::named},
        {"big-endian", test::byte_swapped(test::shot_gather(gather(1200, 40, 9, Noise::band_limited, 7))), 1200,
         Expect::named},
        {"12 traces of 32000 samples: too few to tell from 16000 or 64000", test::shot_gather(gather(32000, 12, 200, Noise::band_limited, 5)), 32000,
         Expect::named_or_silent},
        {"32000 samples, 20 traces", test::shot_gather(gather(32000, 20, 200, Noise::band_limited, 9)), 32000,
         Expect::named_or_silent},
        {"one trace of 600 samples repeated, fading into its noise", repeated(test::shot_gather(gather(600, 1, 0, Noise::band_limited, 10)), 600, 150, 0.01), 600,
         Expect::named},
        // Records of one shot again and again, each with noise of its own
        // (sweeps at one vibrator point before they are stacked): the
        // records repeat, but they hold traces, and are none.
        {"1000 samples, 48 traces a record, the record repeated 100 times",
         shots(gather(1000, 48, 12, Noise::band_limited, 11), 100), 1000, Expect::named_or_silent},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ProbeResult result = probe_samples(row.samples);
        if (row.expect == Expect::named) {
            ASSERT_EQ(result.verdict, Verdict::traces) << "no answer: " << static_cast<int>(result.no_answer);
        }
        if (result.verdict != Verdict::none) {
            ASSERT_EQ(result.verdict, Verdict::traces);
            EXPECT_EQ(result.samples_per_trace, row.samples_per_trace);
        }
    }
}

TEST(TraceLength, WhatItNotesBesideTheLength) {
    const auto gather1000 = test::shot_gather(gather(1000, 48, 12, test::Noise::band_limited, 1));
    const ProbeResult headed = probe_samples(with_header(gather1000, 1800));
    // 1800 samples of header, longer than a trace: found whole, in bytes.
    ASSERT_EQ(headed.verdict, Verdict::traces);
    EXPECT_EQ(headed.header_bytes, 3600U);
    EXPECT_EQ(headed.traces, 48U);
    EXPECT_TRUE(headed.size_agrees);
    // A header of two traces' length: the seams' phase cannot show it, its
    // words do.
    const ProbeResult two_traces_of_header = probe_samples(with_header(gather1000, 2000));
    ASSERT_EQ(two_traces_of_header.verdict, Verdict::traces);
    EXPECT_EQ(two_traces_of_header.header_bytes, 4000U);
    EXPECT_EQ(two_traces_of_header.traces, 48U);
    const ProbeResult swapped = probe_samples(test::byte_swapped(gather1000));
    EXPECT_EQ(swapped.byte_order, probe::ByteOrder::big_endian);
    // Cut mid-trace: named from its boundaries alone, with the cut said, or,
    // where they are not beyond doubt, their period told as a hint.
    const ProbeResult cut = probe_samples(truncated(gather1000, 47 * 1000 + 300));
    if (cut.verdict == Verdict::traces) {
        EXPECT_EQ(cut.samples_per_trace, 1000U);
        EXPECT_EQ(cut.traces, 47U);
        EXPECT_EQ(cut.left_over_samples, 300U);
        EXPECT_FALSE(cut.size_agrees);
    } else {
        EXPECT_EQ(cut.no_answer, probe::NoAnswer::size_does_not_divide);
        EXPECT_EQ(cut.boundary_period, 1000U);
    }
    const ProbeResult whole = probe_samples(gather1000);
    ASSERT_EQ(whole.verdict, Verdict::traces);
    EXPECT_EQ(whole.traces, 48U);
    EXPECT_EQ(whole.byte_order, probe::ByteOrder::little_endian);
}

TEST(TraceLength, AMultiplexedDumpGivesItsChannels) {
    const auto gather48 = test::shot_gather(gather(2000, 48, 10, test::Noise::band_limited, 8));
    const ProbeResult result = probe_samples(test::multiplexed(gather48, 2000, 48));
    EXPECT_EQ(result.verdict, Verdict::multiplexed);
    EXPECT_EQ(result.channels, 48U);
}

TEST(TraceLength, NoTraceStructureIsNeverNamed) {
    using test::Noise;
    struct Case {
        std::string name;
        std::vector<std::int16_t> samples;
        std::optional<probe::NoAnswer> why;  // when it is certain
    };
    const Case cases[] = {
        {"a random walk", test::random_walk(400000, 11), std::nullopt},
        {"white noise", test::continuous_noise(400000, Noise::white, 12), std::nullopt},
        {"smooth noise, continuous, as if cut into windows of 1000", test::continuous_noise(400000, Noise::band_limited, 13),
         std::nullopt},
        {"a pure tone of period 1000", test::tone(1000000, 1000.0), probe::NoAnswer::tone},
        // A whole number of periods repeats as closely as repeated traces.
        {"mains hum of period 40, a whole number of periods", test::hum(200000, 40.0, 15), probe::NoAnswer::tone},
        {"mains hum of period 160, a whole number of periods", test::hum(200000, 160.0, 16), probe::NoAnswer::tone},
        {"zeros", std::vector<std::int16_t>(200000, 0), probe::NoAnswer::constant},
        {"a constant", std::vector<std::int16_t>(200000, 7), probe::NoAnswer::constant},
        {"nothing", {}, probe::NoAnswer::empty},
        {"six traces only", test::shot_gather(gather(20000, 6, 50, Noise::band_limited, 14)), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeResult result = probe_samples(c.samples);
        EXPECT_EQ(result.verdict, Verdict::none);
        if (c.why) {
            EXPECT_EQ(result.no_answer, *c.why);
        }
    }
}

TEST(TraceLength, ASegyFileIsNoRecording) {
    const RunParameters params{.samples = 100, .interval = 2000, .ffid0 = 1, .ffid_inc = 0, .chan0 = 1, .chan_inc = 1};
    const HeaderImages images = build_header_images(params);
    test::Bytes segy(images.textual.size() + images.binary.size());
    std::copy(images.binary.begin(), images.binary.end(),
              std::copy(images.textual.begin(), images.textual.end(), segy.begin()));
    test::Bytes record(trace_record_size(params, SampleFormat::ieee_as_1));
    for (std::int32_t t = 0; t < 10; ++t) {
        fill_trace_record(record, params, SampleFormat::ieee_as_1, numbers_of(t, params, {}), test::Bytes(200, 0x11));
        segy.insert(segy.end(), record.begin(), record.end());
    }
    const ProbeResult result = probe_bytes(segy);
    EXPECT_EQ(result.verdict, Verdict::none);
    EXPECT_EQ(result.no_answer, probe::NoAnswer::segy);
}

// Random trace lengths, trace counts, moveouts, noise and truncation: the
// answer is the right length or "cannot tell", never another length.
TEST(TraceLength, SweepOfRandomGathersNamesNoWrongLength) {
    test::Random random(2026);
    int named = 0;
    const int gathers = test::cross_share(36);
    for (int i = 0; i < gathers; ++i) {
        const std::uint32_t samples = 100 + random.below(4900);
        const std::uint32_t traces = 10 + random.below(50);
        const double moveout = random.uniform() * 0.02 * samples;
        const test::Noise kind = random.below(2) == 0 ? test::Noise::white : test::Noise::band_limited;
        auto recording = test::shot_gather(gather(samples, traces, moveout, kind, 100 + i));
        if (random.below(3) == 0) {
            recording.resize(recording.size() - 1 - random.below(samples - 1));
        }
        SCOPED_TRACE("samples " + std::to_string(samples) + ", traces " + std::to_string(traces));
        const ProbeResult result = probe_samples(recording);
        if (result.verdict != Verdict::none) {
            ASSERT_EQ(result.verdict, Verdict::traces);
            EXPECT_EQ(result.samples_per_trace, samples);
            ++named;
        }
    }
    // Those with smooth noise and whole traces, whose boundaries show and
    // whose size confirms them, are mostly named; with white noise, or cut
    // mid-trace, they are not (11 of the 36 are named).
    EXPECT_GE(named, gathers / 4);
}

}  // namespace
}  // namespace qvd

namespace qvd {
namespace {

// One recording of the benchmark's sweep, by its family's name, seed and number.
struct SweepCase {
    std::string_view family;
    std::uint64_t seed;
    std::uint64_t index;
};

// That recording, and what the probe said of it.
struct Probed {
    test::GeneratedRecording made;
    ProbeResult result;
};

Probed probed(const SweepCase& c) {
    const auto* family = std::ranges::find_if(test::families, [&](const test::Family& f) { return f.name == c.family; });
    EXPECT_NE(family, std::end(test::families)) << c.family;
    const auto place = static_cast<std::size_t>(family - std::begin(test::families));
    test::GeneratedRecording made =
        place < std::size(test::families) ? test::sweep_recording(place, c.seed, c.index) : test::GeneratedRecording{};
    const ProbeResult result = probe_bytes(made.bytes);
    return {std::move(made), result};
}

std::string described(const SweepCase& c) {
    return std::string(c.family) + " #" + std::to_string(c.index) + " of seed " + std::to_string(c.seed);
}

// That recording named with its trace length, no header before its
// traces and the size agreeing.
void expect_named_whole(const SweepCase& c) {
    SCOPED_TRACE(described(c));
    const auto [made, result] = probed(c);
    ASSERT_EQ(result.verdict, Verdict::traces) << "no answer: " << static_cast<int>(result.no_answer);
    EXPECT_EQ(result.samples_per_trace, made.truth.samples_per_trace);
    EXPECT_EQ(result.header_bytes, 0U);
    EXPECT_TRUE(result.size_agrees);
}

// Recordings of the sweep that were once named twice their trace length:
// the samples were more alike at the multiple, the envelopes as alike at
// the trace length. Named right, or not at all.
TEST(TraceLength, AMultipleOnlyTheSamplesFavourIsNotNamed) {
    const SweepCase cases[] = {{"zero-padded records", 7, 20}, {"muted gathers", 3, 35}, {"big-endian", 2, 159}};
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(described(c));
        const auto [made, result] = probed(c);
        if (result.verdict != Verdict::none) {
            ASSERT_EQ(result.verdict, Verdict::traces);
            EXPECT_EQ(result.samples_per_trace, made.truth.samples_per_trace);
        }
    }
}

// Records of traces, each record behind a header of its own, once named
// as 64 samples per trace: the records (11,776 samples, header and all),
// their headers and their traces all begin on a multiple of 64 samples,
// and over 5520 such "traces" a seam that has a jump hardly more often
// than any sample is beyond chance. No length.
TEST(TraceLength, AWeakSeamAtAFractionIsNoBoundary) {
    const SweepCase c{"a header before each record", 6, 166};
    SCOPED_TRACE(described(c));
    EXPECT_EQ(probed(c).result.verdict, Verdict::none);
}

// Records of 16 traces, each record behind a header of 512 bytes, once
// named as traces 16 samples longer than their own (963 and 3451): the
// header is 16 samples per trace, so rows of a trace and its share of the
// header fill a record exactly, and the records' boundaries make a seam.
// The boundaries between traces recur at their own length, moving by 16
// samples from row to row: no length, and the boundaries' period said.
TEST(TraceLength, RecordsBehindHeadersOfAWholeShareOfATraceAreNoTraces) {
    const std::pair<SweepCase, std::uint32_t> cases[] = {{{"a header before each record", 3, 21}, 963},
                                                         {{"a header before each record", 2, 150}, 3451}};
    for (const auto& [c, own_length] : cases) {
        SCOPED_TRACE(described(c));
        const ProbeResult result = probed(c).result;
        ASSERT_EQ(result.verdict, Verdict::none);
        EXPECT_EQ(result.no_answer, probe::NoAnswer::boundaries_move);
        EXPECT_EQ(result.boundary_period, own_length);
    }
}

// A gather behind a header of 2230 bytes whose last 736, two traces' worth,
// are NULs with a small number every few words, once named with a header
// of 1494 bytes: those numbers' envelope passed for a quiet trace's. They
// stand alone between zeros, as no trace's samples do: the header is said
// whole.
TEST(TraceLength, AHeadersNumbersAmongItsZerosAreNoTrace) {
    const SweepCase c{"behind a header of any size", 5, 155};
    SCOPED_TRACE(described(c));
    const auto [made, result] = probed(c);
    ASSERT_EQ(result.verdict, Verdict::traces) << "no answer: " << static_cast<int>(result.no_answer);
    EXPECT_EQ(result.samples_per_trace, made.truth.samples_per_trace);
    EXPECT_EQ(result.header_bytes, made.truth.header_bytes);
    EXPECT_TRUE(result.size_agrees);
}

// A part of the trace length taken for the trace, or not, by how alike its
// rows are. Traces of 11,756 samples whose second half is another
// gather's, once named 5878 samples per trace: the rows' likeness did not
// tell the period, yet rows of the whole are alike (0.18) where rows of
// the half are not (0.01). No longer named at their half. A gather of 224
// samples behind a header, once named 448: rows of 224 are more alike than
// rows of 448 by their samples, if less by their envelopes. No longer
// named at twice its length. Records behind headers of their own, whose
// rows of a third of 384 samples are only as alike as rows of 384, and by
// their envelopes a third as much, are still not named at that third.
TEST(TraceLength, APartIsTheTraceWhereItsRowsAreAlikeAsTracesAre) {
    expect_named_whole({"a second seam in each trace", 2, 196});
    {
        const SweepCase c{"behind a header of any size", 2, 169};
        SCOPED_TRACE(described(c));
        const auto [made, result] = probed(c);
        if (result.verdict != Verdict::none) {
            ASSERT_EQ(result.verdict, Verdict::traces);
            EXPECT_EQ(result.samples_per_trace, made.truth.samples_per_trace);
        }
    }
    const SweepCase records{"a header before each record", 5, 108};
    SCOPED_TRACE(described(records));
    EXPECT_EQ(probed(records).result.verdict, Verdict::none);
}

// Few traces whose boundaries only a little noise marks, too little for a
// jump in enough of them: each boundary's step, ranked among its
// neighbours', stands out in most of them, and the size pins the length.
// Records with a header of their own before each, where some boundaries at
// a length that divides the size stand out far and most not at all, still
// get no length.
TEST(TraceLength, BoundariesThatStandOutOfTheirNeighboursConfirmALengthTheSizePins) {
    for (const SweepCase& c : {SweepCase{"16 to 30 traces", 1, 99}, SweepCase{"16 to 30 traces", 1, 130}}) {
        expect_named_whole(c);
    }
    for (const SweepCase& c :
         {SweepCase{"a header before each record", 3, 20}, SweepCase{"a header before each record", 5, 175}}) {
        SCOPED_TRACE(described(c));
        EXPECT_EQ(probed(c).result.verdict, Verdict::none);
    }
}

// Two gathers of different trace lengths, one after the other, once named
// as the first cut mid-trace: the seam at the first one's length holds in
// most of its traces, and the second gather spans too few of its lengths
// for their lack of it to be rare at that share, yet far likelier there
// than in traces that go on. In the last three (4774 samples, then 305
// traces of 170; 5131, then 243 of 270; 4467, then 79 of 117) too few of
// the first length's boundaries lie in the second gather for even that,
// but its own seams show at the end of the file. No length; and a gather
// that is cut mid-trace, whose last boundaries have the seam, is still
// named so, also one of 549 samples per trace, whose events drift by a
// sample from one row of 50 to the next, and so come at two neighbouring
// phases of 50 in many rows.
TEST(TraceLength, AnotherRecordingAtTheEndIsNoCut) {
    const SweepCase mixed[] = {{"two trace lengths in one file", 3, 47},
                               {"two trace lengths in one file", 6, 50},
                               {"two trace lengths in one file", 1, 65},
                               {"two trace lengths in one file", 6, 57},
                               {"two trace lengths in one file", 6, 15}};
    for (const SweepCase& c : mixed) {
        SCOPED_TRACE(described(c));
        EXPECT_EQ(probed(c).result.verdict, Verdict::none);
    }
    for (const SweepCase& c : {SweepCase{"cut mid-trace", 1, 0}, SweepCase{"cut mid-trace", 1, 80}}) {
        SCOPED_TRACE(described(c));
        const auto [made, cut] = probed(c);
        ASSERT_EQ(cut.verdict, Verdict::traces);
        EXPECT_EQ(cut.samples_per_trace, made.truth.samples_per_trace);
        EXPECT_FALSE(cut.size_agrees);
        EXPECT_GT(cut.left_over_samples, 0U);
    }
}

// A short gather read as a dump of as many channels as it has samples
// per trace, with a gather of another length after it, once named
// "multiplexed": the whole file is one chunk, whose last samples are the
// second gather's, alike from neighbour to neighbour as no dump's
// channels are. No answer; a dump, which fades to noise, still is one.
// Seed 9 #58, 103 samples per trace and the second gather half the file,
// was named "multiplexed, 103 channels": the end looked at was most of
// the file, first gather and all. Its last quarter, the second gather, is
// more alike from neighbour to neighbour (0.4) than channels faded to
// noise are (0.25 at most).
TEST(TraceLength, AGatherAfterADumpLikeOneIsNoDump) {
    const SweepCase cases[] = {{"two trace lengths in one file", 2, 53},
                               {"two trace lengths in one file", 5, 166},
                               {"two trace lengths in one file", 9, 58}};
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(described(c));
        EXPECT_EQ(probed(c).result.verdict, Verdict::none);
    }
    const auto [made, result] = probed({"multiplexed dumps", 1, 0});
    ASSERT_EQ(result.verdict, Verdict::multiplexed);
    EXPECT_EQ(result.channels, made.truth.channels);
}

// A gather of 4134 samples per trace, then one of 318 (4134 is 13 times
// 318), once named 318: the size's phase holds boundaries of both, and the
// surest seam (an event of the second gather's) holds only in it. Where
// that seam fails, the boundary holds in a third of the share it holds in
// the rest: other traces, so no length. Stacked sections whose surest seam
// is a reflector that dies out and comes back, the boundary holding as
// often there as elsewhere, or more, are still named.
TEST(TraceLength, ABoundaryThatFadesWithTheSurestSeamIsOtherTraces) {
    const SweepCase mixed{"two trace lengths in one file", 4, 130};
    SCOPED_TRACE(described(mixed));
    EXPECT_EQ(probed(mixed).result.verdict, Verdict::none);
    for (const SweepCase& c : {SweepCase{"stacked sections", 2, 6}, SweepCase{"stacked sections", 2, 28}}) {
        expect_named_whole(c);
    }
}

// A gather behind a header of 6449 bytes whose first trace is quiet (a
// dead channel's noise, nowhere above 96), once named with a header of
// 11,061 bytes: the envelopes took that trace for the header's last slot.
// A slot of samples, with hardly a zero and no header's words, is not
// taken into the header: the header's size is right, or not said.
TEST(TraceLength, AQuietFirstTraceIsNoPartOfTheHeader) {
    const SweepCase c{"behind a header of any size", 9, 75};
    SCOPED_TRACE(described(c));
    const auto [made, result] = probed(c);
    if (result.verdict == Verdict::traces) {
        EXPECT_EQ(result.header_bytes, made.truth.header_bytes);
    } else {
        EXPECT_EQ(result.no_answer, probe::NoAnswer::header_unknown);
    }
}

// A pulse every 200 or 250 samples in a continuous recording, from its
// first sample and a whole number of times, once named as that many
// samples per trace: the pulse, loud and wide, moved the samples' mean so
// far off the rest that rows were alike by that offset alone, and read as
// repeated traces, which no pulse check refuses. The rows' likeness is
// now taken about the samples' median: a pulse, no length.
TEST(TraceLength, AWideLoudPulseEveryFewHundredSamplesIsNoTraces) {
    for (const SweepCase& c : {SweepCase{"periodic markers in continuous data", 8, 75},
                               SweepCase{"periodic markers in continuous data", 9, 179}}) {
        SCOPED_TRACE(described(c));
        const ProbeResult result = probed(c).result;
        EXPECT_EQ(result.verdict, Verdict::none);
        EXPECT_EQ(result.no_answer, probe::NoAnswer::recurring_pulse);
    }
}

// Records behind headers of their own, once named: four whose traces and
// headers are all whole multiples of 128 or 256 samples, named 128 or 256
// samples per trace (the boundaries of traces and headers fall at one
// phase of it through the file), and one of 44 traces of 1282 samples a
// record, named 1282 after a header of 1524 bytes (a weak seam, at the
// last record's phase, which the size agrees with). The headers' words
// between the traces give them away.
TEST(TraceLength, HeadersBetweenRecordsAreFoundByTheirWords) {
    const SweepCase cases[] = {{"a header before each record", 7, 150},
                               {"a header before each record", 7, 155},
                               {"a header before each record", 9, 95},
                               {"a header before each record", 9, 147},
                               {"a header before each record", 8, 118}};
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(described(c));
        const ProbeResult result = probed(c).result;
        EXPECT_EQ(result.verdict, Verdict::none);
        EXPECT_EQ(result.no_answer, probe::NoAnswer::boundaries_move);
    }
}

// Dumps whose neighbouring channels are as alike as a channel's samples in
// time, once named as traces of as many samples as they have channels:
// rows alike from row to row, far more of them than samples in a row, and
// louder or quieter row by row rather than along a row, read as well as
// traces of that length or as channels. So does a gather of 400 traces of
// 64 samples, whose loudness falls with offset more than along a trace.
// Neither is named; 300 traces of 80 samples, too few rows for a dump of
// 80 channels, are (among the generated gathers above).
TEST(TraceLength, RowsThatReadAsWellAsADumpsScansAreNotNamed) {
    const SweepCase dumps[] = {{"multiplexed dumps", 4, 102}, {"multiplexed dumps", 4, 107}, {"multiplexed dumps", 5, 112}};
    for (const SweepCase& c : dumps) {
        SCOPED_TRACE(described(c));
        EXPECT_NE(probed(c).result.verdict, Verdict::traces);
    }
    const ProbeResult many_rows = probe_samples(test::shot_gather(gather(64, 400, 0.3, test::Noise::band_limited, 3)));
    EXPECT_EQ(many_rows.verdict, Verdict::none);
    EXPECT_EQ(many_rows.boundary_period, 64U);
}

// That recording named with its trace length and the cut: the size does
// not agree, and the samples left over are those past the last whole trace.
void expect_named_cut(const SweepCase& c) {
    SCOPED_TRACE(described(c));
    const auto [made, result] = probed(c);
    ASSERT_EQ(result.verdict, Verdict::traces) << "no answer: " << static_cast<int>(result.no_answer);
    EXPECT_EQ(result.samples_per_trace, made.truth.samples_per_trace);
    EXPECT_FALSE(result.size_agrees);
    EXPECT_EQ(result.left_over_samples, made.bytes.size() / 2 % made.truth.samples_per_trace);
}

// Gathers cut mid-trace whose seams chance would make less often than
// once in 10^12 recordings, but not once in 10^15: named, with the cut.
TEST(TraceLength, ACutGatherWithSeamsBeyondDoubtIsNamed) {
    const SweepCase cases[] = {{"cut mid-trace", 1, 100}, {"cut mid-trace", 1, 131}};
    for (const SweepCase& c : cases) {
        expect_named_cut(c);
    }
}

// Cut gathers once left unnamed though their ends are traces: the last
// chunk read (what is left after whole chunks) held too few traces to
// judge them by (#25, #31); a second seam within each trace, confirmed but
// far less sure than the boundary (#1, #39); one of the last four traces
// unlike the rest, a weak channel (#57).
TEST(TraceLength, ACutGatherIsNamedThoughItsEndOrASecondSeamIsUnlikeTheRest) {
    const SweepCase cases[] = {{"cut mid-trace", 1, 25},
                               {"cut mid-trace", 1, 31},
                               {"cut mid-trace", 1, 1},
                               {"cut mid-trace", 1, 39},
                               {"cut mid-trace", 1, 57}};
    for (const SweepCase& c : cases) {
        expect_named_cut(c);
    }
}

// 8-bit samples of a few steps each, read as 16-bit ones, once passed
// for a gather of half their trace length: their high bytes vary too
// little to be told by their spread alone. A 16-bit gather as quiet, whose
// high bytes are the samples' signs, is still a 16-bit recording.
TEST(TraceLength, QuietSamplesOfEightBitsAreNoRecording) {
    const ProbeResult eight = probed({"other sample types", 6, 49}).result;
    EXPECT_EQ(eight.verdict, Verdict::none);
    EXPECT_EQ(eight.no_answer, probe::NoAnswer::other_sample_type);
    std::vector<std::int16_t> quiet = test::shot_gather(gather(1000, 48, 12, test::Noise::band_limited, 1));
    const auto loudest = std::ranges::max(quiet, {}, [](std::int16_t v) { return std::abs(v); });
    for (std::int16_t& v : quiet) {
        v = static_cast<std::int16_t>(v * 100 / std::abs(loudest));
    }
    const ProbeResult sixteen = probe_samples(quiet);
    EXPECT_NE(sixteen.no_answer, probe::NoAnswer::other_sample_type);
    EXPECT_EQ(sixteen.verdict, Verdict::traces);
    EXPECT_EQ(sixteen.samples_per_trace, 1000U);
}

// Gathers of 16 to 30 traces in smooth noise, whose samples on the two
// sides of a boundary once seemed to go on across it: over so few
// boundaries, a likeness that chance alone makes. Each boundary is a jump
// in every trace and the size divides, so they are named.
TEST(TraceLength, FewBoundariesInSmoothNoiseAreBoundaries) {
    const SweepCase cases[] = {{"long traces", 1, 4}, {"long traces", 1, 11}, {"16 to 30 traces", 1, 22}};
    for (const SweepCase& c : cases) {
        expect_named_whole(c);
    }
}

// Gathers of 16 to 30 traces whose envelope recurs a few percent off the
// trace length: the one length near it that the size divides into whole
// traces, with the jumps at its boundary, is named.
TEST(TraceLength, TheSizePinsALengthTheEnvelopeGivesAFewPercentOff) {
    const SweepCase cases[] = {{"16 to 30 traces", 1, 40}, {"16 to 30 traces", 1, 192}};
    for (const SweepCase& c : cases) {
        expect_named_whole(c);
    }
}

// Long traces whose rows are too few to tell the period, so that it is
// the envelope's, a few percent off: the one length near it that the size
// divides into whole traces, with its boundaries beyond chance, is named.
TEST(TraceLength, TheSizePinsALengthTheRowsDoNotTell) {
    const SweepCase cases[] = {{"long traces", 1, 12}, {"long traces", 1, 15}, {"long traces", 1, 35}};
    for (const SweepCase& c : cases) {
        expect_named_whole(c);
    }
}

// The size divides as well by a fraction of the trace length as by the
// length itself. These were named at a fraction when the size decided:
// where the rows do not tell the period, 16 traces of 64752 samples, and
// 30 of 1804 whose boundaries are no surer than their middles, at half;
// where they told it, a big-endian gather of 7080 samples at an eighth,
// though a quarter's boundary was far surer.
TEST(TraceLength, AFractionTheSizeAlsoDividesIsNoTrace) {
    const SweepCase cases[] = {{"long traces", 1, 192}, {"16 to 30 traces", 3, 40}, {"big-endian", 8, 92}};
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(described(c));
        const auto [made, result] = probed(c);
        if (result.verdict == Verdict::traces) {
            EXPECT_EQ(result.samples_per_trace, made.truth.samples_per_trace);
        }
    }
}

// A stacked section of 4582 samples whose boundaries jump in a third of
// its traces, and the middles of its traces no more than any sample: the
// seam at half the length holds only every other row's jumps, so the
// trace is the whole, though its boundaries are too few to say so alone.
TEST(TraceLength, ASeamThatOnlyEveryOtherRowHoldsIsATraceOfTwoRows) {
    expect_named_whole({"stacked sections", 10, 17});
}

// Records zero-padded after their listen time: the padding meets each
// trace's quiet start with no jump, and the surest seam is where each
// trace's signal ends, mid-trace. The zeros end at the boundary the size
// puts, in nearly every row: named whole. Cut a few samples short, the
// size puts the boundary inside the padding, where the zeros go on: not
// named with a header of that remainder.
TEST(TraceLength, ZeroPaddingThatEndsWhereTheSizePutsTheBoundaryConfirmsIt) {
    const SweepCase cases[] = {{"zero-padded records", 1, 33}, {"zero-padded records", 1, 41}};
    for (const SweepCase& c : cases) {
        expect_named_whole(c);
        SCOPED_TRACE("cut 3 samples short");
        const auto [made, whole] = probed(c);
        const test::Bytes cut(made.bytes.begin(), made.bytes.end() - 6);
        const ProbeResult result = probe_bytes(cut);
        if (result.verdict == Verdict::traces) {
            EXPECT_EQ(result.samples_per_trace, made.truth.samples_per_trace);
            EXPECT_EQ(result.header_bytes, 0U);
        }
    }
}

// The same trace again and again, each copy with noise of its own: rows
// about 0.92 alike from one to the next, once too little (0.95) for
// repeated traces, whose boundary the size places though no jump marks
// it. Named whole.
TEST(TraceLength, RepeatedTracesInNoiseOfTheirOwnAreRepeatedTraces) {
    const SweepCase cases[] = {{"repeated traces", 1, 5}, {"repeated traces", 1, 18}};
    for (const SweepCase& c : cases) {
        expect_named_whole(c);
    }
}

// A fixed slice of the families the benchmark sweeps (bench/probe_sweep.cpp,
// the same generator and seeds): every answer is right or "cannot tell",
// never a length, a header, a byte order or a channel count that is not
// the truth.
TEST(TraceLength, ASliceOfTheSweepNamesNothingWrong) {
    // A cross build's host takes every eighth family, one recording each.
    const int per_family = test::cross_share_divisor == 1 ? 2 : 1;
    const auto family_step = static_cast<std::size_t>(test::cross_share_divisor);
    int named = 0;
    for (std::size_t f = 0; f < std::size(test::families); f += family_step) {
        for (int i = 0; i < per_family; ++i) {
            const test::GeneratedRecording made = test::sweep_recording(f, 1, static_cast<std::uint64_t>(i));
            SCOPED_TRACE(std::string(test::families[f].name) + " #" + std::to_string(i));
            const ProbeResult result = probe_bytes(made.bytes);
            const test::Truth& truth = made.truth;
            if (result.verdict == Verdict::multiplexed) {
                EXPECT_EQ(truth.kind, test::Truth::Kind::multiplexed);
                EXPECT_EQ(result.channels, truth.channels);
            } else if (result.verdict == Verdict::traces) {
                ++named;
                EXPECT_EQ(truth.kind, test::Truth::Kind::length);
                EXPECT_EQ(result.samples_per_trace, truth.samples_per_trace);
                EXPECT_EQ(result.header_bytes, truth.header_bytes);
                EXPECT_EQ(result.byte_order == probe::ByteOrder::big_endian, truth.big_endian);
            }
        }
    }
    EXPECT_GT(named, 0) << "a slice in which nothing is named shows nothing";
}

}  // namespace
}  // namespace qvd
