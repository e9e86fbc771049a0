#pragma once

#include "gui/CAxisSwitch.h"

// A switch of several positions chosen by the cursor's height: the control is cut
// into as many equal bands as positions, and the value steps by 1 / (positions - 1).
class CVerticalSwitch : public CAxisSwitch<VerticalSwitchAxis> {
public:
    // Frames as high as the bounds; as many frames and positions as fit into the filmstrip.
    CVerticalSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
                    const CPosition& pictureOffset);
    CVerticalSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameCount,
                    int32_t frameHeight, int32_t positions, CBitmap* filmstrip, const CPosition& pictureOffset);

    bool isKindOf(const char* className) override;

    int32_t frameHeight() const { return frameExtent; }
};
