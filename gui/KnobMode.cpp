/*
 * Keeps one process-wide mode number, stored and returned without checks.
 */
#include "gui/KnobMode.h"

namespace {

int32_t knobMode = kKnobModeNotSet;

}

int32_t processKnobMode()
{
    return knobMode;
}

void setProcessKnobMode(int32_t mode)
{
    knobMode = mode;
}
