// orvhost's option tables: what a command line may hold and the one line a user gets when it
// holds something else.

#include "tools/orvhost/CommandOptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One target of every kind a row can have, with the defaults a command starts from.
struct Targets {
    bool flag = false;
    // Optional, so that an option left out differs from one given an empty value, which the empty
    // --name case expects to be stored.
    std::optional<std::string> name;
    std::string folder = "out";
    std::vector<std::string> names;
    int frames = 512;
    std::optional<int> rate;
    uint32_t seed = 1;
    // 64 bits wide: the accepted 123456789012 would not fit in 32.
    uint64_t steps = 0;
    double seconds = 10.0;
    std::string mode;

    // Compares each member, so a case also fails when an option changes a target it should leave
    // alone.
    bool operator==(const Targets&) const = default;
};

// The rows point into t and the mode check holds a reference to it, so t must outlive the table.
std::vector<OptionRow> tableFor(Targets& t)
{
    // A check stands where other rows have a target: it judges the value and stores it itself. Any
    // value but "fast" returns false and leaves t.mode as it was.
    const OptionCheck mode = [&t](const std::string& value) {
        if (value != "fast")
            return false;
        t.mode = value;
        return true;
    };
    // The fourth entry is the phrase a refusal quotes, as in "--frames takes a frame count from 1
    // to 65536, not 0". The two numbers after it are inclusive limits: 1 and 65536 pass, 0 and
    // 65537 do not. The 1e15 limit lies below 2^53, up to which a double holds each whole number
    // exactly.
    return {
        {"--flag", OptionArgument::None, &t.flag, "nothing"},
        {"--name", OptionArgument::Text, &t.name, "a name"},
        {"--folder", OptionArgument::Text, &t.folder, "a folder"},
        {"--names", OptionArgument::Texts, &t.names, "a name"},
        {"--frames", OptionArgument::Whole, &t.frames, "a frame count from 1 to 65536", 1, 65536},
        {"--rate", OptionArgument::Whole, &t.rate, "a positive number of hertz", 1, 2147483647},
        {"--seed", OptionArgument::Whole, &t.seed, "a whole number from 0 to 4294967295", 0, 4294967295.0},
        {"--steps", OptionArgument::Whole, &t.steps, "a non-negative whole number", 0, 1e15},
        {"--seconds", OptionArgument::Number, &t.seconds, "a non-negative number", 0, 1e9},
        {"--mode", OptionArgument::Text, mode, "fast"},
    };
}

using Change = std::function<void(Targets&)>;

TEST(CommandOptions, AcceptedLinesSetTheirTargetsAndKeepTheOtherArgumentsInOrder)
{
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> positional;
        // Applied to a default Targets, so a case names only what its line alters.
        Change expected;
    } cases[] = {
        {{}, {}, [](Targets&) {}},
        {{"lib", "--flag", "in.wav"}, {"lib", "in.wav"}, [](Targets& t) { t.flag = true; }},
        {{"--name", "Hall Church"}, {}, [](Targets& t) { t.name = "Hall Church"; }},
        {{"--folder", "report", "lib"}, {"lib"}, [](Targets& t) { t.folder = "report"; }},
        {{"--names", "a", "x", "--names", "b"},
         {"x"},
         [](Targets& t) {
             // A Texts option may be repeated and appends in order; the "x" between the two stays
             // positional.
             t.names = {"a", "b"};
         }},
        // The value is the next argument, whatever it looks like.
        {{"--name", "--flag"}, {}, [](Targets& t) { t.name = "--flag"; }},
        {{"--name", ""}, {}, [](Targets& t) { t.name = ""; }},
        {{"--frames", "1"}, {}, [](Targets& t) { t.frames = 1; }},
        {{"--frames", "65536"}, {}, [](Targets& t) { t.frames = 65536; }},
        {{"--rate", "48000"}, {}, [](Targets& t) { t.rate = 48000; }},
        {{"--seed", "0"}, {}, [](Targets& t) { t.seed = 0; }},
        {{"--seed", "4294967295"}, {}, [](Targets& t) { t.seed = 4294967295u; }},
        {{"--steps", "123456789012"}, {}, [](Targets& t) { t.steps = 123456789012ull; }},
        {{"--seconds", "0"}, {}, [](Targets& t) { t.seconds = 0.0; }},
        {{"--seconds", "2.5"}, {}, [](Targets& t) { t.seconds = 2.5; }},
        {{"--seconds", "1e2"}, {}, [](Targets& t) { t.seconds = 100.0; }},
        {{"--mode", "fast"}, {}, [](Targets& t) { t.mode = "fast"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Both start from the same defaults; the parser changes one through the table, the case's
        // own function the other.
        Targets got, expected;
        c.expected(expected);
        std::string error;
        const auto positional = parseOptions(c.args, tableFor(got), error);
        // Must stop the test here, since the next check dereferences the result.
        ASSERT_TRUE(positional.has_value()) << error;
        EXPECT_EQ(*positional, c.positional);
        EXPECT_TRUE(got == expected);
        // A successful parse leaves the error text empty.
        EXPECT_EQ(error, "");
    }
}

// A refusal is an empty result together with the exact message, so rewording a phrase in tableFor
// means changing the strings here too.
TEST(CommandOptions, RefusedLinesSayWhyInOneLine)
{
    // The edges worth knowing: option names are case-sensitive, and a number must fill the whole
    // argument, so "12x" and " 5" both fail. The refused text is quoted unchanged, which gives the
    // double space before 5, while an empty value is shown as a pair of quotes. 1e400 is beyond a
    // double's range and 99999999999999999999 beyond 64 bits, yet both get the ordinary message. A
    // second --frames is refused even with the same value.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--nope"}, "unknown option --nope"},
        {{"lib", "--Flag"}, "unknown option --Flag"},
        {{"--name"}, "--name needs a value"},
        {{"lib", "--frames"}, "--frames needs a value"},
        {{"--frames", "0"}, "--frames takes a frame count from 1 to 65536, not 0"},
        {{"--frames", "65537"}, "--frames takes a frame count from 1 to 65536, not 65537"},
        {{"--frames", "1.5"}, "--frames takes a frame count from 1 to 65536, not 1.5"},
        {{"--frames", "12x"}, "--frames takes a frame count from 1 to 65536, not 12x"},
        {{"--frames", " 5"}, "--frames takes a frame count from 1 to 65536, not  5"},
        {{"--frames", ""}, "--frames takes a frame count from 1 to 65536, not \"\""},
        {{"--rate", "48k"}, "--rate takes a positive number of hertz, not 48k"},
        {{"--rate", "-44100"}, "--rate takes a positive number of hertz, not -44100"},
        {{"--seed", "-1"}, "--seed takes a whole number from 0 to 4294967295, not -1"},
        {{"--seed", "4294967296"}, "--seed takes a whole number from 0 to 4294967295, not 4294967296"},
        {{"--steps", "99999999999999999999"}, "--steps takes a non-negative whole number, not 99999999999999999999"},
        {{"--seconds", "-1"}, "--seconds takes a non-negative number, not -1"},
        {{"--seconds", "nan"}, "--seconds takes a non-negative number, not nan"},
        {{"--seconds", "inf"}, "--seconds takes a non-negative number, not inf"},
        {{"--seconds", "1e400"}, "--seconds takes a non-negative number, not 1e400"},
        {{"--mode", "slow"}, "--mode takes fast, not slow"},
        {{"--name", "a", "--name", "b"}, "--name is given twice"},
        {{"--flag", "lib", "--flag"}, "--flag is given twice"},
        {{"--frames", "64", "--frames", "64"}, "--frames is given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Fresh for each case, so nothing set by one refused line carries into the next.
        Targets targets;
        std::string error;
        EXPECT_FALSE(parseOptions(c.args, tableFor(targets), error).has_value());
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
