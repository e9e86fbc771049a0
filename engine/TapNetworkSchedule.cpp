#include "engine/TapNetworkSchedule.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace {

using Mask = uint64_t;
static_assert(TapSchedule::kMaxRecords <= 64, "a record set is one 64-bit mask");

Mask bit(int record)
{
    return Mask{1} << record;
}

// Puts a record (with its cycle) into order after its leaders.
void placeWithLeaders(int record, const Mask* before, const Mask* cycleOf, Mask& placed, int* order, int& count)
{
    if (placed & bit(record))
        return;
    const Mask members = cycleOf[record] != 0 ? cycleOf[record] : bit(record);
    // Marked first: no leader leads back into a record or its cycle.
    placed |= members;
    // Set bits lowest first: the same order as a scan of every record.
    for (Mask rest = members; rest != 0; rest &= rest - 1) {
        const int m = std::countr_zero(rest);
        for (Mask leaders = before[m] & ~members; leaders != 0; leaders &= leaders - 1)
            placeWithLeaders(std::countr_zero(leaders), before, cycleOf, placed, order, count);
    }
    order[count++] = record;
}

} // namespace

void sortTapsByPosition(const int* positions, int numTaps, int* byPlace)
{
    // Three stable passes over the positions' bytes (a buffer is shorter than
    // 2^24): no comparison to mispredict, several times faster than a
    // comparison sort of 128 random positions, on the audio thread at a
    // layout change.
    static_assert(kMaxBufferFloats <= 1 << 24, "positions have three bytes");
    int order[kMaxNetworkTaps];
    int* from = byPlace;
    int* to = order;
    for (int i = 0; i < numTaps; ++i)
        from[i] = i;
    for (int shift = 0; shift < 24; shift += 8) {
        int start[257] = {};
        for (int i = 0; i < numTaps; ++i)
            ++start[((positions[from[i]] >> shift) & 0xFF) + 1];
        for (int d = 0; d < 256; ++d)
            start[d + 1] += start[d];
        for (int i = 0; i < numTaps; ++i)
            to[start[(positions[from[i]] >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    // Three passes leave the result in order, not in byPlace.
    std::copy(from, from + numTaps, byPlace);
}

int TapSchedule::vectorGroupCount() const
{
    int groups = 0;
    for (int u = 0; u < unitCount; ++u)
        groups += units[u].vector ? 1 : 0;
    return groups;
}

int TapSchedule::sequentialRecordCount() const
{
    int count = 0;
    for (int u = 0; u < unitCount; ++u)
        count += units[u].vector ? 0 : units[u].count;
    return count;
}

void buildTapSchedule(const int* positions, int numTaps, int bufferLength, int laneCount, int stretchFrames,
                      TapSchedule& schedule)
{
    constexpr int kMaxRecords = TapSchedule::kMaxRecords;
    const int numRecords = numTaps / 2;
    TapSchedule::Unit* const units = schedule.units;
    int* const scheduledRecords = schedule.scheduledRecords;
    TapSchedule::SumStep* const sumSteps = schedule.sumSteps;

    int byPlace[kMaxNetworkTaps];
    sortTapsByPosition(positions, numTaps, byPlace);

    // leads[a] holds b when a tap of record a is, by less than a stretch,
    // ahead of a tap of record b: b then reads in a stretch what a writes in it.
    Mask leads[kMaxRecords] = {};
    for (int s = 0; s < numTaps; ++s) {
        const int tap = byPlace[s];
        const int leader = byPlace[(s + 1) % numTaps];
        int64_t gap = int64_t{positions[leader]} - positions[tap];
        if (gap <= 0)
            gap += bufferLength;
        if (gap < stretchFrames)
            leads[leader / 2] |= bit(tap / 2);
    }
    Mask reach[kMaxRecords];
    Mask before[kMaxRecords] = {};
    for (int a = 0; a < numRecords; ++a) {
        reach[a] = leads[a];
        for (Mask rest = leads[a]; rest != 0; rest &= rest - 1)
            before[std::countr_zero(rest)] |= bit(a);
    }
    for (int via = 0; via < numRecords; ++via) {
        // Short gaps are rare: most records reach nothing, and passing on
        // nothing is skipped, which keeps a layout change's schedule cheap.
        if (reach[via] == 0)
            continue;
        for (int a = 0; a < numRecords; ++a) {
            if (reach[a] & bit(via))
                reach[a] |= reach[via];
        }
    }

    // A record in a cycle of short gaps runs with the whole cycle, sample by sample.
    Mask cycleOf[kMaxRecords] = {};
    for (int a = 0; a < numRecords; ++a) {
        if (!(reach[a] & bit(a)))
            continue;
        for (int b = 0; b < numRecords; ++b) {
            if (b == a || ((reach[a] & bit(b)) && (reach[b] & bit(a))))
                cycleOf[a] |= bit(b);
        }
    }

    // The order in which the records run: record order, except that a record
    // (or cycle) that another one reads from goes just before it. The sums
    // then add most records while their group reads.
    int order[kMaxRecords];
    int ordered = 0;
    Mask placed = 0;
    for (int a = 0; a < numRecords; ++a)
        placeWithLeaders(a, before, cycleOf, placed, order, ordered);

    // Vector groups of up to laneCount records, filled in that order from the
    // records whose leaders have all run in earlier units; a record that
    // reads from one in the group being filled waits for the next group. A
    // cycle goes as a unit of its own as soon as its leaders have run.
    int unitCount = 0;
    int used = 0;
    Mask done = 0;
    int remaining = ordered;
    bool taken[kMaxRecords] = {};
    // Each entry's leaders, worked out once rather than on every pass.
    Mask leadersOf[kMaxRecords];
    for (int n = 0; n < ordered; ++n) {
        const int a = order[n];
        Mask leaders = 0;
        for (Mask rest = cycleOf[a] != 0 ? cycleOf[a] : bit(a); rest != 0; rest &= rest - 1)
            leaders |= before[std::countr_zero(rest)];
        leadersOf[n] = leaders;
    }
    while (remaining > 0) {
        int group[TapSchedule::kMaxLanes];
        int lanes = 0;
        Mask inGroup = 0;
        for (int n = 0; n < ordered && lanes < laneCount; ++n) {
            if (taken[n])
                continue;
            const int a = order[n];
            const Mask members = cycleOf[a] != 0 ? cycleOf[a] : bit(a);
            if ((leadersOf[n] & ~members & ~done) != 0)
                continue;
            if (cycleOf[a] != 0) {
                units[unitCount] = TapSchedule::Unit{false, used, 0, 0, 0, 0u};
                for (int m = 0; m < numRecords; ++m) {
                    if (members & bit(m)) {
                        scheduledRecords[used++] = m;
                        ++units[unitCount].count;
                    }
                }
                ++unitCount;
                done |= members;
                taken[n] = true;
                --remaining;
                continue;
            }
            group[lanes++] = a;
            inGroup |= bit(a);
            taken[n] = true;
            --remaining;
        }
        if (lanes == 0)
            continue;
        units[unitCount++] = TapSchedule::Unit{true, used, lanes, 0, 0, 0u};
        for (int j = 0; j < laneCount; ++j)
            scheduledRecords[used++] = j < lanes ? group[j] : -1;
        done |= inGroup;
    }

    // Which records each vector group adds to the sums: in record order, as
    // far as the records that have run by then reach. A record summed only
    // later keeps what it read.
    Mask ran = 0;
    int nextSum = 0;
    int steps = 0;
    for (int u = 0; u < unitCount; ++u) {
        TapSchedule::Unit& unit = units[u];
        const int members = unit.vector ? laneCount : unit.count;
        for (int n = 0; n < members; ++n) {
            const int k = scheduledRecords[unit.first + n];
            if (k >= 0)
                ran |= bit(k);
        }
        if (!unit.vector)
            continue;
        unit.sumFirst = steps;
        while (nextSum < numRecords && (ran & bit(nextSum))) {
            int lane = -1;
            for (int j = 0; j < laneCount; ++j) {
                if (scheduledRecords[unit.first + j] == nextSum)
                    lane = j;
            }
            sumSteps[steps++] = TapSchedule::SumStep{nextSum, lane};
            ++nextSum;
        }
        unit.sumCount = steps - unit.sumFirst;
        for (int j = 0; j < laneCount; ++j) {
            const int k = scheduledRecords[unit.first + j];
            if (k >= nextSum)
                unit.keepMask |= 1u << j;
        }
    }
    schedule.unitCount = unitCount;
    schedule.sumStepCount = steps;
    schedule.finalSumFrom = nextSum;
}
