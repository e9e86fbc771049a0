// Turns a skin template into a frame of views and controls. Everything the editor decides
// (tags, listener, its own views, conditions) is asked through SkinCallbacks.

#include "editor/GuiEditorBase.h"
#include "editor/Skin.h"
#include "editor/SkinCallbacks.h"
#include "editor/SkinNode.h"

#include "gui/CAnimKnob.h"
#include "gui/CBitmap.h"
#include "gui/CClipMark.h"
#include "gui/CEnvelopeView.h"
#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/CKickButton.h"
#include "gui/CKnob.h"
#include "gui/COnOffButton.h"
#include "gui/CParamDisplay.h"
#include "gui/CSlider.h"
#include "gui/CTextEdit.h"
#include "gui/CView.h"
#include "gui/CViewContainer.h"
#include "gui/CVuMeter.h"

#ifdef SONAVILLA_GUI_WIN32
#include <windows.h>
#else
#include "gui/x11/X11Platform.h"
#endif

namespace {

// Used by switches that are not "push", by knobs and by sliders when "defaultval" is absent.
constexpr float kDefaultResetValue = 0.5f;
constexpr int32_t kDefaultLedCount = 20;
// Slider styles the skin makes: the value grows from the left or from the bottom.
constexpr int32_t kSkinHorizontalSliderStyle = kSliderFromLeft;
constexpr int32_t kSkinVerticalSliderStyle = kSliderFromBottom;
// Level meter styles the skin makes.
constexpr int32_t kSkinHorizontalMeterStyle = kVuMeterHorizontal;
constexpr int32_t kSkinVerticalMeterStyle = 2;

// The result of pointAttribute is dropped here, so callers cannot tell a missing attribute from a
// given one; applyTextSettings needs that difference for "offset" and calls pointAttribute itself.
CPosition pointOr00(const SkinNode& node, const char* name)
{
    CPosition point;
    node.pointAttribute(name, point);
    return point;
}

// Offset, font, background colour, justification and transparency of "text" and "edit",
// in that order.
void applyTextSettings(CParamDisplay& display, SkinNode& node)
{
    CPosition offset;
    if (node.pointAttribute("offset", offset)) {
        display.setBackdropShift(offset);
    }
    // Without a font the display keeps the font settings it was constructed with. Face and colour
    // are applied only when their flags are set, while the style bits are applied whenever there
    // is a font.
    if (const SkinFontDesc* font = node.fontFor()) {
        if ((font->flags & kSkinFontHasFace) != 0) {
            display.setFontIndex(font->faceIndex);
        }
        if ((font->flags & kSkinFontHasColour) != 0) {
            display.setFontColour(font->colour);
        }
        display.setFontStyle(font->styleBits);
    }
    CColor background;
    if (node.colourAttribute("bgcolor", background)) {
        display.setBackgroundColour(background);
    }
    // "left" is tested first and wins if both flags hold; with neither, the justification is left
    // untouched.
    if (node.hasFlag("just", "left")) {
        display.setJustification(kJustifyLeft);
    } else if (node.hasFlag("just", "right")) {
        display.setJustification(kJustifyRight);
    }
    if (node.hasFlag("style", "transparent")) {
        display.setSeeThrough(true);
    }
}

} // namespace

// Returns null when no document is loaded or no template has the name, before anything is
// allocated. The template element itself makes no view: the frame stands for it, and its children
// go straight into the frame. callbacks must not be null, because building any view asks it.
CFrame* Skin::createFrame(const char* templateName, SkinCallbacks* callbacks, void* parentWindow, GuiEditorBase* editor)
{
    if (root == nullptr) {
        return nullptr;
    }
    SkinNode* content = root->findTemplate(templateName);
    if (content == nullptr) {
        return nullptr;
    }
    CRectangle bounds = content->sizeRectangle();
    CBitmap* background = root->bitmapNamed(content->attribute("background"));
    // A size given in the skin wins over the bitmap. Only a void one is replaced: with a 640 by
    // 400 background the frame becomes (0, 0, 640, 400). With neither, the bounds stay void.
    if (bounds.isVoid() && background != nullptr) {
        bounds = CRectangle(0, 0, background->imageWidth(), background->imageHeight());
    }
#ifdef SONAVILLA_GUI_WIN32
    auto* frame = new CFrame(bounds, static_cast<HWND>(parentWindow), editor);
#else
    // An X11 window is an integer id carried in the pointer argument, hence the cast through
    // uintptr_t.
    auto* frame = new CFrame(bounds, x11Display(), Window(reinterpret_cast<uintptr_t>(parentWindow)), editor);
#endif
    frame->setBackdrop(background);
    buildChildren(content, frame, callbacks);
    return frame;
}

// Walks the children in document order, which is also the order in which their views are added to
// parentView.
void Skin::buildChildren(SkinNode* node, CViewContainer* parentView, SkinCallbacks* callbacks)
{
    for (int32_t index = 0; index < node->childCount(); ++index) {
        SkinNode* child = node->child(index);
        // This range includes "template" and "control", for which createView returns null, so a
        // template nested inside another is skipped with everything below it.
        if (skinKindMakesView(child->kind())) {
            // Only a plain "view" with children returns a container. Elements below a control or
            // below a view supplied by the editor are not visited.
            if (CViewContainer* container = createView(child, parentView, callbacks)) {
                buildChildren(child, container, callbacks);
            }
            continue;
        }
        if (child->kind() == kSkinVariant) {
            const char* condition = child->attribute("condition");
            // A variant without a condition is built unconditionally. One whose condition fails is
            // left out with its whole subtree, so conditions nested inside it are not asked.
            if (condition != nullptr && !callbacks->conditionHolds(condition)) {
                continue;
            }
        }
        // Structural elements make no view: what they hold goes into the same parent, so a
        // "font" can wrap controls.
        buildChildren(child, parentView, callbacks);
    }
}

// Makes the view for one node and adds it to parentView; the return value is not that view but the
// container the caller must fill, or null when there is nothing to descend into. A container is
// therefore announced to viewCreated and added while it is still empty.
CViewContainer* Skin::createView(SkinNode* node, CViewContainer* parentView, SkinCallbacks* callbacks)
{
    const CRectangle bounds = node->sizeRectangle();
    int32_t tag = -1;
    CValueListener* listener = nullptr;
    // An unnamed control asks for the tag of an empty string, so tagForName gets no null pointer.
    // The question is put for every control kind, even for "text" and "envelope", which do not use
    // the answer.
    if (skinKindIsControl(node->kind())) {
        const char* name = node->attribute("name");
        tag = callbacks->tagForName(name != nullptr ? name : "");
        listener = callbacks->valueListener();
    }
    // A name that matches no bitmap node gives null, which is passed on to the view's constructor.
    auto bitmap = [&](const char* attribute) { return root->bitmapNamed(node->attribute(attribute)); };

    CView* view = nullptr;
    CViewContainer* descendInto = nullptr;
    switch (node->kind()) {
    case kSkinView:
        // The editor is asked first, and a view it returns replaces the standard one. descendInto
        // then stays null, so the children in the skin are left to the editor, which receives the
        // node.
        view = callbacks->createCustomView(node, root.get());
        if (view == nullptr) {
            if (node->childCount() > 0) {
                descendInto = new CViewContainer(bounds, parentView->getOwningFrame(), nullptr);
                view = descendInto;
            } else {
                view = new CView(bounds);
            }
        }
        break;
    case kSkinSwitch:
        if (node->hasFlag("style", "push")) {
            view = new CKickButton(bounds, listener, tag, bitmap("bitmap"), pointOr00(*node, "offset"));
        } else {
            auto* button = new COnOffButton(bounds, listener, tag, bitmap("bitmap"));
            button->setResetValue(node->numberAttribute("defaultval", kDefaultResetValue));
            view = button;
        }
        break;
    case kSkinText: {
        // A display reports to no one and keeps the tag 0 it is made with.
        auto* display = new CParamDisplay(bounds, bitmap("bitmap"), 0);
        applyTextSettings(*display, *node);
        view = display;
        break;
    }
    case kSkinEdit: {
        auto* edit = new CTextEdit(bounds, listener, tag, nullptr, bitmap("bitmap"), 0);
        applyTextSettings(*edit, *node);
        view = edit;
        break;
    }
    case kSkinKnob: {
        CKnob* knob = nullptr;
        // The presence of the attribute decides the class, not whether its bitmap is found.
        if (node->attribute("handle") != nullptr) {
            knob = new CKnob(bounds, listener, tag, bitmap("bitmap"), bitmap("handle"), pointOr00(*node, "offset"));
        } else {
            knob = new CAnimKnob(bounds, listener, tag, bitmap("bitmap"), pointOr00(*node, "offset"));
        }
        knob->setResetValue(node->numberAttribute("defaultval", kDefaultResetValue));
        if (node->hasFlag("style", "transparent")) {
            knob->setSeeThrough(true);
        }
        view = knob;
        break;
    }
    case kSkinSlider: {
        const CPosition handleStart = pointOr00(*node, "handleoffset");
        const CPosition offset = pointOr00(*node, "offset");
        CSlider* slider = nullptr;
        if (node->hasFlag("style", "horizontal")) {
            // The fifth argument is the distance from the handle's start to the far edge: a slider
            // 200 wide with a handleoffset of 10,4 passes 200 - 10 = 190. The vertical slider does
            // the same with height and y.
            slider = new CSliderHorizontal(bounds, listener, tag, handleStart, bounds.extentX() - handleStart.x,
                                           bitmap("handle"), bitmap("background"), offset, kSkinHorizontalSliderStyle);
        } else {
            slider = new CSliderVertical(bounds, listener, tag, handleStart, bounds.extentY() - handleStart.y,
                                         bitmap("handle"), bitmap("background"), offset, kSkinVerticalSliderStyle);
        }
        slider->setResetValue(node->numberAttribute("defaultval", kDefaultResetValue));
        // For a slider "transparent" concerns the handle; for a knob the same flag makes the view
        // see-through.
        if (node->hasFlag("style", "transparent")) {
            slider->setKeyedHandle(true);
        }
        view = slider;
        break;
    }
    case kSkinVumeter: {
        const int32_t style = node->hasFlag("style", "horizontal") ? kSkinHorizontalMeterStyle
                                                                   : kSkinVerticalMeterStyle;
        auto* meter = new CVuMeter(bounds, bitmap("bitmap"), bitmap("background"),
                                   node->integerAttribute("numled", kDefaultLedCount), style);
        // The constructor takes no tag, so it is assigned afterwards.
        meter->assignTag(tag);
        view = meter;
        break;
    }
    case kSkinClipmark: {
        // Defaults, set before the attributes are read over them.
        CColor lit(255, 40, 40, 255);
        CColor dark(60, 20, 20, 255);
        node->colourAttribute("color", lit);
        node->colourAttribute("bgcolor", dark);
        view = new CClipMark(bounds, listener, tag, lit, dark);
        break;
    }
    case kSkinEnvelope:
        view = new CEnvelopeView(bounds);
        break;
    default:
        // "template" and "control" elements build nothing; the others never get here.
        break;
    }

    if (view != nullptr) {
        // What gets added is the view the callback returns, which may differ from the one passed
        // in; null adds nothing.
        if (CView* added = callbacks->viewCreated(view, node)) {
            parentView->addChild(added);
        }
    }
    return descendInto;
}
