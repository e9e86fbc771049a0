#pragma once

#include "gui/CParamDisplay.h"
#include "gui/FocusedViewHooks.h"

#ifdef SONAVILLA_GUI_WIN32
#include <windows.h>
#endif

using TextToDisplayFn = void (*)(const char* text, char* display);
using TextToDisplayWithDataFn = void (*)(const char* text, char* display, void* userData);

// A display that holds a text and, when clicked, lets the user edit it in a single-line
// field laid exactly over the control: the platform's own edit field on Windows, one the
// control draws itself on X11. When the edit ends (Return, a click elsewhere, loss of
// focus) a changed text is reported to the listener; Escape ends it unchanged.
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

    // A field that only shows (a name, a tip) opens for no typing, and Tab passes it by.
    void setTypable(bool typable) { typableFlag = typable; }
    bool isTypable() const { return typableFlag; }

    const char* text() const { return text_; }
    bool endedByReturn() const { return endedByReturn_; }

private:
    // The text as the display shows it, through the conversion set.
    void paintDisplay(CDrawSurface* surface);
    // Tab and Shift+Tab: the edit ends as by Return and the next (previous) field opens.
    void tabToNeighbour(bool backwards);
    // Whether the field is open (the backend's).
    bool fieldOpen() const;

    char text_[kDisplayTextBytes] = {};
    bool endedByReturn_ = false;
    bool closing = false;
    // Escape: the field closes with the text it had, and nothing is reported.
    bool cancelled = false;
    bool typableFlag = true;
    TextToDisplayFn textToDisplay = nullptr;
    TextToDisplayWithDataFn textToDisplayWithData = nullptr;

#ifdef SONAVILLA_GUI_WIN32
public:
    // The display's font colour where it reads well on the field's background; else black
    // or white, whichever reads better.
    CColor editFieldFontColour() override;
    CColor editFieldBackgroundColour() override
    {
        return backgroundColour_;
    }
    HBRUSH& editFieldBrush() override
    {
        return editBrush;
    }
    HWND editWindow() const
    {
        return editWindow_;
    }
    HFONT editFont() const
    {
        return editFont_;
    }

private:
    static LRESULT CALLBACK fieldProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HFONT createFieldFont() const;

    HWND editWindow_ = nullptr;
    HFONT editFont_ = nullptr;
    HBRUSH editBrush = nullptr;
#endif
#ifdef SONAVILLA_GUI_X11
public:
    // As on Windows: the display's font colour where it reads well on the background.
    CColor editFieldFontColour();
    int32_t onKeyPressed(KeyCodeRecord& key) override;
    bool isEditing() const
    {
        return editing;
    }
    // The edited text, the caret and the other end of the selection (byte indices).
    const char* fieldText() const
    {
        return field;
    }
    int32_t caretIndex() const
    {
        return caret;
    }
    int32_t selectionAnchor() const
    {
        return anchor;
    }

private:
    // The control's rectangle in the frame's coordinates.
    CRectangle placeInFrame() const;
    void replaceSelection(const char* typed);
    void redrawField();

    char field[kDisplayTextBytes] = {};
    int32_t caret = 0;
    int32_t anchor = 0;
    bool editing = false;
#endif
};
