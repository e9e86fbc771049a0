// The basic dispatcher, the number formatters and the host wrappers of EffectBase.

#include "editor/EditorBase.h"
#include "host/EffectBase.h"
#include "tests/support/RecordingHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

// Exercises EffectBase through a small concrete subclass that records what reaches its overrides.
// Requests enter through dispatch or a direct method call, and the tests then check the returned
// number, the probe's recorded fields, the text buffers or the requests that RecordingHost logged.
// The fixture gives each of its tests a new host and effect, so programs, parameters and counters
// never carry over. The host tests at the end build their own pair, or an effect with a null
// callback.
class ProbeEffect : public EffectBase {
public:
    // The 64 is the program count, which makes 63 the highest number the selection test can select
    // and 64 the first one ignored.
    explicit ProbeEffect(HostCallback host) : EffectBase(host, 64, 24) {}

    void processAccumulate(float**, float**, int32_t) override {}
    float levelValue() override { return level; }
    void onActivate() override { ++activations; }
    void onDeactivate() override { ++deactivations; }
    // Keeps one slot, not one per parameter: a second write to another index makes the first
    // parameter read as 0 again.
    void setParameterValue(int32_t index, float value) override
    {
        lastIndex = index;
        lastValue = value;
    }
    float parameterValue(int32_t index) override { return index == lastIndex ? lastValue : 0.0f; }

    using EffectBase::setFlagBit3;

    float level = 0.0f;
    int activations = 0;
    int deactivations = 0;
    int32_t lastIndex = -1;
    float lastValue = 0.0f;
};

class EffectBaseTest : public ::testing::Test {
protected:
    // Declared before the effect, so it is built first and destroyed last and outlives every call
    // the effect makes.
    RecordingHost host;
    ProbeEffect effect{RecordingHost::callback()};

    OrvWord dispatch(int32_t opcode, int32_t index = 0, OrvWord value = 0, void* pointer = nullptr, float opt = 0.0f)
    {
        return effect.dispatch(opcode, index, value, pointer, opt);
    }
};

TEST_F(EffectBaseTest, LevelIsScaledTo32767AndTruncated)
{
    EXPECT_EQ(dispatch(opLevel), 0);
    effect.level = 0.5f;
    // 0.5 * 32767 is 16383.5, so rounding to nearest would give 16384. The negative case below
    // tells truncation toward zero from rounding down, which would give -16384.
    EXPECT_EQ(dispatch(opLevel), 16383);
    effect.level = -0.5f;
    EXPECT_EQ(dispatch(opLevel), -16383);
}

TEST_F(EffectBaseTest, IdentifyAnswersTheSameCodeWhateverTheArguments)
{
    EXPECT_EQ(dispatch(opIdentify), 0x4E764566);
    char buffer[4] = {};
    // The first character lands in the highest byte: N, v, E, f are 4E, 76, 45, 66 in hexadecimal.
    EXPECT_EQ(dispatch(opIdentify, 7, -3, buffer, 2.5f), fourCharCode("NvEf"));
}

TEST_F(EffectBaseTest, SelectProgramIgnoresNumbersAtOrAboveTheTotal)
{
    EXPECT_EQ(dispatch(opSelectProgram, 0, 63), 0);
    EXPECT_EQ(dispatch(opCurrentProgram), 63);
    // An ignored number answers 0 just as an accepted one does, so only asking for the current
    // program tells them apart.
    EXPECT_EQ(dispatch(opSelectProgram, 0, 64), 0);
    EXPECT_EQ(dispatch(opCurrentProgram), 63);
    // Negative numbers pass the base class's check; the effect decides what to do with them.
    dispatch(opSelectProgram, 0, -1);
    EXPECT_EQ(dispatch(opCurrentProgram), -1);
}

TEST_F(EffectBaseTest, ActivateWithAnyNonzeroValueActivates)
{
    dispatch(opActivate, 0, 2);
    // No deactivation comes between these two requests, yet both reach onActivate: the dispatcher
    // does not filter repeats.
    dispatch(opActivate, 0, 1);
    dispatch(opActivate, 0, 0);
    EXPECT_EQ(effect.activations, 2);
    EXPECT_EQ(effect.deactivations, 1);
}

TEST_F(EffectBaseTest, SampleRateAndBlockSizeCodesReachTheOperations)
{
    // The rate travels in the float argument, the block size in the integer value.
    dispatch(opSampleRate, 0, 0, nullptr, 96000.0f);
    dispatch(opBlockSize, 0, 256);
    EXPECT_EQ(effect.currentSampleRate(), 96000.0f);
    EXPECT_EQ(effect.currentBlockSize(), 256);
}

TEST_F(EffectBaseTest, TextCodesWriteEmptyStringsByDefault)
{
    for (int32_t code : {opProgramName, opParameterUnit, opParameterText, opParameterTitle, opRenameProgram}) {
        char text[32];
        // The fill leaves no terminator in the buffer, so a zero in the first byte must have been
        // written by the request.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(dispatch(code, 0, 0, text), 0) << code;
        EXPECT_EQ(text[0], '\0') << code;
    }
}

TEST_F(EffectBaseTest, EditorCodesAnswerZeroWithoutAnEditor)
{
    EditorRect* rect = reinterpret_cast<EditorRect*>(&effect);
    EXPECT_EQ(dispatch(opEditorRect, 0, 0, &rect), 0);
    EXPECT_EQ(dispatch(opEditorOpen, 0, 0, &effect), 0);
    EXPECT_EQ(dispatch(opEditorClose), 0);
    EXPECT_EQ(dispatch(opEditorIdle), 0);
}

TEST_F(EffectBaseTest, StateCodesAndUnknownCodesAnswerZero)
{
    void* data = nullptr;
    EXPECT_EQ(dispatch(opSaveState, 1, 0, &data), 0);
    EXPECT_EQ(dispatch(opLoadState, 0, 10, &data), 0);
    for (int32_t code : {16, 17, 18, 20, 21, 25, 77, 1000, -1})
        EXPECT_EQ(dispatch(code, 1, 1, &data, 1.0f), 0) << code;
}

TEST_F(EffectBaseTest, SetParameterAndNotifySetsThenTellsTheHost)
{
    float seenByHost = -1.0f;
    // The handler runs inside setParameterAndNotify and reads the parameter back. It sees 0.25
    // only if the value was stored before the host was told; in the other order the probe would
    // still answer 0.
    host.answerWith(hostAutomate, [&](const HostRequestLog& request) {
        seenByHost = effect.parameterValue(request.index);
        return 0;
    });
    effect.setParameterAndNotify(3, 0.25f);
    const auto sent = host.requestsWithCode(hostAutomate);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record, effect.effectRecord());
    EXPECT_EQ(sent[0].index, 3);
    EXPECT_EQ(sent[0].value, 0);
    EXPECT_EQ(sent[0].pointer, nullptr);
    EXPECT_EQ(sent[0].opt, 0.25f);
    EXPECT_EQ(seenByHost, 0.25f);
}

TEST_F(EffectBaseTest, AttachEditorTogglesOnlyTheEditorFlag)
{
    // A second flag is set first, so an attach or detach that overwrote the whole word instead of
    // changing bit 0 would lose the 8.
    effect.setFlagBit3(true);
    auto* attached = new EditorBase(&effect);
    effect.attachEditor(attached);
    EXPECT_EQ(effect.effectRecord()->flagBits, 8 | 1);
    effect.attachEditor(nullptr);
    EXPECT_EQ(effect.effectRecord()->flagBits, 8);
    // Detaching hands the editor back without deleting it, so the test must free it here.
    delete attached;
}

TEST_F(EffectBaseTest, EditorCodesReachAnAttachedEditor)
{
    class CountingEditor : public EditorBase {
    public:
        using EditorBase::EditorBase;
        // The base call keeps the editor's own window handling, and the distinctive 7 shows that
        // the editor's result comes back through dispatch.
        int openWindow(void* parent) override
        {
            EditorBase::openWindow(parent);
            return 7;
        }
        void refresh() override { ++refreshes; }
        int refreshes = 0;
    };
    auto* editor = new CountingEditor(&effect);
    effect.attachEditor(editor);
    // A non-null start value that is never dereferenced, so the null found afterwards must have
    // come from the request.
    EditorRect* rect = reinterpret_cast<EditorRect*>(&effect);
    EXPECT_EQ(dispatch(opEditorRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, nullptr);
    int parent = 0;
    EXPECT_EQ(dispatch(opEditorOpen, 0, 0, &parent), 7);
    EXPECT_TRUE(editor->hasWindow());
    editor->requestRefresh();
    dispatch(opEditorIdle);
    // The first idle uses up the pending refresh, so this second one must not draw again.
    dispatch(opEditorIdle);
    EXPECT_EQ(editor->refreshes, 1);
    dispatch(opEditorClose);
    EXPECT_FALSE(editor->hasWindow());
    // The effect owns the editor now and deletes it with itself.
}

struct FloatCase {
    float value;
    const char* text;
};

// Takes the parameter interface alone because the fixture already derives from Test; TestWithParam
// would bring in a second Test base.
class FormatFloatTest : public EffectBaseTest, public ::testing::WithParamInterface<FloatCase> {};

TEST_P(FormatFloatTest, WritesEightCharacters)
{
    // Eight characters and a terminator fill 9 bytes; the spare bytes behind them keep their '#'
    // unless the formatter runs over.
    char text[kFormattedTextBytes + 8];
    std::memset(text, '#', sizeof text);
    effect.formatFloat(GetParam().value, text);
    EXPECT_STREQ(text, GetParam().text);
    EXPECT_EQ(text[kFormattedTextBytes], '#') << "wrote past 9 bytes";
}

// Sign and point count among the eight characters: 1.5 gets six decimals, -2.25 only five, and
// 1234567 just fits with its point. "Huge!" starts at 100000000 for positive values but already at
// -10000000 for negative ones.
INSTANTIATE_TEST_SUITE_P(Cases, FormatFloatTest,
                         ::testing::Values(FloatCase{1.5f, "1.500000"}, FloatCase{-2.25f, "-2.25000"},
                                           FloatCase{1234567.0f, "1234567."}, FloatCase{12345678.0f, "2345678."},
                                           FloatCase{100000000.0f, "Huge!"}, FloatCase{-10000000.0f, "Huge!"},
                                           FloatCase{-9999999.0f, "-999999."}, FloatCase{0.0f, "0.000000"},
                                           FloatCase{0.25f, "0.250000"}, FloatCase{42.0f, "42.00000"},
                                           FloatCase{-0.5f, "-0.50000"}));

TEST_F(EffectBaseTest, FormatFloatOfNotANumberIsSafe)
{
    char text[kFormattedTextBytes];
    // Comparisons with NaN are false, so a check that only asks whether the value is too large
    // would let it through to the digit conversion.
    effect.formatFloat(std::numeric_limits<float>::quiet_NaN(), text);
    EXPECT_STREQ(text, "Huge!");
}

TEST_F(EffectBaseTest, FormatIntegerRightAlignsInSevenColumns)
{
    // Padding reaches seven columns, but the text may take eight: 42 gets five spaces, 99999999
    // fills all eight, and -12345678 is cut after eight.
    const struct {
        int32_t value;
        const char* text;
    } cases[] = {{42, "     42"},      {100000000, "Huge!"},    {99999999, "99999999"}, {-5, "     -5"},
                 {1234567, "1234567"}, {-12345678, "-1234567"}, {0, "      0"}};
    for (const auto& c : cases) {
        char text[kFormattedTextBytes + 4];
        std::memset(text, '#', sizeof text);
        effect.formatInteger(c.value, text);
        EXPECT_STREQ(text, c.text) << c.value;
    }
}

TEST_F(EffectBaseTest, DecibelsHertzAndMillisecondsFormatThroughFormatFloat)
{
    char text[kFormattedTextBytes];
    // Zero and negative levels have no logarithm, hence the fixed text. Otherwise the result is 20
    // * log10(value), so 1 gives 0 and 10 gives 20.
    effect.formatDecibels(0.0f, text);
    EXPECT_STREQ(text, "-oo");
    effect.formatDecibels(-1.0f, text);
    EXPECT_STREQ(text, "-oo");
    effect.formatDecibels(1.0f, text);
    EXPECT_STREQ(text, "0.000000");
    effect.formatDecibels(10.0f, text);
    EXPECT_STREQ(text, "20.00000");
    // The argument is a period in samples, so zero must be caught before the division. At the
    // default rate, 44100 / 100 gives 441.
    effect.formatHertz(0.0f, text);
    EXPECT_STREQ(text, "0.000000");
    effect.formatHertz(100.0f, text);
    EXPECT_STREQ(text, "441.0000");
    // 441 samples at the default 44100 per second last 10 ms; a test that set another rate first
    // would need other numbers.
    effect.formatMilliseconds(441.0f, text);
    EXPECT_STREQ(text, "10.00000");
}

TEST(EffectBaseHostTest, QueryHostVersionTurnsZeroIntoOne)
{
    RecordingHost host;
    ProbeEffect effect{RecordingHost::callback()};
    host.answer(hostVersion, 0);
    EXPECT_EQ(effect.queryHostVersion(), 1);
    host.answer(hostVersion, 2400);
    EXPECT_EQ(effect.queryHostVersion(), 2400);
}

TEST(EffectBaseHostTest, PinQueriesSendCodeFourAndAnswerTrueOnZero)
{
    RecordingHost host;
    ProbeEffect effect{RecordingHost::callback()};
    // No answer has been set yet, and the host's default of 0 counts as connected.
    EXPECT_TRUE(effect.askHostInputPin(3));
    host.answer(hostPinConnected, 1);
    EXPECT_FALSE(effect.askHostOutputPin(1));
    const auto sent = host.requestsWithCode(hostPinConnected);
    // Stops the test here if a request is missing, before the indexing below could run past the
    // end.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].index, 3);
    EXPECT_EQ(sent[0].value, 0);
    EXPECT_EQ(sent[1].index, 1);
    // The value tells the direction: 0 asks about an input pin, 1 about an output pin.
    EXPECT_EQ(sent[1].value, 1);
}

TEST(EffectBaseHostTest, WithoutAHostNothingIsSentAndDefaultsAnswer)
{
    ProbeEffect effect{nullptr};
    EXPECT_EQ(effect.queryHostVersion(), 1);
    EXPECT_EQ(effect.askHost2(), 0);
    // A missing host counts as an answer of 0, which the pin queries turn into true and the
    // version query into 1.
    EXPECT_TRUE(effect.askHostInputPin(0));
    EXPECT_TRUE(effect.askHostOutputPin(0));
    effect.requestHostIdle();
    effect.setParameterAndNotify(2, 0.5f);
    // The parameter is stored even though there is nobody to notify.
    EXPECT_EQ(effect.parameterValue(2), 0.5f);
}

} // namespace
