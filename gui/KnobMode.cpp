/*
 * Keeps the knob mode, starting at 0, which counts as circular.
 */
#include "gui/KnobMode.h"

namespace {

int32_t knobMode = 0;

}

int32_t processKnobMode()
{
    return knobMode;
}

void setProcessKnobMode(int32_t mode)
{
    knobMode = mode;
}
