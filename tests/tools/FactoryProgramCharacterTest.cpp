// Every factory program measured through the built library, as `orvhost analyze` measures it,
// once played and once exported, and held to the ranges of its category and its own bounds
// (tools/orvhost/FactoryProgramCharacter.h).

#include "tests/support/PluginLibrary.h"
#include "tools/orvhost/FactoryProgramCharacter.h"
#include "tools/orvhost/ProgramAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Renders the whole factory bank through the built library a single time and checks the figures
// against fixed limits. The suite set-up fills two lists in program order, one with the played
// figures and one with the played and exported pairs, and the tests read these without rendering
// again. A test reaches its programs by exact name, by category prefix, or by a walk over both
// renderings with the bounds of each program's row. A set-up that fails leaves its reason in a
// shared string, which stops each fixture test before its body. The last test needs no rendering
// and checks only the table of intent texts.
class FactoryProgramCharacter : public ::testing::Test {
protected:
    // One measurement of the whole bank, played and exported, serves every test. Renders stop
    // 50 dB down and the noise burst is left out, which keeps each program to a few seconds; the
    // decay fits still reach -35 dB.
    static void SetUpTestSuite()
    {
        AnalysisSettings settings;
        settings.noiseBurst = false;
        settings.quietBelowDb = 50.0;
        settings.maxSeconds = 30.0;
        settings.curveStepSeconds = 0.05;
        ProgramAnalyzer analyzer(PluginLibrary::builtPath("sonavilla"), settings);
        measured = std::make_unique<std::vector<ProgramFigures>>();
        compared = std::make_unique<std::vector<ProgramComparison>>();
        // The reason is kept rather than asserted here, so that SetUp can report it for each test.
        if (!analyzer.open()) {
            failure = analyzer.error();
            return;
        }
        for (int i = 0; i < static_cast<int>(analyzer.programNames().size()); ++i) {
            // The first program that cannot be measured ends the loop and leaves both lists short;
            // the recorded failure keeps the tests from reading them.
            auto comparison = analyzer.compareProgram(i);
            if (!comparison) {
                failure = analyzer.error();
                return;
            }
            // The played figures are copied before the next line moves the comparison away; in the
            // other order this would read a moved-from object.
            measured->push_back(comparison->played);
            compared->push_back(std::move(*comparison));
        }
    }
    static void TearDownTestSuite()
    {
        measured.reset();
        compared.reset();
    }

    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body. The recorded reason is
        // checked first, because it explains a short list better than the count below would.
        ASSERT_TRUE(failure.empty()) << failure;
        // With the count settled here, the tests can use the lists without checking for an empty
        // bank.
        ASSERT_EQ(measured->size(), static_cast<std::size_t>(kProgramCount));
    }

    // Both ways of hearing a program, each with the bounds of its row.
    template <class Check>
    static void forEachRendering(Check check)
    {
        for (const ProgramComparison& c : *compared) {
            // The exported rendering is held to the same row as the played one, found through the
            // played index.
            const ProgramBounds& bounds = kFactoryProgramBounds[c.played.index];
            check(c.played, bounds, "played");
            check(c.exported, bounds, "exported");
        }
    }

    static const ProgramFigures& program(const std::string& name)
    {
        const auto found =
            std::find_if(measured->begin(), measured->end(), [&](const ProgramFigures& p) { return p.name == name; });
        // ASSERT macros need a function returning void, so a missing name is only recorded as a
        // failure and the first program stands in, which keeps the returned reference valid.
        EXPECT_NE(found, measured->end()) << name;
        return found != measured->end() ? *found : measured->front();
    }

    static std::vector<const ProgramFigures*> category(const std::string& prefix)
    {
        // The pointers lead into the measured list, which does not grow after set-up, so they hold
        // until the suite is torn down. An unknown prefix gives an empty list.
        std::vector<const ProgramFigures*> members;
        for (const ProgramFigures& p : *measured) {
            if (programCategory(p.name) == prefix)
                members.push_back(&p);
        }
        return members;
    }

    // Below 1 the highs die away sooner than the mids: 1 s at 8 kHz against 2 s at 1 kHz gives
    // 0.5. The 1 kHz decay is the divisor, so it must be above zero.
    static double highToMidDecayRatio(const ProgramFigures& p) { return p.bandRt60(8000.0) / p.bandRt60(1000.0); }

    static std::unique_ptr<std::vector<ProgramFigures>> measured; // as played
    static std::unique_ptr<std::vector<ProgramComparison>> compared;
    // Empty as long as the set-up has succeeded.
    static std::string failure;
};

std::unique_ptr<std::vector<ProgramFigures>> FactoryProgramCharacter::measured;
std::unique_ptr<std::vector<ProgramComparison>> FactoryProgramCharacter::compared;
std::string FactoryProgramCharacter::failure;

TEST_F(FactoryProgramCharacter, EveryProgramAnswersAnImpulseAndDecays)
{
    for (const ProgramFigures& p : *measured) {
        EXPECT_GE(p.peakDbfs, kMinImpulsePeakDbfs) << p.name;
        EXPECT_GE(p.midRt60Seconds, kAnyMidDecay.minimum) << p.name;
        EXPECT_LE(p.midRt60Seconds, kAnyMidDecay.maximum) << p.name;
        for (double hz : {500.0, 1000.0}) {
            // The distance from the start of the centres is the band's index. The frequency must
            // be listed exactly, since a miss would give an index one past the last band.
            const auto band = static_cast<std::size_t>(
                std::find(kOctaveBandCentresHz.begin(), kOctaveBandCentresHz.end(), hz) - kOctaveBandCentresHz.begin());
            // The fitted stretch must reach down to -25 dB or lower: one that ends at -35 passes,
            // one that ends at -20 fails.
            EXPECT_LE(p.bands[band].fitEndDb, -25.0) << p.name << " at " << hz << " Hz: the decay was not fitted";
        }
    }
}

TEST_F(FactoryProgramCharacter, DrumsDecayWithinTheirRangeAndSnaresGrowShortToLong)
{
    const auto drums = category("Drums");
    // A fixed count keeps the loop from passing on an empty list, and it has to change when a drum
    // program is added or removed.
    ASSERT_EQ(drums.size(), 7u);
    for (const ProgramFigures* p : drums) {
        EXPECT_GE(p->midRt60Seconds, kDrumsMidDecay.minimum) << p->name;
        EXPECT_LE(p->midRt60Seconds, kDrumsMidDecay.maximum) << p->name;
    }
    // Both comparisons are strict, so equal decays fail, and together they also put the short
    // snare below the long one.
    EXPECT_LT(program("Drums Short Snare").midRt60Seconds, program("Drums Medium Snare").midRt60Seconds);
    EXPECT_LT(program("Drums Medium Snare").midRt60Seconds, program("Drums Long Snare").midRt60Seconds);
}

TEST_F(FactoryProgramCharacter, RoomsDecayWithinTheirRange)
{
    const auto rooms = category("Room");
    ASSERT_EQ(rooms.size(), 13u);
    for (const ProgramFigures* p : rooms) {
        EXPECT_GE(p->midRt60Seconds, kRoomMidDecay.minimum) << p->name;
        // This one room is excused from the upper limit only; the minimum above still applies to
        // it.
        if (p->name != kLongRingingRoom) {
            EXPECT_LE(p->midRt60Seconds, kRoomMidDecay.maximum) << p->name;
        }
    }
}

TEST_F(FactoryProgramCharacter, HallsDecayLongAndCathedralsLonger)
{
    const auto halls = category("Hall");
    ASSERT_EQ(halls.size(), 11u);
    for (const ProgramFigures* p : halls)
        EXPECT_GE(p->midRt60Seconds, kHallMinMidDecaySeconds) << p->name;
    EXPECT_GE(program("Hall Cathedral 1").midRt60Seconds, kCathedralMinMidDecaySeconds);
    EXPECT_GE(program("Hall Cathedral 2").midRt60Seconds, kCathedralMinMidDecaySeconds);
}

TEST_F(FactoryProgramCharacter, PlatesAreDiffuseAtOnceAndBrighterThanEveryHall)
{
    const auto plates = category("Plate");
    const auto halls = category("Hall");
    ASSERT_EQ(plates.size(), 4u);
    // A larger tilt means relatively more highs, so -3 dB per octave is brighter than -6. A plate
    // that beats the brightest hall beats them all.
    const ProgramFigures* brightestHall = *std::max_element(halls.begin(), halls.end(), [](auto a, auto b) {
        return a->tailTiltDbPerOctave < b->tailTiltDbPerOctave;
    });
    for (const ProgramFigures* p : plates) {
        EXPECT_GE(p->midRt60Seconds, kPlateMidDecay.minimum) << p->name;
        EXPECT_LE(p->midRt60Seconds, kPlateMidDecay.maximum) << p->name;
        EXPECT_GE(p->echoDensity, kPlateMinEchoDensity) << p->name;
        EXPECT_GT(p->tailTiltDbPerOctave, brightestHall->tailTiltDbPerOctave)
            << p->name << " is not brighter than " << brightestHall->name;
    }
}

TEST_F(FactoryProgramCharacter, DarkProgramsLoseTheirHighsAtLeastTwiceAsFast)
{
    for (const char* name : {"Hall Dark and Long", "FX Low Frequency Verb"}) {
        const ProgramFigures& p = program(name);
        // Checked before the ratio is formed, because the ratio divides by this decay.
        ASSERT_GT(p.bandRt60(1000.0), 0.0) << name;
        EXPECT_LE(highToMidDecayRatio(p), kDarkMaxHighToMidDecayRatio) << name;
    }
}

TEST_F(FactoryProgramCharacter, OnlyReflectionsLeavesNoTail)
{
    EXPECT_LT(program("FX Only Reflections").midRt60Seconds, kReflectionsMaxMidDecaySeconds);
}

TEST_F(FactoryProgramCharacter, SingleDelayIsOneDistinctEchoPlayedAndExported)
{
    // The pairs are searched directly because the lookup by name gives only the played figures.
    for (const ProgramComparison& c : *compared) {
        if (c.played.name != "FX Single Delay")
            continue;
        for (const ProgramFigures* p : {&c.played, &c.exported}) {
            EXPECT_GE(p->onsetMs, kSingleDelayMinOnsetMs);
            EXPECT_GE(p->echoDominanceDb, kSingleDelayMinDominanceDb);
        }
    }
    // A reverb's tail is no echo: the measure tells them apart.
    EXPECT_LT(program("Hall Church").echoDominanceDb, kSingleDelayMinDominanceDb);
}

TEST_F(FactoryProgramCharacter, KarplusStrongRingsAtAPitch)
{
    EXPECT_GE(program("FX Karplus Strong").resonanceDb, kKarplusMinResonanceDb);
    // A dense room has no such line.
    EXPECT_LT(program("Room Smooth").resonanceDb, kKarplusMinResonanceDb);
}

TEST_F(FactoryProgramCharacter, SurroundProgramsSoundDifferentFrontToRear)
{
    const auto surround = category("Surr.");
    ASSERT_EQ(surround.size(), 11u);
    for (const ProgramFigures* p : surround) {
        ASSERT_TRUE(p->surround.measured) << p->name;
        // One program is judged by its left and right pairs instead of front and rear.
        const SpeakerPairs& pairs = p->name == kTurnedSurroundProgram ? p->surround.leftRight : p->surround.frontRear;
        // The sign only says which pair is louder, so the size of the difference is what counts.
        const bool levelsDiffer = std::fabs(pairs.levelDifferenceDb()) >= kSurroundMinLevelDifferenceDb;
        const bool arrivalsDiffer = std::fabs(pairs.onsetDifferenceMs()) >= kSurroundMinOnsetDifferenceMs;
        // Either difference is enough: a program with equal levels passes if its pairs arrive far
        // enough apart.
        EXPECT_TRUE(levelsDiffer || arrivalsDiffer)
            << p->name << ": " << pairs.levelDifferenceDb() << " dB, " << pairs.onsetDifferenceMs() << " ms";
    }
    // Only the surround programs are rendered with four outputs.
    EXPECT_FALSE(program("Hall Church").surround.measured);
}

TEST_F(FactoryProgramCharacter, ExportSoundsLikePlayback)
{
    for (const ProgramComparison& c : *compared) {
        EXPECT_LE(c.largestBandRt60Change(), kExportMaxBandRt60Change) << c.played.name;
        // The change is signed, so the limit holds for an export that is louder as well as for one
        // that is quieter.
        EXPECT_LE(std::fabs(c.wetEnergyChangeDb()), kExportMaxWetEnergyChangeDb) << c.played.name;
        EXPECT_LE(std::fabs(c.onsetChangeMs()), kExportMaxOnsetChangeMs) << c.played.name;
    }
}

TEST_F(FactoryProgramCharacter, WetSitsUnderTheDryAtEachProgramsOwnMix)
{
    forEachRendering([](const ProgramFigures& p, const ProgramBounds& bounds, const char* way) {
        EXPECT_GE(p.wetLoudnessLu, bounds.wetLoudnessLu.minimum) << p.name << " " << way;
        EXPECT_LE(p.wetLoudnessLu, bounds.wetLoudnessLu.maximum) << p.name << " " << way;
    });
}

TEST_F(FactoryProgramCharacter, HallsTurnDenseSoonAndNoProgramRingsAboveItsBound)
{
    // Counts renderings, not programs, so a program with a density bound adds two.
    int halls = 0;
    forEachRendering([&](const ProgramFigures& p, const ProgramBounds& bounds, const char* way) {
        EXPECT_LE(p.colourExcessDb, bounds.maxColourExcessDb) << p.name << " " << way;
        // Zero or less marks a row without a density bound. The return leaves only this call of
        // the lambda, after the colour check has been made.
        if (bounds.denseByMs <= 0.0)
            return;
        ++halls;
        // A negative figure means the density was never reached. It would slip under the upper
        // limit below, as -1 is less than any positive bound, so it is ruled out first.
        EXPECT_GE(p.denseAfterMs, 0.0) << p.name << " " << way << " is never dense";
        EXPECT_LE(p.denseAfterMs, bounds.denseByMs) << p.name << " " << way;
    });
    // Eleven halls in two renderings make 22. More is allowed, since other rows may state a
    // density bound too.
    EXPECT_GE(halls, 2 * 11) << "every hall at least";
    // The measures tell grain from density: a sparse field of echoes is not dense, and rings no
    // noise would.
    EXPECT_LT(program("FX Disturbances").denseAfterMs, 0.0);
    EXPECT_GT(program("FX Karplus Strong").colourExcessDb, kRingingColourDb);
}

TEST_F(FactoryProgramCharacter, LongHallsAreSmoothAndDenseFromTheirFirstArrival)
{
    for (const char* name : kSmoothOnsetHalls) {
        const auto found = std::find_if(compared->begin(), compared->end(),
                                        [&](const ProgramComparison& c) { return c.played.name == name; });
        // Fatal, because the loop below dereferences the iterator.
        ASSERT_NE(found, compared->end()) << name;
        for (const ProgramFigures* p : {&found->played, &found->exported}) {
            // Comparing addresses tells which of the two renderings the pointer stands for.
            const char* way = p == &found->played ? "played" : "exported";
            EXPECT_LE(p->onsetKurtosis, kSmoothOnsetMaxKurtosis) << name << " " << way;
            EXPECT_GE(p->onsetDenseMs, 0.0) << name << " " << way << " is never dense";
            EXPECT_LE(p->onsetDenseMs, kSmoothOnsetDenseByMs) << name << " " << way;
            EXPECT_LE(p->colourExcessDb, kSmoothOnsetMaxColourDb) << name << " " << way;
        }
    }
}

TEST_F(FactoryProgramCharacter, ACentredSourceStaysCentred)
{
    forEachRendering([](const ProgramFigures& p, const ProgramBounds& bounds, const char* way) {
        // The balance is signed, so a lean to either side counts against the same limit.
        EXPECT_LE(std::fabs(p.balanceDb), bounds.maxBalanceDb) << p.name << " " << way;
    });
}

TEST_F(FactoryProgramCharacter, GatedDrumsFollowTheHitsWithoutVanishingForQuietOnes)
{
    const ProgramFigures& p = program(kGatedDrumProgram);
    // The tracking is bounded from both ends: above 1 LU the gate still reacts to level, and the
    // maximum below keeps that reaction from going too far.
    EXPECT_GT(p.gateTrackingLu, 1.0) << "the gate still follows the input's level";
    EXPECT_LE(p.gateTrackingLu, kGatedMaxTrackingLu);
}

} // namespace

// A plain test without the fixture, so it runs even when the library cannot be opened or measured.
TEST(FactoryProgramRows, EveryProgramStatesItsIntentInOneLine)
{
    for (int i = 0; i < kProgramCount; ++i) {
        const std::string intent = kFactoryProgramIntents[i];
        EXPECT_FALSE(intent.empty()) << kFactoryPrograms[i].programName;
        EXPECT_EQ(intent.find('\n'), std::string::npos) << kFactoryPrograms[i].programName;
        // Compares the characters and not the pointers, and shows that the lookup by name agrees
        // with the row at the same index.
        EXPECT_STREQ(factoryProgramIntent(kFactoryPrograms[i].programName), kFactoryProgramIntents[i]);
    }
    // An unknown name must give an empty string and not a null pointer, which EXPECT_STREQ would
    // treat as different.
    EXPECT_STREQ(factoryProgramIntent("No Such Program"), "");
    // The start of a name is not enough; the lookup wants all of it.
    EXPECT_STREQ(factoryProgramIntent("Hall"), "");
}
