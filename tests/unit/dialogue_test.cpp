// The console dialogue: answers read as whole words in the manner of "%d",
// the six questions with their range checks, and the banner's frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>

#include "programs/qvd/console_dialogue.h"
#include "common/project_identity.h"

namespace qvd {
namespace {

TEST(WholeNumber, AcceptsWhatPercentDWouldAsAWholeWord) {
    // A row pairs the text as typed with the number expected from it; nullopt stands for text that
    // holds no whole number.
    struct Case {
        std::string typed;
        // Held in 64 bits so that an answer just outside the 32-bit range, such as 2147483648,
        // stays a number distinct from nullopt and can be refused for its range rather than its
        // spelling.
        std::optional<std::int64_t> value;
    };
    // Digit strings far too long for 64 bits are expected as 2147483649 or -2147483649: the exact
    // value is lost, but the sign is kept and the result still lies outside the 32-bit range.
    const Case cases[] = {
        {"42", 42},
        {" \t\n\v\f\r-7", -7},
        {"+5", 5},
        {"007", 7},
        {"0000000000000000000000000012", 12},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"12\n", 12},
        // beyond the signed 32-bit range: some value beyond it
        {"2147483648", 2147483648},
        {"-2147483649", -2147483649},
        {"99999999999999999999999", 2147483649},
        {"-99999999999999999999999", -2147483649},
        // not whole numbers, or nothing at all
        {"12abc", std::nullopt},
        {"abc", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"1,000", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"1-", std::nullopt},
        {"", std::nullopt},
        {"   \n ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed \"" + c.typed + "\"");
        // A fresh stream for each row, so that neither leftover words nor an end-of-input state
        // reaches the next one.
        std::istringstream in(c.typed);
        EXPECT_EQ(read_whole_number(in), c.value);
    }
}

// The calls share one stream and each takes the next word, whether a blank or a newline comes
// before it, so their order matters; the fourth finds the input used up and gets nullopt.
TEST(WholeNumber, ReadsOneWordAtATime) {
    std::istringstream in("1 -2\n+3");
    EXPECT_EQ(read_whole_number(in), 1);
    EXPECT_EQ(read_whole_number(in), -2);
    EXPECT_EQ(read_whole_number(in), 3);
    EXPECT_EQ(read_whole_number(in), std::nullopt);
}

TEST(Questions, SixAnswersOnOneLineAnswerAllSixPrompts) {
    std::istringstream in("100 250 -1 1 5 -3\n");
    std::ostringstream out;
    RunParameters params;
    EXPECT_TRUE(ask_run_parameters(in, out, params).ok());
    // Prompts are written even when their answers are already waiting, and with no newline between
    // them.
    EXPECT_EQ(out.str(), "Samples: Sample interval: ffid0: ffid+: chan0: chan+: ");
    // The six answers all differ, so two fields filled in the wrong order would show here.
    EXPECT_EQ(params.samples, 100);
    EXPECT_EQ(params.interval, 250);
    EXPECT_EQ(params.ffid0, -1);
    EXPECT_EQ(params.ffid_inc, 1);
    EXPECT_EQ(params.chan0, 5);
    EXPECT_EQ(params.chan_inc, -3);
}

TEST(Questions, StopAtTheFirstAnswerThatCannotBeUsed) {
    struct Case {
        std::string typed;
        std::string failure;
        // Ends with the prompt of the refused question, which proves that no later question was
        // asked.
        std::string prompts_shown;
    };
    // Rows that stop at chan0 cut the last 7 characters, "chan+: ", off this text.
    const std::string all = "Samples: Sample interval: ffid0: ffid+: chan0: chan+: ";
    // A number too large, such as 99999999999, must get the range message and a malformed word
    // such as 12abc the whole-number one. Ended input has a third message, although
    // read_whole_number gives nullopt for it just as for a malformed word.
    const Case cases[] = {
        {"0 250 1 1 1 1", "Samples must be from 1 to 65535!!", "Samples: "},
        {"-5", "Samples must be from 1 to 65535!!", "Samples: "},
        {"65536", "Samples must be from 1 to 65535!!", "Samples: "},
        {"abc", "Samples must be a whole number!!", "Samples: "},
        {"100 -1", "Sample interval must be from 0 to 65535!!", "Samples: Sample interval: "},
        {"100 65536", "Sample interval must be from 0 to 65535!!", "Samples: Sample interval: "},
        {"100 250 x", "ffid0 must be a whole number!!", "Samples: Sample interval: ffid0: "},
        {"100 250 1 1.5", "ffid+ must be a whole number!!", "Samples: Sample interval: ffid0: ffid+: "},
        {"99999999999", "Samples must be from 1 to 65535!!", "Samples: "},
        {"100 -99999999999", "Sample interval must be from 0 to 65535!!", "Samples: Sample interval: "},
        {"100 250 2147483648", "ffid0 must be from -2147483648 to 2147483647!!", "Samples: Sample interval: ffid0: "},
        {"100 250 1 -2147483649", "ffid+ must be from -2147483648 to 2147483647!!",
         "Samples: Sample interval: ffid0: ffid+: "},
        {"100 250 1 1 4294967296", "chan0 must be from -2147483648 to 2147483647!!", all.substr(0, all.size() - 7)},
        {"100 250 1 1 1 99999999999999999999", "chan+ must be from -2147483648 to 2147483647!!", all},
        {"12abc", "Samples must be a whole number!!", "Samples: "},
        // the input ends before the answer: the question that got none is named
        {"", "No answer for Samples: the input ended!!", "Samples: "},
        {" \n\t ", "No answer for Samples: the input ended!!", "Samples: "},
        {"100 250\n", "No answer for ffid0: the input ended!!", "Samples: Sample interval: ffid0: "},
        {"100 250 1 1 5", "No answer for chan+: the input ended!!", all},
        {"100 250 1 1 5 ", "No answer for chan+: the input ended!!", all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed \"" + c.typed + "\"");
        std::istringstream in(c.typed);
        std::ostringstream out;
        RunParameters params;
        const Check asked = ask_run_parameters(in, out, params);
        // Asserted, not merely expected, because the next check reads the failure, which is there
        // only when the questions did not succeed.
        ASSERT_FALSE(asked.ok());
        EXPECT_EQ(asked.failure(), c.failure);
        EXPECT_EQ(out.str(), c.prompts_shown);
    }
}

// Samples are tried at 1 and 65535, the interval at 0 and 65535, and the other four answers at
// both ends of the signed 32-bit range.
TEST(Questions, TheLimitsThemselvesAreAccepted) {
    for (const std::string typed : {"1 0 0 0 0 0", "65535 65535 0 0 0 0",
                                    "1 0 -2147483648 -2147483648 -2147483648 -2147483648",
                                    "1 0 2147483647 2147483647 2147483647 2147483647"}) {
        std::istringstream in(typed);
        std::ostringstream out;
        RunParameters params;
        EXPECT_TRUE(ask_run_parameters(in, out, params).ok()) << typed;
    }
}

// Each line as a terminal shows it, tabs expanded to every eighth column.
std::string expand_tabs(const std::string& line) {
    std::string shown;
    for (const char c : line) {
        if (c == '\t') {
            // Adds 1 to 8 blanks, up to the next multiple of 8: at 19 characters a tab adds 5 and
            // reaches 24, while at 24 it adds a full 8.
            shown.append(8 - shown.size() % 8, ' ');
        } else {
            shown += c;
        }
    }
    return shown;
}

// The banner as it stands, line by line, and as a terminal shows it: every
// line in one frame, 38 columns wide from the 26th column on.
TEST(Banner, TheSevenLinesInOneFrame) {
    const std::string expected =
        "\t\t\t ###     WELCOME!! ZIV ZAZODUZ!!    ###\n"
        "\t\t   \t #     quorvadel by qvd developers    #\n"
        "\t\t\t #       team@quorvadel.example       #\n"
        "\t\t\t #   qvd [input_file] [output_file]   #\n"
        "\t\t\t #          [16bit]       [32bit]     #\n"
        "\t\t\t #      IEEE floating point           #\n"
        "\t\t\t ######################################\n";
    // Pins the exact bytes, tabs included; the loop below checks the layout separately, so a
    // reworded banner must still keep its frame.
    EXPECT_EQ(banner_text(), expected);
    std::istringstream lines(banner_text());
    std::string line;
    // The newline is dropped by getline, so the sizes below count visible columns only.
    for (int number = 1; std::getline(lines, line); ++number) {
        SCOPED_TRACE(testing::Message() << "line " << number << ": " << line);
        const std::string shown = expand_tabs(line);
        // Positions count from 0, so 25 is the 26th column. In the second line two tabs give 16,
        // three blanks 19, the tab 24 and one more blank 25.
        EXPECT_EQ(shown.find('#'), 25U) << "the frame's left side";
        EXPECT_EQ(shown.size(), 25U + 38U) << "the frame's right side, 38 columns from the left";
        EXPECT_EQ(shown.back(), '#');
    }
}

}  // namespace
}  // namespace qvd
