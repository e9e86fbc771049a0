/*
 * Passes the sizes of a vertical switch on to CAxisSwitch, which it builds on; the shorter
 * constructor takes both counts from the filmstrip.
 */
#include "gui/CVerticalSwitch.h"

// Bounds 20 high and a filmstrip 100 high give 5 frames and 5 positions, so the value steps by 1 /
// 4.
CVerticalSwitch::CVerticalSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
                                 const CPosition& pictureOffset)
    : CVerticalSwitch(bounds, listener, tag, framesIn(filmstrip, bounds.extentY()), bounds.extentY(),
                      framesIn(filmstrip, bounds.extentY()), filmstrip, pictureOffset)
{
}

CVerticalSwitch::CVerticalSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameCount,
                                 int32_t frameHeight, int32_t positions, CBitmap* filmstrip,
                                 const CPosition& pictureOffset)
    : CAxisSwitch(bounds, listener, tag, frameCount, frameHeight, positions, filmstrip, pictureOffset)
{
}

bool CVerticalSwitch::isKindOf(const char* className)
{
    return classNameIs(className, "CVerticalSwitch") || CControl::isKindOf(className);
}
