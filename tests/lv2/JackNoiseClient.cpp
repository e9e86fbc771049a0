// A JACK client for the real-time run: feeds noise into another client's two inputs and reads
// its two outputs back, counting frames, non-finite samples and the peak.
//
//   lv2_jack_noise SERVER CLIENT SECONDS   (exit status 0 when every sample read was finite)

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// The callback and main share these globals. main fills both port arrays before activation, and
// after that process reads them on JACK's own thread.
jack_port_t* noiseOut[2];
jack_port_t* returnIn[2];
std::atomic<long> framesRead{0};
std::atomic<long> nonFinite{0};
std::atomic<float> peak{0.0f};
uint32_t noiseState = 26;

// Steps a 32-bit congruential generator whose unsigned overflow is the intended modulus. The top
// 24 bits fit a float exactly and map to -0.3 up to just under 0.3. From the seed 26 the first
// state is 1057181873, which gives about -0.152. The fixed seed makes each run send the same
// sequence.
float nextNoise()
{
    noiseState = noiseState * 1664525u + 1013904223u;
    return (static_cast<float>(noiseState >> 8) / 16777216.0f - 0.5f) * 0.6f;
}

// Runs on the real-time thread, so it must not block, allocate or print; it only leaves totals for
// main to report.
int process(jack_nframes_t frames, void*)
{
    float* out[2] = {static_cast<float*>(jack_port_get_buffer(noiseOut[0], frames)),
                     static_cast<float*>(jack_port_get_buffer(noiseOut[1], frames))};
    for (jack_nframes_t i = 0; i < frames; ++i) {
        out[0][i] = nextNoise();
        out[1][i] = nextNoise();
    }
    // A plain load and later store suffice because no other thread writes the peak.
    float loudest = peak.load(std::memory_order_relaxed);
    long bad = 0;
    for (jack_port_t* port : returnIn) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(port, frames));
        for (jack_nframes_t i = 0; i < frames; ++i) {
            // Counted per sample, so a frame bad on both sides adds 2. Keeping such samples out of
            // the peak stops one infinity from hiding the real level.
            if (!std::isfinite(in[i]))
                ++bad;
            else
                loudest = std::fmax(loudest, std::fabs(in[i]));
        }
    }
    peak.store(loudest, std::memory_order_relaxed);
    nonFinite.fetch_add(bad, std::memory_order_relaxed);
    framesRead.fetch_add(static_cast<long>(frames), std::memory_order_relaxed);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: lv2_jack_noise SERVER CLIENT SECONDS\n");
        return 2;
    }
    const std::string server = argv[1];
    const std::string target = argv[2];
    const double seconds = std::atof(argv[3]);
    jack_status_t status{};
    // JackServerName makes the call read the trailing server name; JackNoStartServer makes it fail
    // when that server isn't running.
    jack_client_t* client = jack_client_open("noise", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                             &status, server.c_str());
    if (client == nullptr) {
        std::fprintf(stderr, "lv2_jack_noise: no JACK server %s (status 0x%x)\n", server.c_str(), status);
        return 1;
    }
    const char* sides[2] = {"left", "right"};
    for (int c = 0; c < 2; ++c) {
        noiseOut[c] = jack_port_register(client, (std::string("noise_") + sides[c]).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                         JackPortIsOutput, 0);
        returnIn[c] = jack_port_register(client, (std::string("return_") + sides[c]).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                         JackPortIsInput, 0);
    }
    // Must precede activation, which starts the calls.
    jack_set_process_callback(client, process, nullptr);
    if (jack_activate(client) != 0) {
        std::fprintf(stderr, "lv2_jack_noise: cannot activate\n");
        return 1;
    }
    // JACK may have altered "noise" to keep client names unique, so the port names below use the
    // actual one.
    const std::string self = jack_get_client_name(client);
    // JACK connects ports of active clients only, source first. Frames processed before this point
    // are counted too.
    for (int c = 0; c < 2; ++c) {
        const std::string noise = self + ":noise_" + sides[c];
        const std::string back = self + ":return_" + sides[c];
        if (jack_connect(client, noise.c_str(), (target + ":in_" + sides[c]).c_str()) != 0 ||
            jack_connect(client, (target + ":out_" + sides[c]).c_str(), back.c_str()) != 0) {
            std::fprintf(stderr, "lv2_jack_noise: cannot connect to %s\n", target.c_str());
            jack_client_close(client);
            return 1;
        }
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Ends the callbacks, so the totals printed below are final.
    jack_deactivate(client);
    jack_client_close(client);
    std::printf("frames %ld non-finite %ld peak %.6f\n", framesRead.load(), nonFinite.load(),
                static_cast<double>(peak.load()));
    return nonFinite.load() == 0 ? 0 : 1;
}
