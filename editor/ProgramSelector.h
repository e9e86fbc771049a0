#pragma once
// The editor's program views: the current program's name (the wheel over it steps through
// the programs) and the category line, a menu of every program by slot.

#include "gui/COptionMenu.h"
#include "gui/CTextEdit.h"

#include <cstdint>
#include <functional>
#include <vector>

// Shows a text and takes no typing; the wheel reaches the listener.
class ProgramNameView : public CTextEdit {
public:
    ProgramNameView(const CRectangle& bounds, CValueListener* listener, int32_t tag);
};

// A menu that draws nothing of its own over the line it lies on, and asks for its entries
// each time it opens, so that every entry shows its slot's name as it is then.
class ProgramMenu : public COptionMenu {
public:
    ProgramMenu(const CRectangle& bounds, CValueListener* listener, int32_t tag);
    void paint(CDrawSurface* surface) override;
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override;

    // Fills the entries; answers the slot of each entry, -1 for separators and titles.
    std::function<std::vector<int32_t>(COptionMenu& menu)> fill;
    // The slot of an entry as the last filling gave it; -1 when none.
    int32_t slotOfEntry(int32_t index) const;

private:
    std::vector<int32_t> slots;
};

// The programs' groups in the menu, by slot.
struct ProgramGroup {
    const char* title;
    int32_t first;
    int32_t last;
};

inline constexpr int32_t kUngroupedSlots[] = {0, 61, 62, 63};
inline constexpr ProgramGroup kProgramGroups[] = {
    {"Drums", 1, 7},    {"Rooms", 8, 20}, {"Halls", 21, 31},
    {"Plates", 32, 35}, {"FX", 36, 49},   {"Surround (four outputs)", 50, 60},
};
