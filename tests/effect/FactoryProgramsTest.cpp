/*
 * Pins the factory program table against expectations written out here: the name in each slot, the
 * exact values of the default program and of four chosen rows, and rules that hold across the
 * whole table. The tests only read the table and share no changing state, so they can run in any
 * order. An intended change to a factory program usually needs a matching change in the arrays
 * below, while the rule test covers rows whose values are not spelled out.
 */
#include "effect/FactoryPrograms.h"
#include "effect/ParameterTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Values stand in parameter index order, as in a program record. Too few initialisers would still
// compile and leave the missing ones at zero, so a new parameter needs its default added here.
const float kDefaultValues[kProgramValueCount] = {0.4f, 0.565f,    0.0f, 0.625f, 0.608475f, 0.436295f, 0.0f, 0.1f,
                                                  1.0f, 0.316228f, 0.0f, 0.75f,  0.8239f,   0.333333f, 0.1f, 0.0f,
                                                  0.0f, 0.0f,      0.0f, 0.5f,   0.5f,      0.5f,      0.0f, 1.0f};

// The position in this list is the slot number, so inserting a name shifts every later
// expectation. "Surr. Cathedral" is slot 50, "Surr. Left Door Open" is slot 60, and slots 61 to 63
// repeat the default name.
const char* const kNames[kProgramCount] = {"Default Program",
                                           "Drums Short Snare",
                                           "Drums Medium Snare",
                                           "Drums Long Snare",
                                           "Drums Drum Shine",
                                           "Drums Smooth Diffuse",
                                           "Drums Spread",
                                           "Drums Tight Drums",
                                           "Room Background Vox",
                                           "Room Double",
                                           "Room Hard Room",
                                           "Room Hi Frequency Verb",
                                           "Room Imprisoned",
                                           "Room Kitchen",
                                           "Room Metal",
                                           "Room Modal",
                                           "Room Oil Tank",
                                           "Room Roomour",
                                           "Room Smooth",
                                           "Room Tiled Room",
                                           "Room With a View",
                                           "Hall Arena",
                                           "Hall Cathedral 1",
                                           "Hall Cathedral 2",
                                           "Hall Church",
                                           "Hall Dark and Long",
                                           "Hall Grand Chamber",
                                           "Hall Helms Deep",
                                           "Hall LFEverb",
                                           "Hall Los Angeles, 2019",
                                           "Hall PreDator",
                                           "Hall Saint Pauls",
                                           "Plate Brass",
                                           "Plate Bright",
                                           "Plate Thin",
                                           "Plate Vintage",
                                           "FX Afterburner",
                                           "FX Antiverb",
                                           "FX Auxiliary Verb",
                                           "FX Disturbances",
                                           "FX Gas Tank",
                                           "FX Granular Line",
                                           "FX Karplus Strong",
                                           "FX LoFiVerb",
                                           "FX Low Frequency Verb",
                                           "FX Old Shatterhand",
                                           "FX Only Reflections",
                                           "FX Single Delay",
                                           "FX Tank",
                                           "FX Unreal",
                                           "Surr. Cathedral",
                                           "Surr. Chamber",
                                           "Surr. Choir Stage",
                                           "Surr. Drama Hall",
                                           "Surr. Drummer Stage",
                                           "Surr. Rear Tunnel",
                                           "Surr. Vocal Plate",
                                           "Surr. Back to Audience",
                                           "Surr. Back to Wall",
                                           "Surr. Facing Audience",
                                           "Surr. Left Door Open",
                                           "Default Program",
                                           "Default Program",
                                           "Default Program"};

struct GivenRow {
    int index;
    float values[kProgramValueCount];
};

// The indices follow the name list: 1 is "Drums Short Snare", 14 "Room Metal", 37 "FX Antiverb"
// and 60 "Surr. Left Door Open". Moving a program to another slot means changing its index here as
// well.
const GivenRow kGivenRows[] = {
    {1, {0.640278f, 0.321753f, 0.347242f, 0.436295f, 0.5f, 0.297817f, 0.2f, 0.1f, 1.0f, 0.0f, 0.252944f, 0.6f,
         0.523035f, 0.5f,      0.1f,      0.0f,      0.0f, 0.0f,      0.0f, 0.5f, 0.5f, 0.5f, 0.0f,      1.0f}},
    {14, {0.428967f, 0.71f,  0.187902f, 0.885f, 0.509202f, 0.08f, 0.46f, 0.8f,  0.34f, 0.141421f, 0.252944f, 0.166667f,
          0.539587f, 0.605f, 0.193304f, 0.0f,   0.575f,    0.29f, 0.58f, 0.19f, 0.5f,  0.5f,      0.0f,      0.0f}},
    {37, {0.555f, 0.365f, 0.0f, 1.0f, 0.155f, 0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.235f, 1.0f,
          1.0f,   1.0f,   0.1f, 0.0f, 0.0f,   0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f,   1.0f}},
    {60, {0.555f, 0.585f, 0.715f,    0.46f, 0.54f, 0.625f, 0.165f, 0.1f,  1.0f,  0.915f, 0.4f, 0.0f,
          0.53f,  0.0f,   0.563585f, 0.0f,  0.0f,  0.0f,   0.0f,   0.63f, 0.91f, 0.375f, 1.0f, 1.0f}},
};

// Goes by the first five characters of the name, dot included, which picks slots 50 to 60. A
// surround program renamed without this prefix would be held to the neutral surround values.
bool isSurroundProgram(int index)
{
    return std::strncmp(kFactoryPrograms[index].programName, "Surr.", 5) == 0;
}

} // namespace

TEST(FactoryPrograms, NamesStandInTheirOrderAndFitTheRecord)
{
    for (int i = 0; i < kProgramCount; ++i) {
        const ProgramRecord& p = kFactoryPrograms[i];
        EXPECT_STREQ(p.programName, kNames[i]) << "program " << i;
        // strlen leaves out the terminating zero, so a name of exactly kProgramNameChars
        // characters still passes.
        EXPECT_LE(std::strlen(p.programName), static_cast<size_t>(kProgramNameChars));
    }
}

TEST(FactoryPrograms, DefaultProgramHoldsSlotsZeroAndTheLastThreeWithEqualValues)
{
    // The slots are written as numbers, so they must move along with the default rows if the table
    // grows or is reordered.
    for (int index : {0, 61, 62, 63}) {
        for (int v = 0; v < kProgramValueCount; ++v)
            EXPECT_EQ(kFactoryPrograms[index].programValues[v], kDefaultValues[v]) << index << "/" << v;
    }
}

TEST(FactoryPrograms, GivenRowsHoldTheirValuesExactly)
{
    for (const GivenRow& row : kGivenRows) {
        // The floats are compared without tolerance: a value rounded to fewer digits in the table
        // fails, even where the difference could not be heard.
        for (int v = 0; v < kProgramValueCount; ++v)
            EXPECT_EQ(kFactoryPrograms[row.index].programValues[v], row.values[v]) << row.index << "/" << v;
    }
}

TEST(FactoryPrograms, SwitchesAndSurroundValuesFollowTheTableWideRules)
{
    // The seven the table has always kept at working quality, and three whose sound rests on
    // their small tap count, so that a bounce sounds like the playback.
    const std::string noExport[] = {"Room Metal",        "Room Modal",     "FX Disturbances",    "FX Granular Line",
                                    "FX Karplus Strong", "FX LoFiVerb",    "FX Old Shatterhand", "Room Imprisoned",
                                    "FX Gas Tank",       "FX Single Delay"};
    for (int i = 0; i < kProgramCount; ++i) {
        const ProgramRecord& p = kFactoryPrograms[i];
        // A std::string makes the comparisons below, and the search through noExport, compare text
        // rather than pointers.
        const std::string name = p.programName;
        EXPECT_EQ(p.programValues[kHold], 0.0f) << name;
        // Just one program may have rotation switched on; every other row, the remaining surround
        // programs included, must hold exactly 0.
        EXPECT_EQ(p.programValues[kSurroundRotate], name == "Surr. Left Door Open" ? 1.0f : 0.0f) << name;
        // Programs outside the surround group must keep balance and distance at 0.5, the same as
        // the default values. Surround programs may choose their own, limited only by the range
        // check below.
        if (!isSurroundProgram(i)) {
            EXPECT_EQ(p.programValues[kSurroundBalance], 0.5f) << name;
            EXPECT_EQ(p.programValues[kSurroundDistance], 0.5f) << name;
        }
        // Matching is by full name, so renaming a listed program means renaming it in noExport
        // too; otherwise 1 is expected of it. "Room Metal" is listed and must hold 0, while "Room
        // Kitchen" is not and must hold 1.
        const bool exportsAtWorkingQuality = std::find(std::begin(noExport), std::end(noExport), name) !=
                                             std::end(noExport);
        EXPECT_EQ(p.programValues[kFullQualityInExport], exportsAtWorkingQuality ? 0.0f : 1.0f) << name;
        // Both ends of the range are allowed, since switches sit at exactly 0 or 1. A NaN fails
        // too, because it compares false with either bound.
        for (float v : p.programValues) {
            EXPECT_GE(v, 0.0f) << name;
            EXPECT_LE(v, 1.0f) << name;
        }
    }
}
