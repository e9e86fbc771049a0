#pragma once
// A text display that opens a platform pop-up menu of its entries when clicked and takes the
// chosen entry's index as its value. Entry texts carry their role in a prefix: "-" alone is a
// separator, "-M" opens a submenu, "-G" is greyed, "-T" is a title that cannot be chosen.

#include "gui/CParamDisplay.h"
#include "gui/FocusedViewHooks.h"

#ifdef SONAVILLA_GUI_WIN32
#include <windows.h>
#endif

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CBitmap;

inline constexpr int32_t kMaxMenuEntries = 1024;
inline constexpr std::size_t kMenuEntryTextBytes = 256;

// Style bits of the menu, beside those of the display.
inline constexpr int32_t kMenuCheckStyle = 0x1;      // choosing an entry toggles its check mark
inline constexpr int32_t kMenuOpensAtTop = 0x200;    // the menu opens at the top edge
inline constexpr int32_t kMenuChecksCurrent = 0x400; // the current entry shows a check mark

// Numbering styles: the entry's position, of one, two or three digits, before its text.
inline constexpr int32_t kMenuNumberingNone = 0;
inline constexpr int32_t kMenuNumberingOneDigit = 2;
inline constexpr int32_t kMenuNumberingTwoDigits = 3;
inline constexpr int32_t kMenuNumberingThreeDigits = 4;

// Measures and draws owner-drawn entries in the system's menu colours.
class COptionMenuEntryRenderer : public CMenuEntryRenderer {
public:
    COptionMenuEntryRenderer();

    void measureEntry(const char* text, CDrawSurface& surface, int32_t& width, int32_t& height) override;
    void drawEntry(const char* text, int32_t identifier, int32_t state, CDrawSurface& surface,
                   const CRectangle& rect) override;

    static constexpr int32_t kFontIndex = 4;
    static constexpr int32_t kEntryHeight = 18;
    static constexpr int32_t kSeparatorWidth = 6;
    // Room left of the text for the check mark's dot.
    static constexpr int32_t kTextIndent = 18;
    static constexpr CRectangle kCheckDot{6, 4, 14, 12};

private:
    CColor menuColour;
    CColor highlightColour;
    CColor menuTextColour;
    CColor highlightTextColour;
    CColor greyTextColour;
};

class COptionMenu : public CParamDisplay, public CMenuEntryRendering {
public:
    // The open-state bitmap (retained, may be none) is the display's background while the
    // menu is open.
    COptionMenu(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* backdrop = nullptr,
                CBitmap* openBitmap = nullptr, int32_t style = 0);
    ~COptionMenu() override;

    void paint(CDrawSurface* surface) override;
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override;
    // Opens the menu and waits for the user's choice.
    void gainFocus(CDrawSurface* surface) override;
    void assignValue(float value) override;
    bool isKindOf(const char* className) override;

    // False when the menu is full. Index -1 appends.
    virtual bool insertEntry(const char* text, int32_t index = -1);
    virtual bool addSubmenu(COptionMenu* submenu, const char* title);
    // Raw: the current index; otherwise the number of choosable entries before it. -1
    // without a current entry. The text (256 bytes) may be none.
    virtual int32_t currentEntry(char* text, bool raw = false);
    virtual bool selectEntry(int32_t index, bool raw = false);
    virtual bool entryText(int32_t index, char* text);
    virtual bool setEntryText(int32_t index, const char* text);
    virtual bool removeEntry(int32_t index);
    virtual void removeAllEntries();
    virtual int32_t entryCount();
    virtual int32_t findEntry(const char* text);
    virtual bool setChecked(int32_t index, bool checked);
    virtual bool checkOnly(int32_t index);
    virtual bool isChecked(int32_t index);
    virtual void setEntriesPerColumn(int32_t count);
    virtual int32_t entriesPerColumn();
    virtual CMenuEntryRenderer* entryRenderer();
    virtual void setNumbering(int32_t style);

    CMenuEntryRenderer* menuEntryRenderer() override { return entryRenderer(); }

    // Entries are owner-drawn by the renderer (retained; none for plain platform items).
    void setEntryRenderer(CMenuEntryRenderer* renderer);
    // The menu that owns the entry chosen last time this menu was open (this one or one of
    // its submenus), or none when nothing was chosen.
    COptionMenu* lastMenu() const { return lastMenu_; }
    int32_t lastChosenId() const { return lastId; }
    int32_t submenuCount() const { return int32_t(submenus.size()); }
    COptionMenu* submenuAt(int32_t index) const;

private:
    using EntryText = std::unique_ptr<char[]>;

    bool isIndex(int32_t index) const { return index >= 0 && index < int32_t(entries.size()); }
    const char* textAt(int32_t index) const { return entries[size_t(index)].get(); }
    // Separators and titles cannot be chosen and are not counted by non-raw indices.
    bool isChoosable(int32_t index) const;
    // The raw index of the choosable entry at a non-raw position, or -1.
    int32_t rawIndexOf(int32_t choosableIndex) const;
    void toggleCheck(int32_t index);

    // Ids of the platform items: this menu's entries from firstId, then each submenu's.
    int32_t idSpan() const;
    // Frees what the backend made for the open menu.
    void destroyMenu();
    COptionMenu* menuForId(int32_t id, int32_t firstId, int32_t& index);
    // The entry with the id is chosen (-1: none): the owning menu takes it, the listener hears it.
    void choose(int32_t chosenId, CDrawSurface* surface);

    std::vector<EntryText> entries;
    std::vector<COptionMenu*> submenus;
    std::vector<uint8_t> checks;
    int32_t currentIndex = -1;
    CBitmap* openBitmap = nullptr;
    int32_t lastButtons = 4;
    int32_t entriesPerColumn_ = -1;
    int32_t lastId = -1;
    COptionMenu* lastMenu_ = nullptr;
    int32_t numbering = kMenuNumberingNone;
    CMenuEntryRenderer* renderer = nullptr;
    // The backend's menu while it is open.
    void* platformMenu_ = nullptr;

#ifdef SONAVILLA_GUI_WIN32
public:
    HMENU platformMenu() const
    {
        return static_cast<HMENU>(platformMenu_);
    }

private:
    HMENU buildMenu(int32_t firstId, bool ownerDrawn);
    POINT screenPosition(CDrawSurface* surface);
#endif
#ifdef SONAVILLA_GUI_X11
private:
    struct PopupRow;
    // The rows of the pop-up window: this menu's entries from firstId, each submenu's after
    // its title, indented by depth.
    void collectRows(std::vector<PopupRow>& rows, int32_t firstId, int32_t depth);
#endif
};
