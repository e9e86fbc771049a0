#pragma once
// A view for the container and frame tests: paints its bounds in one colour and records
// what reaches it.

#include "gui/CDrawSurface.h"
#include "gui/CView.h"

#include <functional>
#include <string>
#include <vector>

struct ViewCall {
    // Key releases are logged as "keyup".
    std::string what; // "click", "key", "wheel", "entered", "moved", "left", "dropped", "lose", "gain"
    CPosition where;
    int32_t buttons = 0;
    // Holds (-999, -999) when the handler had no surface, which keeps that case apart from a real
    // offset of (0, 0).
    CPosition surfaceOffset;
    float distance = 0.0f;
};

class ViewProbe : public CView {
public:
    ViewProbe(const CRectangle& bounds, CColor colour, int* destroyed = nullptr)
        : CView(bounds), colour(colour), destroyed(destroyed)
    {
    }
    ~ViewProbe() override
    {
        if (destroyed)
            ++*destroyed;
    }

    void paint(CDrawSurface* surface) override
    {
        ++paints;
        if (surface) {
            surface->setBrushColour(colour);
            // paintRect leaves the left column and top row out: start one further out.
            surface->paintRect(CRectangle(bounds.left - 1, bounds.top - 1, bounds.right, bounds.bottom));
        }
        CView::paint(surface);
    }
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override
    {
        record("click", surface, where, buttons);
    }
    int32_t onKeyPressed(KeyCodeRecord&) override
    {
        record("key", nullptr, {}, 0);
        if (onKey)
            onKey();
        return keyAnswer;
    }
    int32_t onKeyReleased(KeyCodeRecord&) override
    {
        record("keyup", nullptr, {}, 0);
        if (onKey)
            onKey();
        return keyAnswer;
    }
    bool onWheelTurn(CDrawSurface* surface, CPosition where, float distance) override
    {
        record("wheel", surface, where, 0, distance);
        return wheelAnswer;
    }
    bool onDropped(CDrawSurface* surface, CDragData* drag, CPosition where) override
    {
        lastDrag = drag;
        record("dropped", surface, where, 0);
        return dropAnswer;
    }
    void onDragEntered(CDrawSurface* surface, CDragData* drag, CPosition where) override
    {
        lastDrag = drag;
        record("entered", surface, where, 0);
    }
    void onDragLeft(CDrawSurface* surface, CDragData*, CPosition where) override { record("left", surface, where, 0); }
    void onDragMoved(CDrawSurface* surface, CDragData*, CPosition where) override
    {
        record("moved", surface, where, 0);
    }
    void loseFocus(CDrawSurface* surface) override
    {
        record("lose", surface, {}, 0);
        if (onLoseFocus)
            onLoseFocus();
    }
    void gainFocus(CDrawSurface* surface) override { record("gain", surface, {}, 0); }
    bool attachedTo(CViewContainer* container) override
    {
        attachedContainer = container;
        return CView::attachedTo(container);
    }
    bool detachedFrom(CViewContainer* container) override
    {
        detachedContainer = container;
        return CView::detachedFrom(container);
    }

    std::string sequence() const
    {
        // Joins the names with single spaces and no leading one: a click followed by a focus loss
        // gives "click lose".
        std::string text;
        for (const ViewCall& call : calls)
            text += (text.empty() ? "" : " ") + call.what;
        return text;
    }

    std::vector<ViewCall> calls;
    int paints = 0;
    int32_t keyAnswer = -1;
    // Called when the probe hears that it lost the focus.
    std::function<void()> onLoseFocus;
    // Called when a key reaches the probe, before it answers.
    std::function<void()> onKey;
    bool wheelAnswer = true;
    bool dropAnswer = true;
    CDragData* lastDrag = nullptr;
    CViewContainer* attachedContainer = nullptr;
    CViewContainer* detachedContainer = nullptr;
    // When set, every call is also written here as "name:what", for order across views.
    std::vector<std::string>* journal = nullptr;
    std::string name;

private:
    void record(const char* what, CDrawSurface* surface, CPosition where, int32_t buttons, float distance = 0.0f)
    {
        // The surface's offset is copied now because the caller may change it after the handler
        // returns.
        calls.push_back({what, where, buttons, surface ? surface->getDrawOffset() : CPosition(-999, -999), distance});
        if (journal)
            journal->push_back(name + ":" + what);
    }

    CColor colour;
    int* destroyed;
};
