/*
 * Keeps a popup menu's entries, draws them, and turns a chosen ID back into a menu and an entry.
 * Special entries are marked by a prefix in their own text. Check marks run parallel to the
 * entries, and submenus pair up by order with the "-M" entries, so insertions and removals must
 * keep these lists in step. IDs number a menu's own entries first and then its submenus in turn,
 * so one number finds an entry anywhere in the tree, and the choice is reported through the menu
 * that was opened.
 */
#include "gui/COptionMenu.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/CViewContainer.h"
#include "gui/MouseButtons.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kEntryGrowth = 32;
constexpr std::size_t kSubmenuGrowth = 10;
// Above this many entries a menu stays in one column whatever entriesPerColumn says.
constexpr int32_t kMaxEntriesForColumns = 160;

constexpr char kSeparatorText[] = "-";
constexpr char kSubmenuPrefix[] = "-M";
constexpr char kGreyedPrefix[] = "-G";
constexpr char kTitlePrefix[] = "-T";

bool isSeparatorText(const char* text)
{
    // Needs the whole text to match, so a longer text that starts with a dash is not a separator.
    return std::strcmp(text, kSeparatorText) == 0;
}

bool hasPrefix(const char* text, const char* prefix)
{
    // Compares exactly two characters, so a new prefix must be two characters long as well.
    return std::strncmp(text, prefix, 2) == 0;
}

// Copies at most 255 characters and terminates.
void copyEntryText(char* destination, const char* text)
{
    // The destination needs room for kMenuEntryTextBytes; a null text leaves an empty string.
    std::snprintf(destination, kMenuEntryTextBytes, "%s", text ? text : "");
}

// Call this before adding an element. A full list gets room for at least step more, so the next
// additions do not reallocate one by one.
template <typename Element>
void growBy(std::vector<Element>& list, std::size_t step)
{
    if (list.size() == list.capacity())
        list.reserve(list.capacity() + step);
}


} // namespace

// Renderer -----------------------------------------------------------------------------


void COptionMenuEntryRenderer::measureEntry(const char* text, CDrawSurface& surface, int32_t& width, int32_t& height)
{
    if (isSeparatorText(text)) {
        width = kSeparatorWidth;
        height = kEntryHeight;
        return;
    }
    // The font must be chosen before measuring. drawEntry uses the same font and indent, so the
    // width fits what is drawn.
    surface.selectFont(kFontIndex);
    width = surface.measureText(text) + kTextIndent;
    height = kEntryHeight;
}

void COptionMenuEntryRenderer::drawEntry(const char* text, int32_t, int32_t state, CDrawSurface& surface,
                                         const CRectangle& rect)
{
    const bool selected = (state & kMenuEntrySelected) != 0;
    // The rectangle reaches one row below the item; the surface fills from one pixel inside
    // the left and top edges, so this covers the item exactly.
    surface.setBrushColour(selected ? highlightColour : menuColour);
    surface.paintRect(CRectangle(rect.left - 1, rect.top - 1, rect.right, rect.bottom - 1));

    if (isSeparatorText(text)) {
        // The 1 is taken off for the extra row at the bottom. Top 0 and bottom 19 give 9, so the
        // grey line lies on row 8 and the lighter one on row 9.
        const int32_t middle = (rect.top + rect.bottom - 1) / 2;
        surface.setPenColour(greyTextColour);
        surface.movePenTo(CPosition(rect.left + 2, middle - 1));
        surface.drawLineTo(CPosition(rect.right - 2, middle - 1));
        surface.setPenColour(highlightTextColour);
        surface.movePenTo(CPosition(rect.left + 2, middle));
        surface.drawLineTo(CPosition(rect.right - 2, middle));
        return;
    }

    // Greyed wins over selected, so a greyed entry keeps its grey text on the highlight. The check
    // dot takes the same colour.
    const CColor textColour = (state & kMenuEntryGreyed) ? greyTextColour
                              : selected                 ? highlightTextColour
                                                         : menuTextColour;
    if (state & kMenuEntryChecked) {
        surface.setBrushColour(textColour);
        surface.paintEllipse(kCheckDot.translated(rect.left, rect.top));
    }

    surface.selectFont(kFontIndex);
    surface.setTextColour(textColour);
    const CRectangle textArea(rect.left + kTextIndent, rect.top, rect.right - 2, rect.bottom - 1);
    // The first tab splits the text: "Copy\tCtrl+C" puts "Copy" at the left and "Ctrl+C" at the
    // right edge.
    const char* tab = std::strchr(text, '\t');
    if (!tab) {
        surface.printText(text, textArea, false, kJustifyLeft);
        return;
    }
    char before[kMenuEntryTextBytes];
    std::snprintf(before, sizeof before, "%.*s", int(tab - text), text);
    surface.printText(before, textArea, false, kJustifyLeft);
    surface.printText(tab + 1, textArea, false, kJustifyRight);
}

// Menu ---------------------------------------------------------------------------------

COptionMenu::COptionMenu(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* backdrop,
                         CBitmap* openBitmap, int32_t style)
    : CParamDisplay(bounds, backdrop, style)
{
    // The base constructor takes neither listener nor tag, so both are set here.
    this->listener = listener;
    this->tag = tag;
    if (openBitmap) {
        openBitmap->retain();
        this->openBitmap = openBitmap;
    }
}

COptionMenu::~COptionMenu()
{
    destroyMenu();
    // This gives back the references that addSubmenu took.
    removeAllEntries();
    if (openBitmap)
        openBitmap->release();
    if (renderer)
        renderer->release();
}

bool COptionMenu::isKindOf(const char* className)
{
    return classNameIs(className, "COptionMenu") || CParamDisplay::isKindOf(className);
}

// The menu holds its own reference. Retaining first lets the current renderer be set again without
// being destroyed in between; null removes it.
void COptionMenu::setEntryRenderer(CMenuEntryRenderer* renderer)
{
    if (renderer)
        renderer->retain();
    if (this->renderer)
        this->renderer->release();
    this->renderer = renderer;
}

// The index counts submenus, not entries: 1 is the submenu of the second "-M" entry.
COptionMenu* COptionMenu::submenuAt(int32_t index) const
{
    return index >= 0 && index < int32_t(submenus.size()) ? submenus[size_t(index)] : nullptr;
}

// Separators and titles do not count, but entries that open a submenu do.
bool COptionMenu::isChoosable(int32_t index) const
{
    const char* text = textAt(index);
    return !isSeparatorText(text) && !hasPrefix(text, kTitlePrefix);
}

// Turns a position among the choosable entries into one among all entries: with "A", "-", "B",
// position 1 gives 2. A position past the end gives -1.
int32_t COptionMenu::rawIndexOf(int32_t choosableIndex) const
{
    if (choosableIndex < 0)
        return -1;
    int32_t seen = 0;
    for (int32_t i = 0; i < int32_t(entries.size()); ++i) {
        if (!isChoosable(i))
            continue;
        if (seen == choosableIndex)
            return i;
        ++seen;
    }
    return -1;
}

// The index is not checked here, so callers must have validated it.
void COptionMenu::toggleCheck(int32_t index)
{
    if (style() & kMenuCheckStyle)
        checks[size_t(index)] = checks[size_t(index)] ? 0 : 1;
}

void COptionMenu::paint(CDrawSurface* surface)
{
    if (!isIndex(currentIndex)) {
        markForRedraw(false);
        return;
    }
    paintText(surface, textAt(currentIndex), nullptr);
}

void COptionMenu::assignValue(float value)
{
    // This has to come before the conversion to an integer, which is undefined for infinity and
    // not-a-number.
    if (!std::isfinite(value))
        return;
    // The value is an index that counts separators and titles too, and its fraction is dropped:
    // 2.9 selects entry 2. Anything outside the entries leaves the menu unchanged.
    const float index = std::trunc(value);
    if (index < 0.0f || index >= float(entries.size()))
        return;
    currentIndex = int32_t(index);
    // In the check style each assignment flips the mark, so assigning the same entry twice
    // restores it.
    toggleCheck(currentIndex);
    CParamDisplay::assignValue(value);
    markForRedraw(true);
}

bool COptionMenu::insertEntry(const char* text, int32_t index)
{
    const int32_t count = int32_t(entries.size());
    if (count >= kMaxMenuEntries)
        return false;
    // Any index outside the entries (-1 among them) appends.
    const int32_t position = index >= 0 && index < count ? index : count;

    EntryText entry(new char[kMenuEntryTextBytes]);
    const char* source = text ? text : "";
    // The number is written into the text for good: position 4 with two digits gives "05 Saw" from
    // "Saw". Later insertions do not renumber it.
    switch (numbering) {
    case kMenuNumberingOneDigit:
        std::snprintf(entry.get(), kMenuEntryTextBytes, "%1d %s", position + 1, source);
        break;
    case kMenuNumberingTwoDigits:
        std::snprintf(entry.get(), kMenuEntryTextBytes, "%02d %s", position + 1, source);
        break;
    case kMenuNumberingThreeDigits:
        std::snprintf(entry.get(), kMenuEntryTextBytes, "%03d %s", position + 1, source);
        break;
    default:
        copyEntryText(entry.get(), source);
        break;
    }

    growBy(entries, kEntryGrowth);
    growBy(checks, kEntryGrowth);
    entries.insert(entries.begin() + position, std::move(entry));
    // The check marks stay with their entries.
    checks.insert(checks.begin() + position, uint8_t(0));
    // Keeps the same entry current when one is inserted at or before it: current 3 becomes 4 after
    // an insertion at 1.
    if (currentIndex >= position && position < count)
        ++currentIndex;
    // The first entry of an empty menu becomes the current one.
    if (currentIndex < 0)
        currentIndex = 0;
    markForRedraw(true);
    return true;
}

// Adds at the end only, which keeps the submenus in the order of their "-M" entries. Unlike
// insertEntry it refuses a null title.
bool COptionMenu::addSubmenu(COptionMenu* submenu, const char* title)
{
    const int32_t count = int32_t(entries.size());
    if (count >= kMaxMenuEntries || !submenu || !title)
        return false;
    EntryText entry(new char[kMenuEntryTextBytes]);
    const int32_t number = count + 1;
    // The prefix stays in front of the number, since hasPrefix looks at the first two characters.
    switch (numbering) {
    case kMenuNumberingOneDigit:
        std::snprintf(entry.get(), kMenuEntryTextBytes, "-M%1d %s", number, title);
        break;
    case kMenuNumberingTwoDigits:
        std::snprintf(entry.get(), kMenuEntryTextBytes, "-M%02d %s", number, title);
        break;
    case kMenuNumberingThreeDigits:
        std::snprintf(entry.get(), kMenuEntryTextBytes, "-M%03d %s", number, title);
        break;
    default:
        std::snprintf(entry.get(), kMenuEntryTextBytes, "-M%s", title);
        break;
    }
    growBy(entries, kEntryGrowth);
    growBy(checks, kEntryGrowth);
    growBy(submenus, kSubmenuGrowth);
    entries.push_back(std::move(entry));
    checks.push_back(0);
    // This reference lasts until the entry is removed or the menu is emptied.
    submenu->retain();
    submenus.push_back(submenu);
    if (currentIndex < 0)
        currentIndex = 0;
    markForRedraw(true);
    return true;
}

int32_t COptionMenu::currentEntry(char* text, bool raw)
{
    if (!isIndex(currentIndex))
        return -1;
    if (text)
        copyEntryText(text, textAt(currentIndex));
    if (raw)
        return currentIndex;
    // The reverse of rawIndexOf: with "A", "-", "B" and "B" current, one choosable entry comes
    // before it, so the result is 1 where raw gives 2.
    int32_t before = 0;
    for (int32_t i = 0; i < currentIndex; ++i)
        if (isChoosable(i))
            ++before;
    return before;
}

// A raw index may land on a title but not on a separator; otherwise both are skipped in the count.
// The listener is not told.
bool COptionMenu::selectEntry(int32_t index, bool raw)
{
    int32_t target = -1;
    if (raw) {
        if (!isIndex(index) || isSeparatorText(textAt(index)))
            return false;
        target = index;
    } else {
        target = rawIndexOf(index);
        if (target < 0)
            return false;
    }
    currentIndex = target;
    toggleCheck(target);
    markForRedraw(true);
    return true;
}

bool COptionMenu::entryText(int32_t index, char* text)
{
    if (!isIndex(index) || !text)
        return false;
    copyEntryText(text, textAt(index));
    return true;
}

// The text is stored as given, without a number. An entry that has a submenu must keep its "-M",
// because the pairing counts those prefixes.
bool COptionMenu::setEntryText(int32_t index, const char* text)
{
    if (!isIndex(index))
        return false;
    copyEntryText(entries[size_t(index)].get(), text);
    markForRedraw(true);
    return true;
}

bool COptionMenu::removeEntry(int32_t index)
{
    if (!isIndex(index))
        return false;
    // A submenu belongs to its "-M" entry by order: it goes with the entry, or every later
    // submenu entry would open its predecessor's submenu.
    if (hasPrefix(textAt(index), kSubmenuPrefix)) {
        // The number of "-M" entries before this one is the submenu's index: in "-MX", "A", "-MY",
        // removing entry 2 drops submenu 1.
        int32_t submenu = 0;
        for (int32_t i = 0; i < index; ++i)
            if (hasPrefix(textAt(i), kSubmenuPrefix))
                ++submenu;
        if (submenu < int32_t(submenus.size())) {
            submenus[size_t(submenu)]->release();
            submenus.erase(submenus.begin() + submenu);
        }
    }
    entries.erase(entries.begin() + index);
    checks.erase(checks.begin() + index);
    const int32_t count = int32_t(entries.size());
    // An entry behind the removed one moves up, so the index follows it. If the current entry
    // itself goes, the next one takes its place, or the new last one; an emptied menu ends at -1.
    if (currentIndex > index)
        --currentIndex;
    if (currentIndex >= count)
        currentIndex = count - 1;
    markForRedraw(true);
    return true;
}

void COptionMenu::removeAllEntries()
{
    entries.clear();
    checks.clear();
    for (COptionMenu* submenu : submenus)
        submenu->release();
    submenus.clear();
    currentIndex = -1;
    markForRedraw(true);
}

int32_t COptionMenu::entryCount()
{
    return int32_t(entries.size());
}

// Compares the complete stored text, including any number or prefix, and returns the first match.
int32_t COptionMenu::findEntry(const char* text)
{
    if (!text)
        return -1;
    for (int32_t i = 0; i < int32_t(entries.size()); ++i)
        if (std::strcmp(textAt(i), text) == 0)
            return i;
    return -1;
}

bool COptionMenu::setChecked(int32_t index, bool checked)
{
    if (!isIndex(index))
        return false;
    checks[size_t(index)] = checked ? 1 : 0;
    return true;
}

// The old marks are cleared even when the index is invalid and the result is false.
bool COptionMenu::checkOnly(int32_t index)
{
    std::fill(checks.begin(), checks.end(), uint8_t(0));
    return setChecked(index, true);
}

bool COptionMenu::isChecked(int32_t index)
{
    return isIndex(index) && checks[size_t(index)] != 0;
}

void COptionMenu::setEntriesPerColumn(int32_t count)
{
    entriesPerColumn_ = count;
}

int32_t COptionMenu::entriesPerColumn()
{
    return entriesPerColumn_;
}

CMenuEntryRenderer* COptionMenu::entryRenderer()
{
    return renderer;
}

// Affects entries added from now on, as numbers are part of the stored text. Unknown styles turn
// numbering off.
void COptionMenu::setNumbering(int32_t style)
{
    const bool known = style == kMenuNumberingOneDigit || style == kMenuNumberingTwoDigits ||
                       style == kMenuNumberingThreeDigits;
    numbering = known ? style : kMenuNumberingNone;
}

// Opening ------------------------------------------------------------------------------

void COptionMenu::onClick(CDrawSurface* surface, CPosition, int32_t buttons)
{
    if (!isMouseEnabled() || !frame || !surface)
        return;
    if (buttons == kButtonsUnknown)
        buttons = CDrawSurface::readButtons();
    lastButtons = buttons;
    // The listener may take over a click with modifiers, in which case the menu does not react.
    if (listener && (buttons & kModifierMask) && listener->controlClickedWithModifiers(surface, this, buttons))
        return;
    if (!(buttons & (kButtonLeft | kButtonRight | kModifierFourth)))
        return;
    // Shows the open look with the current text, or none without a valid entry. choose asks for
    // the redraw that ends this look.
    if (openBitmap) {
        char text[kMenuEntryTextBytes] = {};
        if (isIndex(currentIndex))
            std::snprintf(text, sizeof text, "%s", textAt(currentIndex));
        paintText(surface, text, openBitmap);
    }
    frame->giveFocusTo(this);
    gainFocus(surface);
}

// Counts separators and titles too, since they use up IDs like other entries.
int32_t COptionMenu::idSpan() const
{
    int32_t span = int32_t(entries.size());
    for (const COptionMenu* submenu : submenus)
        span += submenu->idSpan();
    return span;
}


// A root with 3 entries and submenus of 4 and 2 owns IDs 0 to 2, the first submenu 3 to 6 and the
// second 7 and 8, so ID 8 is entry 1 of the second. Without a match the result is null and index
// stays untouched.
COptionMenu* COptionMenu::menuForId(int32_t id, int32_t firstId, int32_t& index)
{
    const int32_t count = int32_t(entries.size());
    if (id >= firstId && id < firstId + count) {
        index = id - firstId;
        return this;
    }
    int32_t submenuFirstId = firstId + count;
    for (COptionMenu* submenu : submenus) {
        const int32_t span = submenu->idSpan();
        if (id >= submenuFirstId && id < submenuFirstId + span)
            return submenu->menuForId(id, submenuFirstId, index);
        submenuFirstId += span;
    }
    return nullptr;
}

void COptionMenu::choose(int32_t chosenId, CDrawSurface* surface)
{
    // A negative ID skips the choice, but the redraw below still happens.
    if (chosenId >= 0) {
        int32_t index = -1;
        COptionMenu* owner = menuForId(chosenId, 0, index);
        if (owner) {
            lastId = chosenId;
            lastMenu_ = owner;
            // The new entry and its check mark are in place before the listener is called, so it
            // sees the updated menu.
            owner->assignValue(float(index));
            if (listener) {
                // A choice is a user gesture like any other: the host hears it in a bracket,
                // through this menu's frame, since a submenu belongs to no frame of its own.
                const int32_t tag = owner->tagOf();
                // A negative tag gets no bracket, though the listener is still called.
                if (tag >= 0)
                    frame->editStarted(tag);
                {
                    // A surface is created only if the caller gave none, and the inner block lets
                    // go of it before the edit is ended.
                    const auto own = CReference<CDrawSurface>::adopt(surface ? nullptr : frame->createSurface());
                    listener->controlValueChanged(surface ? surface : own.get(), owner);
                }
                if (tag >= 0)
                    frame->editEnded(tag);
            }
        }
    }
    if (openBitmap)
        markForRedraw(true);
}
