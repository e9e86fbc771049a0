#pragma once
// The reverb's graphical editor: builds its window from the shared skin's "ReverbEditor"
// template, binds the controls to the effect's parameters by their skin names, shows each
// parameter's own text under its knob, feeds the level meters and the tip line at idle time,
// and adds the seed button, the send-mode switch and the about view.

#include "editor/GuiEditorBase.h"
#include "editor/SkinCallbacks.h"

#include "effect/ParameterTable.h"
#include "gui/CControl.h"
#include "gui/CReferenceCounted.h"
#include "gui/MeterScale.h"

#include <atomic>
#include <cstdint>
#include <vector>

class CEnvelopeView;
class COptionMenu;
class CTextEdit;
class NimbulusEffect;
class Skin;

// The tags below kParameterCount are parameter indices; these are the editor's own.
inline constexpr int32_t kTagAbout = kParameterCount;
inline constexpr int32_t kTagSeedTrigger = 25;
inline constexpr int32_t kTagSendMode = 26;
inline constexpr int32_t kTagMeterLeft = 27;
inline constexpr int32_t kTagMeterRight = 28;
inline constexpr int32_t kTagTooltip = 29;
inline constexpr int32_t kTagClipLeft = 30;
inline constexpr int32_t kTagClipRight = 31;
inline constexpr int32_t kTagProgramMenu = 32;
inline constexpr int32_t kTagProgramName = 33;
inline constexpr int32_t kEditorTagCount = 34;

inline constexpr int32_t kEditorHeight = 238;
inline constexpr int32_t kEditorWidthSurround = 860;
// Without surround outputs the host's window cuts the surround section off.
inline constexpr int32_t kEditorWidthStereo = 767;

inline constexpr int32_t kSkinResourceId = 1;
inline constexpr const char kEditorTemplateName[] = "ReverbEditor";

inline constexpr uint32_t kMeterIntervalMs = 75;
inline constexpr int32_t kProgramMenuRows = 26;
inline constexpr uint32_t kTipIntervalMs = 750;

struct EditorTagName {
    const char* name;
    int32_t tag;
    bool surroundOnly; // bound only while the effect feeds four outputs
};

inline constexpr EditorTagName kEditorTagNames[] = {
    {"Mix", kMix, false},
    {"Time", kTime, false},
    {"CornerFreqLow", kLowXOverFreq, false},
    {"ProportionalTimeLow", kLowTimeMult, false},
    {"CornerFreqHigh", kHighXOverFreq, false},
    {"ProportionalTimeHigh", kHighTimeMult, false},
    {"Size", kRoomSize, false},
    {"Quality", kEfficiency, false},
    {"Width", kWidth, false},
    {"Predelay", kPreDelay, false},
    {"LowshelfFreq", kLowShelfFreq, false},
    {"LowshelfGain", kLowShelfGain, false},
    {"HighshelfFreq", kHighShelfFreq, false},
    {"HighshelfGain", kHighShelfGain, false},
    {"Seed", kSeed, false},
    {"Hold", kHold, false},
    {"EnvAmount", kGateAmount, false},
    {"EnvAttack", kGateAttack, false},
    {"EnvRelease", kGateRelease, false},
    {"Diffusion", kDiffusion, false},
    {"SurroundBalance", kSurroundBalance, true},
    {"SurroundDistance", kSurroundDistance, true},
    {"SurroundRotate", kSurroundRotate, true},
    {"QualityExport", kFullQualityInExport, false},
    {"SeedTrigger", kTagSeedTrigger, false},
    {"SendMode", kTagSendMode, false},
    {"VuL", kTagMeterLeft, false},
    {"VuR", kTagMeterRight, false},
    {"Tooltip", kTagTooltip, false},
    {"ClipL", kTagClipLeft, false},
    {"ClipR", kTagClipRight, false},
};

class ReverbEditor : public GuiEditorBase, public CValueListener, public SkinCallbacks {
public:
    explicit ReverbEditor(NimbulusEffect* owner);
    ~ReverbEditor() override;

    int queryRect(EditorRect** out) override;
    int openWindow(void* parent) override;
    void closeWindow() override;
    void idleTick() override;
    void parameterChanged(int32_t index, float value) override;
    virtual void syncAllControls();

    void controlValueChanged(CDrawSurface* surface, CControl* control) override;
    // Not taken: the control's own modifier handling applies.
    int32_t controlClickedWithModifiers(CDrawSurface* surface, CControl* control, int32_t buttons) override;
    // Over a value field: its knob turns as under the wheel, or the parameter steps.
    bool controlWheelTurned(CDrawSurface* surface, CControl* control, float distance) override;

    int32_t tagForName(const char* name) override;
    CValueListener* valueListener() override;
    CView* createCustomView(SkinNode* node, SkinDocumentRoot* documentRoot) override;
    CView* viewCreated(CView* view, SkinNode* node) override;

    // Before the window opens: the SEND switch is not built, for hosts that route sends
    // themselves.
    void hideSendSwitch() { sendSwitchHidden = true; }

    // Where the meters read their peaks: by default the effect's own meters. An editor whose
    // effect plays nothing reads those of the effect that does.
    using PeakReader = void (*)(void* context, float& left, float& right);
    void readPeaksFrom(PeakReader reader, void* context)
    {
        peakReader = reader;
        peakContext = context;
    }

    // What the open window registered, for inspection; nullptr or the empty text where none.
    CControl* controlForTag(int32_t tag) const { return isEditorTag(tag) ? controls[tag] : nullptr; }
    CTextEdit* valueFieldForTag(int32_t tag) const { return isEditorTag(tag) ? valueFields[tag] : nullptr; }
    const char* tipForTag(int32_t tag) const { return isEditorTag(tag) ? tips[tag] : ""; }

private:
    static constexpr bool isEditorTag(int32_t tag) { return tag >= 0 && tag < kEditorTagCount; }
    NimbulusEffect* reverb() const;
    void clearTables();
    // The window's width for the outputs the effect feeds now.
    int32_t editorWidth() const;
    // The field's text becomes the effect's text and unit for the parameter.
    void showParameterText(int32_t index);
    // Sets the controls and the field of a parameter; only on the window's thread.
    void showParameter(int32_t index, float value);
    // Shows what the audio thread (or any other) changed since the last idle pass.
    void showChangedParameters();
    // One meter's reading: its level on the decibel scale, its hold, its clip mark.
    void showPeak(int32_t side, float peak, uint32_t now);
    // The tip of the control under the pointer, or the peak of the meter under it.
    void showTip(bool meterReadingOnly);
    // The envelope picture for the parameters as they are now.
    void showEnvelope();
    // The current program's name, when it changed since it was last shown.
    void showProgramName();
    // As the host's own program selection does: the parameters follow, nothing is automated.
    void chooseProgram(int32_t slot);
    // The program menu's entries by slot and group; the slot of each entry.
    std::vector<int32_t> fillProgramMenu(COptionMenu& menu);

    CControl* controls[kEditorTagCount] = {};
    CTextEdit* valueFields[kEditorTagCount] = {};
    const char* tips[kEditorTagCount] = {};
    CEnvelopeView* envelope = nullptr;
    uint32_t lastMeterTime = 0;
    bool sendSwitchHidden = false;
    PeakReader peakReader = nullptr;
    void* peakContext = nullptr;
    int32_t shownProgram = -1;
    char shownProgramName[32] = {};
    PeakHold peakHolds[2];
    // The peaks themselves, held as long, for the number in the tip line.
    PeakHold peakNumbers[2];
    uint32_t lastTipTime = 0;
    // The reference this editor holds on the shared skin while its window is open, so that
    // closing an editor that never opened releases nothing of another's.
    CReference<Skin> heldSkin;
    // The thread that opened the window: only it touches the views. Changes from other
    // threads set a bit here, which the idle pass turns into a display of the value.
    std::atomic<unsigned long> windowThread{0};
    std::atomic<uint32_t> changedParameters{0};
};
