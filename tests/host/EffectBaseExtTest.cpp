// The extended dispatcher's defaults, its records and the host wrappers it adds.

#include "editor/EditorBase.h"
#include "host/EffectBaseExt.h"
#include "tests/support/RecordingHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// The smallest effect that can be created. Its two overrides count the call and then pass it on,
// so the base behaves as usual and a test can tell whether a value was stored through these
// operations or directly.
class PlainEffect : public EffectBaseExt {
public:
    explicit PlainEffect(HostCallback host) : EffectBaseExt(host, 64, 24) {}
    void processAccumulate(float**, float**, int32_t) override {}
    void changeSampleRate(float rate) override
    {
        ++sampleRateChanges;
        EffectBaseExt::changeSampleRate(rate);
    }
    void changeBlockSize(int32_t frames) override
    {
        ++blockSizeChanges;
        EffectBaseExt::changeBlockSize(frames);
    }
    using EffectBaseExt::setFlagBit8;
    int sampleRateChanges = 0;
    int blockSizeChanges = 0;
};

class EffectBaseExtTest : public ::testing::Test {
protected:
    // Declared before the effect, so the recorder exists while the effect is constructed and
    // outlives it.
    RecordingHost host;
    PlainEffect effect{RecordingHost::callback()};
};

TEST_F(EffectBaseExtTest, DefaultAnswersForEveryNewCode)
{
    char scratch[256] = {};
    // Sends the same arguments for all 52 codes. What is not named in the switch must answer 0, so
    // a code that gains a default answer has to be added there.
    for (int32_t code = 25; code <= 76; ++code) {
        OrvWord expected = 0;
        switch (code) {
        case 26:
        case 28:
        case 31:
        case 32:
        case 43:
        case 57:
            expected = 1;
            break;
        case 58:
            expected = 2300;
            break;
        case 63:
            expected = -1;
            break;
        case 73:
            expected = 5;
            break;
        default:
            break;
        }
        // Codes 42 and 69 take the value as an address; give them none.
        const OrvWord value = (code == 42 || code == 69) ? 0 : 5;
        void* pointer = (code == 69) ? nullptr : scratch;
        EXPECT_EQ(effect.dispatch(code, 1, value, pointer, 44100.0f), expected) << "code " << code;
    }
}

TEST_F(EffectBaseExtTest, CodesFromSeventySevenOnReachTheBasicDispatcher)
{
    // The largest 32-bit code is included to show that the upper range has no end at which the
    // answer changes.
    for (int32_t code : {77, 78, 100, 0x7fffffff})
        EXPECT_EQ(effect.dispatch(code, 0, 0, nullptr, 0.0f), 0) << code;
    EXPECT_EQ(effect.dispatch(opIdentify, 0, 0, nullptr, 0.0f), fourCharCode("NvEf"));
}

TEST_F(EffectBaseExtTest, BlockSizeAndRateAreStoredWithoutTheChangeOperations)
{
    // The size travels in the value and the rate in the last argument. The counters checked below
    // show that an effect overriding changeSampleRate or changeBlockSize hears nothing of this
    // request.
    EXPECT_EQ(effect.dispatch(opBlockSizeAndRate, 0, 512, nullptr, 48000.0f), 1);
    EXPECT_EQ(effect.currentBlockSize(), 512);
    EXPECT_EQ(effect.currentSampleRate(), 48000.0f);
    EXPECT_EQ(effect.sampleRateChanges, 0);
    EXPECT_EQ(effect.blockSizeChanges, 0);
}

TEST_F(EffectBaseExtTest, CategoryFollowsFlagBitEight)
{
    EXPECT_EQ(effect.dispatch(opCategory, 0, 0, nullptr, 0.0f), 0);
    effect.setFlagBit8(true);
    EXPECT_EQ(effect.dispatch(opCategory, 0, 0, nullptr, 0.0f), 2);
    // Bit 8 is 256. Comparing the whole field also shows that no other flag is set in a fresh
    // effect.
    EXPECT_EQ(effect.effectRecord()->flagBits, 256);
}

TEST_F(EffectBaseExtTest, GetSpeakersStoresNullInBoth)
{
    // Both pointers start as something other than null, so a null afterwards must have been
    // written by the dispatcher. The borrowed address is not read through here.
    SpeakerArrangement* input = reinterpret_cast<SpeakerArrangement*>(&effect);
    SpeakerArrangement* output = input;
    // Two results need two addresses: the input's goes in the value, the output's in the pointer.
    // The answer is 0 although both are written.
    EXPECT_EQ(effect.dispatch(opGetSpeakers, 0, reinterpret_cast<OrvWord>(&input), &output, 0.0f), 0);
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(output, nullptr);
}

// The answers 11, 12 and mode + 100 differ, so the number returned by the dispatcher tells which
// method it reached. The record is copied because the tests look at it after the call.
class KeyEditor : public EditorBase {
public:
    using EditorBase::EditorBase;
    int keyPressed(KeyCodeRecord* key) override
    {
        seen = *key;
        return 11;
    }
    int keyReleased(KeyCodeRecord* key) override
    {
        seen = *key;
        return 12;
    }
    int setKnobBehaviour(int mode) override { return mode + 100; }
    KeyCodeRecord seen{};
};

TEST_F(EffectBaseExtTest, KeyCodesBuildTheRecordFromTheHostArguments)
{
    // With no editor attached the key is answered with 0; the same request reaches the editor
    // below.
    EXPECT_EQ(effect.dispatch(opEditorKeyDown, 65, 0x125, nullptr, 3.9f), 0);
    auto* editor = new KeyEditor(&effect);
    effect.attachEditor(editor);
    // The index becomes the character. The value keeps its low byte, 0x125 giving 0x25, and the
    // last argument loses its fraction, 3.9 giving 3.
    EXPECT_EQ(effect.dispatch(opEditorKeyDown, 65, 0x125, nullptr, 3.9f), 11);
    EXPECT_EQ(editor->seen.keyCharacter, 65);
    EXPECT_EQ(editor->seen.keyVirtual, 0x25);
    EXPECT_EQ(editor->seen.keyModifiers, 3);
    // The modifiers are cut to a byte too: 260 is 256 + 4, so 4 remains.
    EXPECT_EQ(effect.dispatch(opEditorKeyUp, 13, 0x0d, nullptr, 260.0f), 12);
    EXPECT_EQ(editor->seen.keyModifiers, 4);
    EXPECT_EQ(effect.dispatch(opEditorKnobMode, 0, 2, nullptr, 0.0f), 102);
}

TEST_F(EffectBaseExtTest, MatchSpeakersCopiesAFourChannelArrangement)
{
    SpeakerArrangement* source = nullptr;
    ASSERT_TRUE(effect.allocateSpeakers(&source, 4));
    source->arrangementType = 11;
    // Gives each speaker different contents, with marks at the front, in the middle and far back
    // in the reserved bytes, so that a short or shifted copy shows in the comparison below.
    for (int i = 0; i < 4; ++i) {
        std::snprintf(source->speakers[i].name, sizeof source->speakers[i].name, "speaker %d", i);
        source->speakers[i].speakerType = 10 + i;
        source->speakers[i].positionWords[2] = i * 7;
        source->speakers[i].reservedBytes[27] = static_cast<uint8_t>(i + 1);
    }
    SpeakerArrangement* copy = nullptr;
    // Takes the address of the pointer, because the copy is allocated by the call and handed back
    // through it.
    ASSERT_TRUE(effect.matchSpeakers(&copy, source));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->channelCount, 4);
    EXPECT_EQ(copy->arrangementType, 11);
    // A head of 8 bytes and 112 for each speaker: 8 + 448 = 456 for four.
    EXPECT_EQ(speakerArrangementBytes(4), 8u + 4u * 112u);
    EXPECT_EQ(std::memcmp(copy->speakers, source->speakers, 4 * sizeof(Speaker)), 0);
    EXPECT_FALSE(effect.matchSpeakers(&copy, nullptr));
    // Release also takes the pointer's address, so that it can set the caller's pointer to null.
    EXPECT_TRUE(effect.releaseSpeakers(&copy));
    EXPECT_EQ(copy, nullptr);
    EXPECT_TRUE(effect.releaseSpeakers(&source));
    EXPECT_FALSE(effect.copySpeaker(nullptr, nullptr));
}

// One wrapper call, the request it must send and how the answer is read.
struct WrapperCase {
    const char* name;
    int32_t code;
    int32_t index;
    OrvWord value;
    // Says whether the host must receive the test's text buffer; otherwise it must receive null.
    bool sendsPointer;
    float opt;
    OrvWord hostAnswer;
    // What the wrapper returns after its own conversion, which may differ from the host's raw
    // answer in the field above.
    OrvWord expected;
    OrvWord expectedWithoutHost;
    // Bool and integer results are both widened to OrvWord, so one table can hold wrappers of
    // different types.
    std::function<OrvWord(EffectBaseExt&, void*)> call;
};

TEST(EffectBaseExtHostTest, WrappersPlaceArgumentsAndConvertAnswers)
{
    char text[16] = "text";
    // The rows pin two conversions. askHost8 takes 1 as yes but 2 as no, and askHost13 turns -1
    // into no; askHost42, beginParameterEdit and askHost48 turn -1 or 3 into 1. They also pin
    // where arguments go: requestWindowSize sends the width as index and the height as value,
    // while askHost25 sends its last argument, 3, as index and 2 as value.
    const WrapperCase cases[] = {
        {"askHost6", 6, 0, 9, false, 0, 5, 5, 0, [](EffectBaseExt& e, void*) { return e.askHost6(9); }},
        {"askHost7", 7, 0, 9, false, 0, 5, 5, 0, [](EffectBaseExt& e, void*) { return e.askHost7(9); }},
        {"askHost8", 8, 0, 0, true, 0, 1, 1, 0, [](EffectBaseExt& e, void* p) { return OrvWord(e.askHost8(p)); }},
        {"askHost8 two", 8, 0, 0, true, 0, 2, 0, 0, [](EffectBaseExt& e, void* p) { return OrvWord(e.askHost8(p)); }},
        {"askHost13", 13, 0, 0, false, 0, -1, 0, 0, [](EffectBaseExt& e, void*) { return OrvWord(e.askHost13()); }},
        {"requestWindowSize", 15, 300, 200, false, 0, 1, 1, 0,
         [](EffectBaseExt& e, void*) { return OrvWord(e.requestWindowSize(300, 200)); }},
        {"queryProcessLevel", 23, 0, 0, false, 0, 4, 4, 0,
         [](EffectBaseExt& e, void*) { return OrvWord(e.queryProcessLevel()); }},
        {"askHost25", 25, 3, 2, true, 0, 1, 1, 0,
         [](EffectBaseExt& e, void* p) { return OrvWord(e.askHost25(p, 2, 3)); }},
        {"askHost26", 26, 1, 2, true, 0, 1, 1, 0,
         [](EffectBaseExt& e, void* p) { return OrvWord(e.askHost26(p, 2, true)); }},
        {"askHost30", 30, 0, 0, false, 1.5f, 6, 6, 0,
         [](EffectBaseExt& e, void*) { return OrvWord(e.askHost30(1.5f)); }},
        {"askHost35", 35, 4, 5, true, 2.5f, 8, 8, 0,
         [](EffectBaseExt& e, void* p) { return OrvWord(e.askHost35(4, 5, p, 2.5f)); }},
        {"queryHostCapability", 37, 0, 0, true, 0, 1, 1, 0,
         [](EffectBaseExt& e, void* p) { return OrvWord(e.queryHostCapability(static_cast<char*>(p))); }},
        {"askHost42", 42, 0, 0, false, 0, -1, 1, 0, [](EffectBaseExt& e, void*) { return OrvWord(e.askHost42()); }},
        {"beginParameterEdit", 43, 7, 0, false, 0, -1, 1, 0,
         [](EffectBaseExt& e, void*) { return OrvWord(e.beginParameterEdit(7)); }},
        {"endParameterEdit", 44, 7, 0, false, 0, 0, 0, 0,
         [](EffectBaseExt& e, void*) { return OrvWord(e.endParameterEdit(7)); }},
        {"openHostFileSelector", 45, 0, 0, true, 0, 1, 1, 0,
         [](EffectBaseExt& e, void* p) { return OrvWord(e.openHostFileSelector(p)); }},
        {"closeHostFileSelector", 46, 0, 0, true, 0, 1, 1, 0,
         [](EffectBaseExt& e, void* p) { return OrvWord(e.closeHostFileSelector(p)); }},
        {"askHost48", 48, 0, 0, true, 0, 3, 1, 0, [](EffectBaseExt& e, void* p) { return OrvWord(e.askHost48(p)); }},
    };
    for (const WrapperCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // A fresh host for each row, so that answers and logged requests of the row before do
            // not carry over.
            RecordingHost host;
            PlainEffect effect{RecordingHost::callback()};
            host.answer(c.code, c.hostAnswer);
            EXPECT_EQ(c.call(effect, text), c.expected);
            // Exactly one request also means that constructing the effect sent none. It is fatal
            // because the next line takes the first entry.
            ASSERT_EQ(host.requests().size(), 1u);
            const HostRequestLog& sent = host.requests()[0];
            EXPECT_EQ(sent.record, effect.effectRecord());
            EXPECT_EQ(sent.code, c.code);
            EXPECT_EQ(sent.index, c.index);
            EXPECT_EQ(sent.value, c.value);
            EXPECT_EQ(sent.pointer, c.sendsPointer ? static_cast<void*>(text) : nullptr);
            EXPECT_EQ(sent.opt, c.opt);
        }
        // Without a callback the wrapper has nobody to ask and must return its fallback, 0 in all
        // these rows.
        PlainEffect lonely{nullptr};
        EXPECT_EQ(c.call(lonely, text), c.expectedWithoutHost);
    }
}

TEST(EffectBaseExtHostTest, FileSelectorWrappersSendNothingForANullRecord)
{
    RecordingHost host;
    PlainEffect effect{RecordingHost::callback()};
    // The wrapper itself must answer no for a null record; the empty log below shows that the host
    // was not asked.
    EXPECT_FALSE(effect.openHostFileSelector(nullptr));
    EXPECT_FALSE(effect.closeHostFileSelector(nullptr));
    EXPECT_FALSE(effect.askHost48(nullptr));
    EXPECT_TRUE(host.requests().empty());
}

TEST(EffectBaseExtHostTest, HostRateAndBlockSizeAreStoredOnlyWhenPositive)
{
    RecordingHost host;
    PlainEffect effect{RecordingHost::callback()};
    host.answer(hostSampleRate, 48000);
    EXPECT_EQ(effect.querySampleRate(), 48000.0f);
    EXPECT_EQ(effect.currentSampleRate(), 48000.0f);
    // A rate of 0 is not stored, and the query returns the 48000 kept from before. The block size
    // below does the same, keeping 128 when the host answers -4.
    host.answer(hostSampleRate, 0);
    EXPECT_EQ(effect.querySampleRate(), 48000.0f);
    // The query stores the rate directly, so the effect's change operation is not called.
    EXPECT_EQ(effect.sampleRateChanges, 0);
    host.answer(hostBlockSize, 128);
    EXPECT_EQ(effect.queryBlockSize(), 128);
    host.answer(hostBlockSize, -4);
    EXPECT_EQ(effect.queryBlockSize(), 128);
    EXPECT_EQ(effect.blockSizeChanges, 0);
}

} // namespace
