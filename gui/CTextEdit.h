#pragma once

#include "gui/CParamDisplay.h"
#include "gui/FocusedViewHooks.h"

#include <windows.h>

using TextToDisplayFn = void (*)(const char* text, char* display);
using TextToDisplayWithDataFn = void (*)(const char* text, char* display, void* userData);

// A display that holds a text and, when clicked, lets the user edit it in a native
// single-line edit field laid exactly over the control. When the edit ends (Return,
// a click elsewhere, loss of focus) a changed text is reported to the listener.
class CTextEdit : public CParamDisplay, public CEditFieldColouring {
public:
    CTextEdit(const CRectangle& bounds, CValueListener* listener, int32_t tag, const char* text, CBitmap* backdrop,
              int32_t style);
    ~CTextEdit() override;

    void paint(CDrawSurface* surface) override;
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override;
    void loseFocus(CDrawSurface* surface) override;
    void gainFocus(CDrawSurface* surface) override;
    bool isKindOf(const char* className) override;
    // Not while editing: the listener steps what the field shows.
    bool onWheelTurn(CDrawSurface* surface, CPosition where, float distance) override;

    virtual void storeText(const char* text);
    virtual void copyText(char* buffer);
    virtual void setTextToDisplayWithData(TextToDisplayWithDataFn function, void* userData);
    virtual void setTextToDisplay(TextToDisplayFn function);

    // The display's font colour where it reads well on the field's background; else black
    // or white, whichever reads better.
    CColor editFieldFontColour() override;
    CColor editFieldBackgroundColour() override { return backgroundColour_; }
    HBRUSH& editFieldBrush() override { return editBrush; }

    // A field that only shows (a name, a tip) opens for no typing, and Tab passes it by.
    void setTypable(bool typable) { typableFlag = typable; }
    bool isTypable() const { return typableFlag; }

    const char* text() const { return text_; }
    HWND editWindow() const { return editWindow_; }
    HFONT editFont() const { return editFont_; }
    bool endedByReturn() const { return endedByReturn_; }

private:
    static LRESULT CALLBACK fieldProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Tab and Shift+Tab: the edit ends as by Return and the next (previous) field opens.
    void tabToNeighbour(bool backwards);
    HFONT createFieldFont() const;

    char text_[kDisplayTextBytes] = {};
    HWND editWindow_ = nullptr;
    HFONT editFont_ = nullptr;
    HBRUSH editBrush = nullptr;
    bool endedByReturn_ = false;
    bool closing = false;
    // Escape: the field closes with the text it had, and nothing is reported.
    bool cancelled = false;
    bool typableFlag = true;
    TextToDisplayFn textToDisplay = nullptr;
    TextToDisplayWithDataFn textToDisplayWithData = nullptr;
};
