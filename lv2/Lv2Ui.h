#pragma once
// The bundle's X11 editor: its URIs, and its part of the bundle's manifest.

#include <string>

namespace lv2ui {

inline constexpr const char* kStereoUri = "urn:sonavilla:lv2:ui:stereo";
inline constexpr const char* kSurroundUri = "urn:sonavilla:lv2:ui:surround";
inline constexpr const char* kBinaryName = "sonavilla_ui.so";
// The title of the editor's own window inside the host's.
inline constexpr const char* kWindowName = "Sonavilla editor";

// Manifest statements: each plug-in's editor, an X11 UI in the bundle's UI binary, driven by
// the host's idle calls.
std::string manifestText();

} // namespace lv2ui
