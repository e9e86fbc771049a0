// How long a host waits for an instance of the plug-in library: `main`, open, sample rate, block
// size and the first resume, then the first ten callbacks, so that no cost deferred into them
// goes unseen. The first instance of a process pays what the system does once (under Wine the
// COM start-up); the figures that matter are those of the instances after it.
//
//   sonavilla_creation_bench LIBRARY [INSTANCES]
// Built natively and for Windows; run the Windows build under Wine with the DLL's path.

#include "tools/hostclient/HostedEffect.h"
#include "tools/hostclient/PluginModule.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace {

constexpr int32_t kBlock = 256;
constexpr int kFirstCallbacks = 10;
constexpr OrvWord kHostVersionAnswer = 2400;

OrvWord ORV_CALLBACK hostCallback(EffectRecord*, int32_t opcode, int32_t, OrvWord, void*, float)
{
    switch (opcode) {
    case hostVersion:
        return kHostVersionAnswer;
    case hostBlockSize:
        return kBlock;
    default:
        return 0;
    }
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The process's resident bytes, where the system tells them cheaply; -1 elsewhere.
double residentBytes()
{
#if defined(__linux__)
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = -1;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
#else
    return -1.0;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: sonavilla_creation_bench LIBRARY [INSTANCES]\n");
        return 2;
    }
    const int instances = argc > 2 ? std::max(2, std::atoi(argv[2])) : 21;
    PluginModule module(argv[1]);
    if (module.entry() == nullptr) {
        std::fprintf(stderr, "sonavilla_creation_bench: %s\n", module.error().c_str());
        return 1;
    }
    std::vector<float> in(2 * kBlock, 0.0f);
    std::vector<float> out(4 * kBlock, 0.0f);
    for (int i = 0; i < 2 * kBlock; ++i)
        in[static_cast<std::size_t>(i)] = static_cast<float>((i * 7919) % 200 - 100) / 400.0f;
    float* inputs[2] = {in.data(), in.data() + kBlock};
    float* outputs[4] = {out.data(), out.data() + kBlock, out.data() + 2 * kBlock, out.data() + 3 * kBlock};

    // Every instance is kept, as a host keeps the instances of a session.
    std::vector<std::unique_ptr<HostedEffect>> kept;
    const double residentBefore = residentBytes();
    std::vector<double> created, withCallbacks;
    for (int n = 0; n < instances; ++n) {
        const auto start = std::chrono::steady_clock::now();
        auto effect = std::make_unique<HostedEffect>(module, &hostCallback);
        if (!*effect) {
            std::fprintf(stderr, "sonavilla_creation_bench: main made no effect\n");
            return 1;
        }
        effect->dispatch(opOpen);
        effect->setSampleRate(44100.0f);
        effect->setBlockSize(kBlock);
        effect->resume();
        created.push_back(millisecondsSince(start));
        for (int c = 0; c < kFirstCallbacks; ++c)
            effect->processReplacing(inputs, outputs, kBlock);
        withCallbacks.push_back(millisecondsSince(start));
        kept.push_back(std::move(effect));
    }
    std::printf("wall ms: main + open + rate + block size + resume | with the first %d callbacks of %d frames\n",
                kFirstCallbacks, kBlock);
    std::printf("  first instance              %8.3f | %8.3f\n", created[0], withCallbacks[0]);
    created.erase(created.begin());
    withCallbacks.erase(withCallbacks.begin());
    std::printf("  later ones, median of %3zu  %8.3f | %8.3f\n", created.size(), median(created),
                median(withCallbacks));
    std::printf("  later ones, slowest         %8.3f | %8.3f\n", *std::max_element(created.begin(), created.end()),
                *std::max_element(withCallbacks.begin(), withCallbacks.end()));
    if (residentBefore >= 0.0) {
        const double created = residentBytes();
        // Ten seconds of audio through each: the lines and the network's buffer fill as far as
        // the program reaches.
        for (int c = 0; c < 10 * 44100 / kBlock; ++c) {
            for (auto& effect : kept)
                effect->processReplacing(inputs, outputs, kBlock);
        }
        std::printf("resident bytes per instance: %.0f KB after the first callbacks, %.0f KB after 10 s of audio\n",
                    (created - residentBefore) / 1024.0 / instances,
                    (residentBytes() - residentBefore) / 1024.0 / instances);
    }
    return 0;
}
