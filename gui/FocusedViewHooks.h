#pragma once

#include "gui/CColor.h"
#include "gui/CRectangle.h"
#include "gui/CReferenceCounted.h"

#ifdef SONAVILLA_GUI_WIN32
#include <windows.h>
#endif

#include <cstdint>

class CDrawSurface;

// What the frame's window procedure asks of the focused view. A view that shows a
// native child window while it has the focus implements the matching interface
// beside its view base; the frame finds it with a dynamic cast, so the views'
// virtual slot order stays untouched.

#ifdef SONAVILLA_GUI_WIN32
// A view editing text in a native edit field: the frame colours the field.
class CEditFieldColouring {
public:
    virtual CColor editFieldFontColour() = 0;
    virtual CColor editFieldBackgroundColour() = 0;
    // The brush the view keeps for its field; the frame replaces it and the view
    // deletes the last one when the field goes away.
    virtual HBRUSH& editFieldBrush() = 0;

protected:
    ~CEditFieldColouring() = default;
};
#else
// Other backends draw their fields themselves: nothing to colour for the frame.
class CEditFieldColouring {
protected:
    ~CEditFieldColouring() = default;
};
#endif

// Menu entry states passed to a renderer.
inline constexpr int32_t kMenuEntryChecked = 1;
inline constexpr int32_t kMenuEntryGreyed = 2;
inline constexpr int32_t kMenuEntrySelected = 4;

// Measures and draws one owner-drawn pop-up menu entry.
class CMenuEntryRenderer : public CReferenceCounted {
public:
    virtual void measureEntry(const char* text, CDrawSurface& surface, int32_t& width, int32_t& height) = 0;
    virtual void drawEntry(const char* text, int32_t identifier, int32_t state, CDrawSurface& surface,
                           const CRectangle& rect) = 0;
};

// A view with an open owner-drawn pop-up menu.
class CMenuEntryRendering {
public:
    virtual CMenuEntryRenderer* menuEntryRenderer() = 0;

protected:
    ~CMenuEntryRendering() = default;
};
