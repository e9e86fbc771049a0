#pragma once

#include "engine/CoefRamp.h"
#include "engine/DesignTick.h"
#include "engine/EnvelopeGate.h"
#include "engine/FirstOrderShelf.h"
#include "engine/GainSmoother.h"
#include "engine/SilenceDetector.h"

#include <atomic>
#include <cstdint>

class FadingNetworkController;
class PreDelayLine;
class ReverbNetwork;

// The frame of the reverb: owns the tap network, its controller and the two
// pre-delay lines, joins them with the gates, the wet shelving EQ and the
// output matrix, and runs a host block in sub-blocks of at most 64 frames.
//
// Nothing here locks: the effect holds its engine lock around every call,
// except readPeaks, which the editor's meters call from their own thread.
class ReverbEngine {
public:
    static constexpr int kSubBlockFrames = 64;
    static constexpr int kWetChannels = 4;
    static constexpr int kInputChannels = 2;

    ReverbEngine();
    ~ReverbEngine();
    ReverbEngine(const ReverbEngine&) = delete;
    ReverbEngine& operator=(const ReverbEngine&) = delete;

    // The four engine objects exist; until then nothing may be processed and
    // no setter below but the plain stores may be called.
    bool hasEngineObjects() const;

    // Deletes the engine objects and creates them afresh for sampleRate, at
    // their largest sizes. On an allocation failure the engine is left
    // without objects and the answer is false.
    bool createEngineObjects(float sampleRate);
    void deleteEngineObjects();

    // The end of a resume, after every parameter has been applied again:
    // ramps snapped, any pending rebuild carried out, all state cleared, and
    // the engine asleep until the first non-silent input.
    void finishResume();

    // Block routines. The stereo one reads input channels 0 and 1 and writes
    // output channels 0 and 1; the surround one writes channels 0 to 3.
    void processStereoBlock(float** inputs, float** outputs, int32_t frames, bool overwrite);
    void processSurroundBlock(float** inputs, float** outputs, int32_t frames, bool overwrite);

    // Without engine objects: the buffers as a sleeping engine leaves them.
    static void writeSilence(float** outputs, int channels, int32_t frames, bool overwrite);

    // Peak magnitudes of output channels 0 and 1 since the last call.
    void readPeaks(float& left, float& right);

    // Output matrix.
    void setMix(float mix);
    void setWidth(float newWidth);
    // Both move over the gains' smoothing time, so neither clicks.
    void setSurroundBalance(float balance);
    void setSurroundRotate(bool on);
    void setSendMode(bool on) { sendMode = on; }
    bool getSendMode() const { return sendMode; }
    // Four outputs or two. With the engine present the pre-delay is shared
    // out again at once, and a rear line coming back into use starts empty.
    void setSurroundMode(bool on);
    bool isSurroundMode() const { return surroundMode; }

    // Pre-delay (normalised) and the listener's place between front and rear.
    void setPreDelay(float value);
    void setSurroundDistance(float distance);

    // Wet shelving EQ, in hertz and decibels.
    void setLowShelfFreq(float hz);
    void setLowShelfGain(float db);
    void setHighShelfFreq(float hz);
    void setHighShelfGain(float db);
    float getLowShelfFreq() const { return lowShelfFreq; }
    float getLowShelfGain() const { return lowShelfGainDb; }
    float getHighShelfFreq() const { return highShelfFreq; }
    float getHighShelfGain() const { return highShelfGainDb; }

    // Envelope gates, both sides alike.
    void setEnvAmount(float amount);
    void setEnvAttack(float ms);
    void setEnvRelease(float ms);
    const EnvelopeGate& leftGate() const { return frameState.gateLeft; }

    // The tap network, through its controller. Time and the time
    // multipliers set how long the tail lasts, so the silence spans follow
    // them here: a tail lengthened without them would be cut off when the
    // engine fell asleep. Hold stops the silence timers.
    // Every setter here but Hold's, and the four shelf setters above, store
    // the value at once (the getters answer it) and leave its design to the
    // next point of the design clock (DesignTick).
    void setTimeMs(float ms);
    void setLowXOverHz(float hz);
    void setLowTimeMult(float factor);
    void setHighXOverHz(float hz);
    void setHighTimeMult(float factor);
    void setRoomSizeMs(float ms);
    void setTapPairCount(int pairs);
    void setLayoutSeed(int seed);
    void setDiffusionHz(float hz);
    void setHold(bool on);
    // Around a program's values: they reach the network together, and the
    // tail of the program before rings out with its own.
    void beginProgramChange();
    void endProgramChange();
    float getTimeMs() const;
    float getLowXOverHz() const;
    float getLowTimeMult() const;
    float getHighXOverHz() const;
    float getHighTimeMult() const;
    bool getHold() const;
    // The stored count, which the controller takes at the next design point.
    int getTapPairCount() const { return tapPairs; }

    float getSampleRate() const { return sampleRate; }

private:
    friend struct ReverbEngineTestAccess;

    template <int kOutputs, bool kOverwrite>
    void runBlock(float** inputs, float** outputs, int32_t frames);
    // A stereo sub-block with everything settled, the gates passing all and
    // no pre-delay crossfade: the frame loop's steps for both sides in one
    // vector, the same roundings as runBlock's loop. False where it does not
    // apply.
    template <bool kOverwrite>
    bool runSettledStereo(float** outputs, int32_t done, int frames);

    // After Time, either time multiplier, the pre-delay or the outputs
    // change: how long silence must last before the network, and then
    // everything, stops. The output span covers the longer line in use.
    void updateTailSpans();
    // What waits for the design clock's next point, and the work done there.
    enum PendingDesign : unsigned {
        kDecayDesign = 1u << 0,
        kLowShelfDesign = 1u << 1,
        kHighShelfDesign = 1u << 2,
        kDiffusionDesign = 1u << 3,
        kLayoutDesign = 1u << 4,
    };
    void applyPendingDesigns();
    // The layout that rings out beside the one in force, for a sub-block the
    // latter has just processed into the wet scratch.
    void addOutgoing(ReverbNetwork& outgoing, int frames);
    void updateWidthGains();
    void updateLowShelf();
    void updateHighShelf();
    void trackPeaks(float left, float right);
    void forgetSilencedTail();
    void keepLinesPlayable();
    void countLineFrames(int frames, bool silent);

    // What the frame loop reads and writes at every frame, copied in and out
    // once per sub-block.
    struct FrameState {
        EnvelopeGate gateLeft;
        EnvelopeGate gateRight;
        GainSmoother dryGain;
        GainSmoother directGain;
        GainSmoother crossGain;
        // The balance in use, and how far the field has turned (0 unrotated,
        // 1 a quarter turn): rotation crossfades between the two routings.
        TwoStageSmoother balance;
        TwoStageSmoother rotation;
        CoefRamp lowRamp;
        CoefRamp highRamp;
        FirstOrderCoefs lowCoefs;
        FirstOrderCoefs highCoefs;
        // Front left, front right, rear left, rear right.
        float lowStates[4] = {};
        float highStates[4] = {};
    };

    float sampleRate = 44100.0f;
    SilenceDetector silence;
    FrameState frameState;
    float wetGain = 0.0f;
    float width = 0.0f;
    float lowShelfFreq = 0.0f;
    float highShelfFreq = 0.0f;
    float lowShelfGainDb = 0.0f;
    float highShelfGainDb = 0.0f;
    float preDelayValue = 0.0f;
    DesignTick designTick;
    unsigned pendingDesigns = 0;
    // The stored network values, ahead of the controller's until the next
    // design point.
    float timeMs = 0.0f;
    float lowXOverHz = 0.0f;
    float lowTimeMult = 0.0f;
    float highXOverHz = 0.0f;
    float highTimeMult = 0.0f;
    float roomSizeMs = 0.0f;
    int tapPairs = 0;
    int layoutSeed = 0;
    float diffusionHz = 0.0f;
    float surroundBalance = 0.0f;
    float surroundDistance = 0.0f;
    // Written by the audio thread, read and zeroed by the editor's meters.
    std::atomic<float> peakLeft{0.0f};
    std::atomic<float> peakRight{0.0f};
    // Two networks on one buffer: a layout change hands the input over from
    // one to the other while the first rings out (see the controller).
    float* networkBuffer = nullptr;
    ReverbNetwork* network = nullptr;
    ReverbNetwork* spareNetwork = nullptr;
    FadingNetworkController* controller = nullptr;
    PreDelayLine* frontPreDelay = nullptr;
    PreDelayLine* rearPreDelay = nullptr;
    bool surroundMode = false;
    bool surroundRotate = false;
    bool sendMode = false;
    // runSettledStereo may run; the tests turn it off to compare it with
    // the general frame loop.
    bool pairedStereo = true;
    // The lines and shelves have run since the engine last fell asleep.
    bool tailHeld = false;
    // Nothing from before a sleep may be heard after it. Per line in use
    // (front, rear): how many of the frames last written may be read, being
    // newer than the last sleep or cleared since; reads never reach further
    // back than that without the older frames being cleared first. And how
    // many of the frames last written were silence, the tail's end.
    int32_t playableFrames[2] = {};
    int32_t silentFrames = 0;
    float wetScratch[kWetChannels][kSubBlockFrames] = {};
    float outgoingScratch[kWetChannels][kSubBlockFrames] = {};
    float inScratch[kInputChannels][kSubBlockFrames] = {};
};
