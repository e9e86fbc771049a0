#include "editor/ReverbEditor.h"

#include "editor/AboutView.h"
#include "editor/ProgramSelector.h"
#include "editor/Skin.h"
#include "editor/SkinNode.h"

#include "effect/NimbulusEffect.h"
#include "effect/ParamScale.h"
#include "gui/CBitmap.h"
#include "gui/CFrame.h"
#include "gui/CEnvelopeView.h"
#include "gui/CTextEdit.h"
#include "gui/CVuMeter.h"

#include "SonavillaVersion.h"

#ifdef SONAVILLA_GUI_WIN32
#include <windows.h>
#else
#include <X11/Xlib.h>
#include <pthread.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The calling thread, as the window's thread is remembered.
unsigned long currentThread()
{
#ifdef SONAVILLA_GUI_WIN32
    return GetCurrentThreadId();
#else
    return static_cast<unsigned long>(pthread_self());
#endif
}

// The finest wheel steps go to Time and Predelay, whose ranges span the most.
constexpr float kFineWheelStep = 0.02f;
constexpr float kWheelStep = 0.05f;

// The parameters shown by on/off switches: a switch shows the effect's reading
// (on from kSwitchOnFrom), not the raw host value.
constexpr int32_t kSwitchParameters[] = {kHold, kSurroundRotate, kFullQualityInExport};

bool isSwitchParameter(int32_t index)
{
    for (int32_t tag : kSwitchParameters)
        if (tag == index)
            return true;
    return false;
}

static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<unsigned long>::is_always_lock_free,
              "the audio thread must never wait on the editor");
static_assert(kParameterCount <= 32, "one bit per parameter");

// Typed texts longer than this are cut before the effect reads them.
constexpr std::size_t kTypedTextChars = 127;

constexpr const char kVersionLine[] = "Version " SONAVILLA_VERSION;
constexpr CPosition kAboutTextPosition(10, 40);
constexpr CColor kAboutTextColour(255, 255, 255, 255);

} // namespace

ReverbEditor::ReverbEditor(NimbulusEffect* owner) : GuiEditorBase(owner)
{
    rect = EditorRect{0, 0, static_cast<int16_t>(kEditorHeight), static_cast<int16_t>(kEditorWidthSurround)};
    clearTables();
}

int32_t ReverbEditor::editorWidth() const
{
    return reverb() != nullptr && reverb()->isSurroundMode() ? kEditorWidthSurround : kEditorWidthStereo;
}

int ReverbEditor::queryRect(EditorRect** out)
{
    // Asked before the window opens too: the size follows the outputs as they are now.
    if (frame == nullptr)
        rect = EditorRect{0, 0, static_cast<int16_t>(kEditorHeight), static_cast<int16_t>(editorWidth())};
    return GuiEditorBase::queryRect(out);
}

ReverbEditor::~ReverbEditor()
{
    // A host that closes the effect with the editor open would otherwise leave the window
    // and its views behind.
    if (frame != nullptr || heldSkin)
        closeWindow();
}

NimbulusEffect* ReverbEditor::reverb() const
{
    return static_cast<NimbulusEffect*>(effect);
}

void ReverbEditor::clearTables()
{
    for (int32_t tag = 0; tag < kEditorTagCount; ++tag) {
        controls[tag] = nullptr;
        valueFields[tag] = nullptr;
        tips[tag] = "";
    }
    envelope = nullptr;
}

int ReverbEditor::openWindow(void* parent)
{
    // A second open without a close: the same parent keeps the window it has; another
    // parent takes it over, so no orphaned window is left behind to be clicked.
    if (heldSkin) {
        if (parent == parentWindow)
            return 1;
        closeWindow();
    }
    windowThread.store(currentThread());
    changedParameters.store(0);
    const int32_t width = editorWidth();
    rect = EditorRect{0, 0, static_cast<int16_t>(kEditorHeight), static_cast<int16_t>(width)};
    GuiEditorBase::openWindow(parent);

    if (Skin::shared() == nullptr) {
        heldSkin = CReference<Skin>::adopt(new Skin());
        Skin::setShared(heldSkin.get());
        heldSkin->loadFromResource(kSkinResourceId);
    } else {
        heldSkin = CReference<Skin>::share(Skin::shared());
    }

    frame = heldSkin->createFrame(kEditorTemplateName, this, parent, this);
    if (frame != nullptr && frame->platformWindow() != nullptr) {
        // The stereo window ends before the surround column, however wide the host's is.
        CRectangle bounds;
        frame->getBounds(bounds);
        if (bounds.extentX() > width) {
            frame->adoptSize(width, bounds.extentY());
#ifdef SONAVILLA_GUI_WIN32
            SetWindowPos(frame->nativeWindow(), nullptr, 0, 0, width, bounds.extentY(),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
#else
            XResizeWindow(frame->display(), frame->nativeWindow(), unsigned(width), unsigned(bounds.extentY()));
#endif
        }
    }
    syncAllControls();
    return 1;
}

void ReverbEditor::syncAllControls()
{
    if (frame == nullptr || reverb() == nullptr)
        return;
    for (int32_t index = 0; index < kParameterCount; ++index)
        parameterChanged(index, reverb()->parameterValue(index));
}

void ReverbEditor::closeWindow()
{
    // Forgotten before it goes, so that nothing reaches the views while they are destroyed.
    CFrame* closing = frame;
    frame = nullptr;
    clearTables();
    if (closing != nullptr) {
        // Closed from inside a gesture (the host's idle answer while a knob is dragged), the
        // frame outlives this call until its message is done; closed now, the control's
        // tracking loop ends and sends its end of edit before the views go.
        closing->setOpen(false);
        closing->release();
    }
    heldSkin.reset();
    EditorBase::closeWindow();
}

CView* ReverbEditor::viewCreated(CView* view, SkinNode* node)
{
    if (view != nullptr && view->isKindOf("CEnvelopeView")) {
        envelope = static_cast<CEnvelopeView*>(view);
        return view;
    }
    if (!skinKindIsControl(node->kind()) || view == nullptr || !view->isKindOf("CControl"))
        return view;
    auto* control = static_cast<CControl*>(view);
    const int32_t tag = control->tagOf();
    if (!isEditorTag(tag))
        return view;
    if (tag == kTagSendMode && sendSwitchHidden) {
        // Nothing refers to it: the builder adds and keeps nothing it is not given back.
        view->release();
        return nullptr;
    }
    if (view->isKindOf("CTextEdit")) {
        valueFields[tag] = static_cast<CTextEdit*>(control);
        // The tip line only shows; a click must not open it for typing.
        if (tag == kTagTooltip)
            control->enableMouse(false);
    } else {
        controls[tag] = control;
        control->setWheelStep(tag == kTime || tag == kPreDelay ? kFineWheelStep : kWheelStep);
    }
    if (const char* tip = node->attribute("tip"))
        tips[tag] = tip;
    return view;
}

CView* ReverbEditor::createCustomView(SkinNode* node, SkinDocumentRoot* documentRoot)
{
    const char* name = node->attribute("name");
    if (name == nullptr || documentRoot == nullptr)
        return nullptr;
    if (std::strcmp(name, "ProgramName") == 0) {
        auto* view = new ProgramNameView(node->sizeRectangle(), this, kTagProgramName);
        if (const SkinFontDesc* font = node->fontFor()) {
            if ((font->flags & kSkinFontHasFace) != 0)
                view->setFontIndex(font->faceIndex);
            view->setFontStyle(font->styleBits);
        }
        CColor colour;
        if (node->colourAttribute("color", colour))
            view->setFontColour(colour);
        view->setSeeThrough(true);
        valueFields[kTagProgramName] = view;
        if (const char* tip = node->attribute("tip"))
            tips[kTagProgramName] = tip;
        shownProgram = -1;
        return view;
    }
    if (std::strcmp(name, "Programs") == 0) {
        auto* menu = new ProgramMenu(node->sizeRectangle(), this, kTagProgramMenu);
        menu->fill = [this](COptionMenu& entries) { return fillProgramMenu(entries); };
        controls[kTagProgramMenu] = menu;
        if (const char* tip = node->attribute("tip"))
            tips[kTagProgramMenu] = tip;
        return menu;
    }
    if (std::strcmp(name, "about") != 0)
        return nullptr;
    CBitmap* picture = documentRoot->bitmapNamed(node->attribute("bitmap"));
    if (picture == nullptr)
        return nullptr;
    CPosition offset;
    node->pointAttribute("offset", offset);
    const CRectangle image =
        CRectangle(0, 0, picture->imageWidth(), picture->imageHeight()).translated(offset.x, offset.y);

    auto* about = new AboutView(node->sizeRectangle(), this, kTagAbout, picture, image, CPosition(0, 0),
                                kAboutTextPosition, kVersionLine);
    about->setTextColour(kAboutTextColour);
    return about;
}

std::vector<int32_t> ReverbEditor::fillProgramMenu(COptionMenu& menu)
{
    std::vector<int32_t> slots;
    const auto addSlot = [&](int32_t slot) {
        char name[kDisplayTextBytes] = {};
        reverb()->programNameAt(0, slot, name);
        // A name that starts as an entry role would otherwise be read as one.
        char entry[kDisplayTextBytes + 2] = {};
        std::snprintf(entry, sizeof entry, "%s%s", name[0] == '-' ? " " : "", name[0] != '\0' ? name : " ");
        menu.insertEntry(entry);
        slots.push_back(slot);
    };
    const auto addRole = [&](const char* text) {
        menu.insertEntry(text);
        slots.push_back(-1);
    };
    for (int32_t slot : kUngroupedSlots)
        addSlot(slot);
    for (const ProgramGroup& group : kProgramGroups) {
        addRole("-");
        char title[64] = {};
        std::snprintf(title, sizeof title, "-T%s", group.title);
        addRole(title);
        for (int32_t slot = group.first; slot <= group.last; ++slot)
            addSlot(slot);
    }
    // Three columns keep the menu on a small screen.
    menu.setEntriesPerColumn(kProgramMenuRows);
    const int32_t current = reverb()->currentProgram();
    for (size_t index = 0; index < slots.size(); ++index)
        if (slots[index] == current)
            menu.selectEntry(int32_t(index), true);
    return slots;
}

void ReverbEditor::chooseProgram(int32_t slot)
{
    if (slot < 0 || slot >= kProgramCount)
        return;
    reverb()->dispatch(opSelectProgram, 0, slot, nullptr, 0.0f);
    showProgramName();
}

void ReverbEditor::showProgramName()
{
    if (frame == nullptr || valueFields[kTagProgramName] == nullptr)
        return;
    char name[kDisplayTextBytes] = {};
    reverb()->copyProgramName(name);
    const int32_t current = reverb()->currentProgram();
    if (current == shownProgram && std::strncmp(name, shownProgramName, sizeof shownProgramName) == 0)
        return;
    shownProgram = current;
    std::snprintf(shownProgramName, sizeof shownProgramName, "%s", name);
    valueFields[kTagProgramName]->storeText(name);
}

int32_t ReverbEditor::tagForName(const char* name)
{
    if (name == nullptr)
        return -1;
    for (const EditorTagName& entry : kEditorTagNames) {
        if (std::strcmp(entry.name, name) == 0) {
            if (entry.surroundOnly && (reverb() == nullptr || !reverb()->isSurroundMode()))
                return -1;
            return entry.tag;
        }
    }
    return -1;
}

CValueListener* ReverbEditor::valueListener()
{
    return this;
}

void ReverbEditor::showParameterText(int32_t index)
{
    char text[kDisplayTextBytes] = {};
    char unit[kDisplayTextBytes] = {};
    reverb()->copyParameterText(index, text);
    reverb()->copyParameterUnit(index, unit);
    // One space between number and unit, whatever the unit: the host's texts stay as they are,
    // some units with a space of their own, most without.
    const char* bare = unit;
    while (*bare == ' ')
        ++bare;
    std::size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ')
        --length;
    if (*bare != '\0' && length + 1 < sizeof text)
        text[length++] = ' ';
    for (; *bare != '\0' && length + 1 < sizeof text; ++bare)
        text[length++] = *bare;
    text[length] = '\0';
    valueFields[index]->storeText(text);
}

void ReverbEditor::parameterChanged(int32_t index, float value)
{
    if (!isEditorTag(index) || reverb() == nullptr)
        return;
    // Any other thread (the audio thread automating) may call while the window opens or
    // closes: it only marks the parameter, without waiting, and the idle pass shows it.
    if (currentThread() != windowThread.load(std::memory_order_relaxed)) {
        if (index < kParameterCount)
            changedParameters.fetch_or(uint32_t(1) << index);
        return;
    }
    showParameter(index, value);
}

void ReverbEditor::showParameter(int32_t index, float value)
{
    if (frame == nullptr)
        return;
    const bool sending = index == kMix && reverb()->getSendMode();
    if (index == kMix && controls[kTagSendMode] != nullptr)
        controls[kTagSendMode]->assignValue(sending ? 1.0f : 0.0f);
    if (controls[index] != nullptr) {
        if (isSwitchParameter(index))
            value = value >= kSwitchOnFrom ? 1.0f : 0.0f;
        if (index == kMix) {
            // As a send the effect is fully wet whatever Mix holds: the knob shows that,
            // veiled, and does not move; the host's text for Mix stays its own.
            controls[index]->enableMouse(!sending);
            controls[index]->setDimmed(sending);
            if (sending && frame->focusedView() == controls[index])
                frame->giveFocusTo(nullptr);
            if (sending)
                value = 1.0f;
        }
        controls[index]->assignValue(value);
    }
    switch (index) {
    case kTime:
    case kLowTimeMult:
    case kHighTimeMult:
    case kLowXOverFreq:
    case kHighXOverFreq:
    case kPreDelay:
    case kGateAmount:
    case kGateAttack:
    case kGateRelease:
        showEnvelope();
        break;
    default:
        break;
    }
    if (valueFields[index] != nullptr) {
        if (sending) {
            valueFields[index]->storeText("send");
            valueFields[index]->enableMouse(false);
        } else {
            if (index == kMix)
                valueFields[index]->enableMouse(true);
            showParameterText(index);
        }
    }
}

void ReverbEditor::showChangedParameters()
{
    const uint32_t changed = changedParameters.exchange(0);
    for (int32_t index = 0; index < kParameterCount; ++index)
        if (changed & (uint32_t(1) << index))
            showParameter(index, reverb()->parameterValue(index));
}

void ReverbEditor::controlValueChanged(CDrawSurface*, CControl* control)
{
    if (control == nullptr || reverb() == nullptr)
        return;
    const int32_t tag = control->tagOf();
    float value = control->currentValue();

    if (tag == kTagProgramMenu) {
        chooseProgram(static_cast<ProgramMenu*>(control)->slotOfEntry(int32_t(value)));
        return;
    }
    if (control->isKindOf("CTextEdit")) {
        char text[kDisplayTextBytes] = {};
        static_cast<CTextEdit*>(control)->copyText(text);
        text[kTypedTextChars] = '\0';
        if (tag < 0 || tag >= kParameterCount)
            return;
        if (!reverb()->parameterFromText(tag, text)) {
            // A text the effect cannot read changes nothing; the field shows the value again.
            if (frame != nullptr && valueFields[tag] != nullptr)
                showParameterText(tag);
            return;
        }
        value = reverb()->parameterValue(tag);
        if (frame != nullptr)
            frame->editStarted(tag);
        reverb()->setParameterAndNotify(tag, value);
        if (frame != nullptr)
            frame->editEnded(tag);
        return;
    }

    switch (tag) {
    case kTagSeedTrigger:
        control->assignValue(0.0f);
        reverb()->setParameterAndNotify(kSeed, reverb()->drawVariationSeed());
        return;
    case kTagSendMode:
        reverb()->setSendMode(value > 0.0f);
        // Mix again under the new mode; its notification sets the switch from the effect's flag.
        reverb()->setParameterAndNotify(kMix, reverb()->parameterValue(kMix));
        return;
    default:
        if (tag >= 0 && tag < kParameterCount)
            reverb()->setParameterAndNotify(tag, value);
        return;
    }
}

int32_t ReverbEditor::controlClickedWithModifiers(CDrawSurface*, CControl*, int32_t)
{
    return 0;
}

bool ReverbEditor::controlWheelTurned(CDrawSurface* surface, CControl* control, float distance)
{
    if (control == nullptr || reverb() == nullptr || frame == nullptr)
        return false;
    const int32_t tag = control->tagOf();
    if (tag == kTagProgramName) {
        // Down is the next program, up the previous, as in a list.
        const int32_t step = distance < 0.0f ? 1 : -1;
        chooseProgram(reverb()->currentProgram() + step);
        return true;
    }
    if (tag < 0 || tag >= kParameterCount)
        return false;
    if (controls[tag] != nullptr)
        return controls[tag]->onWheelTurn(surface, CPosition(), distance);
    float value = reverb()->parameterValue(tag) + distance * kWheelStep;
    value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    frame->editStarted(tag);
    reverb()->setParameterAndNotify(tag, value);
    frame->editEnded(tag);
    return true;
}

void ReverbEditor::idleTick()
{
    // Before the refresh pass, so the values changed elsewhere are drawn in this pass.
    if (frame != nullptr && reverb() != nullptr)
        showChangedParameters();
    GuiEditorBase::idleTick();
    if (frame == nullptr || reverb() == nullptr)
        return;
    showProgramName();
    const uint32_t now = frame->tickCount();

    if (now - lastMeterTime > kMeterIntervalMs && controls[kTagMeterLeft] != nullptr) {
        lastMeterTime = now;
        float left = 0.0f;
        float right = 0.0f;
        if (peakReader != nullptr)
            peakReader(peakContext, left, right);
        else
            reverb()->readPeaks(left, right);
        showPeak(0, left, now);
        showPeak(1, right, now);
        showTip(true);
    }

    if (now - lastTipTime > kTipIntervalMs && valueFields[kTagTooltip] != nullptr) {
        lastTipTime = now;
        showTip(false);
    }
}

void ReverbEditor::showEnvelope()
{
    if (envelope == nullptr)
        return;
    const auto unit = [&](int32_t index) { return engineUnit(index, reverb()->parameterValue(index)); };
    EnvelopeShape shape;
    shape.timeMs = unit(kTime);
    shape.lowMultiplier = unit(kLowTimeMult);
    shape.highMultiplier = unit(kHighTimeMult);
    shape.lowCrossoverHz = unit(kLowXOverFreq);
    shape.highCrossoverHz = unit(kHighXOverFreq);
    const float preDelay = reverb()->parameterValue(kPreDelay);
    shape.preDelayMs = preDelayScale.toUnit(preDelay > 0.0f ? (preDelay > 1.0f ? 1.0f : preDelay) : 0.0f);
    shape.gateAmount = unit(kGateAmount);
    shape.gateAttackMs = unit(kGateAttack);
    shape.gateReleaseMs = unit(kGateRelease);
    envelope->setShape(shape);
}

void ReverbEditor::showPeak(int32_t side, float peak, uint32_t now)
{
    peakNumbers[side].update(peak, now);
    CControl* meter = controls[side == 0 ? kTagMeterLeft : kTagMeterRight];
    if (meter == nullptr)
        return;
    const float position = meterPositionForPeak(peak);
    meter->assignValue(position);
    const float held = peakHolds[side].update(position, now);
    if (meter->isKindOf("CVuMeter"))
        static_cast<CVuMeter*>(meter)->setHeldValue(held);
    CControl* clip = controls[side == 0 ? kTagClipLeft : kTagClipRight];
    if (clip != nullptr && peakClips(peak))
        clip->assignValue(1.0f);
}

void ReverbEditor::showTip(bool meterReadingOnly)
{
    if (valueFields[kTagTooltip] == nullptr)
        return;
    int32_t tag = -1;
    CView* under = frame->viewUnderCursor();
    if (under != nullptr && under->isKindOf("CControl"))
        tag = static_cast<CControl*>(under)->tagOf();
    const bool overMeter = tag == kTagMeterLeft || tag == kTagMeterRight;
    if (overMeter) {
        char reading[kDisplayTextBytes] = {};
        formatPeakDbfs(peakNumbers[tag == kTagMeterLeft ? 0 : 1].held(), reading, sizeof reading);
        valueFields[kTagTooltip]->storeText(reading);
    } else if (!meterReadingOnly) {
        valueFields[kTagTooltip]->storeText(isEditorTag(tag) ? tips[tag] : "");
    }
}
