#include "editor/ReverbEditor.h"

#include "editor/AboutView.h"
#include "editor/Skin.h"
#include "editor/SkinNode.h"

#include "effect/NimbulusEffect.h"
#include "effect/ParamScale.h"
#include "gui/CBitmap.h"
#include "gui/CFrame.h"
#include "gui/CTextEdit.h"
#include "gui/CVuMeter.h"

#include "SonavillaVersion.h"

#ifdef SONAVILLA_GUI_WIN32
#include <windows.h>
#else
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

// The single-precision value of 1/32767: a pseudo-random draw of 0 to 32767 becomes 0 to 1.
constexpr float kRandomToUnit = 3.0518509e-05f;

constexpr const char kVersionLine[] = "Version " SONAVILLA_VERSION;
constexpr CPosition kAboutTextPosition(10, 40);
constexpr CColor kAboutTextColour(255, 255, 255, 255);

} // namespace

ReverbEditor::ReverbEditor(NimbulusEffect* owner) : GuiEditorBase(owner)
{
    rect = EditorRect{0, 0, static_cast<int16_t>(kEditorHeight), static_cast<int16_t>(kEditorWidthSurround)};
    clearTables();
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
    const bool surround = reverb() != nullptr && reverb()->isSurroundMode();
    rect = EditorRect{0, 0, static_cast<int16_t>(kEditorHeight),
                      static_cast<int16_t>(surround ? kEditorWidthSurround : kEditorWidthStereo)};
    GuiEditorBase::openWindow(parent);

    if (Skin::shared() == nullptr) {
        heldSkin = CReference<Skin>::adopt(new Skin());
        Skin::setShared(heldSkin.get());
        heldSkin->loadFromResource(kSkinResourceId);
    } else {
        heldSkin = CReference<Skin>::share(Skin::shared());
    }

    frame = heldSkin->createFrame(kEditorTemplateName, this, parent, this);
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
    if (!skinKindIsControl(node->kind()) || view == nullptr || !view->isKindOf("CControl"))
        return view;
    auto* control = static_cast<CControl*>(view);
    const int32_t tag = control->tagOf();
    if (!isEditorTag(tag))
        return view;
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
    if (name == nullptr || std::strcmp(name, "about") != 0 || documentRoot == nullptr)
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
    std::strncat(text, unit, sizeof text - 1 - std::strlen(text));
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
    if (index == kMix && controls[kTagSendMode] != nullptr)
        controls[kTagSendMode]->assignValue(reverb()->getSendMode() ? 1.0f : 0.0f);
    if (controls[index] != nullptr) {
        if (isSwitchParameter(index))
            value = value >= kSwitchOnFrom ? 1.0f : 0.0f;
        controls[index]->assignValue(value);
    }
    if (valueFields[index] != nullptr)
        showParameterText(index);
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
        reverb()->setParameterAndNotify(kSeed, static_cast<float>(std::rand()) * kRandomToUnit);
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

void ReverbEditor::idleTick()
{
    // Before the refresh pass, so the values changed elsewhere are drawn in this pass.
    if (frame != nullptr && reverb() != nullptr)
        showChangedParameters();
    GuiEditorBase::idleTick();
    if (frame == nullptr || reverb() == nullptr)
        return;
    const uint32_t now = frame->tickCount();

    if (now - lastMeterTime > kMeterIntervalMs && controls[kTagMeterLeft] != nullptr) {
        lastMeterTime = now;
        float left = 0.0f;
        float right = 0.0f;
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
