#include "tools/skinart/SkinArt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// skinart SKIN OUT-DIR [--png PNG-DIR]: draws the editor's bitmaps for the skin document and
// writes them as BMP files (and, for looking at, as PNG files).
// skinart SKIN --preview FILE.png [SCALE]: a picture of the whole editor made of those bitmaps.
int main(int argc, char** argv)
{
    std::string error;
    bool ok = false;
    if ((argc == 4 || argc == 5) && std::strcmp(argv[2], "--preview") == 0) {
        const int scale = argc == 5 ? std::atoi(argv[4]) : 1;
        ok = scale >= 1 && scale <= 8 && writeSkinPreview(argv[1], argv[3], scale, error);
        if (scale < 1 || scale > 8) {
            error = "the scale is a whole number from 1 to 8";
        }
    } else if (argc == 3 || (argc == 5 && std::strcmp(argv[3], "--png") == 0)) {
        ok = writeSkinArt(argv[1], argv[2], argc == 5 ? argv[4] : "", error);
    } else {
        std::fprintf(stderr, "usage: skinart SKIN.xml OUT-DIR [--png PNG-DIR]\n"
                             "       skinart SKIN.xml --preview FILE.png [SCALE]\n");
        return 2;
    }
    if (!ok) {
        std::fprintf(stderr, "skinart: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
