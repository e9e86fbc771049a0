#pragma once
// The bundle's description in Turtle, written from the effect itself: titles, defaults (the
// effect's first program) and the 64 programs as presets come from an effect made by the entry
// point, so nothing of the factory table is copied into the bundle's sources.

#include "lv2/HostedEffect.h"

#include <string>

struct BundleText {
    std::string manifest; // manifest.ttl
    std::string plugins;  // sonavilla.ttl
    std::string presets;  // presets.ttl
};

// binaryName is the plug-in binary's file name inside the bundle.
BundleText describeBundle(PluginEntryPoint entry, const std::string& binaryName);

// A float as a Turtle decimal that reads back as the same float.
std::string turtleNumber(float value);

// The URI of the preset made from program index.
std::string presetUri(int program);
