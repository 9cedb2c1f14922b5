// The trace-length analysis over many generated recordings: for each family
// of field-like data and of traps, how many it names right, how many it
// cannot tell, and how many it names wrong (a length, a header, a byte
// order or a channel count that is not the truth). Each recording is
// written to a temporary file and read as qvd-probe reads a file.
//
//   probe_sweep [--per-family N] [--seed S] [--family TEXT] [--index I] [--write FOLDER] [--show-wrong]
//               [--show-silent]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "field_recordings.h"
#include "platform/platform.h"
#include "probe/recording_reader.h"
#include "probe/trace_length.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace {

using qvd::probe::ProbeResult;
using qvd::probe::Verdict;
using qvd::test::Truth;

// Silent is kept apart from wrong because only a wrong answer makes the run exit with 1; a
// recording left unnamed costs nothing but its place in the table.
enum class Outcome { right, silent, wrong };

struct Options {
    int per_family = 100;
    std::uint64_t seed = 1;
    // Matched as a substring of the family names, so one text can choose several families; left
    // unset, it is found in every name.
    std::string family;
    int index = -1;  // one recording of each family chosen, by its number
    std::string write;  // a folder to write the recordings into, for a closer look
    bool show_wrong = false;
    bool show_silent = false;
};

// The processors this process may use, so that taskset is honoured.
unsigned processors() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
#endif
    // hardware_concurrency may return 0 when the count is unknown. At least 1 is needed, since
    // with no worker thread no job would run and the table would show only zeros.
    return std::max(1U, std::thread::hardware_concurrency());
}

// Gives nullopt both when no temporary file can be made and when the reader refuses the recording;
// main counts either as wrong. The temporary file has no name to clean up: closing it removes it.
std::optional<ProbeResult> probe_bytes(const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        return std::nullopt;
    }
    // An empty vector's data() may be null, so nothing is written and the reader gets a file of
    // zero bytes.
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
    // A stream must be flushed or repositioned between writing and reading, and the reader has to
    // start at byte 0, not at the end where the writing stopped.
    std::fflush(file);
    std::rewind(file);
    const auto recording = qvd::probe::read_recording(file, qvd::platform::describe_input(file));
    std::fclose(file);
    if (!recording.ok()) {
        return std::nullopt;
    }
    return qvd::probe::analyse(recording.value());
}

// Worded like the overload for Truth, so that the answer and the truth on one report line can be
// compared by eye.
std::string describe(const ProbeResult& r) {
    std::ostringstream text;
    switch (r.verdict) {
        case Verdict::traces:
            text << r.samples_per_trace << " samples per trace, header " << r.header_bytes << " bytes"
                 << (r.byte_order == qvd::probe::ByteOrder::big_endian ? ", big-endian" : "");
            break;
        case Verdict::multiplexed: text << "multiplexed, " << r.channels << " channels"; break;
        case Verdict::none: text << "cannot tell (" << static_cast<int>(r.no_answer) << ")"; break;
    }
    return text.str();
}

std::string describe(const Truth& t) {
    std::ostringstream text;
    switch (t.kind) {
        case Truth::Kind::length:
            text << t.samples_per_trace << " samples per trace, header " << t.header_bytes << " bytes"
                 << (t.big_endian ? ", big-endian" : "");
            break;
        case Truth::Kind::multiplexed: text << "multiplexed, " << t.channels << " channels"; break;
        case Truth::Kind::none: text << "no length"; break;
    }
    return text.str();
}

// Declining to answer is never wrong: it is right when the truth has no length and silent
// otherwise. Any answer given must match in full, so naming a length for a recording that has none
// is wrong, not silent.
Outcome judge(const ProbeResult& r, const Truth& truth) {
    if (r.verdict == Verdict::none) {
        return truth.kind == Truth::Kind::none ? Outcome::right : Outcome::silent;
    }
    if (r.verdict == Verdict::multiplexed) {
        return truth.kind == Truth::Kind::multiplexed && r.channels == truth.channels ? Outcome::right : Outcome::wrong;
    }
    // All three must agree. With a truth of 1000 samples and a 240-byte header, an answer of 1000
    // samples and no header is wrong.
    const bool right = truth.kind == Truth::Kind::length && r.samples_per_trace == truth.samples_per_trace &&
                       r.header_bytes == truth.header_bytes &&
                       (r.byte_order == qvd::probe::ByteOrder::big_endian) == truth.big_endian;
    return right ? Outcome::right : Outcome::wrong;
}

struct Tally {
    int right = 0;
    int silent = 0;
    int wrong = 0;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // Captures `i` by reference, so taking a value also moves the loop past it. The next word
        // is taken whatever it looks like: "--family --seed" searches for the text "--seed".
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "probe_sweep: " << word << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (word == "--per-family") {
            options.per_family = std::stoi(value());
        } else if (word == "--seed") {
            options.seed = std::stoull(value());
        } else if (word == "--family") {
            options.family = value();
        } else if (word == "--index") {
            options.index = std::stoi(value());
        } else if (word == "--write") {
            options.write = value();
        } else if (word == "--show-wrong") {
            options.show_wrong = true;
        } else if (word == "--show-silent") {
            options.show_silent = true;
        } else {
            std::cerr << "usage: probe_sweep [--per-family N] [--seed S] [--family TEXT] [--index I] [--write FOLDER] "
                         "[--show-wrong] [--show-silent]\n";
            // Usage errors exit with 2, which keeps them apart from the 1 that main returns for
            // wrong answers.
            std::exit(2);
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    struct Job {
        std::size_t family;
        int index;
    };
    std::vector<Job> jobs;
    // Kept besides `jobs` so that the table has a row for each family matched, in list order, even
    // one that got no job.
    std::vector<std::size_t> chosen;
    for (std::size_t f = 0; f < std::size(qvd::test::families); ++f) {
        if (qvd::test::families[f].name.find(options.family) != std::string_view::npos) {
            chosen.push_back(f);
            for (int i = 0; i < options.per_family; ++i) {
                // The index picks from the numbers below per_family and does not extend them: with
                // 100 per family, --index 99 gives one job in each chosen family and --index 100
                // gives none.
                if (options.index < 0 || options.index == i) {
                    jobs.push_back({f, i});
                }
            }
        }
    }
    // Sized for all families, not just the chosen ones, so that a job's family number is its index
    // here.
    std::vector<Tally> tallies(std::size(qvd::test::families));
    // Guards `tallies` and std::cout while the workers run. `jobs` needs no lock, as it does not
    // change once they have started.
    std::mutex guard;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // The atomic increment hands each job to exactly one thread: two threads starting together
        // get 0 and 1. Each thread stops at its first number past the end.
        for (std::size_t j = next++; j < jobs.size(); j = next++) {
            const Job job = jobs[j];
            const qvd::test::GeneratedRecording made =
                qvd::test::sweep_recording(job.family, options.seed, static_cast<std::uint64_t>(job.index));
            const std::optional<ProbeResult> result = probe_bytes(made.bytes);
            if (!options.write.empty()) {
                // Family and index together make the name unique, so threads can write without the
                // lock. The family's number is its place in the full list, whatever --family
                // chose: recording 17 of family 3 is "3-17.raw".
                const std::string name = options.write + "/" + std::to_string(job.family) + "-" + std::to_string(job.index) + ".raw";
                if (std::FILE* out = std::fopen(name.c_str(), "wb")) {
                    std::fwrite(made.bytes.data(), 1, made.bytes.size(), out);
                    std::fclose(out);
                }
            }
            // Taken only after the generating, probing and writing, which thus run in parallel,
            // and held to the end of the iteration so that report lines do not mix.
            const std::lock_guard lock(guard);
            Tally& tally = tallies[job.family];
            // Reported even without --show-wrong, because there is no result to judge or describe.
            if (!result) {
                ++tally.wrong;
                std::cout << "unreadable: " << qvd::test::families[job.family].name << " #" << job.index << '\n';
                continue;
            }
            const Outcome outcome = judge(*result, made.truth);
            (outcome == Outcome::right ? tally.right : outcome == Outcome::silent ? tally.silent : tally.wrong)++;
            if ((outcome == Outcome::wrong && options.show_wrong) || (outcome == Outcome::silent && options.show_silent)) {
                std::cout << (outcome == Outcome::wrong ? "wrong: " : "silent: ") << qvd::test::families[job.family].name
                          << " #" << job.index << ": " << describe(*result) << "; truth " << describe(made.truth)
                          << " (" << made.bytes.size() << " bytes)\n";
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < processors(); ++t) {
        threads.emplace_back(work);
    }
    // After the joins no worker is left, so the tallies are read below without the lock.
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::cout << "| family | recordings | named right | cannot tell | named wrong |\n|---|---|---|---|---|\n";
    Tally counted;
    int wrong = 0;
    for (const std::size_t f : chosen) {
        const Tally& t = tallies[f];
        std::cout << "| " << qvd::test::families[f].name << (qvd::test::families[f].counted ? " *" : "") << " | "
                  << t.right + t.silent + t.wrong << " | " << t.right << " | " << t.silent << " | " << t.wrong << " |\n";
        // Summed over every chosen family, while `counted` takes only the starred ones; the exit
        // status rests on this wider sum.
        wrong += t.wrong;
        if (qvd::test::families[f].counted) {
            counted.right += t.right;
            counted.silent += t.silent;
            counted.wrong += t.wrong;
        }
    }
    // Zero when no starred family was chosen or no job ran; the percentage is then printed as 0
    // instead of dividing by zero. With 45 right, 4 silent and 1 wrong it is 100.0 * 45 / 50 = 90.
    const int counted_all = counted.right + counted.silent + counted.wrong;
    std::cout << "\n* one trace length and 16 whole traces or more: named right " << counted.right << " of "
              << counted_all << " (" << (counted_all > 0 ? 100.0 * counted.right / counted_all : 0.0)
              << "%); named wrong in all families: " << wrong << '\n';
    return wrong == 0 ? 0 : 1;
}
