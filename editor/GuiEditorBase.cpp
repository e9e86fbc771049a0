#include "editor/GuiEditorBase.h"

#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/KnobMode.h"
#include "gui/FileSelectRequest.h"
#include "gui/SystemClock.h"

#ifdef SONAVILLA_GUI_WIN32
#include <ole2.h>
#include <windows.h>
#endif

#include <algorithm>
#include <cstring>

namespace {

// The idle work runs at most every 100 ms, or up to 50 ms early; earlier calls
// sleep 4 ms and return, so a tracking loop neither spins nor starves the host.
constexpr uint32_t kIdleIntervalMs = 100;
constexpr int32_t kIdleEarlyMs = 50;
constexpr uint32_t kEarlySleepMs = 4;

// A surface on the host's window, where the frame sits at the origin.
CDrawSurface* parentSurface(CFrame* frame, void* parentWindow)
{
#ifdef SONAVILLA_GUI_WIN32
    return new CDrawSurface(frame, nullptr, static_cast<HWND>(parentWindow));
#else
    (void)parentWindow;
    return frame->createSurface();
#endif
}

// The host's capability request takes a writable text; longer names are cut to fit.
constexpr std::size_t kCapabilityBytes = 32;

}

GuiEditorBase& GuiEditorHostSide::editor()
{
    return static_cast<GuiEditorBase&>(*this);
}

bool GuiEditorHostSide::hostOffers(const char* capability)
{
    EffectBaseExt* effect = editor().extendedEffect();
    if (!effect || !capability)
        return false;
    char text[kCapabilityBytes];
    const std::size_t length = std::min(std::strlen(capability), sizeof text - 1);
    std::memcpy(text, capability, length);
    text[length] = 0;
    return effect->queryHostCapability(text);
}

bool GuiEditorHostSide::requestHostWindowSize(int32_t width, int32_t height)
{
    EffectBaseExt* effect = editor().extendedEffect();
    return effect && effect->requestWindowSize(width, height);
}

bool GuiEditorHostSide::openHostFileSelector(FileSelectRequest* request)
{
    EffectBaseExt* effect = editor().extendedEffect();
    return effect && effect->openHostFileSelector(request);
}

bool GuiEditorHostSide::closeHostFileSelector(FileSelectRequest* request)
{
    EffectBaseExt* effect = editor().extendedEffect();
    return effect && effect->closeHostFileSelector(request);
}

CFrame* GuiEditorHostSide::shownFrame()
{
    return editor().getFrame();
}

GuiEditorBase::GuiEditorBase(EffectBaseExt* owner) : EditorBase(owner)
{
    if (owner)
        owner->attachEditor(this);
    nextIdleTime = SystemClock::tickCount();
#ifdef SONAVILLA_GUI_WIN32
    // Drag and drop in the view library needs OLE on this thread.
    OleInitialize(nullptr);
#endif
}

GuiEditorBase::~GuiEditorBase()
{
#ifdef SONAVILLA_GUI_WIN32
    OleUninitialize();
#endif
}

int GuiEditorBase::queryRect(EditorRect** out)
{
    if (out)
        *out = &rect;
    return 1;
}

int GuiEditorBase::openWindow(void* parent)
{
    requestRefresh();
    EditorBase::openWindow(parent);
    return 0;
}

void GuiEditorBase::idleTick()
{
    // While pumpMessages has the host idle, the host may call back here; the
    // editor's own idle work must not run inside itself.
    if (inIdle)
        return;
    EditorBase::idleTick();
    if (frame)
        frame->refreshDirty();
}

int GuiEditorBase::keyPressed(KeyCodeRecord* keyCode)
{
    if (!frame || !keyCode)
        return -1;
    return frame->onKeyPressed(*keyCode);
}

int GuiEditorBase::keyReleased(KeyCodeRecord* keyCode)
{
    if (!frame || !keyCode)
        return -1;
    return frame->onKeyReleased(*keyCode);
}

int GuiEditorBase::setKnobBehaviour(int mode)
{
    setProcessKnobMode(mode);
    return 1;
}

bool GuiEditorBase::wheelTurned(float distance)
{
    if (!frame)
        return false;
    const auto surface = CReference<CDrawSurface>::adopt(parentSurface(frame, parentWindow));
    CPosition where;
    surface->cursorPosition(where);
    return frame->onWheelTurn(surface.get(), where, distance);
}

void GuiEditorBase::parameterChanged(int32_t, float)
{
    requestRefresh();
}

void GuiEditorBase::paintArea(EditorRect* area)
{
    if (!frame)
        return;
    if (!area) {
        frame->repaintView(nullptr);
        return;
    }
    const CRectangle rectangle(area->left, area->top, area->right, area->bottom);
    const auto surface = CReference<CDrawSurface>::adopt(parentSurface(frame, parentWindow));
    frame->paintArea(surface.get(), rectangle);
}

void GuiEditorBase::pumpMessages()
{
    // What the gesture changed is drawn on every pass, so the picture follows the pointer
    // within one pass of the control's loop; the host's idle and the editor's own idle work
    // keep their pacing below.
    if (frame && !inIdle)
        frame->refreshDirty();
    uint32_t now = SystemClock::tickCount();
    // Signed differences keep the timing right across the tick count's wrap.
    if (int32_t(nextIdleTime - now) > 0) {
        SystemClock::sleep(kEarlySleepMs);
        now += kEarlySleepMs;
        if (int32_t(nextIdleTime - now) > kIdleEarlyMs)
            return;
    }
    idleTick();
#ifdef SONAVILLA_GUI_WIN32
    MSG message;
    if (PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
        DispatchMessageA(&message);
#else
    if (frame)
        frame->handleEvents();
#endif
    nextIdleTime = now + kIdleIntervalMs;
    inIdle = 1;
    if (effect)
        effect->requestHostIdle();
    inIdle = 0;
}

void GuiEditorBase::editStarted(int32_t index)
{
    if (effect)
        extendedEffect()->beginParameterEdit(index);
}

void GuiEditorBase::editEnded(int32_t index)
{
    if (effect)
        extendedEffect()->endParameterEdit(index);
}
