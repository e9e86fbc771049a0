#include "gui/CTextEdit.h"

#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/CViewContainer.h"
#include "gui/StandardFonts.h"
#include "host/Module.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kLongestText = kDisplayTextBytes - 1;

// Every edit field has the same class procedure, so one variable serves all of them.
WNDPROC previousFieldProcedure = nullptr;

} // namespace

CTextEdit::~CTextEdit()
{
    // A text edit destroyed while editing takes its field with it, so the field's
    // procedure never reaches a deleted control.
    if (editWindow_) {
        SetWindowLongPtrA(editWindow_, GWLP_USERDATA, 0);
        DestroyWindow(editWindow_);
    }
    if (editFont_)
        DeleteObject(editFont_);
    if (editBrush)
        DeleteObject(editBrush);
}

bool CTextEdit::fieldOpen() const
{
    return editWindow_ != nullptr;
}

void CTextEdit::paint(CDrawSurface* surface)
{
    // While the field is open it draws itself.
    if (editWindow_) {
        markForRedraw(false);
        return;
    }
    paintDisplay(surface);
}

HFONT CTextEdit::createFieldFont() const
{
    const int32_t index = fontIndex_ >= 0 && fontIndex_ < kStandardFontCount ? fontIndex_ : 0;
    const StandardFont& font = kStandardFonts[index];
    // The field must fit into the control with a pixel to spare above and below.
    const int32_t size = std::min(font.sizePixels, bounds.extentY() - 2);
    LOGFONTA description{};
    description.lfHeight = -size;
    description.lfWeight = FW_NORMAL;
    description.lfItalic = (fontStyle_ & kFontStyleItalic) ? TRUE : FALSE;
    description.lfUnderline = (fontStyle_ & kFontStyleUnderline) ? TRUE : FALSE;
    description.lfCharSet = ANSI_CHARSET;
    description.lfOutPrecision = OUT_STRING_PRECIS;
    description.lfClipPrecision = CLIP_STROKE_PRECIS;
    description.lfQuality = DEFAULT_QUALITY;
    description.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    std::strncpy(description.lfFaceName, font.face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&description);
}

void CTextEdit::gainFocus(CDrawSurface* surface)
{
    if (!frame || editWindow_ || !typableFlag)
        return;
    endedByReturn_ = false;
    cancelled = false;

    CRectangle place = bounds;
    for (CViewContainer* ancestor = parent; ancestor; ancestor = ancestor->getParentContainer()) {
        if (ancestor->onMessage(this, kMsgCheckIfViewContainer) != 1)
            continue;
        CRectangle ancestorBounds;
        ancestor->getBounds(ancestorBounds);
        place.translate(ancestorBounds.left, ancestorBounds.top);
    }
    if (surface) {
        const CPosition offset = surface->getDrawOffset();
        place.translate(offset.x, offset.y);
    }

    DWORD windowStyle = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
    if (justification_ == kJustifyRight)
        windowStyle |= ES_RIGHT;
    else if (justification_ != kJustifyLeft)
        windowStyle |= ES_CENTER;

    editWindow_ = CreateWindowExA(0, "EDIT", text_, windowStyle, place.left, place.top, place.extentX() + 1,
                                  place.extentY() + 1, frame->nativeWindow(), nullptr,
                                  static_cast<HINSTANCE>(moduleHandle), nullptr);
    if (!editWindow_)
        return;

    editFont_ = createFieldFont();
    SendMessageA(editWindow_, WM_SETFONT, reinterpret_cast<WPARAM>(editFont_), TRUE);
    editBrush = nullptr;
    SetWindowLongPtrA(editWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SendMessageA(editWindow_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    SendMessageA(editWindow_, EM_SETSEL, 0, -1);
    SendMessageA(editWindow_, EM_LIMITTEXT, kLongestText, 0);
    SetFocus(editWindow_);
    previousFieldProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(editWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CTextEdit::fieldProcedure)));
}

LRESULT CALLBACK CTextEdit::fieldProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A host dialog must not take Tab, Return or the arrow keys away from the field.
    if (message == WM_GETDLGCODE)
        return DLGC_WANTALLKEYS;
    auto* edit = reinterpret_cast<CTextEdit*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (edit) {
        if (message == WM_KILLFOCUS) {
            edit->loseFocus(nullptr);
        } else if (message == WM_KEYDOWN && wParam == VK_RETURN) {
            edit->endedByReturn_ = true;
            edit->loseFocus(nullptr);
        } else if (message == WM_KEYDOWN && wParam == VK_TAB) {
            edit->tabToNeighbour(GetKeyState(VK_SHIFT) < 0);
            return 0;
        } else if (message == WM_CHAR && wParam == '\t') {
            return 0;
        } else if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
            edit->cancelled = true;
            edit->loseFocus(nullptr);
            return 0;
        }
    }
    return CallWindowProcA(previousFieldProcedure, window, message, wParam, lParam);
}

void CTextEdit::loseFocus(CDrawSurface* surface)
{
    // The frame names the next focused view before it tells this one, so the edit
    // also ends when another view has just taken the focus; only the calls that
    // ending the edit itself causes find nothing more to do.
    if (!editWindow_ || !frame || closing)
        return;
    closing = true;
    if (frame->focusedView() == this)
        frame->giveFocusTo(nullptr);

    char oldText[kDisplayTextBytes];
    std::strcpy(oldText, text_);
    if (!cancelled)
        GetWindowTextA(editWindow_, text_, kDisplayTextBytes);
    cancelled = false;
    SetWindowLongPtrA(editWindow_, GWLP_USERDATA, 0);
    DestroyWindow(editWindow_);
    if (editFont_)
        DeleteObject(editFont_);
    editFont_ = nullptr;
    if (editBrush)
        DeleteObject(editBrush);
    editBrush = nullptr;

    HWND frameWindow = frame->nativeWindow();
    HDC deviceContext = nullptr;
    CReference<CDrawSurface> madeSurface;
    if (!surface) {
        deviceContext = GetDC(frameWindow);
        madeSurface = CReference<CDrawSurface>::adopt(new CDrawSurface(frame, deviceContext, frameWindow));
        if (parent) {
            CRectangle parentBounds;
            parent->getBounds(parentBounds);
            madeSurface->setDrawOffset(parentBounds.topLeft());
        }
        surface = madeSurface.get();
    }

    const bool changed = std::strcmp(oldText, text_) != 0;
    if (changed && listener)
        listener->controlValueChanged(surface, this);

    if (madeSurface) {
        // Released before the device context is given back, which its objects leave.
        madeSurface.reset();
        ReleaseDC(frameWindow, deviceContext);
    }
    editWindow_ = nullptr;

    closing = false;

    if (parent)
        parent->onMessage(this, kMsgLooseFocus);
    else
        frame->onMessage(this, kMsgLooseFocus);
    if (changed)
        pumpIdle();
}
