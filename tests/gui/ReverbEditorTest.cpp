// The reverb editor inside this test program: the product effect with its own editor, opened in
// a real window on the small "ReverbEditor" template of skins/builder-skin.xml (the program's
// raw-data resource 1), checked by what it registers, shows and shares.

#include "editor/AboutView.h"
#include "editor/ReverbEditor.h"
#include "editor/Skin.h"
#include "editor/SkinNode.h"

#include "effect/SonavillaEffect.h"
#include "gui/CFrame.h"
#include "gui/KnobMode.h"
#include "gui/CSplashScreen.h"
#include "gui/CTextEdit.h"
#include "host/SpeakerArrangement.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ModalInput.h"
#include "tests/support/RecordingHost.h"

#include "SonavillaVersion.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Samples per channel in one test block. The sine in processSine() advances 0.1 radian a sample,
// so 256 samples cover about four cycles and the block's peak comes very close to the amplitude
// asked for.
constexpr int kFrames = 256;

// Gives a test a fresh effect, the editor that effect made, and a host window to open it in.
// Nothing is opened in SetUp(), because some tests change the speakers, install a skin or close
// the editor before the first opening; a test calls open() when it is ready.
class ReverbEditorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        effect = std::make_unique<SonavillaEffect>(RecordingHost::callback());
        // The fixture never deletes this pointer. It is borrowed from the effect and must not be
        // used once the effect is reset.
        editor = dynamic_cast<ReverbEditor*>(effect->attachedEditor());
        ASSERT_NE(editor, nullptr) << "the product effect makes its own editor";
        effect->dispatch(opSampleRate, 0, 0, nullptr, 44100.0f);
        effect->dispatch(opActivate, 0, 1, nullptr, 0.0f);
    }

    void TearDown() override
    {
        // The editor is null when SetUp() stopped at its assertion. Closing an open editor also
        // gives back its reference to the shared skin, and
        // EditorsShareOneSkinAndTheLastCloseFreesIt begins by requiring that no skin is shared.
        if (editor != nullptr && editor->getFrame() != nullptr)
            editor->closeWindow();
        // The effect goes while the parent window still exists, and the messages left over are
        // pumped before the fixture's members are destroyed.
        effect.reset();
        pumpPendingMessages();
    }

    // Opens the fixture's editor in the fixture's window unless told otherwise. A fatal assertion
    // in a helper returns from the helper alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. Pass false for expectFrame when the skin
    // has no matching template: openWindow() still answers 1 then, but there is no frame.
    void open(ReverbEditor* which = nullptr, HWND into = nullptr, bool expectFrame = true)
    {
        which = which != nullptr ? which : editor;
        ASSERT_EQ(which->openWindow(into != nullptr ? into : parent.handle()), 1);
        pumpPendingMessages();
        if (expectFrame) {
            ASSERT_NE(which->getFrame(), nullptr);
        }
    }

    // The open frame's last child of the kind, or none.
    CView* lastChildOfKind(const char* kind) const
    {
        // The frame is used unchecked, so the editor must be open. The loop runs on after a match,
        // which lets a later child replace an earlier one.
        CFrame* frame = editor->getFrame();
        CView* found = nullptr;
        for (int32_t index = 0; index < frame->childCount(); ++index)
            if (frame->childAt(index)->isKindOf(kind))
                found = frame->childAt(index);
        return found;
    }

    // Switches an effect from two outputs to four and restarts it, so that it runs with the new
    // arrangement. Call it before open(): the surround names have a tag with four outputs and
    // answer -1 in stereo.
    static void useFourOutputs(SonavillaEffect& target)
    {
        SpeakerArrangement in{};
        SpeakerArrangement out{};
        in.arrangementType = 1;
        in.channelCount = 2;
        out.arrangementType = 11;
        out.channelCount = 4;
        target.setSpeakers(&in, &out);
        // Off, then on again: the effect was already active from SetUp().
        target.dispatch(opActivate, 0, 0, nullptr, 0.0f);
        target.dispatch(opActivate, 0, 1, nullptr, 0.0f);
    }

    // Builds the text a value field should show from the effect's own text and unit, so the tests
    // hold no formatted numbers. Spaces after the number and before the unit are dropped and one
    // is put between: "1.5 " and " s" become "1.5 s". Without a unit the number stands alone.
    std::string effectText(int32_t index)
    {
        char text[256] = {};
        char unit[256] = {};
        effect->copyParameterText(index, text);
        effect->copyParameterUnit(index, unit);
        // The fields put one space between the two, however the unit starts.
        std::string number(text);
        std::string bare(unit);
        while (!number.empty() && number.back() == ' ')
            number.pop_back();
        // A unit made of spaces has no first other character, so the whole string is erased and
        // counts as no unit.
        bare.erase(0, bare.find_first_not_of(' ') == std::string::npos ? bare.size() : bare.find_first_not_of(' '));
        return bare.empty() ? number : number + " " + bare;
    }

    // A missing field reads differently from an empty one. The tip line is legitimately empty over
    // the background, so an empty answer here would hide a field that was never bound.
    std::string fieldText(int32_t tag)
    {
        CTextEdit* field = editor->valueFieldForTag(tag);
        return field != nullptr ? field->text() : "(no field)";
    }

    // Runs one block of sine through the effect, with a separate amplitude for left and right. The
    // phase starts at zero in each call, so repeated calls feed identical blocks rather than one
    // continuous tone. The output is discarded; the tests look at the peaks the effect keeps.
    void processSine(float amplitudeLeft, float amplitudeRight)
    {
        std::vector<float> left(kFrames);
        std::vector<float> right(kFrames);
        for (int i = 0; i < kFrames; ++i) {
            left[i] = amplitudeLeft * std::sin(float(i) * 0.1f);
            right[i] = amplitudeRight * std::sin(float(i) * 0.1f);
        }
        // Four output buffers are passed whatever the speaker arrangement, so the pointers hold
        // for two outputs and for four.
        std::vector<float> outputs[4];
        for (auto& channel : outputs)
            channel.assign(kFrames, 0.0f);
        float* in[2] = {left.data(), right.data()};
        float* out[4] = {outputs[0].data(), outputs[1].data(), outputs[2].data(), outputs[3].data()};
        effect->processOverwrite(in, out, kFrames);
    }

    // Takes a point in the frame window's client coordinates. ClientToScreen() converts it in
    // place, which is harmless because the point is passed by value.
    void hoverOver(POINT inFrame)
    {
        ClientToScreen(editor->getFrame()->nativeWindow(), &inFrame);
        moveCursorToScreen(inFrame.x, inFrame.y);
    }

    // Idles the editor as a host does until the tip line reads the text or a second is up;
    // answers what it reads then.
    std::string tipAfterIdling(const std::string& expected)
    {
        // The difference of two unsigned tick counts stays right when the counter wraps. The loop
        // body runs at least once, so the editor gets an idle pass even if the line already reads
        // the expected text.
        const DWORD began = GetTickCount();
        do {
            pumpPendingMessages();
            editor->idleTick();
            Sleep(10);
        } while (fieldText(kTagTooltip) != expected && GetTickCount() - began < 1000);
        return fieldText(kTagTooltip);
    }

    RecordingHost host;
    std::unique_ptr<SonavillaEffect> effect;
    ReverbEditor* editor = nullptr;
    // Wide enough for the editor, whose rectangle is 860 pixels wide. Being declared last, the
    // window is destroyed first, by which time TearDown() has closed the editor and deleted the
    // effect.
    TestHostWindow parent{880, 260};
};

} // namespace

TEST_F(ReverbEditorWindow, RegistersControlsAndFieldsByTheirSkinNames)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NE(editor->getFrame(), nullptr);

    // The tag of a parameter's control is the parameter's index: control 1 is compared with
    // parameterValue(1) further down.
    CControl* time = editor->controlForTag(1);
    ASSERT_NE(time, nullptr);
    EXPECT_TRUE(time->isKindOf("CAnimKnob"));
    // The cast gives both sides the listener type; the listener part of the editor need not lie at
    // the editor's own address.
    EXPECT_EQ(time->getListener(), static_cast<CValueListener*>(editor));
    EXPECT_FLOAT_EQ(time->wheelStep(), 0.02f);
    EXPECT_FLOAT_EQ(editor->controlForTag(9)->wheelStep(), 0.02f) << "Predelay";
    EXPECT_FLOAT_EQ(editor->controlForTag(0)->wheelStep(), 0.05f) << "Mix";
    EXPECT_FLOAT_EQ(editor->controlForTag(16)->wheelStep(), 0.05f) << "EnvAmount";
    EXPECT_TRUE(editor->controlForTag(kTagSeedTrigger)->isKindOf("COnOffButton"));
    EXPECT_TRUE(editor->controlForTag(kTagSendMode)->isKindOf("COnOffButton"));
    EXPECT_TRUE(editor->controlForTag(kTagMeterLeft)->isKindOf("CVuMeter"));
    EXPECT_TRUE(editor->controlForTag(kTagMeterRight)->isKindOf("CVuMeter"));
    EXPECT_EQ(editor->controlForTag(kTagAbout), nullptr) << "the about view is no registered control";

    // A field is registered apart from the knob of its tag.
    ASSERT_NE(editor->valueFieldForTag(1), nullptr);
    EXPECT_NE(static_cast<CControl*>(editor->valueFieldForTag(1)), time);
    EXPECT_NE(editor->valueFieldForTag(kTagTooltip), nullptr);
    EXPECT_EQ(editor->valueFieldForTag(2), nullptr) << "no field in this skin";

    EXPECT_STREQ(editor->tipForTag(1), "Overall reverb time");
    EXPECT_STREQ(editor->tipForTag(0), "Balance of original and effected signal");
    EXPECT_STREQ(editor->tipForTag(16), "") << "a control without a tip";
    EXPECT_STREQ(editor->tipForTag(kTagSeedTrigger), "Generate a new simulation variation");

    // In stereo the surround controls and the unknown name stay unbound.
    for (int32_t tag : {20, 21, 22})
        EXPECT_EQ(editor->controlForTag(tag), nullptr) << tag;
    EXPECT_EQ(editor->valueFieldForTag(20), nullptr);
    // A name without a tag answers -1, which is how a surround name in stereo and a name the
    // editor does not know look alike.
    EXPECT_EQ(editor->tagForName("SurroundBalance"), -1);
    EXPECT_EQ(editor->tagForName("Unbound"), -1);
    EXPECT_EQ(editor->tagForName("QualityExport"), 23);
    EXPECT_EQ(editor->tagForName("Tooltip"), kTagTooltip);

    // Every field and control shows the effect's values.
    EXPECT_EQ(fieldText(1), effectText(1));
    EXPECT_EQ(fieldText(0), effectText(0));
    EXPECT_EQ(fieldText(14), effectText(14));
    EXPECT_FLOAT_EQ(time->currentValue(), effect->parameterValue(1));
    EXPECT_FLOAT_EQ(editor->controlForTag(0)->currentValue(), effect->parameterValue(0));

    // After closing, the lookups must answer null, or an empty tip, instead of pointers to views
    // that went with the frame. The tip is an empty string and not null, so it can be compared
    // without a check.
    editor->closeWindow();
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(editor->controlForTag(1), nullptr);
    EXPECT_EQ(editor->valueFieldForTag(1), nullptr);
    EXPECT_STREQ(editor->tipForTag(1), "");
    EXPECT_FALSE(editor->hasWindow());
}

TEST_F(ReverbEditorWindow, SurroundOutputsBindTheSurroundControls)
{
    // Comes before open(), so the names already have their tags when the skin is built.
    useFourOutputs(*effect);
    ASSERT_TRUE(effect->isSurroundMode());
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(editor->tagForName("SurroundBalance"), 20);
    EXPECT_EQ(editor->tagForName("SurroundDistance"), 21);
    EXPECT_EQ(editor->tagForName("SurroundRotate"), 22);
    ASSERT_NE(editor->controlForTag(20), nullptr);
    ASSERT_NE(editor->controlForTag(22), nullptr);
    EXPECT_EQ(fieldText(20), effectText(20));
    // queryRect() hands back a pointer to a rectangle and the test does not free it. Starting from
    // null lets the assertion below show that it was set.
    EditorRect* rect = nullptr;
    EXPECT_EQ(editor->queryRect(&rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 860);
}

TEST_F(ReverbEditorWindow, ParameterChangesReachTheControlsWithTheValueTheEffectHolds)
{
    ASSERT_NO_FATAL_FAILURE(open());
    // The change goes to the effect, never to the control, so what is checked is the way from the
    // effect through the editor to the control and its field.
    effect->setParameterValue(1, 0.3f);
    EXPECT_FLOAT_EQ(editor->controlForTag(1)->currentValue(), 0.3f);
    EXPECT_EQ(fieldText(1), effectText(1));
    const std::string shown = fieldText(1);

    // A value the effect refuses leaves the control and the field as they were.
    effect->setParameterValue(1, std::numeric_limits<float>::quiet_NaN());
    // A NaN that had reached the control would fail here, since NaN compares unequal to 0.3 and to
    // everything else.
    EXPECT_FLOAT_EQ(editor->controlForTag(1)->currentValue(), 0.3f);
    EXPECT_EQ(fieldText(1), shown);

    // The send switch shows the effect's flag after every Mix change.
    effect->setSendMode(true);
    effect->setParameterValue(0, 0.25f);
    EXPECT_FLOAT_EQ(editor->controlForTag(kTagSendMode)->currentValue(), 1.0f);
    effect->setSendMode(false);
    // The same 0.25 as before: the switch has to follow the flag even when Mix itself does not
    // move.
    effect->setParameterValue(0, 0.25f);
    EXPECT_FLOAT_EQ(editor->controlForTag(kTagSendMode)->currentValue(), 0.0f);

    // A program change reaches every control.
    effect->selectProgram(5);
    for (int32_t index : {0, 1, 9, 16})
        EXPECT_FLOAT_EQ(editor->controlForTag(index)->currentValue(), effect->parameterValue(index)) << index;
    EXPECT_EQ(fieldText(1), effectText(1));
}

TEST_F(ReverbEditorWindow, ClosedEditorIgnoresChangesAndReopensWithCurrentValues)
{
    ASSERT_NO_FATAL_FAILURE(open());
    editor->closeWindow();
    effect->setParameterValue(1, 0.8f); // reaches the closed editor, which has nothing to update
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_FLOAT_EQ(editor->controlForTag(1)->currentValue(), 0.8f);
    EXPECT_EQ(fieldText(1), effectText(1));
}

TEST_F(ReverbEditorWindow, EditorsShareOneSkinAndTheLastCloseFreesIt)
{
    // The counts below start from no skin at all, so every test that ran earlier in this process
    // must have given its references back.
    ASSERT_EQ(Skin::shared(), nullptr);
    SonavillaEffect other(RecordingHost::callback());
    auto* otherEditor = dynamic_cast<ReverbEditor*>(other.attachedEditor());
    ASSERT_NE(otherEditor, nullptr);
    TestHostWindow otherParent(880, 260, 0, 270);

    // Closing an editor that is not open must release nothing. If it did, the same call after the
    // first opening would take the count from 1 to 0 and free the skin under the editor still
    // using it.
    otherEditor->closeWindow(); // never opened: releases nothing
    ASSERT_NO_FATAL_FAILURE(open());
    Skin* skin = Skin::shared();
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->referenceCount(), 1);
    otherEditor->closeWindow();
    EXPECT_EQ(skin->referenceCount(), 1) << "an editor that is not open holds no reference";

    ASSERT_NO_FATAL_FAILURE(open(otherEditor, otherParent.handle()));
    EXPECT_EQ(Skin::shared(), skin);
    // One skin serves both editors: the count goes 1, 2, then 1 after the first close, and the
    // second close frees it.
    EXPECT_EQ(skin->referenceCount(), 2);
    EXPECT_NE(otherEditor->getFrame(), editor->getFrame());

    editor->closeWindow();
    EXPECT_EQ(Skin::shared(), skin);
    EXPECT_EQ(skin->referenceCount(), 1);
    EXPECT_NE(otherEditor->controlForTag(1), nullptr) << "the other editor goes on working";
    other.setParameterValue(1, 0.7f);
    EXPECT_FLOAT_EQ(otherEditor->controlForTag(1)->currentValue(), 0.7f);

    otherEditor->closeWindow();
    // The local pointer is stale from here on, so the test asks Skin::shared() and no longer reads
    // the count through it.
    EXPECT_EQ(Skin::shared(), nullptr);

    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NE(Skin::shared(), nullptr) << "the next opening loads the skin again";
    EXPECT_EQ(Skin::shared()->referenceCount(), 1);
    EXPECT_NE(editor->controlForTag(1), nullptr);
}

TEST_F(ReverbEditorWindow, SkinWithoutTheTemplateOpensAnEmptyEditor)
{
    // The new skin starts with one reference, which belongs to this test. Installing it as the
    // shared skin makes the editor use it instead of loading the resource.
    auto* skin = new Skin();
    ASSERT_TRUE(skin->parse("<skin><template name=\"Other\"/></skin>", 0));
    Skin::setShared(skin);
    open(nullptr, nullptr, false);
    EXPECT_EQ(editor->getFrame(), nullptr);
    // One reference is the test's and one the editor's: an opening that yields no frame still
    // takes its share, and closeWindow() below must return it.
    EXPECT_EQ(skin->referenceCount(), 2);
    // With the editor open but without a frame, a parameter change, an idle pass and a full sync
    // must each cope with having no controls.
    effect->setParameterValue(1, 0.2f);
    editor->idleTick();
    editor->syncAllControls();
    EXPECT_EQ(editor->controlForTag(1), nullptr);
    editor->closeWindow();
    EXPECT_EQ(skin->referenceCount(), 1);
    // This gives up the test's own reference, the last one. Left out, the skin without the
    // template would stay shared and later tests would open empty editors.
    skin->release();
    EXPECT_EQ(Skin::shared(), nullptr);
}

TEST_F(ReverbEditorWindow, AboutViewComesFromTheSkinsAboutElement)
{
    ASSERT_NO_FATAL_FAILURE(open());
    CFrame* frame = editor->getFrame();
    ASSERT_NE(frame, nullptr);
    auto* about = static_cast<CSplashScreen*>(lastChildOfKind("CSplashScreen"));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->boundsRect(), CRectangle(525, 190, 685, 213));
    // The view has two rectangles: its own place in the frame, 160 by 23 pixels, and the much
    // larger splash area of 372 by 208 that begins at (74, 15).
    EXPECT_EQ(about->splashRect(), CRectangle(74, 15, 74 + 372, 15 + 208));
    EXPECT_EQ(about->tagOf(), kTagAbout);
    EXPECT_EQ(about->getListener(), static_cast<CValueListener*>(editor));

    // Without its bitmap, or under another name, the element gives the editor no view.
    Skin other;
    ASSERT_TRUE(other.parse("<skin><template name=\"T\"><view name=\"about\" bitmap=\"missing\"/>"
                            "<view name=\"other\"/></template></skin>",
                            0));
    SkinNode* content = other.documentRoot()->findTemplate("T");
    EXPECT_EQ(editor->createCustomView(content->child(0), other.documentRoot()), nullptr);
    EXPECT_EQ(editor->createCustomView(content->child(1), other.documentRoot()), nullptr);
}

TEST_F(ReverbEditorWindow, AboutViewShowsTheProjectsVersion)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NE(editor->getFrame(), nullptr);
    // The search goes by the base kind, and the cast then proves that the view is the editor's own
    // subclass.
    auto* about = dynamic_cast<AboutView*>(lastChildOfKind("CSplashScreen"));
    ASSERT_NE(about, nullptr);
    // The two literals are joined by the compiler, so SONAVILLA_VERSION has to be a string
    // literal.
    EXPECT_STREQ(about->versionText(), "Version " SONAVILLA_VERSION);
}

TEST_F(ReverbEditorWindow, MetersReadThePeaksAtMostEvery75Milliseconds)
{
    ASSERT_NO_FATAL_FAILURE(open());
    editor->idleTick(); // the first pass reads whatever came before
    // 90 ms is past the 75 ms interval, so the next idle pass is due to read the peaks.
    Sleep(90);
    processSine(0.5f, 0.2f);
    editor->idleTick();
    const float left = editor->controlForTag(kTagMeterLeft)->currentValue();
    const float right = editor->controlForTag(kTagMeterRight)->currentValue();
    EXPECT_GT(left, 0.3f);
    EXPECT_GT(left, right);

    // 50 ms later the peaks are not read: the louder block waits for the next reading.
    Sleep(50);
    processSine(0.9f, 0.9f);
    editor->idleTick();
    // Exact equality is meant here: a meter that was not read holds the very same value.
    EXPECT_EQ(editor->controlForTag(kTagMeterLeft)->currentValue(), left);
    // 50 and 40 ms make 90 since the last reading, so this idle pass reads the peak of the louder
    // block.
    Sleep(40);
    editor->idleTick();
    EXPECT_GT(editor->controlForTag(kTagMeterLeft)->currentValue(), left);
    EXPECT_GT(editor->controlForTag(kTagMeterRight)->currentValue(), right);
}

TEST_F(ReverbEditorWindow, TipLineShowsTheTipOfTheControlUnderTheMouse)
{
    ASSERT_NO_FATAL_FAILURE(open());
    SetForegroundWindow(TestHostWindow::topLevel());
    // Each step changes the line, so each reading shows the new place's tip (or none).
    hoverOver(POINT{208, 125}); // the Time knob
    EXPECT_EQ(tipAfterIdling("Overall reverb time"), "Overall reverb time");
    // The background lies between two places with the same tip. Without this step the Time field's
    // check would pass on the text left over from the knob.
    hoverOver(POINT{450, 20}); // the background
    EXPECT_EQ(tipAfterIdling(""), "");
    hoverOver(POINT{208, 169}); // the Time field shows its knob's tip
    EXPECT_EQ(tipAfterIdling("Overall reverb time"), "Overall reverb time");
    hoverOver(POINT{724, 80}); // a meter shows its peak: none without audio
    EXPECT_EQ(tipAfterIdling("-inf dBFS"), "-inf dBFS");
    // With Mix at zero a sine of amplitude 0.1 comes out unchanged, and 20 times log10 of 0.1 is
    // -20.0 dB. The mouse stays where it was, so the text has to change without a mouse move.
    effect->setParameterValue(kMix, 0.0f); // the output is the input
    for (int block = 0; block < 4; ++block)
        processSine(0.1f, 0.0f);
    EXPECT_EQ(tipAfterIdling("-20.0 dBFS"), "-20.0 dBFS") << "refreshed at the meters' rate";
    hoverOver(POINT{311, 201}); // the seed button
    EXPECT_EQ(tipAfterIdling("Generate a new simulation variation"), "Generate a new simulation variation");
}

namespace {

// A press, a drag and a release from another thread, while this one pumps the window's
// messages as a host does, so the control's own tracking loop can run.
void dragOnScreen(POINT from, POINT to)
{
    // The one thing the two threads share, hence atomic. The driver sets it last, after a final
    // wait that leaves time for the release to be handled.
    std::atomic<bool> done{false};
    std::thread driver([&] {
        moveCursorToScreen(from.x, from.y);
        pressLeftButton();
        Sleep(80);
        // Going by way of the midpoint gives the control two moves. From y 175 to y 115 it passes
        // 145. With both points equal the whole sequence is a click.
        moveCursorToScreen((from.x + to.x) / 2, (from.y + to.y) / 2);
        Sleep(40);
        moveCursorToScreen(to.x, to.y);
        Sleep(80);
        releaseLeftButton();
        Sleep(80);
        done = true;
    });
    while (!done) {
        pumpPendingMessages();
        Sleep(2);
    }
    // Joining comes after the pumping loop. A join right after the start would block this thread,
    // and the window would get no messages during the drag.
    driver.join();
    pumpPendingMessages();
}

} // namespace

TEST_F(ReverbEditorWindow, SendModeShowsMixFullyWetVeiledAndTheKnobStaysPut)
{
    // The knob mode belongs to the whole process, so another test may have left one set. The last
    // drag in this test counts on linear movement.
    setProcessKnobMode(kKnobModeNotSet);
    ASSERT_NO_FATAL_FAILURE(open());
    SetForegroundWindow(TestHostWindow::topLevel());
    CFrame* frame = editor->getFrame();
    CControl* mix = editor->controlForTag(kMix);
    ASSERT_NE(mix, nullptr);
    const std::string hostText = effectText(kMix);
    // The Mix knob's area in the frame, 40 by 39 pixels. The drags below start inside it, at (731,
    // 175).
    const CRectangle knobArea(711, 155, 751, 194);
    const auto knobPixels = [&] {
        // What is waiting to be redrawn is drawn first; otherwise the pixels could still show the
        // previous state.
        frame->refreshDirty();
        pumpPendingMessages();
        return readWindowPixels(frame->nativeWindow(), knobArea);
    };
    const auto screenPoint = [&](int x, int y) {
        POINT at{x, y};
        ClientToScreen(frame->nativeWindow(), &at);
        return at;
    };
    // What a plain knob at full wet looks like, for the comparison below.
    editor->controlForTag(kMix)->assignValue(1.0f);
    const std::vector<COLORREF> plainFull = knobPixels();
    editor->syncAllControls();
    knobPixels();

    dragOnScreen(screenPoint(712, 222), screenPoint(712, 222)); // a click on SEND
    ASSERT_TRUE(effect->getSendMode());
    EXPECT_EQ(mix->currentValue(), 1.0f) << "a send is fully wet";
    EXPECT_EQ(fieldText(kMix), "send");
    EXPECT_EQ(effectText(kMix), hostText) << "the host's text stays its own";
    // The knob stands at 1.0 in both pictures, so a difference comes from how send mode draws it
    // and not from its position.
    const std::vector<COLORREF> veiled = knobPixels();
    EXPECT_TRUE(veiled != plainFull) << "the knob is drawn veiled";

    // A drag on the knob moves nothing.
    const float stored = effect->parameterValue(kMix);
    // 60 pixels upwards, three times the distance that does move the knob at the end of the test.
    dragOnScreen(screenPoint(731, 175), screenPoint(731, 115));
    EXPECT_EQ(effect->parameterValue(kMix), stored);
    EXPECT_EQ(mix->currentValue(), 1.0f);

    // SEND off: Mix is the knob's again.
    dragOnScreen(screenPoint(712, 222), screenPoint(712, 222));
    ASSERT_FALSE(effect->getSendMode());
    EXPECT_EQ(mix->currentValue(), effect->parameterValue(kMix));
    EXPECT_EQ(fieldText(kMix), effectText(kMix));
    dragOnScreen(screenPoint(731, 175), screenPoint(731, 155));
    EXPECT_GT(effect->parameterValue(kMix), stored) << "20 pixels up, linear while the host set no mode";
}
