#pragma once

#include "engine/FirstOrderShelf.h"

// The two first-order shelves that trim the bass and treble of the wet
// signal. fc is normalized (hertz / sample rate, taken as at most 0.49) and
// gain is an amplitude; a gain of 1 gives exactly the identity filter, and
// otherwise half the gain in dB is reached at fc.

// gain at 0 Hz, unity at half the sample rate.
FirstOrderCoefs designLowShelf(float fc, float gain);

// Unity at 0 Hz, gain at half the sample rate.
FirstOrderCoefs designHighShelf(float fc, float gain);
