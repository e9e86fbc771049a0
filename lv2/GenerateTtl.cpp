// Writes the bundle's Turtle files at build time: generate_lv2_ttl BUNDLE_DIR BINARY_NAME.

#include "effect/SonavillaEffect.h"
#include "host/PluginEntry.h"
#include "lv2/Lv2Ui.h"
#include "lv2/TtlWriter.h"

#include <clocale>
#include <cstdio>
#include <fstream>

namespace {

// The plug-in entry point without its version question, which only a real host answers.
EffectRecord* createEffect(HostCallback host)
{
    EffectBase* effect = createPluginEffect(host);
    return effect != nullptr ? effect->effectRecord() : nullptr;
}

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: generate_lv2_ttl BUNDLE_DIR BINARY_NAME\n");
        return 2;
    }
    // Turtle numbers take a point whatever the builder's locale.
    std::setlocale(LC_ALL, "C");
    const BundleText bundle = describeBundle(&createEffect, argv[2]);
    if (bundle.manifest.empty()) {
        std::fprintf(stderr, "generate_lv2_ttl: the effect could not be created\n");
        return 1;
    }
    const std::string dir = argv[1];
    if (!writeFile(dir + "/manifest.ttl", bundle.manifest + lv2ui::manifestText()) ||
        !writeFile(dir + "/sonavilla.ttl", bundle.plugins) || !writeFile(dir + "/presets.ttl", bundle.presets)) {
        std::fprintf(stderr, "generate_lv2_ttl: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
