#pragma once
// The built-in test phrase of the demo: drum hits, a clap and a short melodic phrase,
// synthesized in code so the demo needs no sample files.

#include "tools/orvhost/AudioFile.h"

AudioData makeDemoPhrase(int sampleRate);
