/*
 * Shows an option menu as a Win32 popup and reports what was chosen. Gaining the focus builds the
 * native menu tree, runs it until it closes, reads the chosen id from the message queue, destroys
 * the tree, gives up the focus and passes the id on. Entry texts carry their role in a
 * two-character prefix, and ids are numbered through the whole tree, so one number identifies an
 * entry in any submenu.
 */
#include "gui/COptionMenu.h"

#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/CViewContainer.h"
#include "gui/MouseButtons.h"

#include <windows.h>

#include <cstring>

namespace {

// As gui/COptionMenu.cpp reads the entries' roles.
constexpr int32_t kMaxEntriesForColumns = 160;
// Prefixes must stay two characters long: hasPrefix() compares two and buildMenu() skips two.
constexpr char kSubmenuPrefix[] = "-M";
constexpr char kGreyedPrefix[] = "-G";
constexpr char kTitlePrefix[] = "-T";

bool isSeparatorText(const char* text)
{
    return std::strcmp(text, "-") == 0;
}

bool hasPrefix(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, 2) == 0;
}

CColor systemColour(int index)
{
    const COLORREF colour = GetSysColor(index);
    return CColor(GetRValue(colour), GetGValue(colour), GetBValue(colour), 255);
}

} // namespace

COptionMenuEntryRenderer::COptionMenuEntryRenderer()
    : menuColour(systemColour(COLOR_MENU)), highlightColour(systemColour(COLOR_HIGHLIGHT)),
      menuTextColour(systemColour(COLOR_MENUTEXT)), highlightTextColour(systemColour(COLOR_HIGHLIGHTTEXT)),
      greyTextColour(systemColour(COLOR_GRAYTEXT))
{
}

// This menu's entries take the ids from firstId, and its submenus follow in order. From 0, with 5
// entries and submenus spanning 3 and 4 ids, the entries get 0 to 4 and the submenus start at 5
// and 8.
HMENU COptionMenu::buildMenu(int32_t firstId, bool ownerDrawn)
{
    HMENU menu = CreatePopupMenu();
    platformMenu_ = menu;
    if (!menu)
        return nullptr;
    const int32_t count = int32_t(entries.size());
    const bool columns = entriesPerColumn_ > 0 && count < kMaxEntriesForColumns;
    int32_t submenuFirstId = firstId + count;
    size_t nextSubmenu = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* text = textAt(i);
        UINT flags = 0;
        UINT_PTR item = UINT_PTR(firstId + i);
        if (isSeparatorText(text)) {
            flags = MF_SEPARATOR;
        } else {
            flags = MF_STRING;
            if (hasPrefix(text, kSubmenuPrefix)) {
                // An entry without a submenu to open gets no item, but its id stays reserved
                // because ids follow the index i.
                if (nextSubmenu >= submenus.size())
                    continue;
                COptionMenu* submenu = submenus[nextSubmenu++];
                HMENU child = submenu->buildMenu(submenuFirstId, ownerDrawn);
                // Advanced even if the child menu could not be created, so later submenus keep
                // their ids.
                submenuFirstId += submenu->idSpan();
                if (!child)
                    continue;
                flags |= MF_POPUP;
                item = reinterpret_cast<UINT_PTR>(child);
                text += 2;
            } else if (hasPrefix(text, kGreyedPrefix)) {
                flags |= MF_GRAYED;
                text += 2;
            } else if (hasPrefix(text, kTitlePrefix)) {
                flags |= MF_DISABLED;
                text += 2;
            }
            const bool checked = ((style() & kMenuCheckStyle) && checks[size_t(i)]) ||
                                 ((style() & kMenuChecksCurrent) && i == currentIndex);
            if (checked)
                flags |= MF_CHECKED;
        }
        // With 10 entries per column, entries 10 and 20 each start a new one.
        if (columns && i > 0 && i % entriesPerColumn_ == 0)
            flags |= MF_MENUBARBREAK;
        if (ownerDrawn) {
            // The item data is the text the renderer measures and draws; the stored texts
            // outlive the open menu.
            flags = (flags & ~UINT(MF_STRING)) | MF_OWNERDRAW;
            // The pointer is already past any role prefix, so the renderer does not see it.
            AppendMenuA(menu, flags, item, text);
        } else {
            AppendMenuA(menu, flags, item, (flags & MF_SEPARATOR) ? nullptr : text);
        }
    }
    // Submenus past the last "-M" entry get no item but keep their ids.
    for (; nextSubmenu < submenus.size(); ++nextSubmenu)
        submenuFirstId += submenus[nextSubmenu]->idSpan();
    return menu;
}

void COptionMenu::destroyMenu()
{
    for (COptionMenu* submenu : submenus)
        submenu->destroyMenu();
    if (HMENU menu = platformMenu()) {
        // The submenus' handles are gone already; detach them so this menu does not try again.
        while (GetMenuItemCount(menu) > 0)
            RemoveMenu(menu, 0, MF_BYPOSITION);
        DestroyMenu(menu);
    }
    // Cleared so that a second call finds no handle to destroy.
    platformMenu_ = nullptr;
}

// Starts from the surface's screen origin, or the frame window's corner without a surface, and
// adds the offset of each ancestor that answers 1. A start of (200, 100) with containers at (10,
// 20) and (5, 5) gives (215, 125).
POINT COptionMenu::screenPosition(CDrawSurface* surface)
{
    POINT position{0, 0};
    if (surface) {
        const CPosition origin = surface->getScreenOrigin();
        position = POINT{origin.x, origin.y};
    } else {
        RECT window{};
        GetWindowRect(frame->nativeWindow(), &window);
        position = POINT{window.left, window.top};
    }
    for (CViewContainer* ancestor = parent; ancestor; ancestor = ancestor->getParentContainer()) {
        if (ancestor->onMessage(this, kMsgCheckIfViewContainer) != 1)
            continue;
        CRectangle bounds;
        ancestor->getBounds(bounds);
        position.x += bounds.left;
        position.y += bounds.top;
    }
    return position;
}

void COptionMenu::gainFocus(CDrawSurface* surface)
{
    if (!frame)
        return;
    lastId = -1;
    lastMenu_ = nullptr;

    const POINT origin = screenPosition(surface);
    const HWND window = frame->nativeWindow();
    // Ids start at 0, so 0 is a real choice and -1 stands for none.
    HMENU menu = buildMenu(0, renderer != nullptr);
    int32_t chosenId = -1;
    if (menu) {
        const UINT flags = TPM_LEFTALIGN | ((lastButtons & kButtonRight) ? TPM_RIGHTBUTTON : TPM_LEFTBUTTON);
        // With origin.y at 100 and bounds from 20 to 40, the menu opens at 120 over the control or
        // at 140 below it.
        const int32_t y = origin.y + ((style() & kMenuOpensAtTop) ? bounds.top : bounds.bottom);
        if (TrackPopupMenu(menu, flags, origin.x + bounds.left, y, 0, window, nullptr)) {
            // The choice arrives as a command posted to the owner window.
            MSG message;
            // Taken off the queue here, so the command does not reach the window procedure as
            // well. A zero high word marks a command from a menu rather than from a control or
            // accelerator.
            if (PeekMessageA(&message, window, WM_COMMAND, WM_COMMAND, PM_REMOVE) && HIWORD(message.wParam) == 0)
                chosenId = LOWORD(message.wParam);
        }
    }
    // The tree is destroyed only after tracking has ended, and the focus given up after that,
    // because the frame finds the renderer through its focused view while the menu is open.
    destroyMenu();
    frame->giveFocusTo(nullptr);

    // Also called with -1, when the menu was closed without a choice or could not be built.
    choose(chosenId, surface);
}
