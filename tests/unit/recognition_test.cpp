// Telling a SEG-Y file from a raw recording: SEG-Y files as qvd and other
// programs write them, damaged or cut, are refused; raw recordings that hold
// a few header-like bytes by chance convert; and over many random and
// generated recordings none is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recordings.h"
#include "segy/segy_recognition.h"
#include "segy/segy_writer.h"
#include "test_support.h"

namespace qvd {
namespace {

using test::Bytes;

// A SEG-Y file of qvd's own: its headers and `traces` records of 100 samples.
Bytes qvd_file(std::uint32_t traces = 10) {
    const RunParameters params{.samples = 100, .interval = 2000, .ffid0 = 1, .ffid_inc = 0, .chan0 = 1, .chan_inc = 1};
    const HeaderImages images = build_header_images(params);
    Bytes file(images.textual.size() + images.binary.size());
    std::copy(images.binary.begin(), images.binary.end(),
              std::copy(images.textual.begin(), images.textual.end(), file.begin()));
    const Bytes raw(2 * 100, 0x21);
    Bytes record(trace_record_size(params, SampleFormat::ieee_as_1));
    for (std::uint32_t t = 0; t < traces; ++t) {
        fill_trace_record(record, params, SampleFormat::ieee_as_1, numbers_of(t, params, {}), raw);
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

void put_be16(Bytes& file, std::size_t at, std::uint32_t value) {
    file.at(at) = static_cast<std::uint8_t>(value >> 8U);
    file.at(at + 1) = static_cast<std::uint8_t>(value);
}

// The same file with its textual header changed card by card.
Bytes with_cards(Bytes file, const std::function<void(std::span<std::uint8_t>, int)>& change) {
    for (int k = 1; k <= 40; ++k) {
        change(std::span(file).subspan(static_cast<std::size_t>(k - 1) * 80, 80), k);
    }
    return file;
}

// Another program's textual header: "C 1 CLIENT ..." style cards in ASCII
// (or, with `ebcdic`, the same in EBCDIC's letters, digits and blank).
Bytes with_numbered_text(Bytes file, bool ebcdic, char letter = 'C') {
    return with_cards(std::move(file), [ebcdic, letter](std::span<std::uint8_t> card, int k) {
        std::string text(80, ' ');
        const std::string label = std::string(1, letter) + (k < 10 ? " " : "") + std::to_string(k) + " LINE 7 ";
        text.replace(0, label.size(), label);
        for (std::size_t i = 0; i < 80; ++i) {
            const char c = text[i];
            std::uint8_t byte = static_cast<std::uint8_t>(c);
            if (ebcdic) {
                byte = c == ' ' ? 0x40 : c >= '0' && c <= '9' ? static_cast<std::uint8_t>(0xF0 + (c - '0'))
                       : c == 'C' ? 0xC3 : c == 'c' ? 0x83 : c == 'L' ? 0xD3 : c == 'I' ? 0xC9 : c == 'N' ? 0xD5
                       : c == 'E' ? 0xC5 : 0x40;
            }
            card[i] = byte;
        }
    });
}

Bytes with_text_filled(Bytes file, std::uint8_t byte) {
    std::fill(file.begin(), file.begin() + 3200, byte);
    return file;
}

Bytes cut(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

bool refused(const Bytes& file, bool size_known = true) {
    const std::span<const std::uint8_t> head = std::span(file).first(std::min(file.size(), segy_head_size));
    return looks_like_segy(head, size_known ? std::optional<std::uint64_t>(file.size()) : std::nullopt);
}

// A raw recording: little-endian samples.
Bytes raw_of(const std::vector<std::int16_t>& samples) {
    Bytes raw;
    raw.reserve(2 * samples.size());
    for (const std::int16_t s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        raw.push_back(static_cast<std::uint8_t>(u));
        raw.push_back(static_cast<std::uint8_t>(u >> 8U));
    }
    return raw;
}

TEST(SegyRecognition, SegyFilesAreKnownByTheirHeaders) {
    const Bytes qvd = qvd_file();
    // Another program's revision 1 file: ASCII cards, one extended textual
    // header after the binary header, IBM floats; its first trace header
    // is then past the bytes looked at, so its size must say it.
    Bytes revision_1 = with_numbered_text(qvd, false);
    put_be16(revision_1, 3200 + 304, 1);
    revision_1.insert(revision_1.begin() + 3600, 3200, 0x20);
    struct Case {
        std::string_view name;
        Bytes file;
        bool size_known = true;
    };
    const std::vector<Case> cases = {
        {"qvd's own output", qvd},
        {"its two file headers alone", cut(qvd, 3600)},
        {"cut to 3599 bytes: the cards alone say it", cut(qvd, 3599)},
        {"cut mid-trace", cut(qvd, 3600 + 3 * 640 + 77)},
        {"read from a pipe: no size", qvd, false},
        {"numbered ASCII cards", with_numbered_text(qvd, false)},
        {"numbered EBCDIC cards", with_numbered_text(qvd, true)},
        {"lower-case c cards", with_numbered_text(qvd, false, 'c')},
        {"cards that begin with C but carry no number",
         with_cards(qvd, [](std::span<std::uint8_t> card, int) { card[3] = 0x40; })},
        {"the first card lost its C", with_cards(qvd, [](std::span<std::uint8_t> card, int k) {
             if (k == 1) {
                 card[0] = 0x40;
             }
         })},
        {"a blank textual header, EBCDIC", with_text_filled(qvd, 0x40)},
        {"a blank textual header, ASCII", with_text_filled(qvd, 0x20)},
        {"an all-NUL textual header", with_text_filled(qvd, 0x00)},
        {"an all-NUL textual header, cut mid-trace", cut(with_text_filled(qvd, 0x00), 3600 + 2 * 640 + 5)},
        {"a revision 1 file with an extended textual header", revision_1},
        {"the same with a blank textual header: its size says it", with_text_filled(revision_1, 0x20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(refused(c.file, c.size_known));
    }
}

TEST(SegyRecognition, RawRecordingsThatLookALittleLikeSegyConvert) {
    std::vector<std::int16_t> constant_67(40000, 67);  // 0x0043: an ASCII C at every card's start
    test::Random random(67);
    for (std::size_t i = 2000; i < constant_67.size(); ++i) {
        constant_67[i] = static_cast<std::int16_t>(random.below(2000)) - 1000;
    }
    std::vector<std::int16_t> marked = test::continuous_noise(40000, test::Noise::band_limited, 61);
    for (std::size_t i = 0; i < marked.size(); i += 40) {
        marked[i] = -61;  // 0xFFC3: an EBCDIC C at every card's start
    }
    // A quiet recording whose samples stay below 256: half its bytes NUL.
    std::vector<std::int16_t> quiet = test::continuous_noise(40000, test::Noise::band_limited, 5);
    for (std::int16_t& s : quiet) {
        s = static_cast<std::int16_t>(s / 64);
    }
    struct Case {
        std::string_view name;
        Bytes raw;
    };
    const std::vector<Case> cases = {
        {"2000 samples of 67 first", raw_of(constant_67)},
        {"-61 on every 40th sample", raw_of(marked)},
        {"a quiet recording", raw_of(quiet)},
        {"a silent start: 5000 zero samples", raw_of([] {
             std::vector<std::int16_t> x = test::continuous_noise(40000, test::Noise::white, 9);
             std::fill(x.begin(), x.begin() + 5000, std::int16_t{0});
             return x;
         }())},
        {"a shot gather", raw_of(test::shot_gather({.samples = 1000, .traces = 20}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(refused(c.raw));
        EXPECT_FALSE(refused(c.raw, false));
    }
}

// How often a raw recording is taken for SEG-Y: over random bytes of random
// sizes, and over generated field-like recordings read from random offsets
// (so that every part of a trace comes first somewhere). The README quotes
// these counts.
TEST(SegyRecognition, NoRawRecordingIsRefusedInManyTries) {
    test::Random random(2027);
    int refusals = 0;
    const int random_heads = test::cross_share(100000);
    Bytes head(segy_head_size);
    std::uint64_t state = 2027;
    for (int i = 0; i < random_heads; ++i) {
        for (std::size_t at = 0; at < head.size(); at += 8) {  // splitmix64, eight bytes a step
            std::uint64_t z = state += 0x9E3779B97F4A7C15ULL;
            z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
            z ^= z >> 31U;
            for (std::size_t b = 0; b < 8 && at + b < head.size(); ++b) {
                head[at + b] = static_cast<std::uint8_t>(z >> (8 * b));
            }
        }
        const std::uint64_t size = segy_head_size + random.below(1U << 30U);
        refusals += looks_like_segy(head, size) || looks_like_segy(head, std::nullopt) ? 1 : 0;
    }
    EXPECT_EQ(refusals, 0) << "of " << random_heads << " random heads";

    int recorded_refusals = 0;
    int recorded_heads = 0;
    const auto seeds = static_cast<std::uint64_t>(test::cross_share(40));
    for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
        const std::uint32_t samples = 200 + random.below(4000);
        const std::vector<std::int16_t> kinds[] = {
            test::shot_gather({.samples = samples, .traces = 24, .noise = 0.001 + 0.05 * random.uniform(),
                               .seed = seed}),
            test::continuous_noise(120000, seed % 2 == 0 ? test::Noise::white : test::Noise::band_limited, seed),
            test::random_walk(120000, seed),
        };
        for (const auto& kind : kinds) {
            const Bytes raw = raw_of(kind);
            for (int start = 0; start < 250; ++start) {
                const std::size_t at = 2 * random.below(static_cast<std::uint32_t>((raw.size() - segy_head_size) / 2));
                const std::span<const std::uint8_t> piece = std::span(raw).subspan(at, segy_head_size);
                recorded_refusals += looks_like_segy(piece, raw.size() - at) ? 1 : 0;
                ++recorded_heads;
            }
        }
    }
    EXPECT_EQ(recorded_refusals, 0) << "of " << recorded_heads << " heads of generated recordings";
    std::printf("refused %d of %d random heads and %d of %d heads of generated recordings\n", refusals, random_heads,
                recorded_refusals, recorded_heads);
}

}  // namespace
}  // namespace qvd
