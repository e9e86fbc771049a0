#include "gui/CTextEdit.h"

#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/CViewContainer.h"
#include "gui/StandardFonts.h"
#include "host/Module.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kLongestText = kDisplayTextBytes - 1;

// The least contrast between typed text and its field that reads well (the ratio of the
// relative luminances, each plus 0.05).
constexpr double kLegibleContrast = 4.5;

double relativeLuminance(const CColor& colour)
{
    const auto channel = [](uint8_t value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red) + 0.7152 * channel(colour.green) + 0.0722 * channel(colour.blue);
}

double contrastBetween(const CColor& a, const CColor& b)
{
    const double la = relativeLuminance(a) + 0.05;
    const double lb = relativeLuminance(b) + 0.05;
    return la > lb ? la / lb : lb / la;
}

// Every edit field has the same class procedure, so one variable serves all of them.
WNDPROC previousFieldProcedure = nullptr;

void copyLimited(char* destination, const char* source)
{
    const char* from = source ? source : "";
    const size_t length = strnlen(from, kLongestText);
    std::memmove(destination, from, length);
    destination[length] = '\0';
}

} // namespace

CTextEdit::CTextEdit(const CRectangle& bounds, CValueListener* listener, int32_t tag, const char* text,
                     CBitmap* backdrop, int32_t style)
    : CParamDisplay(bounds, backdrop, style)
{
    this->listener = listener;
    this->tag = tag;
    copyLimited(text_, text);
}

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

bool CTextEdit::isKindOf(const char* className)
{
    return classNameIs(className, "CTextEdit") || CParamDisplay::isKindOf(className);
}

void CTextEdit::storeText(const char* text)
{
    const char* given = text ? text : "";
    if (std::strncmp(given, text_, kLongestText) == 0)
        return;
    copyLimited(text_, given);
    markForRedraw(true);
}

void CTextEdit::copyText(char* buffer)
{
    if (buffer)
        std::strcpy(buffer, text_);
}

CColor CTextEdit::editFieldFontColour()
{
    if (contrastBetween(fontColour_, backgroundColour_) >= kLegibleContrast)
        return fontColour_;
    return contrastBetween(kBlackCColor, backgroundColour_) >= contrastBetween(kWhiteCColor, backgroundColour_)
               ? kBlackCColor
               : kWhiteCColor;
}

void CTextEdit::setTextToDisplayWithData(TextToDisplayWithDataFn function, void* userData)
{
    textToDisplayWithData = function;
    userData_ = userData;
}

void CTextEdit::setTextToDisplay(TextToDisplayFn function)
{
    textToDisplay = function;
}

void CTextEdit::paint(CDrawSurface* surface)
{
    // While the field is open it draws itself.
    if (editWindow_) {
        markForRedraw(false);
        return;
    }
    char display[kDisplayTextBytes] = {};
    if (textToDisplayWithData) {
        textToDisplayWithData(text_, display, userData_);
    } else if (textToDisplay) {
        textToDisplay(text_, display);
    } else if (valueToTextWithData || valueToText) {
        formatValue(display);
        copyLimited(text_, display);
    } else {
        copyLimited(display, text_);
    }
    paintText(surface, display, nullptr);
    markForRedraw(false);
}

void CTextEdit::onClick(CDrawSurface* surface, CPosition, int32_t buttons)
{
    if (!startsGesture(buttons, surface, true))
        return;
    if (!typableFlag)
        return;
    if (frame && frame->focusedView() == this)
        return;
    if ((style_ & kDisplayEditOnSecondClick) && !isSecondClick())
        return;
    if (frame)
        frame->giveFocusTo(this);
    gainFocus(surface);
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

bool CTextEdit::onWheelTurn(CDrawSurface* surface, CPosition, float distance)
{
    if (!isMouseEnabled() || editWindow_ || !listener)
        return false;
    return listener->controlWheelTurned(surface, this, distance);
}

namespace {

// Fields are visited column by column, left to right, each from the top down.
bool comesBefore(const CRectangle& a, const CRectangle& b)
{
    return a.left != b.left ? a.left < b.left : a.top < b.top;
}

} // namespace

void CTextEdit::tabToNeighbour(bool backwards)
{
    CViewContainer* container = parent ? parent : frame;
    CFrame* owner = frame;
    endedByReturn_ = true;
    loseFocus(nullptr);
    if (!container || !owner || !owner->isOpen())
        return;
    // The nearest field beyond this one in the direction, else the farthest the other way.
    CTextEdit* nearest = nullptr;
    CTextEdit* wrapped = nullptr;
    for (int32_t index = 0; index < container->childCount(); ++index) {
        CView* child = container->childAt(index);
        if (child == this || !child || !child->isKindOf("CTextEdit") || !child->isMouseEnabled())
            continue;
        auto* field = static_cast<CTextEdit*>(child);
        if (field->tagOf() < 0 || !field->typableFlag)
            continue;
        const CRectangle& place = field->bounds;
        const bool beyond = backwards ? comesBefore(place, bounds) : comesBefore(bounds, place);
        if (beyond) {
            if (!nearest || (backwards ? comesBefore(nearest->bounds, place) : comesBefore(place, nearest->bounds)))
                nearest = field;
        } else if (!wrapped ||
                   (backwards ? comesBefore(wrapped->bounds, place) : comesBefore(place, wrapped->bounds))) {
            wrapped = field;
        }
    }
    CTextEdit* next = nearest ? nearest : wrapped;
    if (!next)
        return;
    owner->giveFocusTo(next);
    next->gainFocus(nullptr);
}
