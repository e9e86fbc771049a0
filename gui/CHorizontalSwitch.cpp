/*
 * Sets up the horizontal switch on top of the shared axis switch, which receives all the settings.
 */
#include "gui/CHorizontalSwitch.h"

// The count of frames that fit serves as both frame count and positions: a filmstrip 200 wide
// under a control 50 wide gives 4 of each.
CHorizontalSwitch::CHorizontalSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag,
                                     CBitmap* filmstrip, const CPosition& pictureOffset)
    : CHorizontalSwitch(bounds, listener, tag, framesIn(filmstrip, bounds.extentX()), bounds.extentX(),
                        framesIn(filmstrip, bounds.extentX()), filmstrip, pictureOffset)
{
}

CHorizontalSwitch::CHorizontalSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag,
                                     int32_t frameCount, int32_t frameWidth, int32_t positions, CBitmap* filmstrip,
                                     const CPosition& pictureOffset)
    : CAxisSwitch(bounds, listener, tag, frameCount, frameWidth, positions, filmstrip, pictureOffset)
{
}

bool CHorizontalSwitch::isKindOf(const char* className)
{
    return classNameIs(className, "CHorizontalSwitch") || CControl::isKindOf(className);
}
