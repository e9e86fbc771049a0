#pragma once
// The window-less editor interface the dispatcher talks to. It holds the effect and the host's
// parent window and shows nothing; GuiEditorBase adds the frame and the window glue.

#include <cstdint>

class EffectBase;
struct KeyCodeRecord;

// The editor's size as the host reads it through opEditorRect.
struct EditorRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
static_assert(sizeof(EditorRect) == 8);

class EditorBase {
public:
    explicit EditorBase(EffectBase* owner) : effect(owner) {}
    EditorBase(const EditorBase&) = delete;
    EditorBase& operator=(const EditorBase&) = delete;

    virtual ~EditorBase() = default;
    virtual int queryRect(EditorRect** out)
    {
        if (out)
            *out = nullptr;
        return 0;
    }
    virtual int openWindow(void* parent)
    {
        parentWindow = parent;
        return 0;
    }
    virtual void closeWindow() { parentWindow = nullptr; }
    virtual void idleTick()
    {
        if (refreshPending) {
            refreshPending = 0;
            refresh();
        }
    }
    virtual void refresh() {}
    virtual void requestRefresh() { refreshPending = 1; }
    virtual int keyPressed(KeyCodeRecord*) { return -1; }
    virtual int keyReleased(KeyCodeRecord*) { return -1; }
    virtual int setKnobBehaviour(int) { return 0; }
    virtual bool wheelTurned(float) { return false; }
    virtual bool hasWindow() { return parentWindow != nullptr; }

protected:
    EffectBase* effect;
    void* parentWindow = nullptr;
    int32_t refreshPending = 0;
};
