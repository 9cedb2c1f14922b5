// libFuzzer target: one whole conversion run per input.
//
// The fuzz input is split at its first NUL byte: what comes before is typed
// at the console, what comes after is the raw recording. Every run must end
// with status 0 or 1. A run with status 0 must have written exactly the
// bytes the SEG-Y layout predicts for its answers and input; a run with
// status 1 must end its transcript with the usage line and leave no output.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "programs/qvd/qvd_console.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Paths {
    fs::path input;
    fs::path output;
};

const Paths& scratch_paths() {
    static const Paths paths = [] {
        std::string folder = (fs::temp_directory_path() / "qvd-fuzz-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) {
            std::abort();
        }
        static const fs::path made = folder;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(made, ignored);
        });
        return Paths{made / "in.raw", made / "out.sgy"};
    }();
    return paths;
}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_be(Bytes& out, std::uint32_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The six answers of an accepted dialogue: the first six words, read here
// with the C library rather than the program's own reader.
std::array<std::int32_t, 6> accepted_answers(const std::string& console) {
    std::istringstream words(console);
    std::array<std::int32_t, 6> answers{};
    for (auto& answer : answers) {
        std::string word;
        check(static_cast<bool>(words >> word));
        answer = static_cast<std::int32_t>(std::strtoll(word.c_str(), nullptr, 10));
    }
    return answers;
}

// The textual header, every byte of it as the format and the project's
// texts give it, in EBCDIC written out here: 40 cards beginning "C", a NUL
// and the card's number; the title on card 6, the credit on card 8, the
// start of the contact address on card 9; NUL everywhere else.
Bytes textual_header() {
    Bytes cards(3200, 0x00);
    for (std::size_t card = 1; card <= 40; ++card) {
        std::uint8_t* line = cards.data() + (card - 1) * 80;
        line[0] = 0xC3;
        line[2] = card >= 10 ? static_cast<std::uint8_t>(0xF0 + card / 10) : 0x00;
        line[3] = static_cast<std::uint8_t>(0xF0 + card % 10);
    }
    const Bytes title = {0xD8, 0xE4, 0xD6, 0xD9, 0xE5, 0xC1, 0xC4, 0xC5, 0xD3, 0xE2};           // QUORVADELS
    const Bytes credit = {0x98, 0xA5, 0x84, 0x40, 0x85, 0x95, 0x87, 0x89, 0x95, 0x85, 0x85, 0x99, 0xA2};  // qvd engineers
    const Bytes contact = {0xA3, 0x85, 0x81, 0x94, 0x7C, 0x98};                                 // team@q
    std::copy(title.begin(), title.end(), cards.begin() + 5 * 80 + 6);
    std::copy(credit.begin(), credit.end(), cards.begin() + 7 * 80 + 6);
    std::copy(contact.begin(), contact.end(), cards.begin() + 8 * 80 + 8);
    return cards;
}

// The file a successful run must write, built from the layout alone.
Bytes expected_file(const std::array<std::int32_t, 6>& answers, const Bytes& raw) {
    const auto [samples, interval, ffid0, ffid_inc, chan0, chan_inc] = answers;
    const std::size_t traces = raw.size() / 2 / static_cast<std::size_t>(samples);
    Bytes out = textual_header();

    Bytes binary;
    put_be(binary, 0, 4);
    put_be(binary, 1, 4);
    put_be(binary, 1, 4);
    put_be(binary, 0, 4);
    put_be(binary, static_cast<std::uint32_t>(interval), 2);
    put_be(binary, 0, 2);
    put_be(binary, static_cast<std::uint32_t>(samples), 2);
    put_be(binary, 0, 2);
    put_be(binary, 1, 2);
    binary.resize(54, 0);
    put_be(binary, 1, 2);
    binary.resize(400, 0);
    out.insert(out.end(), binary.begin(), binary.end());

    for (std::size_t t = 0; t < traces; ++t) {
        const auto n = static_cast<std::uint32_t>(t + 1);
        Bytes header;
        put_be(header, n, 4);
        put_be(header, n, 4);
        put_be(header, static_cast<std::uint32_t>(ffid0) + static_cast<std::uint32_t>(t) * static_cast<std::uint32_t>(ffid_inc), 4);
        put_be(header, static_cast<std::uint32_t>(chan0) + static_cast<std::uint32_t>(t) * static_cast<std::uint32_t>(chan_inc), 4);
        put_be(header, n, 4);
        header.resize(114, 0);
        put_be(header, static_cast<std::uint32_t>(samples), 2);
        put_be(header, static_cast<std::uint32_t>(interval), 2);
        header.resize(240, 0);
        out.insert(out.end(), header.begin(), header.end());
        for (std::size_t i = t * static_cast<std::size_t>(samples); i < (t + 1) * static_cast<std::size_t>(samples); ++i) {
            const auto value = static_cast<std::int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
            put_be(out, std::bit_cast<std::uint32_t>(static_cast<float>(value)), 4);
        }
    }
    return out;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Paths& paths = scratch_paths();
    const auto* split = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::string console(data, split != nullptr ? split : data + size);
    const Bytes raw(split != nullptr ? split + 1 : data + size, data + size);
    {
        std::ofstream input(paths.input, std::ios::binary | std::ios::trunc);
        input.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    }
    std::error_code ignored;
    fs::remove(paths.output, ignored);

    std::istringstream console_in(console);
    std::ostringstream console_out;
    std::ostringstream console_err;
    const int status = qvd::run_conversion({"qvd", paths.input, paths.output}, console_in, console_out, console_err);
    const std::string transcript = console_out.str();

    check(status == 0 || status == 1);
    if (status == 1) {
        check(ends_with(transcript, "\nDigit->     qvd [input_file] [output_file]\n"));
        check(!fs::exists(paths.output));
        return 0;
    }
    check(ends_with(transcript, "\nbye bye\nmandi mandi\n"));
    const auto answers = accepted_answers(console);
    check(answers[0] >= 1 && answers[0] <= 65535 && answers[1] >= 0 && answers[1] <= 65535);
    const std::size_t total = raw.size() / 2;
    const std::string counts = "Total samples #" + std::to_string(total) + "\nTraces #" +
                               std::to_string(total / static_cast<std::size_t>(answers[0])) + "\n";
    check(transcript.find(counts) != std::string::npos);
    check(read_file(paths.output) == expected_file(answers, raw));
    return 0;
}
