// The skin builder on a real document: the test program's own raw-data resource 1 (see
// skins/builder-skin.xml) built into a frame with its window in a host window, each view
// checked by class, rectangle, tag, listener and the settings its attributes give.

#include "editor/Skin.h"
#include "editor/SkinCallbacks.h"
#include "editor/SkinNode.h"

#include "gui/CAnimKnob.h"
#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/CKickButton.h"
#include "gui/CKnob.h"
#include "gui/COnOffButton.h"
#include "gui/CParamDisplay.h"
#include "gui/CSlider.h"
#include "gui/CTextEdit.h"
#include "gui/CVuMeter.h"
#include "gui/StandardFonts.h"
#include "tests/gui/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Stands in where the builder needs a listener. The tests compare its address and expect no
// notification, so it ignores value changes and answers 0 to clicks.
class NullListener : public CValueListener {
public:
    void controlValueChanged(CDrawSurface*, CControl*) override {}
    int32_t controlClickedWithModifiers(CDrawSurface*, CControl*, int32_t) override { return 0; }
};

// Tags by name, a custom view for "about", a veto for "Dropped", one condition that holds,
// and a record of what the builder asked.
class RecordingCallbacks : public SkinCallbacks {
public:
    int32_t tagForName(const char* name) override
    {
        // Recorded before the search, so a name without a tag still counts as looked up.
        lookedUp.push_back(name);
        auto found = tags.find(name);
        return found != tags.end() ? found->second : -1;
    }
    CValueListener* valueListener() override { return &listener; }
    // Supplies a view for the element named "about" and null for others, which leaves the builder
    // to make its usual view. The view and the document root are remembered so a test can check
    // that this very view was added and that the right root was passed.
    CView* createCustomView(SkinNode* node, SkinDocumentRoot* root) override
    {
        const char* name = node->attribute("name");
        if (name == nullptr || std::strcmp(name, "about") != 0)
            return nullptr;
        rootSeen = root;
        custom = new CView(node->sizeRectangle());
        return custom;
    }
    // Records each view the builder reports, in order, with an empty name for an element that has
    // none. Views sharing a name overwrite each other in the map, while the list keeps them all.
    // Answering null for "Dropped" keeps that view out of the frame.
    CView* viewCreated(CView* view, SkinNode* node) override
    {
        const char* name = node->attribute("name");
        created.push_back(name != nullptr ? name : "");
        byName[created.back()] = view;
        if (created.back() == "Dropped") {
            // A refused view has no parent to release it, so the pointer is kept for TearDown().
            dropped = view;
            return nullptr;
        }
        return view;
    }
    // Holds for exactly "wanted"; any other condition makes the builder skip that variant.
    bool conditionHolds(const char* condition) override
    {
        conditions.push_back(condition);
        return std::strcmp(condition, "wanted") == 0;
    }

    bool wasLookedUp(const std::string& name) const
    {
        for (const std::string& each : lookedUp)
            if (each == name)
                return true;
        return false;
    }

    // The tags run from 1 to 19 without a 0, so a control whose tag was never set stands out:
    // "Shown" has tag 4 here, yet its display is expected to keep 0. Names left out, such as
    // "Group", get -1 if they are asked for.
    std::map<std::string, int32_t> tags{
        {"Outer", 1},   {"Inner", 2},   {"Right", 3},    {"Shown", 4},    {"Plain", 5},    {"Film", 6},   {"Handle", 7},
        {"Push", 8},    {"Toggle", 9},  {"Default", 10}, {"Across", 11},  {"Upright", 12}, {"Level", 13}, {"Row", 14},
        {"Wanted", 15}, {"Always", 16}, {"InGroup", 17}, {"Nothing", 18}, {"Dropped", 19},
    };
    NullListener listener;
    std::vector<std::string> lookedUp;
    std::vector<std::string> created;
    std::vector<std::string> conditions;
    std::map<std::string, CView*> byName;
    CView* custom = nullptr;
    CView* dropped = nullptr;
    SkinDocumentRoot* rootSeen = nullptr;
};

// A callbacks object that relies on the interface's defaults for everything optional.
class DefaultCallbacks : public SkinCallbacks {
public:
    // One tag for every name, so views built with these callbacks cannot be told apart by tag; the
    // test that uses them goes by position, class and bounds.
    int32_t tagForName(const char*) override { return 5; }
    CValueListener* valueListener() override { return &listener; }
    NullListener listener;
};

// Loads the test skin and leaves building to the test, which picks the template and the callbacks.
// The skin is private to the fixture and not installed as the shared one, so SetUp() takes one
// reference and TearDown() returns it.
class SkinViewBuilder : public ::testing::Test {
protected:
    void SetUp() override
    {
        skin = new Skin();
        ASSERT_TRUE(skin->loadFromResource(1));
    }
    void TearDown() override
    {
        // The frame goes before the skin, whose bitmaps its views draw with. It is null when a
        // test ended on a template that gave no frame.
        if (frame != nullptr)
            frame->release();
        // The vetoed view never became a child, so releasing the frame does not reach it.
        if (callbacks.dropped != nullptr)
            callbacks.dropped->release();
        skin->release();
    }

    // Overwrites the frame pointer without releasing the old frame, so a test that builds twice
    // has to release in between. The callbacks' records are not cleared either and go on growing.
    void build(const char* templateName = "Builder")
    {
        frame = skin->createFrame(templateName, &callbacks, host.handle(), nullptr);
    }

    // Finds a built view by its skin name and casts it. Null means either that the name was never
    // built or that the view has another class, and the tests use the second case to tell classes
    // apart. The lookup uses find() because indexing the map would insert an empty entry.
    template <typename View>
    View* view(const std::string& name)
    {
        auto found = callbacks.byName.find(name);
        if (found == callbacks.byName.end())
            return nullptr;
        return dynamic_cast<View*>(found->second);
    }

    // Answers the skin's own bitmap object. Tests compare pointers, which shows that a view uses
    // this very bitmap and not an equal one.
    CBitmap* bitmap(const char* name) { return skin->documentRoot()->bitmapNamed(name); }

    TestHostWindow host{880, 260};
    Skin* skin = nullptr;
    CFrame* frame = nullptr;
    RecordingCallbacks callbacks;
};

// Turns the output parameter of getBounds() into a return value, so that a rectangle can be
// compared in one expression.
CRectangle boundsOf(CView* view)
{
    CRectangle bounds;
    view->getBounds(bounds);
    return bounds;
}

} // namespace

TEST_F(SkinViewBuilder, TemplateWithoutSizeTakesItsBackgroundAndOpensAWindow)
{
    build();
    ASSERT_NE(frame, nullptr);
    // The size is the background bitmap's, 860 by 238, placed at the origin.
    EXPECT_EQ(boundsOf(frame), CRectangle(0, 0, 860, 238));
    EXPECT_EQ(frame->getBackdrop(), bitmap("bmBackground"));
    ASSERT_NE(frame->nativeWindow(), nullptr);
    EXPECT_EQ(GetParent(frame->nativeWindow()), host.handle());
    RECT client{};
    // The client area has to match the frame exactly; a border on the native window would make it
    // smaller.
    GetClientRect(frame->nativeWindow(), &client);
    EXPECT_EQ(client.right, 860);
    EXPECT_EQ(client.bottom, 238);
}

TEST_F(SkinViewBuilder, SizeWinsOverTheBackgroundAndMissingTemplatesGiveNoFrame)
{
    build("Sized");
    ASSERT_NE(frame, nullptr);
    // The template's rectangle is taken whole, origin included: from (10, 20), 300 wide and 100
    // high.
    EXPECT_EQ(boundsOf(frame), CRectangle(10, 20, 310, 120));
    EXPECT_EQ(frame->childCount(), 0);
    // build() replaces the pointer without releasing it, so each frame is released before the next
    // one is made. The failed builds at the end leave null, and TearDown() then has no frame to
    // release.
    frame->release();

    build("Bare");
    ASSERT_NE(frame, nullptr) << "no size and no background: an empty frame all the same";
    EXPECT_EQ(boundsOf(frame), CRectangle());
    EXPECT_EQ(frame->getBackdrop(), nullptr);
    frame->release();

    build("Missing");
    EXPECT_EQ(frame, nullptr);
    build("");
    EXPECT_EQ(frame, nullptr);

    // A skin that never loaded anything must answer null as well, even for a template name that
    // exists in the test document.
    Skin* empty = new Skin();
    EXPECT_EQ(empty->createFrame("Builder", &callbacks, host.handle(), nullptr), nullptr) << "no document";
    empty->release();
}

TEST_F(SkinViewBuilder, BuildsInDocumentOrderAndSkipsWhatMakesNoView)
{
    build();
    ASSERT_NE(frame, nullptr);
    const std::vector<std::string> expected = {
        "Outer",  "Inner",   "Right",  "Shown",   "Plain", "Film",    "Handle",       "Push",
        "Toggle", "Default", "Across", "Upright", "Level", "Row",     "Wanted",       "Always",
        "Group",  "InGroup", "Leaf",   "Empty",   "about", "Dropped", "Unnamed face",
    };
    // The order is that of the document, with a parent before its content: "Group" comes ahead of
    // "InGroup" and "Leaf". "Dropped" is listed too, because the veto is given in the same call
    // that records it.
    EXPECT_EQ(callbacks.created, expected);
    EXPECT_EQ(callbacks.conditions, (std::vector<std::string>{"never", "wanted"}))
        << "a variant without a condition asks nothing";

    // A "control" costs a tag lookup and builds nothing; what sits inside controls, custom
    // views, nested templates and skipped variants is never reached.
    EXPECT_TRUE(callbacks.wasLookedUp("Nothing"));
    for (const char* unreached : {"Ignored", "UnderCustom", "InNestedTemplate", "Skipped"})
        EXPECT_FALSE(callbacks.wasLookedUp(unreached)) << unreached;
    EXPECT_FALSE(callbacks.wasLookedUp("Group")) << "views are no controls: no tag";

    // Everything but the vetoed view and the group's content sits in the frame, in order.
    ASSERT_EQ(frame->childCount(), 20);
    EXPECT_EQ(frame->childAt(0), callbacks.byName["Outer"]);
    EXPECT_EQ(frame->childAt(18), callbacks.byName["about"]);
    EXPECT_EQ(frame->childAt(19), callbacks.byName["Unnamed face"]);
    EXPECT_FALSE(frame->hasChild(callbacks.dropped)) << "viewCreated answered none";
    // Needed for the check above to mean anything: a frame has no null child, so that check would
    // also pass if the view had never been made.
    ASSERT_NE(callbacks.dropped, nullptr);
    EXPECT_EQ(callbacks.dropped->getBackdrop(), nullptr) << "a bitmap of the second resources is never found";
}

TEST_F(SkinViewBuilder, ControlsGetTheirClassRectangleTagAndListener)
{
    build();
    ASSERT_NE(frame, nullptr);
    CValueListener* listener = &callbacks.listener;

    // One row per control. The className is matched with isKindOf(), which accepts a base class,
    // so both sliders are listed as CSlider; the test of the options tells the two directions
    // apart.
    struct Expected {
        const char* name;
        const char* className;
        CRectangle bounds;
        int32_t tag;
        bool listens;
    };
    // The rectangles are left, top, right and bottom in frame coordinates. Tags match the
    // callbacks' table, apart from the display "Shown".
    const Expected cases[] = {
        {"Outer", "CTextEdit", {10, 10, 50, 22}, 1, true},
        {"Shown", "CParamDisplay", {10, 70, 50, 82}, 0, false}, // a display keeps tag 0, reports to no one
        {"Plain", "CTextEdit", {10, 90, 50, 102}, 5, true},
        {"Film", "CAnimKnob", {100, 10, 157, 60}, 6, true},
        {"Handle", "CKnob", {170, 10, 227, 60}, 7, true},
        {"Push", "CKickButton", {240, 10, 263, 33}, 8, true},
        {"Toggle", "COnOffButton", {270, 10, 293, 33}, 9, true},
        {"Default", "COnOffButton", {300, 10, 323, 33}, 10, true},
        {"Across", "CSlider", {330, 10, 430, 30}, 11, true},
        {"Upright", "CSlider", {440, 10, 460, 110}, 12, true},
        {"Level", "CVuMeter", {470, 10, 482, 115}, 13, false}, // a meter has no listener, its tag comes after
        {"Row", "CVuMeter", {490, 10, 595, 22}, 14, false},
        {"Wanted", "CAnimKnob", {600, 10, 640, 49}, 15, true},
        {"Always", "CAnimKnob", {650, 10, 690, 49}, 16, true},
    };
    for (const Expected& c : cases) {
        auto* control = view<CControl>(c.name);
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_TRUE(control->isKindOf(c.className)) << c.name;
        EXPECT_EQ(boundsOf(control), c.bounds) << c.name;
        EXPECT_EQ(control->tagOf(), c.tag) << c.name;
        EXPECT_EQ(control->getListener(), c.listens ? listener : nullptr) << c.name;
        // The controls in this table are direct children, so each must know the frame it was added
        // to.
        EXPECT_EQ(control->getOwningFrame(), frame) << c.name;
    }
    // The filmstrip knob is not a knob with a handle, and the other way round.
    EXPECT_EQ(view<CAnimKnob>("Handle"), nullptr);
    // Shows that the null just above comes from the class of "Handle" and not from a cast that
    // always fails.
    EXPECT_NE(view<CAnimKnob>("Film"), nullptr);
    EXPECT_EQ(view<CTextEdit>("Shown"), nullptr);
}

TEST_F(SkinViewBuilder, KnobsSwitchesSlidersAndMetersTakeTheirOptions)
{
    build();
    ASSERT_NE(frame, nullptr);

    auto* film = view<CAnimKnob>("Film");
    ASSERT_NE(film, nullptr);
    EXPECT_EQ(film->getBackdrop(), bitmap("fsKnobBig"));
    // The knob is 50 pixels high, from 10 to 60, and 3250 / 50 gives 65 frames.
    EXPECT_EQ(film->frameCount(), 65) << "57 x 3250 in frames as high as the knob";
    EXPECT_FLOAT_EQ(film->resetValue(), 0.565f);
    EXPECT_TRUE(film->isSeeThrough());

    auto* handle = view<CKnob>("Handle");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->getBackdrop(), bitmap("bmBackground"));
    EXPECT_EQ(handle->pointerInset(), 7) << "the 10-pixel handle sets the inset";
    EXPECT_FLOAT_EQ(handle->resetValue(), 0.5f);
    EXPECT_FALSE(handle->isSeeThrough());

    auto* push = view<CKickButton>("Push");
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(push->getBackdrop(), bitmap("bmButton"));
    auto* toggle = view<COnOffButton>("Toggle");
    auto* byDefault = view<COnOffButton>("Default");
    ASSERT_NE(toggle, nullptr);
    ASSERT_NE(byDefault, nullptr);
    EXPECT_EQ(view<COnOffButton>("Push"), nullptr) << "\"push\" makes a momentary button";
    // The two switches carry different reset values, 0.5 and 0.25, so each must have taken its own
    // attribute.
    EXPECT_FLOAT_EQ(toggle->resetValue(), 0.5f) << "\"onoff\" holds no \"push\"";
    EXPECT_FLOAT_EQ(byDefault->resetValue(), 0.25f);

    // The casts ask for the exact slider class, so they already check that the direction was
    // understood; the style flags below add the end from which each one grows.
    auto* across = view<CSliderHorizontal>("Across");
    auto* upright = view<CSliderVertical>("Upright");
    ASSERT_NE(across, nullptr);
    ASSERT_NE(upright, nullptr);
    EXPECT_EQ(across->style(), kSliderHorizontal | kSliderFromLeft);
    EXPECT_EQ(upright->style(), kSliderVertical | kSliderFromBottom);
    // Travel: the extent less the handle start, less the 10-pixel handle.
    EXPECT_EQ(across->travel(), 100 - 4 - 10);
    EXPECT_EQ(upright->travel(), 100 - 6 - 10);
    EXPECT_EQ(across->trackStart(), 4);
    EXPECT_EQ(upright->trackStart(), 6);
    EXPECT_EQ(across->handleImage(), bitmap("bmHandle"));
    EXPECT_EQ(across->getBackdrop(), bitmap("bmBackground"));
    EXPECT_FLOAT_EQ(across->resetValue(), 0.75f);
    EXPECT_FLOAT_EQ(upright->resetValue(), 0.5f);
    // At 1.0 the handle is at its highest, 6 pixels below the slider's top. At 0.0 it lies the
    // full travel of 84 lower, at 90, and its 10 pixels end exactly at the slider's bottom edge of
    // 100. The rectangle is in the slider's own coordinates.
    upright->assignValue(1.0f);
    EXPECT_EQ(upright->handleRectangle().top, 6) << "a vertical slider grows from the bottom";
    upright->assignValue(0.0f);
    EXPECT_EQ(upright->handleRectangle().top, 6 + 84);

    auto* level = view<CVuMeter>("Level");
    auto* row = view<CVuMeter>("Row");
    ASSERT_NE(level, nullptr);
    ASSERT_NE(row, nullptr);
    // The default count, since this element gives none; the other meter states 8.
    EXPECT_EQ(level->ledCount(), 20) << "without \"numled\"";
    EXPECT_EQ(row->ledCount(), 8);
}

TEST_F(SkinViewBuilder, TextSettingsComeFromTheNearestFontAndTheElement)
{
    build();
    ASSERT_NE(frame, nullptr);

    auto* outer = view<CTextEdit>("Outer");
    auto* inner = view<CTextEdit>("Inner");
    auto* right = view<CTextEdit>("Right");
    auto* plain = view<CTextEdit>("Plain");
    auto* shown = view<CParamDisplay>("Shown");
    // Checked together before any use: view() answers null for a missing name or a wrong class,
    // and the lines below go through these pointers.
    ASSERT_TRUE(outer && inner && right && plain && shown);

    EXPECT_EQ(outer->fontIndex(), 2) << "NormalBig";
    EXPECT_EQ(outer->fontColour(), CColor(255, 0, 0, 255));
    EXPECT_EQ(outer->fontStyle(), kFontStyleBold | kFontStyleItalic);
    EXPECT_EQ(outer->justification(), kJustifyCentre);
    EXPECT_STREQ(outer->text(), "") << "an edit starts without text";

    // The inner font alone counts: its face, no colour of its own, no style.
    EXPECT_EQ(inner->fontIndex(), 7) << "Symbol";
    // The enclosing font is red, bold and italic. White and no style here prove that settings are
    // not merged from one font level to the next.
    EXPECT_EQ(inner->fontColour(), kWhiteCColor);
    EXPECT_EQ(inner->fontStyle(), 0);
    EXPECT_EQ(inner->justification(), kJustifyLeft) << "\"left\" wins when both stand";
    EXPECT_EQ(inner->backgroundColour(), CColor(152, 152, 152, 255));
    EXPECT_EQ(inner->backdropShift(), CPosition(3, 4));
    EXPECT_TRUE(inner->isSeeThrough());

    // A "skin" element inside the font adds no level.
    EXPECT_EQ(right->fontIndex(), 2);
    EXPECT_EQ(right->justification(), kJustifyRight);
    EXPECT_FALSE(right->isSeeThrough());

    // Outside every font the control keeps its own; "blue" is no colour.
    EXPECT_EQ(plain->fontIndex(), 3);
    // A colour that cannot be read leaves the background black and does not stop the control from
    // being built.
    EXPECT_EQ(plain->backgroundColour(), kBlackCColor);
    EXPECT_EQ(plain->backdropShift(), CPosition(0, 0));
    EXPECT_EQ(shown->getBackdrop(), nullptr);

    // A face that is none of the eight names leaves the control its own font; the style counts.
    auto* unnamed = view<CTextEdit>("Unnamed face");
    ASSERT_NE(unnamed, nullptr);
    // The control's starting font again, as for "Plain", although a font element does enclose this
    // one.
    EXPECT_EQ(unnamed->fontIndex(), 3);
    EXPECT_EQ(unnamed->fontStyle(), kFontStyleUnderline);
}

TEST_F(SkinViewBuilder, ViewsMakeContainersPlainViewsOrTheEditorsOwn)
{
    build();
    ASSERT_NE(frame, nullptr);

    CView* group = callbacks.byName["Group"];
    ASSERT_NE(group, nullptr);
    // Fatal on purpose, as the static_cast below relies on the view being a container.
    ASSERT_TRUE(group->isKindOf("CViewContainer"));
    auto* container = static_cast<CViewContainer*>(group);
    EXPECT_EQ(boundsOf(container), CRectangle(100, 120, 300, 220));
    EXPECT_EQ(container->getOwningFrame(), frame);
    EXPECT_EQ(container->getBackdrop(), nullptr);
    ASSERT_EQ(container->childCount(), 2) << "an unknown element's content goes into the same parent";
    EXPECT_EQ(container->childAt(0), callbacks.byName["InGroup"]);
    EXPECT_EQ(container->childAt(1), callbacks.byName["Leaf"]);
    // The container starts at (100, 120), so this button appears at (105, 126) in the frame.
    EXPECT_EQ(boundsOf(container->childAt(0)), CRectangle(5, 6, 28, 29)) << "in the container's coordinates";
    EXPECT_EQ(static_cast<CControl*>(container->childAt(0))->tagOf(), 17);

    CView* empty = callbacks.byName["Empty"];
    ASSERT_NE(empty, nullptr);
    // The same kind of element as "Group"; having no child elements is what makes the difference.
    EXPECT_FALSE(empty->isKindOf("CViewContainer")) << "a view without children is a plain view";
    EXPECT_EQ(boundsOf(empty), CRectangle(320, 120, 350, 150));

    // Both names must lead to one object: the view handed out by createCustomView() is the one
    // reported as created, not a copy or a container around it.
    EXPECT_EQ(callbacks.byName["about"], callbacks.custom) << "the editor's own view is the one added";
    EXPECT_EQ(callbacks.rootSeen, skin->documentRoot());
}

TEST_F(SkinViewBuilder, InterfaceDefaultsSkipConditionalVariantsAndAddEveryView)
{
    DefaultCallbacks defaults;
    // Calls createFrame() directly because build() passes the recording callbacks. The frame still
    // goes into the fixture's member, so TearDown() releases it.
    frame = skin->createFrame("Builder", &defaults, host.handle(), nullptr);
    ASSERT_NE(frame, nullptr);
    // The vetoed knob is added now, "wanted" is skipped like "never", and "about" is a
    // plain container of its one knob.
    EXPECT_EQ(frame->childCount(), 20);
    // Leaving out "Wanted" moves later children down by one, so "about" is at 17 instead of 18.
    // The knob that was vetoed follows it at 18.
    CView* vetoed = frame->childAt(18);
    ASSERT_TRUE(vetoed->isKindOf("CAnimKnob"));
    EXPECT_EQ(boundsOf(vetoed), CRectangle(700, 10, 740, 49));
    CView* about = frame->childAt(17);
    ASSERT_TRUE(about->isKindOf("CViewContainer"));
    // The knob inside "about" is reached now, because no custom view takes the element over.
    EXPECT_EQ(static_cast<CViewContainer*>(about)->childCount(), 1);
    for (int32_t index = 0; index < frame->childCount(); ++index) {
        CView* child = frame->childAt(index);
        if (child->isKindOf("CKnob")) {
            // With no names recorded, the skipped variant is recognised by its rectangle, the one
            // listed for "Wanted" in the table of controls.
            EXPECT_NE(boundsOf(child), CRectangle(600, 10, 640, 49)) << "the \"wanted\" variant was built";
        }
    }
}

TEST_F(SkinViewBuilder, BuiltFrameDrawsItsBackgroundInTheWindow)
{
    build();
    ASSERT_NE(frame, nullptr);
    // Waits for the window's first paint, for at most 20 rounds of 10 ms. It stops waiting without
    // failing, and the pixel comparison at the end decides.
    for (int pass = 0; pass < 20 && frame->firstPaintPending(); ++pass) {
        pumpPendingMessages();
        Sleep(10);
    }
    frame->repaintView(nullptr);
    pumpPendingMessages();
    // A corner of the background that no view covers shows the background bitmap's pixel.
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap("bmBackground")->imageHandle());
    const COLORREF expected = GetPixel(memory, 855, 230);
    // The bitmap is taken out of the device context before that is deleted. A GDI bitmap can be
    // selected into one context at a time, and the skin goes on using this one.
    SelectObject(memory, old);
    DeleteDC(memory);
    EXPECT_EQ(windowPixel(frame->nativeWindow(), 855, 230), expected) << std::hex << expected;
    // GetPixel() answers CLR_INVALID when it fails. Without this check, two failed readings would
    // compare equal and the test would pass.
    EXPECT_NE(expected, CLR_INVALID);
}
