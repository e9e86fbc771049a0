/*
 * A name field closed to typing and a menu without a picture of its own, whose entries are rebuilt
 * at each click.
 */
#include "editor/ProgramSelector.h"

ProgramNameView::ProgramNameView(const CRectangle& bounds, CValueListener* listener, int32_t tag)
    : CTextEdit(bounds, listener, tag, nullptr, nullptr, 0)
{
    setTypable(false);
}

ProgramMenu::ProgramMenu(const CRectangle& bounds, CValueListener* listener, int32_t tag)
    : COptionMenu(bounds, listener, tag, nullptr, nullptr, kMenuChecksCurrent)
{
}

void ProgramMenu::paint(CDrawSurface*)
{
    markForRedraw(false);
}

void ProgramMenu::onClick(CDrawSurface* surface, CPosition where, int32_t buttons)
{
    if (fill) {
        // Without this, each opening would append to the old entries and their indexes would no
        // longer match the slots.
        removeAllEntries();
        slots = fill(*this);
    }
    COptionMenu::onClick(surface, where, buttons);
}

int32_t ProgramMenu::slotOfEntry(int32_t index) const
{
    return index >= 0 && index < int32_t(slots.size()) ? slots[size_t(index)] : -1;
}
