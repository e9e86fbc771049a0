#include "engine/TapNetworkSchedule.h"
#include "tests/engine/NetworkLayouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kStretch = 64;

struct Layout {
    std::string name;
    int bufferLength;
    std::vector<int> positions;
};

// Random positions, dense enough that many gaps are short.
Layout randomLayout(int numTaps, int bufferLength, unsigned seed)
{
    std::mt19937 rng(seed);
    return {"random " + std::to_string(numTaps) + " in " + std::to_string(bufferLength), bufferLength,
            randomPositions(numTaps, bufferLength, rng)};
}

std::vector<Layout> layouts()
{
    const int L = 20011;
    std::vector<Layout> all = {
        {"far apart", L, {0, 5000, 10000, 15000, 2500, 7500, 12500, 17500}},
        {"chain across records", L, {1000, 5000, 990, 4980, 9000, 13000, 15000, 17000}},
        {"record leads itself", L, {700, 730, 3000, 6000, 9000, 12000}},
        {"two records in a cycle", L, {2000, 8000, 2040, 7990, 11000, 15000}},
        {"short gap across the end", L, {L - 5, 20, 9000, 12000, 15000, 18000}},
        {"cycle across the end", L, {L - 3, 5000, 40, 4970, 9000, 12000}},
        {"all in one cycle", 200, {0, 50, 100, 150}},
        {"gap of exactly a stretch", L, {1000, 1000 + kStretch, 5000, 9000}},
        {"gap one short of a stretch", L, {1000, 1000 + kStretch - 1, 5000, 9000}},
        {"one pair", 1009, {3, 900}},
    };
    // A record leading the one after it, over twenty records: groups must split.
    Layout ladder{"ladder of twenty records", 100003, {}};
    for (int k = 0; k < 20; ++k) {
        ladder.positions.push_back(40000 - 10 * k);
        ladder.positions.push_back(60000 + 3000 * k);
    }
    all.push_back(ladder);
    for (unsigned seed : {1u, 2u, 3u}) {
        all.push_back(randomLayout(128, 4099, seed));
        all.push_back(randomLayout(128, 67723, seed));
        all.push_back(randomLayout(46, 2003, seed));
        all.push_back(randomLayout(16, 521, seed));
    }
    return all;
}

// The forward distance from each tap to the tap just ahead of it in the
// buffer, across the end; the record pairs (tap, its leader) whose gap is
// shorter than a stretch.
struct ShortGap {
    int follower, leader; // records
};

std::vector<ShortGap> shortGaps(const Layout& l)
{
    const int n = static_cast<int>(l.positions.size());
    std::vector<int> byPlace(static_cast<size_t>(n));
    std::iota(byPlace.begin(), byPlace.end(), 0);
    std::sort(byPlace.begin(), byPlace.end(), [&](int a, int b) { return l.positions[a] < l.positions[b]; });
    std::vector<ShortGap> gaps;
    for (int s = 0; s < n; ++s) {
        const int tap = byPlace[static_cast<size_t>(s)];
        const int leader = byPlace[static_cast<size_t>((s + 1) % n)];
        int gap = l.positions[leader] - l.positions[tap];
        if (gap <= 0)
            gap += l.bufferLength;
        if (gap < kStretch)
            gaps.push_back({tap / 2, leader / 2});
    }
    return gaps;
}

// Records a record reads from within a stretch, directly or through others.
std::vector<std::vector<bool>> reachability(int records, const std::vector<ShortGap>& gaps)
{
    std::vector<std::vector<bool>> reads(static_cast<size_t>(records), std::vector<bool>(static_cast<size_t>(records)));
    for (const ShortGap& g : gaps)
        reads[static_cast<size_t>(g.follower)][static_cast<size_t>(g.leader)] = true;
    for (int via = 0; via < records; ++via)
        for (int a = 0; a < records; ++a)
            for (int b = 0; b < records; ++b)
                if (reads[a][via] && reads[via][b])
                    reads[a][b] = true;
    return reads;
}

TapSchedule scheduleOf(const Layout& l, int lanes)
{
    TapSchedule s;
    buildTapSchedule(l.positions.data(), static_cast<int>(l.positions.size()), l.bufferLength, lanes, kStretch, s);
    return s;
}

} // namespace

TEST(TapNetworkSchedule, EveryRecordRunsOnceAfterTheRecordsItReadsFrom)
{
    for (const Layout& l : layouts()) {
        const int records = static_cast<int>(l.positions.size()) / 2;
        const auto gaps = shortGaps(l);
        const auto reads = reachability(records, gaps);
        for (int lanes : {1, 4, 8}) {
            const std::string what = l.name + ", " + std::to_string(lanes) + " lanes";
            const TapSchedule s = scheduleOf(l, lanes);
            std::vector<int> unitOf(static_cast<size_t>(records), -1);
            for (int u = 0; u < s.unitCount; ++u) {
                const TapSchedule::Unit& unit = s.units[u];
                const int places = unit.vector ? lanes : unit.count;
                if (unit.vector) {
                    EXPECT_GE(unit.count, 1) << what;
                    EXPECT_LE(unit.count, lanes) << what;
                }
                for (int j = 0; j < places; ++j) {
                    const int k = s.scheduledRecords[unit.first + j];
                    // A group's records fill its first lanes; the rest stay empty.
                    if (j >= unit.count) {
                        EXPECT_EQ(k, -1) << what << ": unit " << u << " lane " << j;
                        continue;
                    }
                    ASSERT_GE(k, 0) << what;
                    ASSERT_LT(k, records) << what;
                    EXPECT_EQ(unitOf[static_cast<size_t>(k)], -1) << what << ": record " << k << " runs twice";
                    unitOf[static_cast<size_t>(k)] = u;
                }
            }
            for (int k = 0; k < records; ++k)
                EXPECT_GE(unitOf[static_cast<size_t>(k)], 0) << what << ": record " << k << " never runs";
            // A record and what it reads from within the stretch: the leader
            // in an earlier unit, or both in one unit run sample by sample.
            for (const ShortGap& g : gaps) {
                const int uf = unitOf[static_cast<size_t>(g.follower)];
                const int ul = unitOf[static_cast<size_t>(g.leader)];
                if (uf == ul)
                    EXPECT_FALSE(s.units[uf].vector)
                        << what << ": record " << g.follower << " reads " << g.leader << " in its own vector group";
                else
                    EXPECT_LT(ul, uf) << what << ": record " << g.follower << " runs before " << g.leader;
            }
            // Sample by sample run exactly the records on a cycle of short gaps.
            for (int k = 0; k < records; ++k) {
                const bool onCycle = reads[static_cast<size_t>(k)][static_cast<size_t>(k)];
                EXPECT_EQ(!s.units[unitOf[static_cast<size_t>(k)]].vector, onCycle) << what << ": record " << k;
            }
        }
    }
}

TEST(TapNetworkSchedule, SumsAddEveryRecordOnceInRecordOrderAfterItRan)
{
    for (const Layout& l : layouts()) {
        const int records = static_cast<int>(l.positions.size()) / 2;
        for (int lanes : {1, 4, 8}) {
            const std::string what = l.name + ", " + std::to_string(lanes) + " lanes";
            const TapSchedule s = scheduleOf(l, lanes);
            ASSERT_GE(s.finalSumFrom, 0) << what;
            ASSERT_LE(s.finalSumFrom, records) << what;
            // The groups' steps add records 0 .. finalSumFrom - 1 in order,
            // the rest are added after all units.
            EXPECT_EQ(s.sumStepCount, s.finalSumFrom) << what;
            for (int n = 0; n < s.sumStepCount; ++n)
                EXPECT_EQ(s.sumSteps[n].record, n) << what;

            std::vector<bool> ran(static_cast<size_t>(records));
            // Whose reads stay in the stretch's rows after their unit: a
            // record run sample by sample, or a kept lane of a group.
            std::vector<bool> readsKept(static_cast<size_t>(records));
            int nextStep = 0;
            for (int u = 0; u < s.unitCount; ++u) {
                const TapSchedule::Unit& unit = s.units[u];
                const int places = unit.vector ? lanes : unit.count;
                for (int j = 0; j < places; ++j) {
                    const int k = s.scheduledRecords[unit.first + j];
                    if (k < 0)
                        continue;
                    ran[static_cast<size_t>(k)] = true;
                    readsKept[static_cast<size_t>(k)] = !unit.vector || ((unit.keepMask >> j) & 1u);
                }
                if (!unit.vector)
                    continue;
                // The groups' steps follow one another without gaps.
                EXPECT_EQ(unit.sumFirst, nextStep) << what << ": unit " << u;
                nextStep = unit.sumFirst + unit.sumCount;
                for (int n = unit.sumFirst; n < unit.sumFirst + unit.sumCount; ++n) {
                    const TapSchedule::SumStep step = s.sumSteps[n];
                    EXPECT_TRUE(ran[static_cast<size_t>(step.record)])
                        << what << ": record " << step.record << " summed before it ran";
                    if (step.lane >= 0) {
                        // From the group's own lane: that lane holds the record.
                        ASSERT_LT(step.lane, lanes) << what;
                        EXPECT_EQ(s.scheduledRecords[unit.first + step.lane], step.record) << what;
                    } else {
                        // From what an earlier unit kept.
                        for (int j = 0; j < unit.count; ++j)
                            EXPECT_NE(s.scheduledRecords[unit.first + j], step.record) << what;
                        EXPECT_TRUE(readsKept[static_cast<size_t>(step.record)]) << what << ": record " << step.record;
                    }
                }
                // A lane is kept exactly when its record is summed later.
                for (int j = 0; j < unit.count; ++j) {
                    const int k = s.scheduledRecords[unit.first + j];
                    const bool summedHere = k < nextStep;
                    EXPECT_EQ((unit.keepMask >> j) & 1u, summedHere ? 0u : 1u) << what << ": record " << k;
                }
                for (int j = unit.count; j < lanes; ++j)
                    EXPECT_EQ((unit.keepMask >> j) & 1u, 0u) << what << ": empty lane " << j;
            }
            EXPECT_EQ(nextStep, s.sumStepCount) << what;
            // The records summed after all units read from kept rows.
            for (int k = s.finalSumFrom; k < records; ++k)
                EXPECT_TRUE(readsKept[static_cast<size_t>(k)]) << what << ": record " << k;
        }
    }
}

TEST(TapNetworkSchedule, GroupsFillInRecordOrderWhenNoGapIsShort)
{
    // Sixteen records far apart: record order, full groups, sums added as they run.
    Layout l{"apart", 200003, {}};
    for (int i = 0; i < 32; ++i)
        l.positions.push_back(6000 * ((i * 7) % 32) + i);
    for (int lanes : {4, 8}) {
        const TapSchedule s = scheduleOf(l, lanes);
        ASSERT_EQ(s.unitCount, 16 / lanes);
        for (int u = 0; u < s.unitCount; ++u) {
            EXPECT_TRUE(s.units[u].vector);
            EXPECT_EQ(s.units[u].count, lanes);
            EXPECT_EQ(s.units[u].keepMask, 0u);
            for (int j = 0; j < lanes; ++j)
                EXPECT_EQ(s.scheduledRecords[s.units[u].first + j], u * lanes + j);
        }
        EXPECT_EQ(s.finalSumFrom, 16);
        EXPECT_EQ(s.vectorGroupCount(), 16 / lanes);
        EXPECT_EQ(s.sequentialRecordCount(), 0);
    }
}

TEST(TapNetworkSchedule, TapsSortIntoBufferOrder)
{
    // Positions that differ only in their high, middle or low bytes, the
    // largest buffer's end, and random ones.
    std::vector<std::vector<int>> cases = {
        {5, 3},
        {0x010000, 0x000001, 0x0100FF, 0x00FF00, 0x470000, 0x47FFFF, 0, 0x000100},
    };
    std::mt19937 rng(9);
    for (int n : {2, 16, 128})
        cases.push_back(randomPositions(n, kMaxBufferFloats, rng));
    for (const auto& positions : cases) {
        const int n = static_cast<int>(positions.size());
        std::vector<int> byPlace(positions.size());
        sortTapsByPosition(positions.data(), n, byPlace.data());
        std::vector<int> expected(positions.size());
        std::iota(expected.begin(), expected.end(), 0);
        std::sort(expected.begin(), expected.end(), [&](int a, int b) { return positions[a] < positions[b]; });
        EXPECT_EQ(byPlace, expected) << n << " taps";
    }
}
