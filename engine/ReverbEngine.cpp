#include "engine/ReverbEngine.h"

#include "engine/NetworkController.h"
#include "engine/PreDelayLine.h"
#include "engine/TapNetworkSimd.h"
#include "engine/WetShelvingEq.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float kGainSmoothingMs = 10.0f;
// Pre-delay runs over 0..500 ms on a squared curve of its normalised value.
constexpr float kMaxPreDelayMs = 500.0f;
// A change of the wet EQ moves over this long.
constexpr double kShelfRampSeconds = 0.023;

constexpr uint32_t kExponentBits = 0x7F800000u;
// 60 dB above full scale: no signal meant to be heard comes near it, and from
// it the network's state stays far from overflow and falls back to ordinary
// levels within one decay time.
constexpr float kInputLimit = 1000.0f;

// Every frame a pre-delay line holds.
constexpr int32_t kLineHistoryFrames = PreDelayLine::kBufferFloats / 2;

float preDelayMsFor(float normalised)
{
    return kMaxPreDelayMs * normalised * normalised;
}

// Infinities and NaNs (all exponent bits set) become 0 before anything sees
// them, and finite values beyond kInputLimit are limited to it: an unstable
// plug-in upstream can send numbers that would overflow the network's sums,
// whose infinities would then turn every later sample into NaN. Every other
// value, denormals included, passes unchanged.
void copySanitised(const float* source, float* destination, int frames)
{
    int i = 0;
#if defined(__SSE2__)
    // Four at a time: it runs for every sub-block, asleep or awake.
    const __m128i exponent = _mm_set1_epi32(static_cast<int>(kExponentBits));
    const __m128 high = _mm_set1_ps(kInputLimit);
    const __m128 low = _mm_set1_ps(-kInputLimit);
    for (; i + 4 <= frames; i += 4) {
        const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i invalid = _mm_cmpeq_epi32(_mm_and_si128(bits, exponent), exponent);
        const __m128 valid = _mm_castsi128_ps(_mm_andnot_si128(invalid, bits));
        _mm_storeu_ps(destination + i, _mm_max_ps(_mm_min_ps(valid, high), low));
    }
#endif
    for (; i < frames; ++i) {
        const float x = source[i];
        destination[i] = (std::bit_cast<uint32_t>(x) & kExponentBits) == kExponentBits
                             ? 0.0f
                             : std::clamp(x, -kInputLimit, kInputLimit);
    }
}

// A sub-block of zeros, in vector stores: left to itself the compiler
// chooses a string instruction whose start-up costs more than the stores.
void clearFrames(float* destination, int frames)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= frames; i += 4)
        _mm_storeu_ps(destination + i, _mm_setzero_ps());
#endif
    for (; i < frames; ++i)
        destination[i] = 0.0f;
}

} // namespace

ReverbEngine::ReverbEngine() = default;

ReverbEngine::~ReverbEngine()
{
    deleteEngineObjects();
}

bool ReverbEngine::hasEngineObjects() const
{
    return networkBuffer != nullptr && network != nullptr && spareNetwork != nullptr && controller != nullptr &&
           frontPreDelay != nullptr && rearPreDelay != nullptr;
}

void ReverbEngine::deleteEngineObjects()
{
    delete controller;
    controller = nullptr;
    delete network;
    network = nullptr;
    delete spareNetwork;
    spareNetwork = nullptr;
    delete[] networkBuffer;
    networkBuffer = nullptr;
    delete frontPreDelay;
    frontPreDelay = nullptr;
    delete rearPreDelay;
    rearPreDelay = nullptr;
}

bool ReverbEngine::createEngineObjects(float newSampleRate)
{
    deleteEngineObjects();
    sampleRate = newSampleRate;

    // The build requires SSE2 throughout, so the four-lane network runs on
    // every processor that runs the build; eight lanes where the processor
    // and the system allow AVX2. Both give the plain loop's output exactly,
    // so a session renders alike everywhere.
    const SimdLevel level = TapNetworkSimd::detectSimdLevel();
    networkBuffer = new (std::nothrow) float[kMaxBufferFloats];
    if (networkBuffer != nullptr)
        network = new (std::nothrow) TapNetworkSimd(level, networkBuffer);
    if (network != nullptr)
        spareNetwork = new (std::nothrow) TapNetworkSimd(level, networkBuffer);
    if (spareNetwork != nullptr)
        controller = new (std::nothrow) FadingNetworkController(sampleRate, network, spareNetwork);
    if (controller != nullptr)
        frontPreDelay = new (std::nothrow) PreDelayLine(sampleRate);
    if (frontPreDelay != nullptr)
        rearPreDelay = new (std::nothrow) PreDelayLine(sampleRate);
    if (!hasEngineObjects()) {
        // Half an engine is no use, and its 20 MB are better given back.
        deleteEngineObjects();
        return false;
    }
    // The new lines hold whatever the allocation gave them.
    playableFrames[0] = playableFrames[1] = 0;
    silentFrames = 0;

    frameState.gateLeft.setSampleRate(sampleRate);
    frameState.gateRight.setSampleRate(sampleRate);
    silence.setSampleRate(sampleRate);
    frameState.directGain.setSmoothingTime(kGainSmoothingMs, sampleRate);
    frameState.crossGain.setSmoothingTime(kGainSmoothingMs, sampleRate);
    frameState.dryGain.setSmoothingTime(kGainSmoothingMs, sampleRate);
    frameState.balance.setSmoothingTime(kGainSmoothingMs, sampleRate);
    frameState.rotation.setSmoothingTime(kGainSmoothingMs, sampleRate);
    // The stored values start as the new controller's own.
    pendingDesigns = 0;
    designTick.reset();
    timeMs = controller->getTime();
    lowXOverHz = controller->getLowXOverFreq();
    lowTimeMult = controller->getLowTimeMult();
    highXOverHz = controller->getHighXOverFreq();
    highTimeMult = controller->getHighTimeMult();
    roomSizeMs = controller->getRoomSize();
    tapPairs = controller->getEfficiency();
    layoutSeed = controller->getSeed();
    diffusionHz = controller->getDiffusion();
    return true;
}

void ReverbEngine::applyPendingDesigns()
{
    const unsigned pending = pendingDesigns;
    pendingDesigns = 0;
    // However many of the three moved, one layout change.
    if ((pending & kLayoutDesign) != 0u)
        controller->setLayout(roomSizeMs, tapPairs, layoutSeed);
    if ((pending & kDecayDesign) != 0u)
        controller->setDecay(timeMs, lowXOverHz, lowTimeMult, highXOverHz, highTimeMult);
    if ((pending & kDiffusionDesign) != 0u)
        controller->setDiffusion(diffusionHz);
    if ((pending & kLowShelfDesign) != 0u)
        updateLowShelf();
    if ((pending & kHighShelfDesign) != 0u)
        updateHighShelf();
}

void ReverbEngine::finishResume()
{
    applyPendingDesigns();
    designTick.reset();
    frameState.lowRamp.snap(frameState.lowCoefs);
    frameState.highRamp.snap(frameState.highCoefs);
    controller->flushPendingRebuild();
    controller->clearTail();
    // The buffer is empty, so the first sample gets the whole reverb.
    controller->settle();
    // Nothing the lines hold is playable any more; only as much as their reads
    // reach is cleared now, older frames when a longer delay first reaches them.
    frontPreDelay->restart();
    rearPreDelay->restart();
    playableFrames[0] = playableFrames[1] = 0;
    keepLinesPlayable();
    std::fill(std::begin(frameState.lowStates), std::end(frameState.lowStates), 0.0f);
    std::fill(std::begin(frameState.highStates), std::end(frameState.highStates), 0.0f);
    frameState.dryGain.snap();
    frameState.directGain.snap();
    frameState.crossGain.snap();
    frameState.balance.snap();
    frameState.rotation.snap();
    frameState.gateLeft.reset();
    frameState.gateRight.reset();
    silence.reset();
    tailHeld = false;
    silentFrames = 0;
    peakLeft.store(0.0f, std::memory_order_relaxed);
    peakRight.store(0.0f, std::memory_order_relaxed);
}

void ReverbEngine::processStereoBlock(float** inputs, float** outputs, int32_t frames, bool overwrite)
{
    if (overwrite)
        runBlock<2, true>(inputs, outputs, frames);
    else
        runBlock<2, false>(inputs, outputs, frames);
}

void ReverbEngine::processSurroundBlock(float** inputs, float** outputs, int32_t frames, bool overwrite)
{
    if (overwrite)
        runBlock<4, true>(inputs, outputs, frames);
    else
        runBlock<4, false>(inputs, outputs, frames);
}

void ReverbEngine::writeSilence(float** outputs, int channels, int32_t frames, bool overwrite)
{
    if (!overwrite || frames <= 0)
        return;
    for (int c = 0; c < channels; ++c)
        std::fill(outputs[c], outputs[c] + frames, 0.0f);
}

void ReverbEngine::trackPeaks(float left, float right)
{
    const float l = std::fabs(left);
    if (l > peakLeft.load(std::memory_order_relaxed))
        peakLeft.store(l, std::memory_order_relaxed);
    const float r = std::fabs(right);
    if (r > peakRight.load(std::memory_order_relaxed))
        peakRight.store(r, std::memory_order_relaxed);
}

// Asleep, the tail is over, but the lines still hold it further back than
// the silence that ended it: a longer delay, or another program chosen
// during the pause, would play it at the next note. Only the silent frames
// stay playable. Nothing is cleared now unless the reads already reach past
// them; older frames are cleared when a longer delay first reaches them, and
// only as far as it reaches, which spares the audio thread a megabyte at the
// start of every sleep.
void ReverbEngine::forgetSilencedTail()
{
    playableFrames[0] = std::min(playableFrames[0], silentFrames);
    if (surroundMode)
        playableFrames[1] = std::min(playableFrames[1], silentFrames);
    keepLinesPlayable();
    std::fill(std::begin(frameState.lowStates), std::end(frameState.lowStates), 0.0f);
    std::fill(std::begin(frameState.highStates), std::end(frameState.highStates), 0.0f);
    tailHeld = false;
}

void ReverbEngine::keepLinesPlayable()
{
    const auto keep = [](PreDelayLine& line, int32_t& playable) {
        const int32_t reach = line.readDistance();
        if (reach > playable) {
            line.clearHistory(playable, reach);
            playable = reach;
        }
    };
    keep(*frontPreDelay, playableFrames[0]);
    if (surroundMode)
        keep(*rearPreDelay, playableFrames[1]);
}

void ReverbEngine::countLineFrames(int frames, bool silent)
{
    silentFrames = silent ? std::min(silentFrames + frames, kLineHistoryFrames) : 0;
    playableFrames[0] = std::min(playableFrames[0] + frames, kLineHistoryFrames);
    if (surroundMode)
        playableFrames[1] = std::min(playableFrames[1] + frames, kLineHistoryFrames);
}

void ReverbEngine::readPeaks(float& left, float& right)
{
    left = peakLeft.exchange(0.0f, std::memory_order_relaxed);
    right = peakRight.exchange(0.0f, std::memory_order_relaxed);
}

template <int kOutputs, bool kOverwrite>
void ReverbEngine::runBlock(float** inputs, float** outputs, int32_t frames)
{
    static_assert(kOutputs == 2 || kOutputs == 4);
    static_assert(kSubBlockFrames <= FadingNetworkController::kClearLeadFrames,
                  "the controller clears ahead of the taps for one sub-block at a time");
    constexpr bool kSurround = kOutputs == 4;
    float* const wet0 = wetScratch[0];
    float* const wet1 = wetScratch[1];
    float* const wet2 = wetScratch[2];
    float* const wet3 = wetScratch[3];
    const float* const dryLeft = inScratch[0];
    const float* const dryRight = inScratch[1];

    for (int32_t done = 0; done < frames;) {
        int offered = static_cast<int>(std::min<int32_t>(frames - done, kSubBlockFrames));
        // Values that arrived since the last design point take effect at the
        // next one, which no sub-block passes while they wait.
        if (pendingDesigns != 0u) {
            if (designTick.atPoint())
                applyPendingDesigns();
            else
                offered = std::min(offered, designTick.framesToPoint());
        }
        copySanitised(inputs[0] + done, inScratch[0], offered);
        copySanitised(inputs[1] + done, inScratch[1], offered);
        // Cut where the engine wakes, goes quiet or falls asleep: those frames are
        // the same however the host cuts its calls, so the output is too.
        const int m = silence.observe(dryLeft, dryRight, offered);
        designTick.advance(m);
        // While the network is skipped, a new layout can take over unheard.
        controller->setNetworkQuiet(silence.isNetworkIdle());
        // The controller hands layouts from one network to the other.
        ReverbNetwork* const current = controller->currentNetwork();
        ReverbNetwork* const outgoing = controller->outgoingNetwork();

        if (silence.isAsleep()) {
            current->skip(m);
            if (outgoing != nullptr)
                outgoing->skip(m);
            controller->advanceDiffusion(m);
            controller->tick(m);
            if (controller->takeOutgoingChange())
                updateTailSpans();
            if (tailHeld)
                forgetSilencedTail();
            frontPreDelay->cancelCrossfade();
            if constexpr (kSurround)
                rearPreDelay->cancelCrossfade();
            frameState.gateLeft.idle(m);
            frameState.gateRight.idle(m);
            frameState.lowRamp.skip(frameState.lowCoefs, m);
            frameState.highRamp.skip(frameState.highCoefs, m);
            frameState.dryGain.skip(m);
            frameState.directGain.skip(m);
            frameState.crossGain.skip(m);
            frameState.balance.snap();
            frameState.rotation.snap();
            if constexpr (kOverwrite) {
                for (int c = 0; c < kOutputs; ++c)
                    clearFrames(outputs[c] + done, m);
            }
            done += m;
            continue;
        }

        // Without the network the lines take in exact zeros.
        countLineFrames(m, silence.isNetworkIdle());
        if (silence.isNetworkIdle()) {
            current->skip(m);
            if (outgoing != nullptr)
                outgoing->skip(m);
            controller->advanceDiffusion(m);
            for (float* wet : {wet0, wet1, wet2, wet3})
                clearFrames(wet, m);
        } else if (controller->isDiffusionMoving()) {
            // Short pieces, so that the coefficient moves in small steps.
            for (int at = 0; at < m; at += FadingNetworkController::kDiffusionStepFrames) {
                const int n = std::min(FadingNetworkController::kDiffusionStepFrames, m - at);
                current->process(n, dryLeft + at, dryRight + at, wet0 + at, wet1 + at, wet2 + at, wet3 + at);
                controller->advanceDiffusion(n);
            }
            if (outgoing != nullptr)
                addOutgoing(*outgoing, m);
        } else {
            current->process(m, dryLeft, dryRight, wet0, wet1, wet2, wet3);
            if (outgoing != nullptr)
                addOutgoing(*outgoing, m);
        }
        controller->tick(m);
        if (controller->takeOutgoingChange())
            updateTailSpans();
        tailHeld = true;

        if constexpr (!kSurround) {
            if (runSettledStereo<kOverwrite>(outputs, done, m)) {
                done += m;
                continue;
            }
        }
        // A working copy for the sub-block: as a local it stays in registers,
        // where members would go back to memory after every store to the
        // host's buffers, which might alias them.
        FrameState s = frameState;
        float peakL = 0.0f, peakR = 0.0f;
        // Most sub-blocks run with the EQ ramps done and the gains settled;
        // a settled smoother would only add zero to its value, and a
        // finished ramp would write nothing, so their work is left out then.
        auto runFrames = [&](auto moving) {
            constexpr bool kMoving = decltype(moving)::value;
            const float dryNow = s.dryGain.getCurrent();
            const float directNow = s.directGain.getCurrent();
            const float crossNow = s.crossGain.getCurrent();
            const float balanceSettled = s.balance.getCurrent();
            const float rotationSettled = s.rotation.getCurrent();
            for (int i = 0; i < m; ++i) {
                const float inL = dryLeft[i];
                const float inR = dryRight[i];
                const float gL = s.gateLeft.process(inL);
                const float gR = s.gateRight.process(inR);
                float y[kOutputs];
                if constexpr (!kSurround) {
                    PreDelayLine::Frame f = frontPreDelay->process((wet0[i] + wet2[i]) * gL, (wet1[i] + wet3[i]) * gR);
                    if constexpr (kMoving) {
                        s.lowRamp.step(s.lowCoefs);
                        s.highRamp.step(s.highCoefs);
                    }
                    f.left = runFirstOrder(s.lowStates[0], f.left, s.lowCoefs);
                    f.right = runFirstOrder(s.lowStates[1], f.right, s.lowCoefs);
                    f.left = runFirstOrder(s.highStates[0], f.left, s.highCoefs);
                    f.right = runFirstOrder(s.highStates[1], f.right, s.highCoefs);
                    const float dry = kMoving ? s.dryGain.next() : dryNow;
                    const float direct = kMoving ? s.directGain.next() : directNow;
                    const float cross = kMoving ? s.crossGain.next() : crossNow;
                    y[0] = direct * f.left + cross * f.right + dry * inL;
                    y[1] = cross * f.left + direct * f.right + dry * inR;
                } else {
                    const float b = kMoving ? s.balance.next() : balanceSettled;
                    const float rearShare = 1.0f - b;
                    PreDelayLine::Frame f = frontPreDelay->process(gL * wet0[i] * b, gR * wet1[i] * b);
                    PreDelayLine::Frame r = rearPreDelay->process(gL * wet2[i] * rearShare, gR * wet3[i] * rearShare);
                    if constexpr (kMoving) {
                        s.lowRamp.step(s.lowCoefs);
                        s.highRamp.step(s.highCoefs);
                    }
                    f.left = runFirstOrder(s.lowStates[0], f.left, s.lowCoefs);
                    f.right = runFirstOrder(s.lowStates[1], f.right, s.lowCoefs);
                    r.left = runFirstOrder(s.lowStates[2], r.left, s.lowCoefs);
                    r.right = runFirstOrder(s.lowStates[3], r.right, s.lowCoefs);
                    f.left = runFirstOrder(s.highStates[0], f.left, s.highCoefs);
                    f.right = runFirstOrder(s.highStates[1], f.right, s.highCoefs);
                    r.left = runFirstOrder(s.highStates[2], r.left, s.highCoefs);
                    r.right = runFirstOrder(s.highStates[3], r.right, s.highCoefs);
                    const float dry = kMoving ? s.dryGain.next() : dryNow;
                    const float direct = kMoving ? s.directGain.next() : directNow;
                    const float cross = kMoving ? s.crossGain.next() : crossNow;
                    const float dL = dry * inL;
                    const float dR = dry * inR;
                    const float frontLeft = b * dL + direct * f.left + cross * f.right;
                    const float frontRight = b * dR + cross * f.left + direct * f.right;
                    const float rearLeft = rearShare * dL + direct * r.left + cross * r.right;
                    const float rearRight = rearShare * dR + cross * r.left + direct * r.right;
                    // Rotation turns the field a quarter turn: each signal moves
                    // to the next speaker counter-clockwise seen from above.
                    const float turned = kMoving ? s.rotation.next() : rotationSettled;
                    if (turned == 0.0f) {
                        y[0] = frontLeft;
                        y[1] = frontRight;
                        y[2] = rearLeft;
                        y[3] = rearRight;
                    } else if (turned == 1.0f) {
                        y[0] = frontRight;
                        y[1] = rearRight;
                        y[2] = frontLeft;
                        y[3] = rearLeft;
                    } else {
                        const float kept = 1.0f - turned;
                        y[0] = kept * frontLeft + turned * frontRight;
                        y[1] = kept * frontRight + turned * rearRight;
                        y[2] = kept * rearLeft + turned * frontLeft;
                        y[3] = kept * rearRight + turned * rearLeft;
                    }
                }
                for (int c = 0; c < kOutputs; ++c) {
                    if constexpr (kOverwrite)
                        outputs[c][done + i] = y[c];
                    else
                        outputs[c][done + i] += y[c];
                }
                peakL = std::max(peakL, std::fabs(y[0]));
                peakR = std::max(peakR, std::fabs(y[1]));
            }
        };
        const bool settled = s.lowRamp.getRampCount() <= 0 && s.highRamp.getRampCount() <= 0 && s.dryGain.isSettled() &&
                             s.directGain.isSettled() && s.crossGain.isSettled() &&
                             (!kSurround || (s.balance.isSettled() && s.rotation.isSettled()));
        if (settled)
            runFrames(std::false_type{});
        else
            runFrames(std::true_type{});
        frameState = s;
        trackPeaks(peakL, peakR);
        done += m;
    }
}

template <bool kOverwrite>
bool ReverbEngine::runSettledStereo(float** outputs, int32_t done, int frames)
{
#if defined(__SSE2__)
    FrameState& s = frameState;
    EnvelopeGate& gateL = s.gateLeft;
    EnvelopeGate& gateR = s.gateRight;
    const auto passesAll = [](const EnvelopeGate& g) { return g.amountNow.isSettled() && g.exponent <= 0.0f; };
    if (!pairedStereo || s.lowRamp.getRampCount() > 0 || s.highRamp.getRampCount() > 0 || !s.dryGain.isSettled() ||
        !s.directGain.isSettled() || !s.crossGain.isSettled() || !passesAll(gateL) || !passesAll(gateR) ||
        frontPreDelay->fadeCount > 0)
        return false;
    const auto pair = [](float left, float right) { return _mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right)); };
    const auto loadPair = [](const float* at) {
        return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(at));
    };
    const auto storePair = [](float* at, __m128 v) { _mm_storel_pi(reinterpret_cast<__m64*>(at), v); };

    // Left and right side by side, frame after frame: what the pre-delay
    // takes in (a gate passing all gives the gain 1, which changes nothing)
    // and the dry input.
    alignas(16) float wet[2 * kSubBlockFrames];
    alignas(16) float dry[2 * kSubBlockFrames];
    alignas(16) float out[2 * kSubBlockFrames];
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 left = _mm_add_ps(_mm_loadu_ps(wetScratch[0] + i), _mm_loadu_ps(wetScratch[2] + i));
        const __m128 right = _mm_add_ps(_mm_loadu_ps(wetScratch[1] + i), _mm_loadu_ps(wetScratch[3] + i));
        _mm_store_ps(wet + 2 * i, _mm_unpacklo_ps(left, right));
        _mm_store_ps(wet + 2 * i + 4, _mm_unpackhi_ps(left, right));
        const __m128 inL = _mm_loadu_ps(inScratch[0] + i);
        const __m128 inR = _mm_loadu_ps(inScratch[1] + i);
        _mm_store_ps(dry + 2 * i, _mm_unpacklo_ps(inL, inR));
        _mm_store_ps(dry + 2 * i + 4, _mm_unpackhi_ps(inL, inR));
    }
    for (; i < frames; ++i) {
        wet[2 * i] = wetScratch[0][i] + wetScratch[2][i];
        wet[2 * i + 1] = wetScratch[1][i] + wetScratch[3][i];
        dry[2 * i] = inScratch[0][i];
        dry[2 * i + 1] = inScratch[1][i];
    }

    // The gates' envelopes, the pre-delay, both shelves and the matrix, as
    // EnvelopeGate::process, PreDelayLine::process, runFirstOrder and
    // runBlock's loop do them.
    __m128 envelope = pair(gateL.envelope, gateR.envelope);
    const __m128 rise = pair(gateL.attackCoef, gateR.attackCoef);
    const __m128 fall = pair(gateL.releaseCoef, gateR.releaseCoef);
    const __m128 floor = _mm_set1_ps(EnvelopeGate::kEnvelopeFloor);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps();
    PreDelayLine& line = *frontPreDelay;
    float* const lineBuffer = line.buffer;
    int32_t writeIndex = line.writeIndex;
    int32_t readIndex = line.readIndex;
    __m128 low = pair(s.lowStates[0], s.lowStates[1]);
    __m128 high = pair(s.highStates[0], s.highStates[1]);
    const __m128 lowGain = _mm_set1_ps(s.lowCoefs.b0);
    const __m128 lowPole = _mm_set1_ps(s.lowCoefs.p);
    const __m128 lowSum = _mm_set1_ps(s.lowCoefs.p + s.lowCoefs.q);
    const __m128 highGain = _mm_set1_ps(s.highCoefs.b0);
    const __m128 highPole = _mm_set1_ps(s.highCoefs.p);
    const __m128 highSum = _mm_set1_ps(s.highCoefs.p + s.highCoefs.q);
    const float direct = s.directGain.getCurrent();
    const float cross = s.crossGain.getCurrent();
    const __m128 directCross = pair(direct, cross);
    const __m128 crossDirect = pair(cross, direct);
    const __m128 dryGain = _mm_set1_ps(s.dryGain.getCurrent());
    for (i = 0; i < frames; ++i) {
        const __m128 x = loadPair(dry + 2 * i);
        const __m128 d = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(x, x), floor), envelope);
        const __m128 up = _mm_cmpgt_ps(d, zero);
        const __m128 coef = _mm_or_ps(_mm_and_ps(up, rise), _mm_andnot_ps(up, fall));
        envelope = _mm_min_ps(_mm_add_ps(envelope, _mm_mul_ps(d, coef)), one);

        storePair(lineBuffer + writeIndex, loadPair(wet + 2 * i));
        writeIndex = (writeIndex + 2) & PreDelayLine::kIndexMask;
        __m128 f = loadPair(lineBuffer + readIndex);
        readIndex = (readIndex + 2) & PreDelayLine::kIndexMask;

        const __m128 lowIn = _mm_mul_ps(lowGain, f);
        f = _mm_add_ps(lowIn, _mm_mul_ps(lowSum, low));
        low = _mm_add_ps(_mm_mul_ps(lowPole, low), lowIn);
        const __m128 highIn = _mm_mul_ps(highGain, f);
        f = _mm_add_ps(highIn, _mm_mul_ps(highSum, high));
        high = _mm_add_ps(_mm_mul_ps(highPole, high), highIn);

        const __m128 fromLeft = _mm_mul_ps(directCross, _mm_shuffle_ps(f, f, _MM_SHUFFLE(0, 0, 0, 0)));
        const __m128 fromRight = _mm_mul_ps(crossDirect, _mm_shuffle_ps(f, f, _MM_SHUFFLE(1, 1, 1, 1)));
        storePair(out + 2 * i, _mm_add_ps(_mm_add_ps(fromLeft, fromRight), _mm_mul_ps(dryGain, x)));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, envelope);
    gateL.envelope = lanes[0];
    gateR.envelope = lanes[1];
    _mm_store_ps(lanes, low);
    s.lowStates[0] = lanes[0];
    s.lowStates[1] = lanes[1];
    _mm_store_ps(lanes, high);
    s.highStates[0] = lanes[0];
    s.highStates[1] = lanes[1];
    line.writeIndex = writeIndex;
    line.readIndex = readIndex;

    // Into the host's buffers, and the peaks.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peaks = zero;
    float* const outLeft = outputs[0] + done;
    float* const outRight = outputs[1] + done;
    for (i = 0; i + 4 <= frames; i += 4) {
        const __m128 a = _mm_load_ps(out + 2 * i);
        const __m128 b = _mm_load_ps(out + 2 * i + 4);
        peaks = _mm_max_ps(peaks, _mm_max_ps(_mm_and_ps(a, magnitude), _mm_and_ps(b, magnitude)));
        __m128 left = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        __m128 right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        if constexpr (!kOverwrite) {
            left = _mm_add_ps(_mm_loadu_ps(outLeft + i), left);
            right = _mm_add_ps(_mm_loadu_ps(outRight + i), right);
        }
        _mm_storeu_ps(outLeft + i, left);
        _mm_storeu_ps(outRight + i, right);
    }
    for (; i < frames; ++i) {
        peaks = _mm_max_ps(peaks, _mm_and_ps(loadPair(out + 2 * i), magnitude));
        if constexpr (kOverwrite) {
            outLeft[i] = out[2 * i];
            outRight[i] = out[2 * i + 1];
        } else {
            outLeft[i] += out[2 * i];
            outRight[i] += out[2 * i + 1];
        }
    }
    _mm_store_ps(lanes, peaks);
    trackPeaks(std::max(lanes[0], lanes[2]), std::max(lanes[1], lanes[3]));
    return true;
#else
    (void)outputs;
    (void)done;
    (void)frames;
    return false;
#endif
}

void ReverbEngine::addOutgoing(ReverbNetwork& outgoing, int frames)
{
    float* const o[kWetChannels] = {outgoingScratch[0], outgoingScratch[1], outgoingScratch[2], outgoingScratch[3]};
    outgoing.process(frames, inScratch[0], inScratch[1], o[0], o[1], o[2], o[3]);
    for (int c = 0; c < kWetChannels; ++c) {
        float* const wet = wetScratch[c];
        const float* const add = o[c];
        for (int i = 0; i < frames; ++i)
            wet[i] += add[i];
    }
}

void ReverbEngine::beginProgramChange()
{
    controller->beginProgramChange();
}

void ReverbEngine::endProgramChange()
{
    // The program's values reach the controller now, as the one batch it
    // hands over with, rather than at the design clock's next point.
    applyPendingDesigns();
    controller->endProgramChange();
    updateTailSpans();
}

void ReverbEngine::setMix(float mix)
{
    if (sendMode)
        mix = 1.0f;
    frameState.dryGain.setTarget(std::sqrt(1.0f - mix));
    wetGain = std::sqrt(mix);
    updateWidthGains();
}

void ReverbEngine::setSurroundBalance(float balance)
{
    surroundBalance = balance;
    frameState.balance.setTarget(balance);
}

void ReverbEngine::setSurroundRotate(bool on)
{
    surroundRotate = on;
    frameState.rotation.setTarget(on ? 1.0f : 0.0f);
}

void ReverbEngine::setWidth(float newWidth)
{
    width = newWidth;
    updateWidthGains();
}

void ReverbEngine::updateWidthGains()
{
    frameState.directGain.setTarget(std::sqrt((width + 1.0f) * 0.5f) * wetGain);
    frameState.crossGain.setTarget(std::sqrt(0.5f - width * 0.5f) * wetGain);
}

void ReverbEngine::setSurroundMode(bool on)
{
    if (on == surroundMode)
        return;
    surroundMode = on;
    if (!hasEngineObjects())
        return;
    // Out of use the rear line kept whatever it held when it stopped.
    if (on) {
        rearPreDelay->restart();
        playableFrames[1] = 0;
    }
    setPreDelay(preDelayValue);
}

void ReverbEngine::setPreDelay(float value)
{
    preDelayValue = value;
    if (surroundMode) {
        // The split is made before squaring: at distance 0.5 each pair gets
        // a quarter of the stereo delay.
        frontPreDelay->setDelay(preDelayMsFor(value * surroundDistance));
        rearPreDelay->setDelay(preDelayMsFor((1.0f - surroundDistance) * value));
    } else {
        frontPreDelay->setDelay(preDelayMsFor(value));
    }
    keepLinesPlayable();
    updateTailSpans();
}

void ReverbEngine::setSurroundDistance(float distance)
{
    surroundDistance = distance;
    setPreDelay(preDelayValue);
}

void ReverbEngine::setLowShelfFreq(float hz)
{
    lowShelfFreq = hz;
    pendingDesigns |= kLowShelfDesign;
}

void ReverbEngine::setLowShelfGain(float db)
{
    lowShelfGainDb = db;
    pendingDesigns |= kLowShelfDesign;
}

void ReverbEngine::setHighShelfFreq(float hz)
{
    highShelfFreq = hz;
    pendingDesigns |= kHighShelfDesign;
}

void ReverbEngine::setHighShelfGain(float db)
{
    highShelfGainDb = db;
    pendingDesigns |= kHighShelfDesign;
}

void ReverbEngine::updateLowShelf()
{
    const float gain = static_cast<float>(std::pow(10.0, static_cast<double>(lowShelfGainDb) * 0.05));
    frameState.lowCoefs = designLowShelf(lowShelfFreq / sampleRate, gain);
    frameState.lowRamp.start(frameState.lowCoefs, static_cast<int>(sampleRate * kShelfRampSeconds));
}

void ReverbEngine::updateHighShelf()
{
    const float gain = static_cast<float>(std::pow(10.0, static_cast<double>(highShelfGainDb) * 0.05));
    frameState.highCoefs = designHighShelf(highShelfFreq / sampleRate, gain);
    frameState.highRamp.start(frameState.highCoefs, static_cast<int>(sampleRate * kShelfRampSeconds));
}

void ReverbEngine::setEnvAmount(float amount)
{
    frameState.gateLeft.setEnvAmount(amount);
    frameState.gateRight.setEnvAmount(amount);
}

void ReverbEngine::setEnvAttack(float ms)
{
    frameState.gateLeft.setEnvAttack(ms);
    frameState.gateRight.setEnvAttack(ms);
}

void ReverbEngine::setEnvRelease(float ms)
{
    frameState.gateLeft.setEnvRelease(ms);
    frameState.gateRight.setEnvRelease(ms);
}

void ReverbEngine::setTimeMs(float ms)
{
    timeMs = ms;
    pendingDesigns |= kDecayDesign;
    updateTailSpans();
}

void ReverbEngine::setLowXOverHz(float hz)
{
    lowXOverHz = hz;
    pendingDesigns |= kDecayDesign;
}

void ReverbEngine::setLowTimeMult(float factor)
{
    lowTimeMult = factor;
    pendingDesigns |= kDecayDesign;
    updateTailSpans();
}

void ReverbEngine::setHighXOverHz(float hz)
{
    highXOverHz = hz;
    pendingDesigns |= kDecayDesign;
}

void ReverbEngine::setHighTimeMult(float factor)
{
    highTimeMult = factor;
    pendingDesigns |= kDecayDesign;
    updateTailSpans();
}

void ReverbEngine::setRoomSizeMs(float ms)
{
    roomSizeMs = ms;
    pendingDesigns |= kLayoutDesign;
}

void ReverbEngine::setTapPairCount(int pairs)
{
    tapPairs = pairs;
    pendingDesigns |= kLayoutDesign;
}

void ReverbEngine::setLayoutSeed(int seed)
{
    layoutSeed = seed;
    pendingDesigns |= kLayoutDesign;
}

void ReverbEngine::setDiffusionHz(float hz)
{
    diffusionHz = hz;
    pendingDesigns |= kDiffusionDesign;
}

void ReverbEngine::setHold(bool on)
{
    controller->setHold(on);
    silence.setHoldFlag(controller->getHold());
}

float ReverbEngine::getTimeMs() const
{
    return timeMs;
}

float ReverbEngine::getLowXOverHz() const
{
    return lowXOverHz;
}

float ReverbEngine::getLowTimeMult() const
{
    return lowTimeMult;
}

float ReverbEngine::getHighXOverHz() const
{
    return highXOverHz;
}

float ReverbEngine::getHighTimeMult() const
{
    return highTimeMult;
}

bool ReverbEngine::getHold() const
{
    return controller->getHold();
}

void ReverbEngine::updateTailSpans()
{
    const float longestMult = std::max({1.0f, lowTimeMult, highTimeMult});
    // An outgoing layout rings out with the decay it had.
    const float networkSpanMs = std::max(timeMs * longestMult, controller->outgoingSpanMs());
    const float longestDelayMs = surroundMode ? std::max(frontPreDelay->getDelay(), rearPreDelay->getDelay())
                                              : frontPreDelay->getDelay();
    silence.setNetworkSpan(networkSpanMs);
    silence.setOutputSpan(longestDelayMs + networkSpanMs);
}
