#pragma once

#include "engine/FirstOrderShelf.h"

// A shelf that applies, over a delay of d samples, the attenuation of three
// per-sample -60 dB rates: lowExp at 0 Hz, midExp at the normalised corner fc
// and highExp at half the sample rate. An exponent of k makes 0.001^(k d).
FirstOrderCoefs designDecayShelf(double lowExp, double fc, double midExp, double highExp, double d);

// The controller's updateDecayFilters, which fills the per-tap shelves from
// these designs, is defined in DecayFilters.cpp beside them.
