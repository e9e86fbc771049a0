#pragma once

#include <cstdint>

// The process-wide knob mode the host sets through the editor; knobs read it
// through their frame. 2 means linear, anything else circular.
int32_t processKnobMode();
void setProcessKnobMode(int32_t mode);
