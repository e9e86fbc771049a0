#pragma once
// Speaker records exchanged with the host by opSetSpeakers and opGetSpeakers.

#include <cstddef>
#include <cstdint>

struct Speaker {
    int32_t positionWords[4];
    char name[64];
    int32_t speakerType;
    uint8_t reservedBytes[28];
};
static_assert(sizeof(Speaker) == 112);
static_assert(offsetof(Speaker, name) == 16);
static_assert(offsetof(Speaker, speakerType) == 80);
static_assert(offsetof(Speaker, reservedBytes) == 84);

// The arrangement types a host and the effect exchange for two channels and for four (left,
// right and the surround pair).
constexpr int32_t kArrangementStereo = 1;
constexpr int32_t kArrangementQuad = 11;

// The header is followed by channelCount speakers; the effect's own records have room for 8.
constexpr int kOwnArrangementSpeakers = 8;

struct SpeakerArrangement {
    int32_t arrangementType;
    int32_t channelCount;
    Speaker speakers[kOwnArrangementSpeakers];
};
static_assert(sizeof(SpeakerArrangement) == 904);
static_assert(offsetof(SpeakerArrangement, speakers) == 8);

constexpr std::size_t speakerArrangementBytes(int32_t channels)
{
    return offsetof(SpeakerArrangement, speakers) + static_cast<std::size_t>(channels) * sizeof(Speaker);
}
