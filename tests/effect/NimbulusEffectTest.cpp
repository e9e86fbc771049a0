// The effect classes driven directly, where a test needs to see inside.

#include "effect/NimbulusEffect.h"
#include "effect/ParameterTable.h"
#include "effect/ParameterText.h"
#include "effect/SonavillaEffect.h"
#include "editor/EditorBase.h"
#include "engine/NetworkController.h"
#include "tests/effect/EffectHarness.h"
#include "tests/effect/NimbulusEffectTestAccess.h"
#include "tests/support/RecordingHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives effect objects in process and checks both what they answer and what reaches the engine
// behind them. The fixture makes a fresh effect on a recording host; its tests change values,
// rates or speaker arrangements and read the engine, its network controller or its silence
// detector through test access classes. No engine exists at construction, so tests that look
// inside it activate first. The remaining tests build the inner effect class themselves, to check
// its identity or compare two instances.
class EffectFixture : public ::testing::Test {
protected:
    // Declared before the effect, so it is built first and destroyed last and outlives every call
    // the effect makes to its host.
    RecordingHost host;
    std::unique_ptr<SonavillaEffect> effect = std::make_unique<SonavillaEffect>(RecordingHost::callback());

    // Needs an existing engine, as do controller() and silence(), which go through it. hasEngine()
    // can be asked earlier.
    const ReverbEngine& engine() const { return NimbulusEffectTestAccess::engine(*effect); }
    const FadingNetworkController& controller() const { return ReverbEngineTestAccess::networkController(engine()); }
    const SilenceDetector& silence() const { return ReverbEngineTestAccess::silenceDetector(engine()); }
    bool hasEngine() const { return NimbulusEffectTestAccess::hasEngine(*effect); }
    bool isReallocatePending() const { return NimbulusEffectTestAccess::isReallocatePending(*effect); }
    bool usesSurroundBlock() const { return NimbulusEffectTestAccess::usesSurroundBlock(*effect); }
};

// Keeps each distance it is handed and returns `answer`, so the wheel test can tell whether a
// message arrived and, separately, whether the editor's reply comes back through dispatch.
class WheelEditor : public EditorBase {
public:
    using EditorBase::EditorBase;
    bool wheelTurned(float distance) override
    {
        distances.push_back(distance);
        return answer;
    }
    std::vector<float> distances;
    bool answer = true;
};

} // namespace

TEST(NimbulusEffect, InnerClassHasItsOwnIdentifierAndNames)
{
    RecordingHost host;
    NimbulusEffect effect(RecordingHost::callback());
    const EffectRecord* record = effect.effectRecord();
    EXPECT_EQ(record->effectId, fourCharCode("nbls"));
    EXPECT_EQ(record->inputCount, 2);
    EXPECT_EQ(record->outputCount, 4);
    EXPECT_EQ(record->flagBits, 56);
    // The record declares four outputs, yet the effect starts on the stereo routine; the speaker
    // arrangement test covers the switch.
    EXPECT_FALSE(NimbulusEffectTestAccess::usesSurroundBlock(effect));
    EXPECT_FALSE(NimbulusEffectTestAccess::hasEngine(effect));
    char text[64];
    EXPECT_TRUE(effect.effectName(text));
    EXPECT_STREQ(text, "Nimbulus");
    EXPECT_TRUE(effect.vendorName(text));
    EXPECT_STREQ(text, "Tarvosk");
    EXPECT_TRUE(effect.productName(text));
    EXPECT_STREQ(text, "Nimbulus");
    EXPECT_FALSE(effect.effectName(nullptr));
    EXPECT_FALSE(effect.vendorName(nullptr));
    EXPECT_EQ(effect.effectCategory(), 0);
}

TEST(NimbulusEffect, TwoEffectsEditTheirOwnPrograms)
{
    RecordingHost host;
    NimbulusEffect a(RecordingHost::callback());
    NimbulusEffect b(RecordingHost::callback());
    a.setParameterValue(kMix, 0.9f);
    EXPECT_EQ(a.parameterValue(kMix), 0.9f);
    // 0.4 is the Default Program's Mix. Seeing 0.9 here would mean that both effects write to the
    // same programs.
    EXPECT_EQ(b.parameterValue(kMix), 0.4f);
}

TEST(NimbulusEffect, VariationSeedsComeFromEachEffectsOwnClockSeededGenerator)
{
    // Two effects (as two processes would) draw apart; each draw lies in the Seed's range and
    // the next differs from it.
    NimbulusEffect first(RecordingHost::callback());
    NimbulusEffect second(RecordingHost::callback());
    std::vector<float> firsts;
    std::vector<float> seconds;
    for (int draw = 0; draw < 4; ++draw) {
        firsts.push_back(first.drawVariationSeed());
        seconds.push_back(second.drawVariationSeed());
    }
    // Compares the sequences as a whole: one draw in common does not fail the test, only four
    // equal draws in the same order.
    EXPECT_NE(firsts, seconds);
    for (float seed : firsts) {
        EXPECT_GE(seed, 0.0f);
        EXPECT_LE(seed, 1.0f);
    }
    EXPECT_NE(firsts[0], firsts[1]);
}

TEST_F(EffectFixture, EfficiencyCountRunsFromSixtyFourDownToOne)
{
    activate(*effect);
    const struct {
        float v;
        // The counts fit 64 - 63 * v rounded to the nearest whole number: 0.1 gives 57.7, so 58,
        // and 0.5 gives 32.5, so 33.
        int count;
    } cases[] = {{0.1f, 58}, {0.0f, 64}, {1.0f, 1}, {0.5f, 33}};
    for (const auto& c : cases) {
        effect->setParameterValue(kEfficiency, c.v);
        EXPECT_EQ(engine().getTapPairCount(), c.count) << c.v;
    }
}

TEST_F(EffectFixture, EveryShownValueTypedBackShowsTheSameText)
{
    // Texts are rounded, so a typed text cannot give back the exact value; it must give back the
    // text, whichever way the unit is joined to it: as the host shows it, with one space, or none.
    constexpr int kSteps = 200;
    for (int32_t index = 0; index < kParameterCount; ++index) {
        for (int step = 0; step <= kSteps; ++step) {
            effect->setParameterValue(index, static_cast<float>(step) / kSteps);
            // Taken before anything is typed, because typing replaces the stored value with the
            // one read from the rounded text.
            const std::string shown = parameterText(*effect, index);
            char unitText[64] = {};
            effect->copyParameterUnit(index, unitText);
            std::string unit = unitText;
            // Strips leading spaces, so " s" becomes "s". A unit that is empty or all spaces
            // becomes empty, since find_first_not_of then returns npos.
            unit.erase(0, unit.find_first_not_of(' ') == std::string::npos ? unit.size() : unit.find_first_not_of(' '));
            // For "2.00" and " s" this types "2.00", "2.00 s", "2.00 s" and "2.00s". The value is
            // not reset in between, so each spelling starts from what the previous one stored and
            // the text must not drift.
            for (const std::string& typed : {shown, shown + unitText, shown + " " + unit, shown + unit}) {
                ASSERT_TRUE(typeIn(*effect, index, typed.c_str())) << parameterTitle(index) << " '" << typed << "'";
                ASSERT_EQ(parameterText(*effect, index), shown) << parameterTitle(index) << " '" << typed << "'";
            }
        }
    }
}

TEST_F(EffectFixture, ValueTextBeforeTheFirstActivationCreatesTheEngine)
{
    EXPECT_FALSE(hasEngine());
    char unit[16] = {};
    // Asked before Time's unit, which creates the engine; in the other order this check could not
    // show anything.
    effect->copyParameterUnit(kLowXOverFreq, unit);
    EXPECT_FALSE(hasEngine()) << "only Time's unit needs the engine";
    effect->copyParameterUnit(kTime, unit);
    EXPECT_TRUE(hasEngine());
    EXPECT_STREQ(unit, " s");
}

TEST_F(EffectFixture, NewSampleRateRecreatesTheEngineAtTheNextActivation)
{
    activate(*effect);
    // The rate the effect already has, so nothing is marked. Only the change to 48000 leaves a
    // reallocation pending, and activation carries it out.
    effect->changeSampleRate(44100.0f);
    EXPECT_FALSE(isReallocatePending());
    effect->changeSampleRate(48000.0f);
    EXPECT_TRUE(isReallocatePending());
    EXPECT_EQ(engine().getSampleRate(), 44100.0f) << "the engine keeps its old rate until then";
    activate(*effect);
    EXPECT_FALSE(isReallocatePending());
    EXPECT_EQ(engine().getSampleRate(), 48000.0f);
    // The controller holds a rate of its own, which has to follow the engine's.
    EXPECT_EQ(controller().getSampleRate(), 48000.0f);
}

TEST_F(EffectFixture, BlockSizeAndRateCodeDoesNotMarkTheEngine)
{
    activate(*effect);
    EXPECT_EQ(effect->dispatch(opBlockSizeAndRate, 0, 512, nullptr, 48000.0f), 1);
    // The effect now reports 48000 although no reallocation is pending, so the reported rate alone
    // does not tell which rate the engine runs at.
    EXPECT_EQ(effect->currentSampleRate(), 48000.0f);
    EXPECT_FALSE(isReallocatePending());
}

TEST_F(EffectFixture, UnusableSampleRateLeavesTheEffectWorkingWithoutEngine)
{
    effect->changeSampleRate(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(isReallocatePending()) << "NaN compares unordered, so it counts as a new rate";
    activate(*effect);
    EXPECT_FALSE(hasEngine());
    EXPECT_EQ(parameterText(*effect, kTime), "2.00") << "texts do without the engine";

    const Audio input = noise(300, 0.5f);
    // 3.0 differs from the input, so output left unwritten would show up in the comparison.
    const Audio overwritten = processed(*effect, input, 128, 3.0f);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(overwritten.channels[c], input.channels[c]) << "the input passes through, never muted";
    Audio kept(300, 3.0f);
    // In this mode the outputs must keep their 3.0: without an engine nothing is added to them,
    // not even the input.
    process(*effect, input, kept, 128, false);
    for (int c = 0; c < 2; ++c)
        for (float x : kept.channels[c])
            ASSERT_EQ(x, 3.0f);

    // A bad rate is not final: a usable one followed by an activation brings the engine back.
    effect->changeSampleRate(44100.0f);
    activate(*effect);
    EXPECT_TRUE(hasEngine());
}

// Each of the first four calls needs the opposite routine from the call before it, so a call that
// changed nothing would fail. The returned value does not tell which routine was chosen: 11 and 0
// both return false, but 11 selects the surround routine and 0 the stereo one.
TEST_F(EffectFixture, SpeakerArrangementChoosesTheBlockRoutine)
{
    SpeakerArrangement in{};
    SpeakerArrangement out{};
    in.arrangementType = 1;
    out.arrangementType = 11;
    EXPECT_FALSE(effect->setSpeakers(&in, &out));
    EXPECT_TRUE(usesSurroundBlock());
    EXPECT_TRUE(effect->isSurroundMode());
    out.arrangementType = 8;
    EXPECT_TRUE(effect->setSpeakers(&in, &out));
    EXPECT_FALSE(usesSurroundBlock());
    out.arrangementType = -1;
    EXPECT_FALSE(effect->setSpeakers(&in, &out));
    EXPECT_TRUE(usesSurroundBlock());
    in.arrangementType = 0;
    out.arrangementType = 0;
    EXPECT_FALSE(effect->setSpeakers(&in, &out));
    EXPECT_FALSE(effect->isSurroundMode());
    EXPECT_FALSE(usesSurroundBlock()) << "two outputs are always run by the stereo routine";
    // A null arrangement returns false and leaves the stereo mode of the previous call in place.
    EXPECT_FALSE(effect->setSpeakers(nullptr, &out));
    EXPECT_FALSE(effect->isSurroundMode());
}

TEST_F(EffectFixture, SurroundDistanceSharesThePreDelayBetweenFrontAndRear)
{
    // Comes first because the pre-delay is shared out between front and rear for four outputs.
    useFourOutputs(*effect);
    activate(*effect);
    effect->setParameterValue(kPreDelay, 1.0f);
    effect->setParameterValue(kSurroundDistance, 0.0f);
    EXPECT_EQ(ReverbEngineTestAccess::frontDelayMs(engine()), 0.0f);
    EXPECT_EQ(ReverbEngineTestAccess::rearDelayMs(engine()), 500.0f);
    effect->setParameterValue(kSurroundDistance, 0.5f);
    // At the middle each pair gets a quarter of the 500 ms, not half, so the two delays add up to
    // 250 ms.
    EXPECT_EQ(ReverbEngineTestAccess::frontDelayMs(engine()), 125.0f);
    EXPECT_EQ(ReverbEngineTestAccess::rearDelayMs(engine()), 125.0f);
    EXPECT_NEAR(silence().getOutputSpan() - silence().getNetworkSpan(), 125.0f, 1e-3f)
        << "the front delay lengthens the output span";
}

TEST_F(EffectFixture, TailSpansFollowTimeAndTheLongerMultiplier)
{
    activate(*effect);
    ASSERT_TRUE(typeIn(*effect, kTime, "1000"));
    ASSERT_TRUE(typeIn(*effect, kLowTimeMult, "400"));
    ASSERT_TRUE(typeIn(*effect, kPreDelay, "0"));
    // 1000 ms times a low multiplier of 400% gives 4000 ms. With no pre-delay both spans are
    // equal.
    EXPECT_NEAR(silence().getNetworkSpan(), 4000.0f, 0.01f);
    EXPECT_NEAR(silence().getOutputSpan(), 4000.0f, 0.01f);
    ASSERT_TRUE(typeIn(*effect, kLowTimeMult, "50"));
    ASSERT_TRUE(typeIn(*effect, kPreDelay, "100"));
    // 50% would give 500 ms, but the factor never drops below 1, so the network span is the plain
    // 1000 ms. The 100 ms pre-delay is added to the output span only.
    EXPECT_NEAR(silence().getNetworkSpan(), 1000.0f, 0.01f) << "multipliers below 1 count as 1";
    EXPECT_NEAR(silence().getOutputSpan(), 1100.0f, 0.01f);
}

TEST_F(EffectFixture, HoldStopsTheSilenceTimers)
{
    activate(*effect);
    effect->setParameterValue(kHold, 1.0f);
    EXPECT_TRUE(controller().getHold());
    // Hold has to reach both objects: the controller that runs the network and the detector that
    // times its silence.
    EXPECT_TRUE(silence().getHoldFlag());
    EXPECT_EQ(parameterText(*effect, kHold), "on");
    // Just under one half rather than 0, so the test also shows that 0.49 still counts as off.
    effect->setParameterValue(kHold, 0.49f);
    EXPECT_FALSE(silence().getHoldFlag());
}

TEST_F(EffectFixture, SendModeTakesMixAsOneAndTravelsInTheBank)
{
    activate(*effect);
    effect->setSendMode(true);
    EXPECT_TRUE(effect->getSendMode());
    void* data = nullptr;
    effect->saveState(&data, false);
    // The bank's header lines hold the selected program third and the send mode fourth, here 0 and
    // 1.
    EXPECT_EQ(std::string(static_cast<const char*>(data)).rfind("2\n64\n0\n1\n", 0), 0u);
    // Switched off before loading, so the true read afterwards can only come from the chunk. The
    // chunk is still the buffer saveState handed out, so it must stay intact across this call.
    effect->setSendMode(false);
    effect->loadState(data, static_cast<int32_t>(std::strlen(static_cast<const char*>(data)) + 1), false);
    EXPECT_TRUE(effect->getSendMode());
}

TEST_F(EffectFixture, ExportStartWithoutStopKeepsTheSavedEfficiency)
{
    activate(*effect);
    effect->setParameterValue(kEfficiency, 0.3f);
    host.answer(hostProcessLevel, 4);
    effect->onProcessStart();
    // The second start finds Efficiency already lent at 0. Saving that as the user's value would
    // make the stop below restore 0 instead of 0.3.
    effect->onProcessStart();
    EXPECT_EQ(effect->parameterValue(kEfficiency), 0.0f);
    effect->onProcessStop();
    EXPECT_EQ(effect->parameterValue(kEfficiency), 0.3f) << "a repeated start must not lose the user's setting";

    effect->onProcessStart();
    // The host now answers 1 instead of 4, so this start is a realtime one and has to end the
    // export that never got its stop.
    host.answer(hostProcessLevel, 1);
    effect->onProcessStart();
    EXPECT_EQ(effect->parameterValue(kEfficiency), 0.3f) << "a realtime run after an unfinished export gets it back";
    // The engine must get the value back as well as the parameter: 64 - 63 * 0.3 is 45.1, so 45
    // pairs.
    EXPECT_EQ(engine().getTapPairCount(), 45);
}

TEST_F(EffectFixture, WheelMessageReachesTheEditor)
{
    auto* editor = new WheelEditor(effect.get());
    // Deleted by hand before the new editor is attached. Until attachEditor runs, the effect may
    // still hold the old pointer, so nothing may use its editor in between.
    delete effect->attachedEditor(); // the product's own editor, on Windows
    effect->attachEditor(editor);
    // Attaching an editor sets the lowest flag bit: 56 becomes 57.
    EXPECT_EQ(effect->effectRecord()->flagBits, 57);
    EXPECT_EQ(effect->dispatch(opVendorSpecific, fourCharCode("bkMW"), fourCharCode("Whee"), nullptr, 1.0f), 1);
    ASSERT_EQ(editor->distances.size(), 1u);
    EXPECT_EQ(editor->distances[0], 1.0f);
    editor->answer = false;
    // The editor gets this message too but answers false, which dispatch returns as 0. The next
    // two calls each alter one letter of one code, and both codes must match for the editor to be
    // called.
    EXPECT_EQ(effect->dispatch(opVendorSpecific, fourCharCode("bkMW"), fourCharCode("Whee"), nullptr, -2.0f), 0);
    EXPECT_EQ(effect->dispatch(opVendorSpecific, fourCharCode("bkMX"), fourCharCode("Whee"), nullptr, 1.0f), 0);
    EXPECT_EQ(effect->dispatch(opVendorSpecific, fourCharCode("bkMW"), fourCharCode("Whea"), nullptr, 1.0f), 0);
    EXPECT_EQ(editor->distances.size(), 2u) << "other messages do not reach the editor";
}

// An effect that only answers texts (the LV2 editor's, the port conversion's) shows every
// program's values, and values between and beyond them, with the texts and units of an effect
// whose engine reads them back, and creates no engine for them.
TEST(NimbulusEffect, TextsWithoutAnEngineAreTheTextsOfOneWithIt)
{
    RecordingHost host;
    NimbulusEffect withEngine(RecordingHost::callback());
    NimbulusEffect textsOnly(RecordingHost::callback());
    // Called before any text is asked for, since Time's unit would otherwise create an engine.
    textsOnly.showTextsWithoutEngine();
    const float between[] = {-0.5f, 0.0f, 0.013f, 0.25f, 0.5f, 0.77f, 0.999f, 1.0f, 1.5f};
    for (int32_t program = 0; program < kProgramCount; ++program) {
        withEngine.selectProgram(program);
        textsOnly.selectProgram(program);
        for (int32_t index = 0; index < kParameterCount; ++index) {
            SCOPED_TRACE(testing::Message() << "program " << program << ", parameter " << index);
            // Step -1 shows the program's own value before the list overwrites it. The cast keeps
            // the comparison signed; against an unsigned size, -1 would turn into a huge number
            // and the loop would never run.
            for (int32_t step = -1; step < int32_t(std::size(between)); ++step) {
                if (step >= 0) {
                    // Both effects get the same edits, and the last one, 1.5, stays stored when
                    // the loop moves on. Their programs therefore stay equal, and a differing text
                    // can only come from how it is made.
                    withEngine.setParameterValue(index, between[step]);
                    textsOnly.setParameterValue(index, between[step]);
                }
                char expected[64] = {};
                char shown[64] = {};
                withEngine.copyParameterText(index, expected);
                textsOnly.copyParameterText(index, shown);
                EXPECT_STREQ(shown, expected);
                withEngine.copyParameterUnit(index, expected);
                textsOnly.copyParameterUnit(index, shown);
                EXPECT_STREQ(shown, expected);
            }
        }
    }
    // Confirms that the expected texts came from an effect that has an engine; otherwise the
    // comparison would prove nothing.
    EXPECT_TRUE(NimbulusEffectTestAccess::hasEngine(withEngine));
    EXPECT_FALSE(NimbulusEffectTestAccess::hasEngine(textsOnly));
}
