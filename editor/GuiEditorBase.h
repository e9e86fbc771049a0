#pragma once
// The editor base with a window: holds the frame, forwards the host's keys and wheel turns to
// it, turns pending refreshes into redraws at idle time, brackets user edits through the
// effect, and pumps messages while a control follows the mouse.

#include "editor/EditorBase.h"
#include "gui/CFrameOwner.h"
#include "host/EffectBaseExt.h"

#include <cstdint>

class CFrame;
class GuiEditorBase;

// The frame owner's answers that go to the host. They live in a base of their own so that
// GuiEditorBase declares no virtual functions beyond its own and its slots stay as they are.
class GuiEditorHostSide : public CFrameOwner {
public:
    bool hostOffers(const char* capability) override;
    bool requestHostWindowSize(int32_t width, int32_t height) override;
    bool openHostFileSelector(FileSelectRequest* request) override;
    bool closeHostFileSelector(FileSelectRequest* request) override;
    CFrame* shownFrame() override;

private:
    // Only GuiEditorBase derives from it, so the editor is always the object around it.
    friend class GuiEditorBase;
    GuiEditorHostSide() = default;
    ~GuiEditorHostSide() = default;
    GuiEditorBase& editor();
};

class GuiEditorBase : public EditorBase, public GuiEditorHostSide {
public:
    explicit GuiEditorBase(EffectBaseExt* owner);

    ~GuiEditorBase() override;
    int queryRect(EditorRect** out) override;
    int openWindow(void* parent) override;
    void idleTick() override;
    int keyPressed(KeyCodeRecord* keyCode) override;
    int keyReleased(KeyCodeRecord* keyCode) override;
    int setKnobBehaviour(int mode) override;
    bool wheelTurned(float distance) override;

    virtual void parameterChanged(int32_t index, float value);
    // Draws the given part of the editor, or the whole frame for none.
    virtual void paintArea(EditorRect* area);
    void pumpMessages() override;
    void editStarted(int32_t index) override;
    void editEnded(int32_t index) override;

    CFrame* getFrame() const { return frame; }
    EffectBaseExt* extendedEffect() const { return static_cast<EffectBaseExt*>(effect); }
    void* hostParentWindow() const { return parentWindow; }
    const EditorRect& editorRect() const { return rect; }
    bool isInIdle() const { return inIdle != 0; }

protected:
    EditorRect rect{};
    CFrame* frame = nullptr;
    uint32_t nextIdleTime = 0;
    uint8_t inIdle = 0;
};
