#pragma once

#include "tools/skinart/BmpFile.h"
#include "tools/skinart/Painter.h"
#include "tools/skinart/SkinLayout.h"

#include <string>
#include <vector>

// The editor's bitmap resources: skin name, resource number, size and pictures stacked in it.
struct SkinBitmapSpec {
    const char* name;
    int resourceId;
    int width;
    int height;
    int frames;
};

inline constexpr SkinBitmapSpec kSkinBitmaps[] = {
    {"bmBackground", 2000, 860, 238, 1},  {"fsKnobBig", 2001, 57, 3250, 65},    {"fsKnobMedium", 2002, 44, 2600, 65},
    {"fsKnobSmall1", 2003, 40, 2535, 65}, {"fsKnobSmall2", 2004, 40, 2535, 65}, {"bmButtonHold", 2005, 23, 46, 2},
    {"bmButton", 2006, 23, 46, 2},        {"bmButton2", 2007, 21, 42, 2},       {"bmVuOff", 2008, 12, 105, 1},
    {"bmVuOn", 2009, 12, 105, 1},         {"bmAbout", 2010, 372, 208, 1},
};

inline constexpr int kKnobFrames = 65;
// The window is cut off here when the effect runs in stereo; the surround section lies beyond.
inline constexpr int kStereoWidth = 767;
inline constexpr int kMeterSegments = 20;

// Where the pointer of a knob filmstrip stands in frame n, in degrees counter-clockwise from the
// right: 225 (lower left) in the first frame, -45 (lower right) in the last.
constexpr double knobPointerDegrees(int frame)
{
    return 225.0 - frame * 270.0 / (kKnobFrames - 1);
}

// The colour every knob and button picture has around its control, and that the background has
// under it, so opaque controls sit on the panel without a seam.
inline constexpr uint32_t kPanelColour = 0x2B2E33;

struct RenderedBitmap {
    const SkinBitmapSpec* spec;
    Image image;
};

// Draws the eleven bitmaps, the background laid out against the skin's rectangles.
bool renderSkinArt(const SkinLayout& layout, const FontSet& fonts, std::vector<RenderedBitmap>& out,
                   std::string& error);

// Reads the skin, draws the bitmaps and writes each as <name>.bmp into outDir and, when pngDir is
// not empty, as <name>.png there for viewing.
bool writeSkinArt(const std::string& skinPath, const std::string& outDir, const std::string& pngDir,
                  std::string& error);

// A PNG picture of the editor as it opens: the background with every knob, switch and meter
// pasted at its rectangle, knobs at their default values, sample texts in the value fields,
// enlarged by a whole factor. For judging the artwork without a Windows host.
bool writeSkinPreview(const std::string& skinPath, const std::string& pngPath, int scale, std::string& error);
