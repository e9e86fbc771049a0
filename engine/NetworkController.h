#pragma once

#include "engine/LayoutRandom.h"
#include "engine/ReverbNetwork.h"

// Trial division; 0..3 count as prime, which is all a buffer length needs.
bool isPrime(int n);

// Turns the structural and decay parameters into the network's layout and
// coefficients; the only writer of the network's configuration. The virtual
// slot order is fixed.
class NetworkController {
public:
    // Double, so that trunc(ramp * sampleRate) gives 882 at 44100 Hz, not 881.
    static constexpr double kRampSeconds = 0.02;
    static constexpr int kMaxEfficiency = kMaxNetworkTaps / 2;

    // Lays the network out at once, so it is ready before its first sample.
    NetworkController(float sampleRate, ReverbNetwork* network);
    NetworkController(const NetworkController&) = delete;
    NetworkController& operator=(const NetworkController&) = delete;
    virtual ~NetworkController() = default;

    virtual void setSampleRate(float hz);
    virtual float getSampleRate() const;
    virtual void clearTail();
    virtual void setRoomSize(float ms);
    virtual float getRoomSize() const;
    virtual void setEfficiency(int count);
    virtual int getEfficiency() const;
    virtual void setSeed(int seed);
    virtual int getSeed() const;
    virtual void setTime(float ms);
    virtual float getTime() const;
    virtual void setLowXOverFreq(float hz);
    virtual float getLowXOverFreq() const;
    virtual void setLowTimeMult(float factor);
    virtual float getLowTimeMult() const;
    virtual void setHighXOverFreq(float hz);
    virtual float getHighXOverFreq() const;
    virtual void setHighTimeMult(float factor);
    virtual float getHighTimeMult() const;
    virtual void setHold(bool on);
    virtual bool getHold() const;
    virtual void setDiffusion(float hz);
    virtual float getDiffusion() const;
    virtual void rebuild();
    virtual void updateDecayFilters(double rampSeconds);
    virtual void updateInputGain(double rampSeconds);

protected:
    int rampSamples(double seconds) const;

    ReverbNetwork* network;
    float sampleRate;
    float lowXOverFreq = 60.0f;
    float lowTimeMult = 0.5f;
    float highXOverFreq = 6000.0f;
    float highTimeMult = 0.5f;
    float time = 1500.0f;
    float roomSize = 1.0f;
    int seed = 1000;
    int numTaps = 2;
    bool hold = false;
    float diffusionFreq = 0.0f;
    int bufferLength = 1;
    // Taps of the layout the network holds. numTaps may already ask for
    // another count while Hold defers the rebuild; the decay filters must
    // still describe the taps that exist.
    int layoutTaps = 2;
    int nextTap[kMaxNetworkTaps] = {};
    int tapPosition[kMaxNetworkTaps] = {};
    float gain1[kMaxNetworkTaps] = {};
    float zero1[kMaxNetworkTaps] = {};
    float pole1[kMaxNetworkTaps] = {};
    float gain2[kMaxNetworkTaps] = {};
    float zero2[kMaxNetworkTaps] = {};
    float pole2[kMaxNetworkTaps] = {};
    float outA[kMaxNetworkTaps] = {};
    float outB[kMaxNetworkTaps] = {};
};

// The controller the effect uses: a layout change first fades the network
// out over `fadeMs`, so the old tail is not cut off with a click, and waits
// while Hold keeps the tail circulating.
class FadingNetworkController : public NetworkController {
public:
    FadingNetworkController(float sampleRate, ReverbNetwork* network);
    ~FadingNetworkController() override = default;

    void setHold(bool on) override;
    void rebuild() override;
    void updateDecayFilters(double rampSeconds) override;
    void updateInputGain(double rampSeconds) override;

    // Advances a running fade-out by one sub-block; the new layout replaces
    // the old one once the fade is complete.
    void tick(int frames);
    // Ends a running fade-out now.
    void flushPendingRebuild();

    // For inspection only.
    int getFadeCountdown() const { return fadeCountdown; }
    bool isRebuildPending() const { return rebuildPending; }

protected:
    float fadeMs = 20.0f;
    int fadeCountdown = 0;
    bool rebuildPending = false;
};
