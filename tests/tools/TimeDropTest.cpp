// Time dropped on the programs built on a few long lines, through the built library and as
// `orvhost validate --automation --sound` measures it: their old tail, on its way in the lines at
// the old gain, used to play on for up to a line's length after the drop, up to 84 dB above what
// the new Time plays.

#include "tests/support/PluginLibrary.h"
#include "tools/orvhost/AutomationSound.h"
#include "tools/orvhost/PluginHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr double kMaxRiseDb = 3.0;

// The programs whose drops broke the bound, to a tenth of their Time or to the minimum, and
// "Hall LFEverb", which came close. "FX Karplus Strong" and "FX Disturbances" burst when the new
// filters take the old filters' memory.
const char* const kLongLinePrograms[] = {
    "FX Single Delay", "FX Old Shatterhand", "FX Granular Line", "FX Low Frequency Verb",
    "Hall LFEverb",    "FX Karplus Strong",  "FX Disturbances",
};

int programNamed(PluginHost& host, const std::string& name)
{
    for (int p = 0; p < host.programCount(); ++p)
        if (host.programName(p) == name)
            return p;
    return -1;
}

TEST(TimeDrop, TheOldTailFallsWithTheTimeOnTheLongLinePrograms)
{
    const std::string library = PluginLibrary::builtPath("sonavilla");
    PluginHost host;
    ASSERT_TRUE(host.open(library)) << host.error();
    for (const char* name : kLongLinePrograms) {
        const int program = programNamed(host, name);
        ASSERT_GE(program, 0) << name;
        std::string error;
        const auto figures = measureTimeDrops(library, program, error);
        ASSERT_TRUE(figures.has_value()) << name << ": " << error;
        ASSERT_FALSE(figures->empty()) << name << ": no drop measured";
        for (const TimeDropFigure& figure : *figures)
            EXPECT_LE(figure.riseDb, kMaxRiseDb) << figure.where;
    }
}

} // namespace
