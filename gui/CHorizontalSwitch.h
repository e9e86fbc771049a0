#pragma once

#include "gui/CAxisSwitch.h"

// A switch of several positions chosen by the cursor's horizontal position. Its
// filmstrip holds the pictures side by side, each as wide as the control; the
// control's width is cut into as many equal bands as positions.
class CHorizontalSwitch : public CAxisSwitch<HorizontalSwitchAxis> {
public:
    // Frames as wide as the bounds; as many frames and positions as fit into the filmstrip.
    CHorizontalSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
                      const CPosition& pictureOffset);
    CHorizontalSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameCount,
                      int32_t frameWidth, int32_t positions, CBitmap* filmstrip, const CPosition& pictureOffset);

    bool isKindOf(const char* className) override;

    int32_t frameWidth() const { return frameExtent; }
};
