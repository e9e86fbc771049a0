#include "engine/NetworkController.h"

#include "engine/TapNetworkSchedule.h"
#include "engine/ThousandthPower.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

// Single-precision roundings of pi and pi/8 that the layouts and the
// diffusion coefficient are defined with.
constexpr float kDiffusionPi = 3.141592f;
constexpr float kOutputAngleSpan = 0.3926990f;

// tan(pi x) runs away towards infinity above this.
constexpr float kMaxDiffusionFreq = 0.49f;

} // namespace

namespace {

uint32_t mulMod(uint32_t a, uint32_t b, uint32_t n)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(a) * b % n);
}

// Whether odd n > a passes the strong probable-prime test to base a.
bool strongProbablePrime(uint32_t n, uint32_t a)
{
    uint32_t d = n - 1;
    int twos = 0;
    while ((d & 1u) == 0u) {
        d >>= 1;
        ++twos;
    }
    uint32_t x = 1, power = a;
    for (uint32_t e = d; e != 0u; e >>= 1) {
        if ((e & 1u) != 0u)
            x = mulMod(x, power, n);
        power = mulMod(power, power, n);
    }
    if (x == 1u || x == n - 1)
        return true;
    for (int r = 1; r < twos; ++r) {
        x = mulMod(x, x, n);
        if (x == n - 1)
            return true;
    }
    return false;
}

} // namespace

bool isPrime(int n)
{
    if (n < 4)
        return true;
    // Small factors first, which turn most numbers down in a few steps. A
    // layout change searches for a prime on the audio thread, where trial
    // division up to the root of a large layout's length cost a callback's
    // time; the three bases below decide every number under 4,759,123,141.
    constexpr int kSmallPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61};
    for (const int p : kSmallPrimes) {
        if (n % p == 0)
            return n == p;
    }
    if (n < 67 * 67)
        return true;
    const auto u = static_cast<uint32_t>(n);
    return strongProbablePrime(u, 2) && strongProbablePrime(u, 7) && strongProbablePrime(u, 61);
}

NetworkController::NetworkController(float sampleRateIn, ReverbNetwork* networkIn)
    : network(networkIn), sampleRate(sampleRateIn)
{
    // Calls the base rebuild whatever the final class: a derived class is not
    // constructed yet.
    rebuild();
}

int NetworkController::rampSamples(double seconds) const
{
    return static_cast<int>(seconds * static_cast<double>(sampleRate));
}

void NetworkController::setSampleRate(float hz)
{
    sampleRate = hz;
}

float NetworkController::getSampleRate() const
{
    return sampleRate;
}

void NetworkController::clearTail()
{
    if (!hold)
        network->clear();
}

void NetworkController::setRoomSize(float ms)
{
    if (ms != roomSize) {
        roomSize = ms;
        rebuild();
    }
}

float NetworkController::getRoomSize() const
{
    return roomSize;
}

void NetworkController::setEfficiency(int count)
{
    const int taps = 2 * std::clamp(count, 1, kMaxEfficiency);
    if (taps != numTaps) {
        numTaps = taps;
        rebuild();
    }
}

void NetworkController::setLayout(float ms, int count, int seedIn)
{
    const int taps = 2 * std::clamp(count, 1, kMaxEfficiency);
    if (ms == roomSize && taps == numTaps && seedIn == seed)
        return;
    roomSize = ms;
    numTaps = taps;
    seed = seedIn;
    rebuild();
}

int NetworkController::getEfficiency() const
{
    return numTaps / 2;
}

void NetworkController::setSeed(int seedIn)
{
    if (seedIn != seed) {
        seed = seedIn;
        rebuild();
    }
}

int NetworkController::getSeed() const
{
    return seed;
}

void NetworkController::setTime(float ms)
{
    if (ms != time) {
        const float from = time;
        time = ms;
        if (!hold) {
            updateDecayFilters(dropLines(from) ? 0.0 : kRampSeconds);
            updateInputGain(kRampSeconds);
        }
    }
}

float NetworkController::getTime() const
{
    return time;
}

void NetworkController::setLowXOverFreq(float hz)
{
    if (hz != lowXOverFreq) {
        lowXOverFreq = hz;
        if (!hold)
            updateDecayFilters(kRampSeconds);
    }
}

float NetworkController::getLowXOverFreq() const
{
    return lowXOverFreq;
}

void NetworkController::setLowTimeMult(float factor)
{
    if (factor != lowTimeMult) {
        lowTimeMult = factor;
        if (!hold)
            updateDecayFilters(kRampSeconds);
    }
}

float NetworkController::getLowTimeMult() const
{
    return lowTimeMult;
}

void NetworkController::setHighXOverFreq(float hz)
{
    if (hz != highXOverFreq) {
        highXOverFreq = hz;
        if (!hold)
            updateDecayFilters(kRampSeconds);
    }
}

float NetworkController::getHighXOverFreq() const
{
    return highXOverFreq;
}

void NetworkController::setHighTimeMult(float factor)
{
    if (factor != highTimeMult) {
        highTimeMult = factor;
        if (!hold)
            updateDecayFilters(kRampSeconds);
    }
}

float NetworkController::getHighTimeMult() const
{
    return highTimeMult;
}

void NetworkController::setDecay(float timeMs, float lowXOverHz, float lowMult, float highXOverHz, float highMult)
{
    const bool timeMoved = timeMs != time;
    const float fromMs = time;
    const bool moved = timeMoved || lowXOverHz != lowXOverFreq || lowMult != lowTimeMult ||
                       highXOverHz != highXOverFreq || highMult != highTimeMult;
    time = timeMs;
    lowXOverFreq = lowXOverHz;
    lowTimeMult = lowMult;
    highXOverFreq = highXOverHz;
    highTimeMult = highMult;
    if (!moved || hold)
        return;
    updateDecayFilters(timeMoved && dropLines(fromMs) ? 0.0 : kRampSeconds);
    if (timeMoved)
        updateInputGain(kRampSeconds);
}

bool NetworkController::dropLines(float fromMs)
{
    if (hold || time >= fromMs || !designsReachNetwork())
        return false;
    // A pass over a line of d samples keeps 0.001^(d k) of it, k = 1000 /
    // (Time fs); its longest band, 0.001^(d k / m). The content in flight was
    // written at the old k, the lines' next passes run at the new one.
    const double perTime = 1000.0 / static_cast<double>(sampleRate);
    const double longest = std::max({1.0, static_cast<double>(lowTimeMult), static_cast<double>(highTimeMult)});
    const double lost = perTime * (1.0 / static_cast<double>(time) - 1.0 / static_cast<double>(fromMs)) / longest;
    const auto kept = [&](int gap) {
        return static_cast<float>(std::pow(0.001, (static_cast<double>(gap) + 1.0) * lost));
    };
    // The longest line loses most; a sweep's small steps stop at it.
    if (kept(*std::max_element(tapGap, tapGap + layoutTaps)) > kLineDropRatio)
        return false;
    float ratios[kMaxNetworkTaps];
    for (int i = 0; i < layoutTaps; ++i)
        ratios[i] = kept(tapGap[i]);
    return network->scaleLines(ratios, tapGap, rampSamples(kRampSeconds));
}

void NetworkController::setHold(bool on)
{
    if (on != hold) {
        hold = on;
        updateDecayFilters(kRampSeconds);
        updateInputGain(kRampSeconds);
    }
}

bool NetworkController::getHold() const
{
    return hold;
}

float NetworkController::diffusionCoefficient(float hz) const
{
    const float x = std::min(hz / sampleRate, kMaxDiffusionFreq);
    const float t = std::tan(x * kDiffusionPi);
    return (1.0f - t) / (1.0f + t);
}

void NetworkController::setDiffusion(float hz)
{
    diffusionFreq = hz;
    network->setDiffusion(diffusionCoefficient(hz));
}

float NetworkController::getDiffusion() const
{
    return diffusionFreq;
}

int NetworkController::layoutLength(int n) const
{
    // The setter that asks first pays for the prime search, not the tick
    // that builds the layout.
    if (n == cachedLengthTaps && roomSize == cachedLengthRoom && sampleRate == cachedLengthRate)
        return cachedLength;
    // A prime length keeps the taps' delay lengths from sharing factors.
    int length = layoutSearchStart(n);
    // At the network's capacity the length need not be prime, so the search
    // stops there.
    while (length < kMaxBufferFloats && !isPrime(length))
        ++length;
    cachedLengthTaps = n;
    cachedLengthRoom = roomSize;
    cachedLengthRate = sampleRate;
    cachedLength = std::min(length, kMaxBufferFloats);
    return cachedLength;
}

int NetworkController::layoutSearchStart(int n) const
{
    const int length = static_cast<int>(static_cast<float>(n) * roomSize * sampleRate * 0.001f + 0.5f);
    return std::max(length, n);
}

bool NetworkController::layoutInForce() const
{
    if (numTaps != layoutTaps || seed != layoutSeed)
        return false;
    // Asked while a control moves (whether the outgoing layout may ring on),
    // where the prime search would cost a sub-block a network's run: a
    // search that starts above the length in force, or more than a prime
    // gap below it, cannot end on it.
    const bool cached = numTaps == cachedLengthTaps && roomSize == cachedLengthRoom && sampleRate == cachedLengthRate;
    if (!cached && bufferLength < kMaxBufferFloats) {
        const int start = layoutSearchStart(numTaps);
        if (start > bufferLength || bufferLength - start > kMaxPrimeGapInBuffer)
            return false;
    }
    return layoutLength(numTaps) == bufferLength;
}

void NetworkController::computeLayout()
{
    computePositions();
    computeOutputs();
}

void NetworkController::computePositions()
{
    const int n = numTaps;
    const int length = layoutLength(n);
    bufferLength = length;
    layoutTaps = n;
    layoutSeed = seed;

    LayoutRandom& random = layoutDraws;
    random.seed(seed);
    // The positions taken so far, in an open-addressed table twice the
    // largest tap count: a draw is checked in a step or two instead of
    // against every earlier tap, on the audio thread at a layout change.
    constexpr int kTableSize = 2 * kMaxNetworkTaps;
    int taken[kTableSize];
    std::fill(taken, taken + kTableSize, -1);
    const auto slotOf = [](int p) { return static_cast<int>((static_cast<uint32_t>(p) * 2654435761u) >> 24); };
    static_assert(kTableSize == 256, "the slot is the hash's top eight bits");
    for (int i = 0; i < n; ++i) {
        int p, slot;
        bool used;
        do {
            p = static_cast<int>(random.uniformExclusive() * static_cast<double>(length));
            slot = slotOf(p);
            while (taken[slot] >= 0 && taken[slot] != p)
                slot = (slot + 1) % kTableSize;
            used = taken[slot] == p;
        } while (used);
        taken[slot] = p;
        tapPosition[i] = p;
    }

    // Each tap reads what the tap just ahead of it wrote: its successor in
    // buffer order, found by sorting rather than by comparing every pair,
    // which at 128 taps cost several sub-blocks' time on the audio thread.
    int byPlace[kMaxNetworkTaps];
    sortTapsByPosition(tapPosition, n, byPlace);
    for (int s = 0; s < n; ++s) {
        const int i = byPlace[s];
        const int j = byPlace[(s + 1) % n];
        int distance = tapPosition[j] - tapPosition[i];
        if (distance <= 0)
            distance += length;
        nextTap[i] = j;
        tapGap[i] = distance;
    }
}

void NetworkController::computeOutputs()
{
    const int n = layoutTaps;
    const int length = bufferLength;
    LayoutRandom& random = layoutDraws;

    // The longer the lines per tap pair, the sparser the echoes; the weight
    // keeps the output level independent of both.
    const float weight = 4.0f * std::sqrt(static_cast<float>(length) / (static_cast<float>(n / 2) * sampleRate));
    for (int i = 0; i < n; ++i) {
        const float par = static_cast<float>(nextTap[i] & 1);
        const float a = (1.0f - par) * weight;
        const float b = par * weight;
        const float angle = static_cast<float>(random.uniformInclusive() - 0.5) * kOutputAngleSpan;
        const float c = std::cos(angle), s = std::sin(angle);
        outA[i] = c * a - s * b;
        outB[i] = s * a + c * b;
    }
}

void NetworkController::applyLayout(double rampSeconds)
{
    network->configure(layoutTaps, bufferLength, tapPosition, outA, outB);
    network->setGains(0.0f, 0.0f, 0);
    updateDecayFilters(0.0);
    updateInputGain(rampSeconds);
}

void NetworkController::rebuild()
{
    computeLayout();
    applyLayout(kRampSeconds);
    network->clear();
}

float NetworkController::inputGain(int taps) const
{
    // Level stays roughly independent of the number of tap pairs and of Time.
    float g = hold ? 0.0f : 1.0f / std::sqrt(static_cast<float>(taps) * 0.5f);
    g *= std::sqrt(1000.0f / getTime());
    return g;
}

void NetworkController::updateInputGain(double rampSeconds)
{
    if (!network)
        return;
    network->setGains(inputGain(numTaps), 1.0f, rampSamples(rampSeconds));
}

FadingNetworkController::FadingNetworkController(float sampleRateIn, ReverbNetwork* networkIn, ReverbNetwork* spare)
    : NetworkController(sampleRateIn, networkIn), other(spare)
{
    if (other != nullptr) {
        other->setGains(0.0f, 0.0f, 0);
        other->setParked(true);
    }
}

void FadingNetworkController::clearTail()
{
    NetworkController::clearTail();
    if (!hold) {
        clearing = false;
        parkOutgoing();
    }
}

float FadingNetworkController::tailSpanMs() const
{
    return getTime() * std::max({1.0f, lowTimeMult, highTimeMult});
}

int FadingNetworkController::freeOffsetFor(int length, int usedOffset, int usedLength)
{
    // Above the layout in use, as high as it goes, so that the next one finds
    // room below; else below it.
    const int top = (kMaxBufferFloats - length) / kStretchAlignFloats * kStretchAlignFloats;
    if (top >= usedOffset + usedLength + kStretchGuardFloats)
        return top;
    if (length + kStretchGuardFloats <= usedOffset)
        return 0;
    return -1;
}

bool FadingNetworkController::startHandover()
{
    if (other == nullptr || otherStage != kOtherParked || clearing)
        return false;
    // The length's prime search is left to the tick that draws the layout:
    // the shortest it can be decides here, and a layout a prime gap longer
    // that does not fit after all fades out from the configuring tick.
    const int used = network->getBufferOffset();
    if (freeOffsetFor(layoutSearchStart(numTaps), used, bufferLength) < 0)
        return false;
    // The network in force rings on as the outgoing one; the parked spare
    // becomes the incoming, prepared over the ticks of a take-over.
    otherLength = bufferLength;
    otherTaps = layoutTaps;
    std::copy(tapPosition, tapPosition + kMaxNetworkTaps, otherPosition);
    std::copy(nextTap, nextTap + kMaxNetworkTaps, otherNext);
    otherSpanMs = forceHandover ? batchSpanMs : tailSpanMs();
    otherShortestLine = *std::min_element(tapGap, tapGap + layoutTaps);
    std::swap(network, other);
    // The spare kept whatever all-pass coefficient it last had.
    if (diffusionKnown)
        network->setDiffusion(diffusionNow);
    otherStage = kOtherLeading;
    otherAge = 0;
    outgoingChanged = true;
    forceHandover = false;
    // The design point that got here has paid for the layout length and the
    // outgoing's copy: the layout starts at the next tick.
    // A tick that lets a waiting change go has done its share: the layout
    // starts at the next one, as it does after a design point, but without
    // the tick between.
    layoutExtraTicks = !splitTicks(numTaps) ? 0 : ticking ? 1 : 2;
    takeOverStage = layoutExtraTicks == 2 ? kHandoverNext : kLayoutNext;
    return true;
}

void FadingNetworkController::abortHandover()
{
    std::swap(network, other);
    otherStage = kOtherParked;
    outgoingChanged = true;
    takeOverStage = kNoTakeOver;
    // The controller's arrays already describe the new layout; the fade-out
    // builds it again from the values at its end.
    startFadeOut();
}

void FadingNetworkController::fadeOutOutgoing()
{
    const int n = std::max(1, rampSamples(kOutgoingFadeSeconds));
    other->setGains(0.0f, 0.0f, n);
    otherInputFrames = 0;
    otherStage = kOtherFading;
    otherFadeLeft = n;
}

void FadingNetworkController::parkOutgoing()
{
    if (other == nullptr || otherStage == kOtherParked)
        return;
    if (otherStage == kOtherLeading) {
        // Still the one the input goes to: the take-over under way is
        // dropped with it, and the network in force stays.
        std::swap(network, other);
        endTakeOver();
    }
    other->setGains(0.0f, 0.0f, 0);
    other->setParked(true);
    otherStage = kOtherParked;
    otherInputFrames = 0;
    outgoingChanged = true;
}

void FadingNetworkController::tickOutgoing(int frames)
{
    if (otherStage == kOtherRinging) {
        if (otherInputFrames > 0) {
            otherInputFrames -= frames;
            if (otherInputFrames <= 0) {
                otherInputFrames = 0;
                other->setGains(0.0f, 1.0f, rampSamples(kRampSeconds));
            }
        }
        // Held, the outgoing tail lasts as long as the hold.
        if (hold)
            return;
        otherAge += frames;
        if (rebuildWaiting && otherAge >= otherRingFrames && layoutInForce())
            rebuildWaiting = false;
        if ((rebuildWaiting && otherAge >= otherRingFrames) || otherAge >= otherLifeFrames)
            fadeOutOutgoing();
    } else if (otherStage == kOtherFading) {
        otherFadeLeft -= frames;
        if (otherFadeLeft <= 0)
            parkOutgoing();
    }
}

void FadingNetworkController::beginProgramChange()
{
    // Only a ringing network is worth handing over; otherwise the values act
    // one by one, as they always have.
    batching = other != nullptr && !networkQuiet && !hold && !isBusy() && !clearing && !rebuildPending;
    batchRebuild = batchDecay = batchGain = false;
    batchSpanMs = tailSpanMs();
}

void FadingNetworkController::endProgramChange()
{
    if (!batching)
        return;
    batching = false;
    if (!hold) {
        forceHandover = true;
        const bool handedOver = startHandover();
        forceHandover = false;
        if (handedOver)
            return;
    }
    // No room for two layouts, or Hold came with the program: what the
    // values asked for, once each.
    if (batchRebuild)
        rebuild();
    if (batchDecay)
        updateDecayFilters(kRampSeconds);
    if (batchGain)
        updateInputGain(kRampSeconds);
}

void FadingNetworkController::setHold(bool on)
{
    const bool changed = on != hold;
    NetworkController::setHold(on);
    // Hold keeps the outgoing tail too: its input stops and its loops go
    // lossless, as the incoming one's do, and back.
    if (changed && otherStage != kOtherParked) {
        designOutgoing(kRampSeconds);
        // An outgoing that still takes the input until a sparse incoming is
        // heard gets it back with the hold's release.
        if (on || (otherStage != kOtherLeading && otherInputFrames == 0))
            other->setGains(0.0f, 1.0f, rampSamples(kRampSeconds));
        else
            other->setGains(inputGain(otherTaps), 1.0f, rampSamples(kRampSeconds));
    }
    if (!on && rebuildPending)
        rebuild();
}

void FadingNetworkController::designOutgoing(double rampSeconds)
{
    // The outgoing layout's own positions, designed in this object's arrays
    // and put back, so that a design of the incoming one under way is kept.
    float kept[6][kMaxNetworkTaps];
    float* const designs[6] = {gain1, zero1, pole1, gain2, zero2, pole2};
    for (int a = 0; a < 6; ++a)
        std::copy(designs[a], designs[a] + kMaxNetworkTaps, kept[a]);
    std::swap_ranges(tapPosition, tapPosition + kMaxNetworkTaps, otherPosition);
    std::swap_ranges(nextTap, nextTap + kMaxNetworkTaps, otherNext);
    std::swap(bufferLength, otherLength);
    std::swap(layoutTaps, otherTaps);
    designDecayFilters(0, layoutTaps);
    other->setCoefficients(gain1, zero1, pole1, gain2, zero2, pole2, rampSamples(rampSeconds));
    std::swap(layoutTaps, otherTaps);
    std::swap(bufferLength, otherLength);
    std::swap_ranges(nextTap, nextTap + kMaxNetworkTaps, otherNext);
    std::swap_ranges(tapPosition, tapPosition + kMaxNetworkTaps, otherPosition);
    for (int a = 0; a < 6; ++a)
        std::copy(kept[a], kept[a] + kMaxNetworkTaps, designs[a]);
}

void FadingNetworkController::rebuild()
{
    if (hold) {
        rebuildPending = true;
        return;
    }
    rebuildPending = false;
    if (batching) {
        batchRebuild = true;
        return;
    }
    // A change that must wait is only noted: whether it lays out what the
    // network holds is asked when that matters (the outgoing's ring share is
    // up, or the change goes ahead), so a control moving through a handover
    // does not pay for a layout length at every design point.
    if (!networkQuiet && fadeCountdown <= 0 && (isBusy() || (other != nullptr && clearing))) {
        rebuildWaiting = true;
        return;
    }
    if (layoutInForce()) {
        // Rebuilding would only throw the tail away; a fade-out begun for
        // another value turns round.
        rebuildWaiting = false;
        if (fadeCountdown > 0) {
            fadeCountdown = 0;
            NetworkController::updateDecayFilters(kRampSeconds);
            NetworkController::updateInputGain(kRampSeconds);
            fadeInCountdown = rampSamples(kRampSeconds);
        }
        return;
    }
    if (networkQuiet) {
        parkOutgoing();
        fadeCountdown = 0;
        endTakeOver();
        rebuildWaiting = false;
        // Nothing else rings: the whole buffer is free.
        network->placeBuffer(0);
        computeLayout();
        takeOver(0.0);
        return;
    }
    // A running fade-out builds whatever the values are when it ends.
    if (fadeCountdown > 0)
        return;
    if (isBusy() || (other != nullptr && clearing)) {
        rebuildWaiting = true;
        return;
    }
    if (!startHandover())
        startFadeOut();
}

void FadingNetworkController::setDiffusion(float hz)
{
    diffusionFreq = hz;
    diffusionTarget = diffusionCoefficient(hz);
    // The first value, and any while nothing is heard, at once.
    if (!diffusionKnown || networkQuiet) {
        diffusionKnown = true;
        snapDiffusion();
        return;
    }
    diffusionStart = diffusionNow;
    diffusionLength = std::max(1, rampSamples(kDiffusionRampSeconds));
    diffusionLeft = diffusionLength;
}

void FadingNetworkController::snapDiffusion()
{
    diffusionNow = diffusionTarget;
    diffusionLeft = 0;
    network->setDiffusion(diffusionNow);
}

void FadingNetworkController::advanceDiffusion(int frames)
{
    if (diffusionLeft <= 0 || frames <= 0)
        return;
    if (frames >= diffusionLeft) {
        snapDiffusion();
        return;
    }
    diffusionLeft -= frames;
    // A raised-cosine path: it leaves the old value and reaches the new one
    // without a corner.
    const double done = static_cast<double>(diffusionLength - diffusionLeft) / static_cast<double>(diffusionLength);
    const double shape = 0.5 - 0.5 * std::cos(std::numbers::pi * done);
    diffusionNow = diffusionStart + static_cast<float>(shape) * (diffusionTarget - diffusionStart);
    network->setDiffusion(diffusionNow);
}

void FadingNetworkController::startFadeOut()
{
    const int n = std::max(1, static_cast<int>(fadeMs * sampleRate * 0.001f));
    network->setGains(0.0f, 0.0f, n);
    fadeCountdown = n;
}

void FadingNetworkController::endTakeOver()
{
    takeOverStage = kNoTakeOver;
    network->setParked(false);
}

void FadingNetworkController::takeOver(double rampSeconds)
{
    endTakeOver();
    applyLayout(rampSeconds);
    fadeInCountdown = rampSeconds > 0.0 ? rampSamples(rampSeconds + kLayoutDwellSeconds) : 0;
    startClearing();
}

void FadingNetworkController::startClearing(bool leadNow)
{
    clearing = true;
    clearFrames = 0;
    clearCursor = 0;
    clearedTotal = 0;
    std::fill(clearedTo, clearedTo + layoutTaps, 0);
    clearLeadTaps = 0;
    if (leadNow)
        clearAhead(0);
}

int FadingNetworkController::filterTicks(int taps)
{
    const int share = (taps + kDesignShares - 2) / (kDesignShares - 1);
    return (taps + share - 1) / share;
}

int FadingNetworkController::takeOverFilterTicks(int taps) const
{
    // A handover whose layout took two more ticks designs its filters in
    // two ticks fewer: the input crosses over in the same sub-block.
    return otherStage == kOtherLeading ? filterTicks(taps) - layoutExtraTicks : filterTicks(taps);
}

template <class Span>
void FadingNetworkController::forTapStretch(int i, int to, Span span) const
{
    const int count = to - clearedTo[i];
    if (count <= 0)
        return;
    int first = tapPosition[i] + clearedTo[i];
    if (first >= bufferLength)
        first -= bufferLength;
    const int untilEnd = std::min(count, bufferLength - first);
    span(first, untilEnd);
    if (untilEnd < count)
        span(0, count - untilEnd);
}

void FadingNetworkController::prefetchTap(int i, int to)
{
    forTapStretch(i, to, [this](int first, int count) { network->prefetchSpan(first, count); });
}

void FadingNetworkController::clearTapTo(int i, int to)
{
    const int count = to - clearedTo[i];
    if (count <= 0)
        return;
    forTapStretch(i, to, [this](int first, int spanCount) { network->clearSpan(first, spanCount); });
    clearedTo[i] = to;
    clearedTotal += count;
}

void FadingNetworkController::clearAhead(int frames)
{
    // Counting skipped frames as processed only clears further ahead; a
    // parked network's taps have not moved.
    if (takeOverStage == kNoTakeOver)
        clearFrames = std::min(clearFrames + std::max(frames, 0), bufferLength);
    const int n = layoutTaps;
    // A parked network reads nothing until it runs again: the lead is enough,
    // and the ticks until then keep their time for the take-over.
    // Beside an outgoing layout, which costs a network's run of its own, at
    // half the pace.
    const int perTapFrame = otherStage != kOtherParked ? 1 : kClearSamplesPerTapFrame;
    long long budget = takeOverStage == kNoTakeOver ? static_cast<long long>(perTapFrame) * n * std::max(frames, 0) : 0;
    // What the taps read before the next tick must be clean. A parked
    // network's lead is cleared a share of the taps per tick, each share's
    // stretches fetched a tick before, so that no tick of the take-over
    // pays for the whole lead's trips to memory.
    const int leadEnd = takeOverStage == kNoTakeOver    ? n
                        : takeOverStage == kFiltersNext ? clearLeadTaps + shareOf(n - clearLeadTaps, leadTicksLeft)
                                                        : clearLeadTaps;
    for (int i = 0; i < leadEnd; ++i) {
        const int to = std::min(tapGap[i], clearFrames + kClearLeadFrames);
        if (clearedTo[i] < to) {
            budget -= to - clearedTo[i];
            clearTapTo(i, to);
        }
    }
    if (takeOverStage == kFiltersNext) {
        clearLeadTaps = leadEnd;
        leadTicksLeft = std::max(leadTicksLeft - 1, 0);
        for (int i = leadEnd; i < leadEnd + shareOf(n - leadEnd, leadTicksLeft); ++i)
            prefetchTap(i, std::min(tapGap[i], kClearLeadFrames));
    }
    // Then a share more, tap after tap.
    for (int visited = 0; visited < n && budget > 0; ++visited) {
        const int i = clearCursor;
        const int left = tapGap[i] - clearedTo[i];
        const int take = static_cast<int>(std::min<long long>(left, budget));
        clearTapTo(i, clearedTo[i] + take);
        budget -= take;
        if (clearedTo[i] == tapGap[i])
            clearCursor = (clearCursor + 1) % n;
    }
    if (clearedTotal >= bufferLength) {
        clearing = false;
        return;
    }
    // Beside an outgoing layout the next tick's stretches are fetched now,
    // while both networks run, rather than missed one by one then.
    if (takeOverStage == kNoTakeOver && otherStage != kOtherParked) {
        for (int i = 0; i < n; ++i)
            prefetchTap(i, std::min(tapGap[i], clearFrames + kClearLeadFrames + std::max(frames, 0)));
    }
}

void FadingNetworkController::updateDecayFilters(double rampSeconds)
{
    if (batching) {
        batchDecay = true;
        return;
    }
    // During a fade-out the rebuild at its end applies the current values,
    // and a layout taking over applies them when it gets there.
    if (fadeCountdown <= 0 && takeOverStage == kNoTakeOver)
        NetworkController::updateDecayFilters(rampSeconds);
    else if (takeOverStage == kFiltersNext)
        designStale = true;
}

void FadingNetworkController::updateInputGain(double rampSeconds)
{
    if (batching) {
        batchGain = true;
        return;
    }
    if (fadeCountdown <= 0 && takeOverStage == kNoTakeOver)
        NetworkController::updateInputGain(rampSeconds);
}

void FadingNetworkController::tick(int frames)
{
    ticking = true;
    advance(frames);
    ticking = false;
}

void FadingNetworkController::advance(int frames)
{
    tickOutgoing(frames);
    if (clearing)
        clearAhead(frames);
    // A new layout takes over in several ticks after the fade-out's last,
    // none of which pays for all of it: the layout itself, then the network's
    // configuration, then the clear ahead of its taps (while the parked
    // network prepares the layout in its sub-block), then the filters a share
    // of the taps at a time, the last share with the fade-in. The network is
    // parked, silent and not run, from the end of the fade-out until then.
    if (takeOverStage == kHandoverNext) {
        takeOverStage = kLayoutNext;
        return;
    }
    if (takeOverStage == kLayoutNext) {
        // Beside an outgoing layout, which costs a network's run of its own,
        // the layout's output coefficients take a tick of their own.
        if (otherStage == kOtherLeading && layoutExtraTicks > 0) {
            computePositions();
            takeOverStage = kOutputsNext;
            return;
        }
        computeLayout();
        takeOverStage = kConfigureNext;
        return;
    }
    if (takeOverStage == kOutputsNext) {
        computeOutputs();
        // The filter design's code and tables are out of the cache after the
        // steady blocks, which costs its first share as much as its taps: one
        // tap designed now brings them in, in this lighter tick. The shares
        // design it again.
        designDecayFilters(0, 1);
        takeOverStage = kConfigureNext;
        return;
    }
    if (takeOverStage == kConfigureNext) {
        // Beside an outgoing layout, the new one takes the free stretch of
        // the buffer; alone, the bottom of it, which leaves the most room for
        // the next.
        int offset = 0;
        if (otherStage != kOtherParked) {
            offset = freeOffsetFor(bufferLength, other->getBufferOffset(), otherLength);
            if (offset < 0) {
                abortHandover();
                return;
            }
        }
        network->placeBuffer(offset);
        // Still parked, the new layout's taps read nothing before the fade-in:
        // the clear can start at the next tick.
        network->configure(layoutTaps, bufferLength, tapPosition, outA, outB);
        startClearing(false);
        leadTicksLeft = takeOverFilterTicks(layoutTaps);
        takeOverStage = kLeadNext;
        // The first filter share would otherwise wait for the power's table
        // and the coefficient arrays line by line, at half again its cost.
        prefetchDesign();
        return;
    }
    if (takeOverStage == kLeadNext) {
        // The stretches cleared first lie all over the buffer, out of the
        // cache: fetched now, they are there when the clear comes.
        for (int i = 0; i < shareOf(layoutTaps, leadTicksLeft); ++i)
            prefetchTap(i, std::min(tapGap[i], kClearLeadFrames));
        takeOverStage = kFiltersNext;
        designedTaps = 0;
        filterTicksLeft = takeOverFilterTicks(layoutTaps);
        designStale = false;
        return;
    }
    if (takeOverStage == kFiltersNext) {
        // Beside a ringing outgoing layout the tick that crosses over also
        // starts running the incoming one: the coefficients and the lanes
        // they fill come a tick earlier, while it is still parked, in a
        // tick of their own where there are two or more to go.
        const bool beside = otherStage == kOtherLeading;
        if (beside && designedTaps == layoutTaps && filterTicksLeft > 0) {
            filterTicksLeft = 0;
            if (!designStale) {
                network->setCoefficients(gain1, zero1, pole1, gain2, zero2, pole2, 0);
                network->completeConfiguration();
            }
            return;
        }
        const int designTicks = beside && filterTicksLeft > 1 ? filterTicksLeft - 1 : filterTicksLeft;
        const int last = designedTaps + shareOf(layoutTaps - designedTaps, designTicks);
        filterTicksLeft = std::max(filterTicksLeft - 1, 0);
        if (last < layoutTaps || (beside && designedTaps < layoutTaps)) {
            designDecayFilters(designedTaps, last);
            designedTaps = last;
            if (beside && last == layoutTaps && filterTicksLeft == 0 && !designStale) {
                network->setCoefficients(gain1, zero1, pole1, gain2, zero2, pole2, 0);
                network->completeConfiguration();
            }
            return;
        }
        endTakeOver();
        if (designStale) {
            // Rare (a decay value moved within these few ticks): the whole
            // design at once, as a setter pays for it.
            NetworkController::updateDecayFilters(0.0);
        } else if (!beside) {
            designDecayFilters(designedTaps, last);
            network->setCoefficients(gain1, zero1, pole1, gain2, zero2, pole2, 0);
        }
        if (otherStage == kOtherLeading) {
            // The input crosses over: the incoming layout is heard at once
            // (its buffer is empty), the outgoing keeps ringing out.
            network->setGains(0.0f, 1.0f, 0);
            NetworkController::updateInputGain(kRampSeconds);
            // Each layout is heard a shortest line after its input: where the
            // incoming's is longer than the outgoing's by more than the ramp
            // (a sparse layout of a few long lines), the outgoing takes the
            // input until the incoming is about to be heard, so that the two
            // outputs cross rather than leave a silence between them.
            const int ramp = rampSamples(kRampSeconds);
            const int lag = *std::min_element(tapGap, tapGap + layoutTaps) - otherShortestLine;
            otherInputFrames = lag > ramp ? lag : 0;
            if (otherInputFrames == 0)
                other->setGains(0.0f, 1.0f, ramp);
            otherStage = kOtherRinging;
            otherAge = 0;
            // The first tick beside the outgoing clears what its taps read
            // next: fetched now, in this lighter tick.
            for (int i = 0; i < layoutTaps; ++i)
                prefetchTap(i, std::min(tapGap[i], 2 * kClearLeadFrames));
            const double span = static_cast<double>(otherSpanMs) * 0.001;
            otherLifeFrames = std::max(1, rampSamples(span)) + otherInputFrames;
            otherRingFrames =
                rampSamples(std::clamp(span * kOutgoingRingShare, kMinOutgoingRingSeconds, kMaxOutgoingRingSeconds)) +
                otherInputFrames;
        } else {
            NetworkController::updateInputGain(kRampSeconds);
        }
        fadeInCountdown = rampSamples(kRampSeconds + kLayoutDwellSeconds);
        return;
    }
    if (fadeCountdown > 0) {
        fadeCountdown -= frames;
        if (fadeCountdown <= 0) {
            fadeCountdown = 0;
            // The old layout is silent now (exactly, whatever the ramp's
            // rounding); its buffer needs no more care.
            network->setGains(0.0f, 0.0f, 0);
            clearing = false;
            // Silent now, the old layout need not run: the sub-blocks of the
            // take-over then have the time of its run for the new layout's
            // preparation, which starts at the next tick. Its buffer is
            // cleared ahead of the new taps before they read it.
            network->setParked(true);
            takeOverStage = kLayoutNext;
        }
    } else if (fadeInCountdown > 0) {
        fadeInCountdown -= frames;
        if (fadeInCountdown <= 0)
            fadeInCountdown = 0;
    }
    // A change that waited goes ahead once nothing else is under way.
    if (rebuildWaiting && !isBusy() && !(other != nullptr && clearing)) {
        rebuildWaiting = false;
        rebuild();
    }
}

void FadingNetworkController::flushPendingRebuild()
{
    const bool wanted = fadeCountdown > 0 || (rebuildWaiting && !layoutInForce()) || takeOverStage != kNoTakeOver;
    // Whatever still rings is cleared with the rest.
    if (otherStage != kOtherParked) {
        other->setGains(0.0f, 0.0f, 0);
        other->setParked(true);
        otherStage = kOtherParked;
        outgoingChanged = true;
    }
    fadeCountdown = 0;
    rebuildWaiting = false;
    forceHandover = false;
    batching = false;
    endTakeOver();
    if (wanted) {
        // Alone now: the bottom of the buffer, where any layout fits. A
        // handover that had begun builds its layout on the incoming network.
        network->placeBuffer(0);
        NetworkController::rebuild();
        fadeInCountdown = rampSamples(kRampSeconds);
        clearing = false;
    }
}

void FadingNetworkController::settle()
{
    // After a resume the buffer is empty: nothing to fade in.
    fadeInCountdown = 0;
    if (diffusionKnown)
        snapDiffusion();
    NetworkController::updateDecayFilters(0.0);
    NetworkController::updateInputGain(0.0);
    networkQuiet = true;
}
