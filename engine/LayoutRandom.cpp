/*
 * Draws repeatable 32-bit numbers from four state words; call seed first, since the all-zero
 * default state yields only zeros.
 */
#include "engine/LayoutRandom.h"

void LayoutRandom::seed(int s)
{
    const uint32_t u = static_cast<uint32_t>(s);
    x = u * 0x062FD311u + 0x079723CCu;
    y = u * 0x4D1B220Du + 0x047AE2C8u;
    z = u * 0x07976E04u + 0x0017D8CFu;
    w = u * 0x1EF34095u + 0x0BD69770u;
}

uint32_t LayoutRandom::next()
{
    const uint32_t t = x ^ (x << 15);
    x = y;
    y = z;
    z = w;
    // Equals w ^ (w >> 21) ^ t ^ (t >> 4), sharing one shift.
    w = (((w >> 17) ^ t) >> 4) ^ w ^ t;
    return w;
}

double LayoutRandom::uniformExclusive()
{
    // Scaling by a power of two is exact in double.
    return static_cast<double>(next()) * (1.0 / 4294967296.0);
}

double LayoutRandom::uniformInclusive()
{
    return static_cast<double>(next()) / 4294967295.0;
}
