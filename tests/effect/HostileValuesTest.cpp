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
    const int32_t size = effect.saveState(&data, onlyProgram);
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size - 1));
}

TEST(HostileValues, NonFiniteParameterValuesKeepTheStoredValue)
{
    SonavillaEffect effect(nullptr);
    EffectRecord* record = effect.effectRecord();
    for (float hostile : {kNaN, kInf, -kInf}) {
        for (int32_t index : {kMix, kTime, kWidth, kPreDelay, kHold}) {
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
    target.loadState(text.data(), static_cast<int32_t>(text.size()), true);
    EXPECT_EQ(target.parameterValue(kMix), 0.25f);
    EXPECT_EQ(target.parameterValue(kWidth), 0.5f);
    EXPECT_FLOAT_EQ(target.parameterValue(kPreDelay), 0.316228f) << "values after them still load";
}

// A line feed would end the name's line early; a carriage return last in a name would be read
// back as part of a CR-LF line end. Either way the chunk would not read back as it was written.
TEST(HostileValues, NamesWithLineEndCharactersStillRoundTripThroughTheChunk)
{
    const struct {
        const char* typed;
        const char* kept;
    } rows[] = {
        {"Two\nLines", "Two Lines"},
        {"Ends\r", "Ends "},
        {"\r", " "},
        {"Twenty-two characters!\rX", "Twenty-two characters! "},
    };
    for (const auto& row : rows) {
        SonavillaEffect effect(nullptr);
        std::string name = row.typed;
        effect.renameProgram(name.data());
        effect.setParameterValue(kMix, 0.7f);
        const std::string bank = saved(effect, false);
        SonavillaEffect reader(nullptr);
        std::string copy = bank;
        EXPECT_EQ(reader.loadState(copy.data(), static_cast<int32_t>(copy.size()), false), 1);
        EXPECT_TRUE(saved(reader, false) == bank)
            << "the bank with \"" << row.kept << "\" did not read back as written";
        char back[32];
        reader.copyProgramName(back);
        EXPECT_STREQ(back, row.kept);
        EXPECT_FLOAT_EQ(reader.parameterValue(kMix), 0.7f);
    }

    // The same for a name that a chunk cuts just after a carriage return.
    SonavillaEffect effect(nullptr);
    std::string block = "1\nTwenty-two characters!\rX\n";
    for (int i = 0; i < 24; ++i)
        block += "0.5\n";
    ASSERT_EQ(effect.loadState(block.data(), static_cast<int32_t>(block.size()), true), 1);
    const std::string once = saved(effect, true);
    SonavillaEffect reader(nullptr);
    std::string copy = once;
    reader.loadState(copy.data(), static_cast<int32_t>(copy.size()), true);
    EXPECT_EQ(saved(reader, true), once);
}

} // namespace
