// The product as a host meets it: the built plug-in library, loaded and
// driven through its record only.

#include "effect/ParameterTable.h"
#include "host/EffectRecord.h"
#include "host/PinInfo.h"
#include "host/SpeakerArrangement.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/RecordingHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The program chunk of an untouched effect, one entry a line: a leading 1, the name and then the
// 24 values in parameter order. With the line ends these are 122 characters; the zero byte makes
// the 123 that the save has to report.
const char* const kDefaultProgramLines[] = {"1",        "Default Program",
                                            "0.4",      "0.565",
                                            "0",        "0.625",
                                            "0.608475", "0.436295",
                                            "0",        "0.1",
                                            "1",        "0.316228",
                                            "0",        "0.75",
                                            "0.8239",   "0.333333",
                                            "0.1",      "0",
                                            "0",        "0",
                                            "0",        "0.5",
                                            "0.5",      "0.5",
                                            "0",        "1"};

// Loads the library and creates one effect for each test, so a test starts from the built-in
// programs with nothing activated. Tests act through the record's functions and the helpers here;
// one that needs another effect creates and closes it itself. The record's code lives in the
// library, which as a member outlives TearDown and so is still there when the record is closed.
class ProductLibrary : public ::testing::Test {
protected:
    PluginLibrary library{PluginLibrary::builtPath("sonavilla")};
    RecordingHost host;
    EffectRecord* record = nullptr;

    void SetUp() override
    {
        // The entry point is checked before create is called, and error() supplies the reason if
        // the load failed.
        ASSERT_NE(library.entry(), nullptr) << library.error();
        record = library.create(RecordingHost::callback());
        ASSERT_NE(record, nullptr);
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp failed, so the record may still be null here.
        if (record != nullptr)
            dispatch(opClose);
    }

    // Unused arguments default to zero or null, so a call names just what its opcode reads.
    OrvWord dispatch(int32_t opcode, int32_t index = 0, OrvWord value = 0, void* pointer = nullptr, float opt = 0.0f)
    {
        return dispatchTo(record, opcode, index, value, pointer, opt);
    }

    // The buffer is zeroed first, so an opcode that writes nothing yields an empty string and not
    // stray bytes.
    std::string textOf(int32_t opcode, int32_t index = 0)
    {
        char text[256];
        std::memset(text, 0, sizeof text);
        dispatch(opcode, index, 0, text);
        return text;
    }

    float value(int32_t index) { return record->getValueFn(record, index); }
    void setValue(int32_t index, float v) { record->setValueFn(record, index, v); }

    // The opcode takes a writable pointer, so the literal is copied first. True means the effect
    // took the text; whether it was clamped shows in value().
    bool typeIn(int32_t index, const char* typed)
    {
        std::string copy = typed;
        return dispatch(opParameterFromText, index, 0, copy.data()) == 1;
    }

    // Index 1 asks for the current program alone, 0 for the whole bank. The effect supplies the
    // memory and this helper does not free it; it copies the text out at once, before a later call
    // could replace it.
    std::string saveChunk(bool onlyProgram)
    {
        void* data = nullptr;
        const OrvWord size = dispatch(opSaveState, onlyProgram ? 1 : 0, 0, &data);
        EXPECT_GT(size, 0);
        EXPECT_NE(data, nullptr);
        // ASSERT cannot be used in a function that returns a value, so a missing chunk is reported
        // above and the function leaves here before reading it.
        if (data == nullptr || size <= 0)
            return {};
        const char* text = static_cast<const char*>(data);
        EXPECT_EQ(text[size - 1], 0) << "the size counts the zero byte";
        return std::string(text, static_cast<size_t>(size - 1));
    }

    // The size includes the zero byte, to match what saving reports.
    void loadChunk(const std::string& text, bool onlyProgram)
    {
        std::string copy = text;
        EXPECT_EQ(dispatch(opLoadState, onlyProgram ? 1 : 0, static_cast<OrvWord>(copy.size() + 1), copy.data()), 1);
    }

    // Hands the effect a speaker arrangement of the given output type and
    // answers what opSetSpeakers returned; out receives what opGetSpeakers reports.
    OrvWord offerSpeakers(int32_t inputType, int32_t outputType)
    {
        SpeakerArrangement in{};
        SpeakerArrangement out{};
        in.arrangementType = inputType;
        in.channelCount = 2;
        out.arrangementType = outputType;
        // The output is offered with four channels whatever its type, so the outcome depends on
        // the type and not on the count.
        out.channelCount = 4;
        return dispatch(opSetSpeakers, 0, reinterpret_cast<OrvWord>(&in), &out);
    }

    // Asks for the arrangement in use. The opcode fills two pointers, and the address of the
    // input's pointer travels in the integer argument. The input has to be stereo whatever the
    // outputs are, so that is checked on each call. The returned pointer refers to memory the
    // effect supplied, and the tests read it before they offer the next arrangement.
    const SpeakerArrangement* reportedOutput()
    {
        SpeakerArrangement* in = nullptr;
        SpeakerArrangement* out = nullptr;
        EXPECT_EQ(dispatch(opGetSpeakers, 0, reinterpret_cast<OrvWord>(&in), &out), 1);
        EXPECT_NE(in, nullptr);
        if (in != nullptr) {
            EXPECT_EQ(in->arrangementType, 1);
            EXPECT_EQ(in->channelCount, 2);
            EXPECT_STREQ(in->speakers[0].name, "Left");
            EXPECT_STREQ(in->speakers[1].name, "Right");
        }
        return out;
    }
};

} // namespace

TEST_F(ProductLibrary, RecordDescribesTheProduct)
{
    EXPECT_EQ(record->magicTag, fourCharCode("OrvP"));
    EXPECT_EQ(record->programCount, 64);
    EXPECT_EQ(record->parameterCount, 24);
    EXPECT_EQ(record->inputCount, 2);
    // Four outputs are declared from the start, although a new effect plays in stereo until a
    // surround arrangement is set.
    EXPECT_EQ(record->outputCount, 4);
#if defined(_WIN32)
    // 57 is 56 with the lowest bit set: that bit is the editor flag, and the other bits are the
    // same in both builds.
    EXPECT_EQ(record->flagBits, 57) << "the editor flag is set by the product's editor";
#else
    EXPECT_EQ(record->flagBits, 56) << "the native build has no editor";
#endif
    EXPECT_EQ(record->effectId, fourCharCode("Snvl"));
    EXPECT_EQ(record->effectVersion, 1);
    EXPECT_EQ(record->delayFrames, 0);
    EXPECT_EQ(record->ratioField, 1.0f);
}

TEST_F(ProductLibrary, AnswersWithItsNamesVersionAndCategory)
{
    EXPECT_EQ(textOf(opEffectName), "Sonavilla");
    EXPECT_EQ(dispatch(opEffectName, 0, 0, nullptr), 0);
    EXPECT_EQ(textOf(opProductName), "Sonavilla");
    EXPECT_EQ(textOf(opVendorName), "Brackmoor Media Technologies");
    EXPECT_EQ(dispatch(opVendorName, 0, 0, nullptr), 1) << "the vendor answers even without a buffer";
    EXPECT_EQ(dispatch(opVendorVersion), 1000);
    EXPECT_EQ(dispatch(opCategory), 6);
    // The buffer starts with other text, so the check shows that the name was written and not just
    // answered.
    char name[32] = "unchanged";
    EXPECT_EQ(dispatch(opEffectName, 0, 0, name), 1);
    EXPECT_STREQ(name, "Sonavilla");
}

// Names are matched with letter case, so "PlugAsSend" gets -1 where "plugAsSend" is granted. An
// empty name gets the same -1 as a refused capability. "2in4out" is refused too, although the
// record declares four outputs.
TEST_F(ProductLibrary, CapabilitiesFollowTheTableExactly)
{
    const struct {
        const char* text;
        OrvWord answer;
    } cases[] = {
        {"receiveOrvEvents", -1},
        {"receiveOrvMidiEvent", -1},
        {"receiveOrvTimeInfo", -1},
        {"plugAsChannelInsert", 1},
        {"plugAsSend", 1},
        {"mixDryWet", 1},
        {"1in2out", 1},
        {"2in2out", 1},
        {"2in4out", -1},
        {"PlugAsSend", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(dispatch(opCapability, 0, 0, text.data()), c.answer) << "'" << c.text << "'";
    }
}

TEST_F(ProductLibrary, PinsZeroAndOneAreDescribedAndNoOthers)
{
    PinInfo info;
    // A pattern and not zeros, so that a field the effect skipped cannot pass for one it cleared.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(dispatch(opInputPinInfo, 0, 0, &info), 1);
    EXPECT_STREQ(info.pinLabel, "Nimbulus input 1");
    EXPECT_STREQ(info.pinShortLabel, "in 1");
    EXPECT_EQ(info.pinFlags, 3);
    EXPECT_EQ(info.unwritten[0], 0xAB) << "the bytes between flags and short label stay as the host left them";

    ASSERT_EQ(dispatch(opOutputPinInfo, 1, 0, &info), 1);
    EXPECT_STREQ(info.pinLabel, "Nimbulus output 2");
    EXPECT_STREQ(info.pinShortLabel, "out 2");

    // The record declares four outputs, yet output pins 2 and 3 are answered with 0 like the index
    // -1, and the caller's structure stays as it was.
    for (int32_t index : {2, 3, -1}) {
        PinInfo untouched;
        std::memset(&untouched, 0x5C, sizeof untouched);
        EXPECT_EQ(dispatch(opOutputPinInfo, index, 0, &untouched), 0) << index;
        EXPECT_EQ(dispatch(opInputPinInfo, index, 0, &untouched), 0) << index;
        EXPECT_EQ(static_cast<unsigned char>(untouched.pinLabel[0]), 0x5C);
    }
}

// The rows run in order on one effect, so a row starts from the arrangement the row before left
// behind; that is how a refused offer can be seen to keep stereo. The return value alone does not
// tell the outcome: an offer of type 10 answers 0 and still leads to four channels, reported as
// type -2. A caller has to ask opGetSpeakers afterwards.
TEST_F(ProductLibrary, SpeakerArrangementsChooseTwoOrFourOutputs)
{
    const struct {
        int32_t inputType;
        int32_t outputType;
        OrvWord accepted;
        int32_t reportedType;
        int32_t channels;
        int32_t thirdSpeakerType;
    } cases[] = {
        {1, 1, 1, 1, 2, 0},   // stereo in and out
        {0, 0, 0, 1, 2, 0},   // refused, stays stereo
        {1, 8, 1, 1, 2, 0},   // 8 is not a surround type
        {1, 10, 0, -2, 4, 9}, // surround; 10 asks for the alternative quad
        {1, 11, 0, 11, 4, 5}, {1, -1, 0, 11, 4, 5}, {1, 7, 0, -2, 4, 9}, {1, 1, 1, 1, 2, 0}, // and back to stereo
    };
    for (const auto& c : cases) {
        EXPECT_EQ(offerSpeakers(c.inputType, c.outputType), c.accepted) << "output type " << c.outputType;
        const SpeakerArrangement* out = reportedOutput();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->arrangementType, c.reportedType) << "output type " << c.outputType;
        EXPECT_EQ(out->channelCount, c.channels) << "output type " << c.outputType;
        EXPECT_STREQ(out->speakers[0].name, "Left");
        EXPECT_EQ(out->speakers[0].speakerType, 1);
        EXPECT_STREQ(out->speakers[1].name, "Right");
        EXPECT_EQ(out->speakers[1].speakerType, 2);
        if (c.channels == 4) {
            EXPECT_STREQ(out->speakers[2].name, "Left Surround");
            // The left surround speaker has type 9 in the alternative quad and 5 in the other one;
            // the right surround speaker is 6 in both.
            EXPECT_EQ(out->speakers[2].speakerType, c.thirdSpeakerType);
            EXPECT_STREQ(out->speakers[3].name, "Right Surround");
            EXPECT_EQ(out->speakers[3].speakerType, 6);
        } else {
            // The last row comes back from surround, so this also checks that the third speaker's
            // earlier name is cleared.
            EXPECT_EQ(out->speakers[2].name[0], 0);
        }
    }
    SpeakerArrangement any{};
    EXPECT_EQ(dispatch(opSetSpeakers, 0, 0, &any), 0) << "a null input arrangement is refused";
    EXPECT_EQ(dispatch(opGetSpeakers, 0, 0, nullptr), 0);
}

// The texts follow from the default program's stored values. Time 0.565 gives 100 * 200^0.565,
// about 1996 ms, shown as 2.00 with the unit for seconds. Low time mult 0.625 gives a factor of
// 1.003, shown as 100 %. Pre-delay 0.316228 squared and multiplied by 500 is 50 ms.
TEST_F(ProductLibrary, DefaultProgramShowsItsTextsAndUnits)
{
    const struct {
        const char* text;
        const char* unit;
    } expected[24] = {
        {"40", "%"},     {"2.00", " s"},  {"25", "Hz"}, {"100", "%"},  {"5000", "Hz"}, {"50", "%"},
        {"20", " m3"},   {"10", "%"},     {"100", "%"}, {"50", " ms"}, {"25", "Hz"},   {"0.0", "dB"},
        {"10000", "Hz"}, {"-10.0", "dB"}, {"100", ""},  {"off", ""},   {"0", ""},      {"10", " ms"},
        {"10", " ms"},   {"50", "%"},     {"<C>", ""},  {"<C>", ""},   {"off", ""},    {"on", ""},
    };
    const char* const titles[24] = {"Mix",
                                    "Time",
                                    "Low X-Over Freq",
                                    "Low Time Mult",
                                    "High X-Over Freq",
                                    "High Time Mult",
                                    "Room Size",
                                    "Efficiency/Cpu",
                                    "Width",
                                    "Pre-delay",
                                    "Lowshelf Freq",
                                    "Lowshelf Gain",
                                    "Highshelf Freq",
                                    "Highshelf Gain",
                                    "Seed/Variation",
                                    "Hold",
                                    "Gating Amount",
                                    "Gating Attack Time",
                                    "Gating Release Time",
                                    "Diffusion",
                                    "Surround Balance",
                                    "Surround Distance",
                                    "Surround Rotate",
                                    "Full Quality In Export"};
    // No activation first: asking for a text creates the engine the texts are read from.
    for (int32_t i = 0; i < 24; ++i) {
        EXPECT_EQ(textOf(opParameterText, i), expected[i].text) << "parameter " << i;
        EXPECT_EQ(textOf(opParameterUnit, i), expected[i].unit) << "parameter " << i;
        EXPECT_EQ(textOf(opParameterTitle, i), titles[i]) << "parameter " << i;
    }
    // One past the last parameter: title and unit fall back to fixed strings, and the text comes
    // back empty.
    EXPECT_EQ(textOf(opParameterTitle, kParameterCount), "no name");
    EXPECT_EQ(textOf(opParameterUnit, kParameterCount), "%");
    EXPECT_EQ(textOf(opParameterText, kParameterCount), "");
    EXPECT_EQ(textOf(opProgramName), "Default Program");
}

// Follows typed text through the whole effect: it is converted, stored and read back as text. "50"
// is taken as 50 s, clamped to 1 and shown as 20.00, so the user sees the value that was reached
// and not the one typed.
TEST_F(ProductLibrary, TypedEntryConvertsClampsAndRefuses)
{
    EXPECT_TRUE(typeIn(kTime, "2.5"));
    EXPECT_NEAR(value(kTime), 0.6075f, 1e-4f);
    EXPECT_EQ(textOf(opParameterText, kTime), "2.50");
    EXPECT_TRUE(typeIn(kTime, "1500"));
    EXPECT_EQ(textOf(opParameterText, kTime), "1.50");
    EXPECT_TRUE(typeIn(kTime, "50"));
    EXPECT_EQ(value(kTime), 1.0f);
    EXPECT_EQ(textOf(opParameterText, kTime), "20.00");

    EXPECT_TRUE(typeIn(kRoomSize, "135"));
    EXPECT_NEAR(value(kRoomSize), 0.5f, 3e-8f);
    EXPECT_TRUE(typeIn(kSurroundBalance, "-100"));
    EXPECT_EQ(value(kSurroundBalance), 0.0f);
    EXPECT_EQ(textOf(opParameterText, kSurroundBalance), "-100");
    EXPECT_TRUE(typeIn(kSurroundBalance, "0"));
    EXPECT_EQ(value(kSurroundBalance), 0.5f);
    EXPECT_EQ(textOf(opParameterText, kSurroundBalance), "<C>");

    EXPECT_TRUE(typeIn(kHold, "yes"));
    EXPECT_EQ(value(kHold), 1.0f);
    EXPECT_EQ(textOf(opParameterText, kHold), "on");
    EXPECT_TRUE(typeIn(kHold, "No"));
    EXPECT_EQ(value(kHold), 0.0f);
    // Hold is already 0 after "No", so it is switched on again to give the "off" below something
    // to change.
    EXPECT_TRUE(typeIn(kHold, "yes"));
    EXPECT_TRUE(typeIn(kHold, "off"));
    EXPECT_EQ(value(kHold), 0.0f);

    // No switch word stores 0.7, so a refusal that reset the value or snapped it to 0 or 1 would
    // show.
    setValue(kSurroundRotate, 0.7f);
    EXPECT_FALSE(typeIn(kSurroundRotate, "-1"));
    EXPECT_EQ(value(kSurroundRotate), 0.7f) << "a refused text changes nothing";
    EXPECT_TRUE(typeIn(kSurroundRotate, "off"));
    EXPECT_EQ(value(kSurroundRotate), 0.0f);

    EXPECT_TRUE(typeIn(kLowShelfGain, "-30"));
    EXPECT_EQ(value(kLowShelfGain), 0.0f);
    EXPECT_EQ(textOf(opParameterText, kLowShelfGain), "-18.0");
    EXPECT_TRUE(typeIn(kWidth, "100"));
    EXPECT_EQ(value(kWidth), 1.0f);
    EXPECT_FALSE(typeIn(kMix, "loud"));
    EXPECT_FALSE(typeIn(kParameterCount, "5"));
    EXPECT_EQ(dispatch(opParameterFromText, kMix, 0, nullptr), 1) << "no text: answered, nothing changed";
    EXPECT_EQ(value(kMix), 0.4f);
    EXPECT_TRUE(host.requestsWithCode(hostAutomate).empty()) << "typed entry does not tell the host";
}

TEST_F(ProductLibrary, ValuesAreStoredUnclampedAndOutsideIndicesIgnored)
{
    // 2.0 comes back as it was given. The clamp belongs to the places that use a value, such as
    // engineUnit and the texts, and not to the store.
    setValue(kHighTimeMult, 2.0f);
    EXPECT_EQ(value(kHighTimeMult), 2.0f);
    setValue(kParameterCount, 0.3f);
    setValue(-1, 0.3f);
    EXPECT_EQ(value(kParameterCount), 0.0f);
    EXPECT_EQ(value(-1), 0.0f);
}

TEST_F(ProductLibrary, CurrentProgramChunkOfANewEffectIsTheDefaultProgramBlock)
{
    std::string expected;
    for (const char* line : kDefaultProgramLines)
        expected += std::string(line) + "\n";
    void* data = nullptr;
    ASSERT_EQ(dispatch(opSaveState, 1, 0, &data), 123);
    EXPECT_EQ(std::string(static_cast<const char*>(data)), expected);
}

TEST_F(ProductLibrary, BankChunkRoundTripsNamesValuesCurrentProgramAndSendFlag)
{
    const std::string fresh = saveChunk(false);
    // A bank starts with its format 2, the program count, the current program and the send flag;
    // then come the program blocks, which start with a 1 and the name. Searching backwards from
    // position 0 can match at the start only, which makes rfind a prefix test.
    EXPECT_EQ(fresh.rfind("2\n64\n0\n0\n1\nDefault Program\n", 0), 0u);

    // Edit three programs and leave the effect on the second.
    for (int32_t p : {3, 40, 17}) {
        dispatch(opSelectProgram, 0, p);
        std::string name = "Edited " + std::to_string(p);
        dispatch(opRenameProgram, 0, 0, name.data());
        // A step of 7 modulo 100 gives 24 different values within a program, and p moves the
        // starting point, so values swapped between slots or programs would show. For p = 40 the
        // first is 520 % 100 = 20, stored as 20 / 99.
        for (int32_t i = 0; i < 24; ++i)
            setValue(i, static_cast<float>((p * 13 + i * 7) % 100) / 99.0f);
    }
    // The loop ends on 17. Choosing 40 makes the saved current program differ from the last one
    // edited and from the 0 of a new effect.
    dispatch(opSelectProgram, 0, 40);
    const std::string bank = saveChunk(false);
    EXPECT_EQ(bank.rfind("2\n64\n40\n0\n", 0), 0u);

    // A second effect of the same library takes the bank whole.
    EffectRecord* other = library.create(RecordingHost::callback());
    ASSERT_NE(other, nullptr);
    std::string copy = bank;
    EXPECT_EQ(dispatchTo(other, opLoadState, 0, static_cast<OrvWord>(copy.size() + 1), copy.data()), 1);
    EXPECT_EQ(dispatchTo(other, opCurrentProgram), 40);
    for (int32_t p : {3, 40, 17}) {
        char name[64] = {};
        EXPECT_EQ(dispatchTo(other, opProgramNameAt, p, 0, name), 1);
        EXPECT_EQ(std::string(name), "Edited " + std::to_string(p));
    }
    // The values went through decimal text, so they are compared within 1e-6 and not bit for bit.
    for (int32_t i = 0; i < 24; ++i)
        EXPECT_NEAR(other->getValueFn(other, i), static_cast<float>((40 * 13 + i * 7) % 100) / 99.0f, 1e-6f) << i;
    // Saving the loaded bank has to give the same text again, or values would drift with repeated
    // saving and loading.
    void* data = nullptr;
    const OrvWord size = dispatchTo(other, opSaveState, 0, 0, &data);
    EXPECT_EQ(std::string(static_cast<const char*>(data), static_cast<size_t>(size - 1)), bank)
        << "what was read back is saved again unchanged";
    // TearDown closes the fixture's own record and knows nothing of this one.
    dispatchTo(other, opClose);
}

TEST_F(ProductLibrary, OldBankFormatsLoadAsTheirLayoutsSay)
{
    // Format 64: a name and 23 values a program; the last value and the send flag are not in it.
    std::string oldest = "64\n2\n";
    // The first line is 64 where later formats have a small format number, the 2 after it is the
    // current program, and the names follow without a leading 1.
    for (int p = 0; p < 64; ++p) {
        oldest += "Old " + std::to_string(p) + "\n";
        for (int i = 0; i < 23; ++i)
            oldest += "0.25\n";
    }
    loadChunk(oldest, false);
    EXPECT_EQ(dispatch(opCurrentProgram), 2);
    EXPECT_EQ(textOf(opProgramName), "Old 2");
    EXPECT_EQ(value(kMix), 0.25f);
    EXPECT_EQ(value(kFullQualityInExport), 1.0f) << "Full Quality In Export keeps the program's own value";
    // Program 14 has a different built-in value from program 2, which shows that the absent 24th
    // value is left alone and not set to one fixed default.
    dispatch(opSelectProgram, 0, 14);
    EXPECT_EQ(value(kFullQualityInExport), 0.0f) << "Room Metal exports at working quality";

    // Format 1: a program count, no send flag.
    std::string one = "1\n1\n0\n1\nFormat One\n";
    // This format carries the 24th value as well, so Full Quality In Export changes with the rest.
    for (int i = 0; i < 24; ++i)
        one += "0.5\n";
    loadChunk(one, false);
    EXPECT_EQ(dispatch(opCurrentProgram), 0);
    EXPECT_EQ(textOf(opProgramName), "Format One");
    EXPECT_EQ(value(kFullQualityInExport), 0.5f);

    // Format 0: only a current program number, and nothing selected by it.
    dispatch(opSelectProgram, 0, 5);
    loadChunk("0\n9\n", false);
    // Still the 5 selected before the load; the 9 in the chunk has no effect.
    EXPECT_EQ(dispatch(opCurrentProgram), 5);
}

TEST_F(ProductLibrary, ProgramChunkLoadsIntoTheCurrentProgram)
{
    // The block has the same form as a program inside a bank. It goes into program 7 because that
    // one is current, and program 0 keeps its name.
    dispatch(opSelectProgram, 0, 7);
    std::string block = "1\nLoaded Here\n";
    for (int i = 0; i < 24; ++i)
        block += "0.125\n";
    loadChunk(block, true);
    EXPECT_EQ(dispatch(opCurrentProgram), 7);
    EXPECT_EQ(textOf(opProgramName), "Loaded Here");
    EXPECT_EQ(value(kFullQualityInExport), 0.125f);
    char name[64] = {};
    dispatch(opProgramNameAt, 0, 0, name);
    EXPECT_STREQ(name, "Default Program");
}

TEST_F(ProductLibrary, ProgramsAreSelectedNamedAndListed)
{
    // 64 and -1 lie just outside the 64 programs, and both leave the selection at 0.
    dispatch(opSelectProgram, 0, 64);
    EXPECT_EQ(dispatch(opCurrentProgram), 0);
    dispatch(opSelectProgram, 0, -1);
    EXPECT_EQ(dispatch(opCurrentProgram), 0);

    dispatch(opSelectProgram, 0, 60);
    EXPECT_EQ(textOf(opProgramName), "Surr. Left Door Open");
    EXPECT_EQ(value(kSurroundRotate), 1.0f);
    // Thirty characters are cut to the first 23, A to W. An empty name is ignored, so a program
    // cannot lose its name this way.
    std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
    dispatch(opRenameProgram, 0, 0, thirty.data());
    EXPECT_EQ(textOf(opProgramName), "ABCDEFGHIJKLMNOPQRSTUVW");
    std::string empty;
    dispatch(opRenameProgram, 0, 0, empty.data());
    EXPECT_EQ(textOf(opProgramName), "ABCDEFGHIJKLMNOPQRSTUVW");

    char name[64] = "x";
    EXPECT_EQ(dispatch(opProgramNameAt, 63, 0, name), 1);
    EXPECT_STREQ(name, "Default Program");
    // A refused index still writes: the buffer holds "Default Program" from the call before and
    // has to come back empty.
    EXPECT_EQ(dispatch(opProgramNameAt, 64, 0, name), 0);
    EXPECT_STREQ(name, "");
}

// A low efficiency value means more work: 0 stands for the largest number of taps, so full quality
// takes the value to 0. The stored value itself changes and is visible to the host until
// opProcessStop puts back 0.3. The host's process level decides: 1 is a realtime run, 4 an export.
TEST_F(ProductLibrary, ExportRaisesEfficiencyToFullQualityForItsDuration)
{
    dispatch(opActivate, 0, 1);
    setValue(kEfficiency, 0.3f);
    host.answer(hostProcessLevel, 1);
    EXPECT_EQ(dispatch(opProcessStart), 1);
    EXPECT_EQ(value(kEfficiency), 0.3f) << "a realtime run changes nothing";
    EXPECT_EQ(dispatch(opProcessStop), 1);

    host.answer(hostProcessLevel, 4);
    EXPECT_EQ(dispatch(opProcessStart), 1);
    EXPECT_EQ(value(kEfficiency), 0.0f);
    EXPECT_EQ(dispatch(opProcessStop), 1);
    EXPECT_EQ(value(kEfficiency), 0.3f);

    // The host still answers 4, so the switch alone makes the difference to the run before.
    setValue(kFullQualityInExport, 0.0f);
    EXPECT_EQ(dispatch(opProcessStart), 1);
    EXPECT_EQ(value(kEfficiency), 0.3f) << "switched off, an export runs at working quality";
    dispatch(opProcessStop);
}

TEST_F(ProductLibrary, WheelMessageWithoutAnEditorAnswersZero)
{
    // The fixture opens no editor, so there is nothing for the message to reach.
    EXPECT_EQ(dispatch(opVendorSpecific, fourCharCode("bkMW"), fourCharCode("Whee"), nullptr, 1.0f), 0);
}

TEST_F(ProductLibrary, ProcessesAudioAfterActivation)
{
    dispatch(opActivate, 0, 1);
    std::vector<float> inL(512), inR(512), out[4];
    // The outputs start at 9, so a buffer the effect leaves alone can be told from one it fills
    // with silence.
    for (auto& o : out)
        o.assign(512, 9.0f);
    inL[0] = 1.0f;
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    record->overwriteFn(record, ins, outs, 512);
    // The dry gain is the square root of 1 - mix: for 0.4 that is the root of 0.6, about 0.7746.
    // The tight tolerance leaves no room for wet signal in the first frame.
    EXPECT_NEAR(out[0][0], std::sqrt(1.0f - 0.4f), 1e-6f) << "the dry impulse at the Default Program's mix";
    for (float x : out[0])
        EXPECT_TRUE(std::isfinite(x));
    EXPECT_EQ(out[2][0], 9.0f) << "stereo leaves the third and fourth buffers alone";
    EXPECT_EQ(out[3][511], 9.0f);
}

namespace {

// Wet energy over the second after an impulse that comes `lead` frames after
// the resume (and, for an export, the process start) of a fresh effect on
// "Hall Cathedral 1".
double wetEnergyAfterImpulse(const PluginLibrary& library, RecordingHost& host, bool exportRun, int lead)
{
    constexpr int kRate = 44100;
    // Set for both kinds of run, so the answer of an earlier export does not carry over. It has to
    // be in place before opProcessStart, where the effect decides whether to raise the efficiency.
    host.answer(hostProcessLevel, exportRun ? kProcessLevelOffline : 0);
    EffectRecord* record = library.create(RecordingHost::callback());
    EXPECT_NE(record, nullptr);
    if (record == nullptr)
        return 0.0;
    // Rate, program and mix are set before activation, so that no change made by the test itself
    // disturbs the start being measured.
    dispatchTo(record, opSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    dispatchTo(record, opSelectProgram, 0, 22);
    record->setValueFn(record, 0, 1.0f); // wet only
    dispatchTo(record, opActivate, 0, 1);
    dispatchTo(record, opProcessStart);
    // One second follows the impulse whatever the lead, so runs with different leads are measured
    // over windows of equal length.
    const int frames = lead + kRate;
    std::vector<float> inL(static_cast<size_t>(frames)), inR(static_cast<size_t>(frames)), out[4];
    inL[static_cast<size_t>(lead)] = inR[static_cast<size_t>(lead)] = 1.0f;
    for (auto& o : out)
        o.assign(static_cast<size_t>(frames), 0.0f);
    for (int at = 0; at < frames; at += 512) {
        // The last block can be short: 44100 frames are 86 blocks of 512 and one of 68.
        const int n = std::min(512, frames - at);
        float* ins[2] = {inL.data() + at, inR.data() + at};
        float* outs[4] = {out[0].data() + at, out[1].data() + at, out[2].data() + at, out[3].data() + at};
        record->overwriteFn(record, ins, outs, n);
    }
    dispatchTo(record, opProcessStop);
    dispatchTo(record, opClose);
    double sum = 0.0;
    // A stereo effect writes the first two outputs, so the others are left out. The sum starts at
    // the impulse and is kept in double because it adds 88200 squares, which get small towards the
    // end of the tail.
    for (int c = 0; c < 2; ++c) {
        for (size_t i = static_cast<size_t>(lead); i < out[c].size(); ++i)
            sum += static_cast<double>(out[c][i]) * out[c][i];
    }
    return sum;
}

} // namespace

TEST_F(ProductLibrary, TheFirstSampleAfterAResumeOrAnExportStartGetsTheWholeReverb)
{
    // An export raises Efficiency/Cpu at its start, which changes the layout.
    for (bool exportRun : {false, true}) {
        // The same impulse is measured at the very first frame and again after a second of
        // silence, when whatever the start set going has had time to finish. If the start muted or
        // faded the reverb, the first energy would be the lower one.
        const double first = wetEnergyAfterImpulse(library, host, exportRun, 0);
        const double later = wetEnergyAfterImpulse(library, host, exportRun, 44100);
        // Guards the division below and catches an effect that gives no wet sound in the later
        // run, which would leave nothing to compare with.
        ASSERT_GT(later, 0.0);
        // The difference is in decibels: 0.5 dB allows an energy ratio of about 0.89 to 1.12. The
        // floor of 1e-30 keeps a silent first run from taking the logarithm of zero, so it fails
        // with a large but finite number.
        EXPECT_NEAR(10.0 * std::log10(std::max(first, 1e-30) / later), 0.0, 0.5)
            << (exportRun ? "export start" : "resume");
    }
}
