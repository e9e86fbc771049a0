#pragma once

#include <cstdint>

// The process-wide knob mode the host sets through the editor; knobs read it
// through their frame. 2 means linear, any other value the host sets circular; a host that
// never sets it gets linear knobs, as musicians expect.
inline constexpr int32_t kKnobModeNotSet = -1;
int32_t processKnobMode();
void setProcessKnobMode(int32_t mode);
