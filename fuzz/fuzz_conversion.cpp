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

#include "app/conversion_run.h"
#include "segy/segy_writer.h"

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

// The file a successful run must write, built from the layout alone.
Bytes expected_file(const std::array<std::int32_t, 6>& answers, const Bytes& raw) {
    const auto [samples, interval, ffid0, ffid_inc, chan0, chan_inc] = answers;
    const std::size_t traces = raw.size() / 2 / static_cast<std::size_t>(samples);
    const qvd::HeaderImages images = qvd::build_header_images(qvd::RunParameters{samples, interval, ffid0, ffid_inc, chan0, chan_inc});
    Bytes out(images.textual.begin(), images.textual.end());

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
    const int status = qvd::run_conversion({"qvd", paths.input, paths.output}, console_in, console_out);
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
