// The automation benchmark: the callback time distribution (median, 99th percentile, worst) of
// the plug-in library under each automation pattern, as a host drives it, median of repeats.
// Built natively and for Windows, so the DLL is timed under Wine as well:
//   sonavilla_automation_bench LIB [--seconds N] [--repeats N] [--only TEXT] [--budget]
// Pin it to an idle core (taskset -c N); under Wine the per-call figures are wall time.
#include "tools/hostclient/PluginModule.h"
#include "tools/orvhost/AutomationTiming.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

OrvWord ORV_CALLBACK benchHost(EffectRecord*, int32_t opcode, int32_t, OrvWord, void*, float)
{
    switch (opcode) {
    case hostVersion:
        return 2400;
    case hostProcessLevel:
        return 1;
    default:
        return 0;
    }
}

int usage()
{
    std::fprintf(stderr,
                 "usage: sonavilla_automation_bench LIB [--seconds N] [--repeats N] [--only TEXT] [--budget]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    TimingOptions options;
    options.seconds = 4.0;
    options.repeats = 3;
    bool budget = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue)
            options.seconds = std::atof(argv[++i]);
        else if (arg == "--repeats" && hasValue)
            options.repeats = std::atoi(argv[++i]);
        else if (arg == "--only" && hasValue)
            options.only = argv[++i];
        else if (arg == "--budget")
            budget = true;
        else
            return usage();
    }
    if (!(options.seconds > 0.0) || options.repeats < 1)
        return usage();
    const PluginModule library(argv[1]);
    if (!library.entry()) {
        std::fprintf(stderr, "sonavilla_automation_bench: %s\n", library.error().c_str());
        return 1;
    }
    std::printf("%d repeats of %.1f s each, figures the median of the repeats\n", options.repeats, options.seconds);
    const auto figures = measureAutomationTiming(library.entry(), &benchHost, options);
    printAutomationTiming(figures);
    if (!budget)
        return figures.empty() ? 1 : 0;
    const bool within = automationTimingWithinBounds(figures);
    std::printf("real-time budget: %s\n", within ? "kept" : "BROKEN");
    return within ? 0 : 1;
}
