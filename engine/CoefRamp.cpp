#include "engine/CoefRamp.h"

#include <algorithm>
#include <bit>

static_assert(std::bit_cast<uint32_t>(CoefRamp::kShift) == 0x3F800011u);

namespace {

int32_t toPattern(float value)
{
    return std::bit_cast<int32_t>(value);
}

// 32-bit wrap-around, as the patterns' integer arithmetic is defined.
int32_t addPattern(int32_t pattern, int64_t increment)
{
    return static_cast<int32_t>(static_cast<uint32_t>(pattern) + static_cast<uint32_t>(increment));
}

} // namespace

void CoefRamp::start(const FirstOrderCoefs& target, int n)
{
    n = std::max(n, 1);
    rampCount = n;
    targets[0] = toPattern(target.b0);
    targets[1] = toPattern(kShift - target.p);
    targets[2] = toPattern(target.q + kShift);
    for (int i = 0; i < 3; ++i) {
        // The difference of two patterns can exceed 32 bits only for targets
        // no stable filter has; for all others this is the 32-bit division.
        const int64_t difference = static_cast<int64_t>(targets[i]) - patterns[i];
        steps[i] = static_cast<int32_t>(difference / n);
    }
}

void CoefRamp::skip(FirstOrderCoefs& coefs, int n)
{
    if (rampCount <= 0)
        return;
    const int32_t m = std::min(rampCount, static_cast<int32_t>(n));
    rampCount -= m;
    for (int i = 0; i < 3; ++i)
        patterns[i] = rampCount == 0 ? targets[i] : addPattern(patterns[i], static_cast<int64_t>(m) * steps[i]);
    write(coefs);
}

void CoefRamp::snap(FirstOrderCoefs& coefs)
{
    start(coefs, 1);
    step(coefs);
}
