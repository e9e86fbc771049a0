// Values that would otherwise poison a program: non-finite values from every path are ignored,
// and a name with a line feed cannot break the state chunk.

#include "effect/ParameterTable.h"
#include "effect/SonavillaEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string saved(NimbulusEffect& effect, bool onlyProgram)
{
    void* data = nullptr;
    const std::int32_t size = effect.saveState(&data, onlyProgram);
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size - 1));
}

TEST(HostileValues, NonFiniteParameterValuesKeepTheStoredValue)
{
    SonavillaEffect effect(nullptr);
    EffectRecord* record = effect.effectRecord();
    for (float hostile : {kNaN, kInf, -kInf}) {
        for (std::int32_t index : {kMix, kTime, kWidth, kPreDelay, kHold}) {
            const float before = effect.parameterValue(index);
            record->setValueFn(record, index, hostile);
            EXPECT_EQ(effect.parameterValue(index), before) << index;
        }
    }
}

TEST(HostileValues, TypedNonFiniteTextIsRefusedAndTheValueKept)
{
    SonavillaEffect effect(nullptr);
    for (const char* text : {"nan", "inf", "-inf", "NaN", "infinity", "1e999"}) {
        const float before = effect.parameterValue(kMix);
        std::string copy = text;
        EXPECT_EQ(effect.dispatch(opParameterFromText, kMix, 0, copy.data(), 0.0f), 0) << text;
        EXPECT_EQ(effect.parameterValue(kMix), before) << text;
    }
}

TEST(HostileValues, ChunkWithNonFiniteValuesLoadsTheRestAndKeepsTheseValues)
{
    SonavillaEffect source(nullptr);
    std::string text = saved(source, true);
    // The Default Program's Width line holds 1; make it "nan" and its Mix "inf".
    text.replace(text.find("\n0.4\n"), 5, "\ninf\n");
    text.replace(text.find("\n1\n0.316228"), 3, "\nnan\n");
    SonavillaEffect target(nullptr);
    target.setParameterValue(kMix, 0.25f);
    target.setParameterValue(kWidth, 0.5f);
    target.setParameterValue(kPreDelay, 0.75f);
    target.loadState(text.data(), static_cast<std::int32_t>(text.size()), true);
    EXPECT_EQ(target.parameterValue(kMix), 0.25f);
    EXPECT_EQ(target.parameterValue(kWidth), 0.5f);
    EXPECT_FLOAT_EQ(target.parameterValue(kPreDelay), 0.316228f) << "values after them still load";
}

TEST(HostileValues, NameWithALineFeedStillRoundTripsThroughTheChunk)
{
    SonavillaEffect effect(nullptr);
    char name[] = "Two\nLines";
    effect.renameProgram(name);
    effect.setParameterValue(kMix, 0.7f);
    const std::string bank = saved(effect, false);
    SonavillaEffect reader(nullptr);
    std::string copy = bank;
    reader.loadState(copy.data(), static_cast<std::int32_t>(copy.size()), false);
    EXPECT_EQ(saved(reader, false), bank);
    char back[32];
    reader.copyProgramName(back);
    EXPECT_STREQ(back, "Two Lines");
    EXPECT_FLOAT_EQ(reader.parameterValue(kMix), 0.7f);
}

} // namespace
