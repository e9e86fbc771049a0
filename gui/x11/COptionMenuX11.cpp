/*
 * Shows an option menu as a pop-up window that the program draws itself, and stays in its own
 * event loop until the user chooses or closes it. The menu and its submenus are first flattened
 * into one list of rows, which is measured and laid out in columns. While the menu is open it
 * holds the pointer and the keyboard, and each redraw goes to an offscreen picture that is then
 * copied to the window. Afterwards the focus is given back before the result is passed to choose.
 */
#include "gui/COptionMenu.h"

#include "gui/CFrame.h"
#include "gui/COffscreenSurface.h"
#include "gui/CViewContainer.h"
#include "gui/x11/CairoDevice.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// As gui/COptionMenu.cpp reads the entries' roles.
constexpr char kSubmenuPrefix[] = "-M";
constexpr char kGreyedPrefix[] = "-G";
constexpr char kTitlePrefix[] = "-T";
constexpr int32_t kIndentPerLevel = 12;
constexpr int32_t kColumnMargin = 8;
// How far the pointer may move between a press and its release for them to count as one click.
constexpr int kClickSlop = 4;

bool isSeparatorText(const char* text)
{
    return std::strcmp(text, "-") == 0;
}

// Compares exactly two characters, the length of the prefixes above; callers skip the same two
// with text + 2, so a longer prefix would need changes in both places.
bool hasPrefix(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, 2) == 0;
}

struct PopupTarget {
    Window window;
};

// Selects events for XIfEvent. Exposures and other events of the frame's window are refused and so
// stay queued for the frame. Xlib holds its lock during the call, so no Xlib function may be
// called from here.
Bool isPopupEvent(Display*, XEvent* event, XPointer target)
{
    const Window popup = reinterpret_cast<PopupTarget*>(target)->window;
    switch (event->type) {
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case KeyPress:
        // The grabs send the pointer and the keys here wherever they are.
        return True;
    default:
        return event->xany.window == popup ? True : False;
    }
}

}

// The menu colours of the first backend's default scheme.
COptionMenuEntryRenderer::COptionMenuEntryRenderer()
    : menuColour(240, 240, 240, 255), highlightColour(51, 153, 255, 255), menuTextColour(0, 0, 0, 255),
      highlightTextColour(255, 255, 255, 255), greyTextColour(109, 109, 109, 255)
{
}

// The text points into the menu's own entry, or past its prefix, so the entries must not change
// while rows are in use.
struct COptionMenu::PopupRow {
    COptionMenu* menu;
    int32_t id; // -1: not choosable
    const char* text;
    int32_t state;
    int32_t depth;
};

// Ids follow position, with separators and titles counted too, and submenus number on after the
// whole menu. In a menu of three entries from id 0 whose second opens a submenu, the own ids are 0
// to 2 and the submenu starts at 3. The next submenu starts idSpan() later, so that span has to
// cover nested submenus or ids would collide.
void COptionMenu::collectRows(std::vector<PopupRow>& rows, int32_t firstId, int32_t depth)
{
    const int32_t count = int32_t(entries.size());
    int32_t submenuFirstId = firstId + count;
    size_t nextSubmenu = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* text = textAt(i);
        if (isSeparatorText(text)) {
            rows.push_back({this, -1, text, 0, depth});
            continue;
        }
        if (hasPrefix(text, kSubmenuPrefix)) {
            // Submenus are matched to their entries by order alone; an entry with no submenu left
            // for it gets no row.
            if (nextSubmenu >= submenus.size())
                continue;
            COptionMenu* submenu = submenus[nextSubmenu++];
            // The submenu opens in place: its title, then its entries one level in.
            rows.push_back({this, -1, text + 2, kMenuEntryGreyed, depth});
            submenu->collectRows(rows, submenuFirstId, depth + 1);
            submenuFirstId += submenu->idSpan();
            continue;
        }
        int32_t state = 0;
        int32_t id = firstId + i;
        if (hasPrefix(text, kGreyedPrefix) || hasPrefix(text, kTitlePrefix)) {
            state |= kMenuEntryGreyed;
            id = -1;
            text += 2;
        }
        // With kMenuCheckStyle, checks needs an element for each entry, as it is indexed by the
        // entry's position.
        if (((style() & kMenuCheckStyle) && checks[size_t(i)]) || ((style() & kMenuChecksCurrent) && i == currentIndex))
            state |= kMenuEntryChecked;
        rows.push_back({this, id, text, state, depth});
    }
}

void COptionMenu::destroyMenu()
{
    // The pop-up window lives only while gainFocus waits for the choice.
    platformMenu_ = nullptr;
}

void COptionMenu::gainFocus(CDrawSurface* surface)
{
    if (!frame)
        return;
    // Cleared first, so closing the menu without a choice does not leave the previous one
    // standing.
    lastId = -1;
    lastMenu_ = nullptr;
    Display* display = frame->display();
    if (!display || !frame->nativeWindow()) {
        frame->giveFocusTo(nullptr);
        return;
    }

    std::vector<PopupRow> rows;
    collectRows(rows, 0, 0);
    // Uses the menu's renderer if there is one; otherwise a default one, which ownDrawer keeps
    // alive until the method ends.
    CMenuEntryRenderer* drawer = renderer;
    CReference<CMenuEntryRenderer> ownDrawer;
    if (!drawer) {
        ownDrawer = CReference<CMenuEntryRenderer>::adopt(new COptionMenuEntryRenderer);
        drawer = ownDrawer.get();
    }

    // Columns of rows, as many rows a column as the menu asks or the screen holds.
    const auto measuring = CReference<COffscreenSurface>::adopt(new COffscreenSurface(frame, 1, 1));
    // These are the smallest sizes. The largest row sets the height and width for all of them, so
    // a position can later be turned into a row by plain division.
    int32_t rowHeight = COptionMenuEntryRenderer::kEntryHeight;
    int32_t columnWidth = 40;
    for (const PopupRow& row : rows) {
        int32_t width = 0;
        int32_t height = 0;
        drawer->measureEntry(row.text, *measuring, width, height);
        rowHeight = std::max(rowHeight, height);
        columnWidth = std::max(columnWidth, width + row.depth * kIndentPerLevel + kColumnMargin);
    }
    const int screen = DefaultScreen(display);
    // One row less than fits: a screen of 1080 with rows of 20 gives 54 - 1 = 53. The outer max
    // keeps at least one row and so prevents a division by zero below.
    const int32_t fitting = std::max(1, int32_t(DisplayHeight(display, screen)) / rowHeight - 1);
    const int32_t perColumn = std::max(1, entriesPerColumn_ > 0 ? std::min(entriesPerColumn_, fitting) : fitting);
    // An empty menu counts as one row, because X refuses a window without height.
    const int32_t rowCount = std::max(int32_t(rows.size()), 1);
    // Rounds up: 60 rows at 53 per column give (60 + 52) / 53 = 2 columns.
    const int32_t columns = (rowCount + perColumn - 1) / perColumn;
    const int32_t width = columns * columnWidth;
    const int32_t height = std::min(rowCount, perColumn) * rowHeight;
    auto rowRect = [&](size_t index) {
        const int32_t column = int32_t(index) / perColumn;
        const int32_t line = int32_t(index) % perColumn;
        return CRectangle(column * columnWidth, line * rowHeight, (column + 1) * columnWidth,
                          (line + 1) * rowHeight + 1);
    };

    // Below the control (above it for menus that open at the top), on the screen.
    CRectangle place = bounds;
    for (CViewContainer* ancestor = parent; ancestor; ancestor = ancestor->getParentContainer()) {
        if (ancestor->onMessage(this, kMsgCheckIfViewContainer) != 1)
            continue;
        CRectangle ancestorBounds;
        ancestor->getBounds(ancestorBounds);
        place.translate(ancestorBounds.left, ancestorBounds.top);
    }
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, frame->nativeWindow(), DefaultRootWindow(display), place.left,
                          (style() & kMenuOpensAtTop) ? place.top : place.bottom, &rootX, &rootY, &child);
    // Pulls the menu back onto the screen. The inner max matters when the menu is larger than the
    // screen: the upper limit would otherwise be negative, which std::clamp does not allow with a
    // lower limit of 0.
    rootX = std::clamp(rootX, 0, std::max(0, DisplayWidth(display, screen) - width));
    rootY = std::clamp(rootY, 0, std::max(0, DisplayHeight(display, screen) - height));

    XSetWindowAttributes attributes{};
    // Keeps the window manager from placing or decorating the window, so it appears exactly at the
    // computed position.
    attributes.override_redirect = True;
    attributes.event_mask = ExposureMask;
    const Window popup = XCreateWindow(display, DefaultRootWindow(display), rootX, rootY, unsigned(width),
                                       unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWEventMask, &attributes);
    platformMenu_ = reinterpret_cast<void*>(uintptr_t(popup));
    XStoreName(display, popup, "Sonavilla menu");
    XMapRaised(display, popup);
    // A grab fails on a window that is not yet viewable, so the server has to have handled the
    // mapping first.
    XSync(display, False);
    // With owner events off, the pointer is reported to the pop-up even over other windows, which
    // is how a press outside the menu is noticed.
    XGrabPointer(display, popup, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                 GrabModeAsync, None, None, CurrentTime);
    XGrabKeyboard(display, popup, False, GrabModeAsync, GrabModeAsync, CurrentTime);

    const auto picture = CReference<COffscreenSurface>::adopt(new COffscreenSurface(frame, width, height));
    cairo_surface_t* front = cairo_xlib_surface_create(display, popup, DefaultVisual(display, screen), width, height);
    int32_t highlighted = -1;
    auto draw = [&] {
        picture->setBrushColour(CColor(240, 240, 240, 255));
        picture->paintRect(CRectangle(-1, -1, width, height));
        for (size_t i = 0; i < rows.size(); ++i) {
            const CRectangle rect = rowRect(i);
            const int32_t state = rows[i].state | (int32_t(i) == highlighted ? kMenuEntrySelected : 0);
            const int32_t indent = rows[i].depth * kIndentPerLevel;
            drawer->drawEntry(rows[i].text, rows[i].id, state, *picture,
                              CRectangle(rect.left + indent, rect.top, rect.right, rect.bottom));
        }
        // The cast relies on installX11Platform having made CairoDevice the type behind offscreen
        // surfaces.
        auto* device = static_cast<CairoDevice*>(picture->device());
        if (!device)
            return;
        cairo_surface_flush(device->image());
        cairo_t* context = cairo_create(front);
        cairo_set_source_surface(context, device->image(), 0, 0);
        cairo_paint(context);
        cairo_destroy(context);
        cairo_surface_flush(front);
        XFlush(display);
    };
    // The inverse of rowRect for root coordinates. With columns of 100, rows of 20 and 53 rows per
    // column, a point at (150, 45) inside the menu gives 1 * 53 + 2 = 55.
    auto rowAt = [&](int x, int y) {
        const int32_t localX = x - rootX;
        const int32_t localY = y - rootY;
        // Has to come before the divisions, which round towards zero: -5 / 20 is 0 and would hit
        // the first row.
        if (localX < 0 || localY < 0 || localX >= width || localY >= height)
            return int32_t(-1);
        const int32_t index = (localX / columnWidth) * perColumn + localY / rowHeight;
        // The last column may be only partly filled, so a point inside the window can still have
        // no row.
        return index < int32_t(rows.size()) ? index : int32_t(-1);
    };
    draw();

    // Where the opening click was pressed: a menu moved up to stay on the screen can lie under
    // it, and that click's release there would choose an entry the user has not yet seen.
    int pressX = 0;
    int pressY = 0;
    {
        Window rootReturn = 0;
        Window childReturn = 0;
        int windowX = 0;
        int windowY = 0;
        unsigned int mask = 0;
        // If the pointer cannot be read, both values become -5, more than the slop of 4 away from
        // any screen position from 0 up, so no release is taken for the opening click.
        if (!XQueryPointer(display, DefaultRootWindow(display), &rootReturn, &childReturn, &pressX, &pressY, &windowX,
                           &windowY, &mask))
            pressX = pressY = -kClickSlop - 1;
    }
    bool pressedInMenu = false;

    int32_t chosenId = -1;
    PopupTarget target{popup};
    for (bool open = true; open;) {
        XEvent event;
        // Sends the buffered drawing and blocks until a matching event arrives.
        XIfEvent(display, &event, &isPopupEvent, reinterpret_cast<XPointer>(&target));
        switch (event.type) {
        case Expose:
            draw();
            break;
        case MotionNotify: {
            const int32_t under = rowAt(event.xmotion.x_root, event.xmotion.y_root);
            // Separators, titles and greyed rows have id -1 and are not highlighted. Comparing
            // with the current highlight avoids a redraw for each small movement.
            const int32_t choosable = under >= 0 && rows[size_t(under)].id >= 0 ? under : -1;
            if (choosable != highlighted) {
                highlighted = choosable;
                draw();
            }
            break;
        }
        case ButtonPress:
            // A press outside the menu closes it without a choice.
            if (rowAt(event.xbutton.x_root, event.xbutton.y_root) < 0 &&
                !CRectangle(0, 0, width, height)
                     .enclosesPoint(CPosition(event.xbutton.x_root - rootX, event.xbutton.y_root - rootY)))
                open = false;
            // From now on a release belongs to a press made with the menu open, so the exception
            // for the opening click no longer applies.
            pressedInMenu = true;
            break;
        case ButtonRelease: {
            // The release of the opening click (or of a later press) over an entry chooses it;
            // the opening click released where it was pressed leaves the menu open.
            if (!pressedInMenu && std::abs(event.xbutton.x_root - pressX) <= kClickSlop &&
                std::abs(event.xbutton.y_root - pressY) <= kClickSlop)
                break;
            const int32_t under = rowAt(event.xbutton.x_root, event.xbutton.y_root);
            // A release over a row that cannot be chosen, or beside the menu, leaves it open.
            if (under >= 0 && rows[size_t(under)].id >= 0) {
                chosenId = rows[size_t(under)].id;
                open = false;
            }
            break;
        }
        case KeyPress:
            if (XLookupKeysym(&event.xkey, 0) == XK_Escape)
                open = false;
            break;
        default:
            break;
        }
    }
    // Both grabs end before the window they refer to is destroyed, and the cairo surface goes
    // before the window it draws on.
    XUngrabKeyboard(display, CurrentTime);
    XUngrabPointer(display, CurrentTime);
    cairo_surface_destroy(front);
    XDestroyWindow(display, popup);
    XFlush(display);
    destroyMenu();
    frame->giveFocusTo(nullptr);
    // The id is still -1 after Escape or a press outside, and choose is called in that case too.
    choose(chosenId, surface);
}
