#pragma once
// The measure of the factory programs that orvhost analyze reports and the program tests hold
// them to; kept with the tools, out of the product.

#include "effect/FactoryPrograms.h"

#include <limits>

// What each factory program is meant to sound like, in one line, and the measured ranges that
// its category is held to. The figures are measured through the built library with the program
// fully wet, from its response to an impulse at 44.1 kHz:
//   mid-band decay   the mean of the 500 Hz and 1 kHz octave-band RT60s (Schroeder integration);
//   echo density     the normalised echo density of the first 50 ms after the first arrival;
//   tail tilt        the slope of the tail's octave-band levels per hertz, dB per octave;
//   resonance        the strongest spectral line over the median of its third octave;
//   echo dominance   the loudest arrival over everything more than 2 ms away from it;
//   front and rear   the four-output render's front pair against its rear pair.
//   dense after      from the first arrival to the first 50 ms whose 20 ms windows average a
//                    normalised echo density of 0.8;
//   colour excess    the strongest spectral line of the tail over what noise with the tail's
//                    envelope shows by chance;
//   wet loudness     eight snare hits peaking at -10 dBFS: the integrated loudness of the wet
//                    output while they play, re the dry hits, at the program's own Mix;
//   balance          the impulse response's left energy over its right, for a centred source.
// Every program is measured twice, with the host playing and with it exporting, and the two
// must sound alike. tests/tools/FactoryProgramCharacterTest.cpp holds every program to these
// ranges, in both builds; docs/programs.md lists the measured figures.

struct SecondsRange {
    double minimum;
    double maximum;
};

// Mid-band decay of each category.
inline constexpr SecondsRange kDrumsMidDecay = {0.3, 1.8}; // and Short < Medium < Long Snare
inline constexpr SecondsRange kRoomMidDecay = {0.2, 1.5};
inline constexpr double kHallMinMidDecaySeconds = 1.8;
inline constexpr double kCathedralMinMidDecaySeconds = 4.0; // "Hall Cathedral 1" and "2"
inline constexpr SecondsRange kPlateMidDecay = {0.8, 3.0};
// Any program at all: it decays, and within reason.
inline constexpr SecondsRange kAnyMidDecay = {0.05, 30.0};

// "Room Metal" is given whole, and its values make a metal room that rings for over two and a
// half seconds in the mid band; it is held to the room range's lower end alone.
inline constexpr const char* kLongRingingRoom = "Room Metal";

// A plate is diffuse from its first arrival, and its tail is brighter than any hall's.
inline constexpr double kPlateMinEchoDensity = 0.75;

// "Hall Dark and Long" and "FX Low Frequency Verb": the 8 kHz band decays at most half as long
// as the 1 kHz band.
inline constexpr double kDarkMaxHighToMidDecayRatio = 0.5;

// "FX Only Reflections" has no tail to speak of.
inline constexpr double kReflectionsMaxMidDecaySeconds = 0.3;

// "FX Single Delay": one echo, late enough to be heard apart from the sound, that stands above
// everything else in the response.
inline constexpr double kSingleDelayMinOnsetMs = 50.0;
inline constexpr double kSingleDelayMinDominanceDb = 20.0;

// "FX Karplus Strong": a pitched resonance.
inline constexpr double kKarplusMinResonanceDb = 15.0;

// The "Surr." programs sound different front to rear in a four-output render: the front pair
// and the rear pair differ by this much in level or in first arrival. "Surr. Left Door Open" is
// given whole and turns the field (Surround Rotate), which makes its front-to-rear split a
// left-to-right one; it is held to the same difference between its left and right pairs.
inline constexpr double kSurroundMinLevelDifferenceDb = 3.0;
inline constexpr double kSurroundMinOnsetDifferenceMs = 10.0;
inline constexpr const char* kTurnedSurroundProgram = "Surr. Left Door Open";

// Every program answers a full-scale impulse audibly, gated ones too.
inline constexpr double kMinImpulsePeakDbfs = -60.0;

// A bounce sounds like the playback: exported against played, every octave band's decay within
// 15 %, the wet energy within 1.5 dB and the first arrival within 5 ms. Programs whose sound
// rests on a small tap count ("FX Single Delay", "Room Imprisoned", "FX Gas Tank" and the seven
// that never did) keep it in an export: Full Quality In Export is off for them.
inline constexpr double kExportMaxBandRt60Change = 0.15;
inline constexpr double kExportMaxWetEnergyChangeDb = 1.5;
inline constexpr double kExportMaxOnsetChangeMs = 5.0;

inline constexpr double kDenseEchoDensity = 0.8;

struct LoudnessRange {
    double minimum;
    double maximum;
};

// The long halls are smooth from their first arrival on, as smooth as the smoothest hall heard
// beside them: on the left output of an impulse on both inputs, from that output's first
// arrival, the kurtosis of the first 100 ms with every sample divided by the RMS of its 20 ms
// neighbourhood (3 for noise, 10 and more for a sparse train of echoes), dense at a normalised
// echo density of 0.9 within 100 ms, and still no more coloured than this.
inline constexpr double kSmoothOnsetMaxKurtosis = 5.0;
inline constexpr double kSmoothOnsetDenseByMs = 100.0;
inline constexpr double kSmoothOnsetMaxColourDb = 3.5;
inline constexpr const char* kSmoothOnsetHalls[] = {
    "Hall Arena",      "Hall Cathedral 1",       "Hall Cathedral 2", "Hall Saint Pauls",
    "Hall Helms Deep", "Hall Los Angeles, 2019", "Surr. Cathedral",
};

// What one program must meet beyond its category's ranges.
struct ProgramBounds {
    LoudnessRange wetLoudnessLu; // at the program's own Mix
    double denseByMs;            // after the first arrival; 0 when a dense tail is not the point
    double maxColourExcessDb;
    double maxBalanceDb; // either way
};

// The wet sits under the dry, audible but not above it.
inline constexpr LoudnessRange kUnderTheDry = {-8.0, 0.0};
// "FX Auxiliary Verb" is a send: at Mix 100 it mixes in no dry at all, and its wet counts as
// infinitely above the dry.
inline constexpr LoudnessRange kNoDry = {std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::infinity()};
// "Room Metal" and "Surr. Left Door Open" are given whole: the metal room's gate holds a snare at
// -10 dBFS far down, and the door opens on a far room 420 ms away, heard faintly. Held to what
// they do, so that a change elsewhere that moves them is seen.
inline constexpr LoudnessRange kGivenFaint = {-24.0, -8.0};

inline constexpr double kNoDenseTail = 0.0;
inline constexpr double kHallDenseByMs = 200.0;
// Colour: a dense room or hall rings no more than this over noise; programs meant to ring are
// held to their own, looser bound.
inline constexpr double kSmoothColourDb = 8.0;
inline constexpr double kHallColourDb = 5.0;
inline constexpr double kRingingColourDb = 14.0;
inline constexpr double kPitchedColourDb = 60.0; // "FX Karplus Strong" is a pitch
inline constexpr double kBalancedDb = 3.0;

inline constexpr ProgramBounds kPlain = {kUnderTheDry, kNoDenseTail, kSmoothColourDb, kBalancedDb};
inline constexpr ProgramBounds kHall = {kUnderTheDry, kHallDenseByMs, kHallColourDb, kBalancedDb};
inline constexpr ProgramBounds kRinging = {kUnderTheDry, kNoDenseTail, kRingingColourDb, kBalancedDb};

// "Drums Tight Drums": for each 10 dB more input its wet rises at most this much more than the
// dry, so the gated room stays audible for quiet hits.
inline constexpr double kGatedMaxTrackingLu = 4.0;
inline constexpr const char* kGatedDrumProgram = "Drums Tight Drums";

inline constexpr ProgramBounds kFactoryProgramBounds[kProgramCount] = {
    kPlain,                                                        // Default Program
    kPlain,                                                        // Drums Short Snare
    kPlain,                                                        // Drums Medium Snare
    kPlain,                                                        // Drums Long Snare
    kPlain,                                                        // Drums Drum Shine
    kPlain,                                                        // Drums Smooth Diffuse
    kPlain,                                                        // Drums Spread
    kPlain,                                                        // Drums Tight Drums
    kPlain,                                                        // Room Background Vox
    kPlain,                                                        // Room Double
    kPlain,                                                        // Room Hard Room
    kPlain,                                                        // Room Hi Frequency Verb
    kRinging,                                                      // Room Imprisoned
    kPlain,                                                        // Room Kitchen
    {kGivenFaint, kNoDenseTail, kRingingColourDb, kBalancedDb},    // Room Metal
    kRinging,                                                      // Room Modal
    kRinging,                                                      // Room Oil Tank
    kPlain,                                                        // Room Roomour
    kPlain,                                                        // Room Smooth
    kPlain,                                                        // Room Tiled Room
    kPlain,                                                        // Room With a View
    kHall,                                                         // Hall Arena
    kHall,                                                         // Hall Cathedral 1
    kHall,                                                         // Hall Cathedral 2
    kHall,                                                         // Hall Church
    kHall,                                                         // Hall Dark and Long
    kHall,                                                         // Hall Grand Chamber
    kHall,                                                         // Hall Helms Deep
    {kUnderTheDry, kHallDenseByMs, kRingingColourDb, kBalancedDb}, // Hall LFEverb: its lows ring on
    kHall,                                                         // Hall Los Angeles, 2019
    kHall,                                                         // Hall PreDator
    kHall,                                                         // Hall Saint Pauls
    kPlain,                                                        // Plate Brass
    kPlain,                                                        // Plate Bright
    kPlain,                                                        // Plate Thin
    kPlain,                                                        // Plate Vintage
    kHall,                                                         // FX Afterburner
    kRinging,                                                      // FX Antiverb
    {kNoDry, kNoDenseTail, kSmoothColourDb, kBalancedDb},          // FX Auxiliary Verb
    kPlain,                                                        // FX Disturbances
    kRinging,                                                      // FX Gas Tank
    kPlain,                                                        // FX Granular Line
    {kUnderTheDry, kNoDenseTail, kPitchedColourDb, kBalancedDb},   // FX Karplus Strong
    kRinging,                                                      // FX LoFiVerb
    kPlain,                                                        // FX Low Frequency Verb
    kPlain,                                                        // FX Old Shatterhand
    kPlain,                                                        // FX Only Reflections
    kPlain,                                                        // FX Single Delay
    kRinging,                                                      // FX Tank
    kHall,                                                         // FX Unreal
    kHall,                                                         // Surr. Cathedral
    kPlain,                                                        // Surr. Chamber
    kHall,                                                         // Surr. Choir Stage
    kHall,                                                         // Surr. Drama Hall
    kPlain,                                                        // Surr. Drummer Stage
    kPlain,                                                        // Surr. Rear Tunnel
    kPlain,                                                        // Surr. Vocal Plate
    kHall,                                                         // Surr. Back to Audience
    kPlain,                                                        // Surr. Back to Wall
    kHall,                                                         // Surr. Facing Audience
    {kGivenFaint, kNoDenseTail, kSmoothColourDb, kBalancedDb},     // Surr. Left Door Open
    kPlain,                                                        // Default Program
    kPlain,                                                        // Default Program
    kPlain,                                                        // Default Program
};

inline constexpr const char* kFactoryProgramIntents[kProgramCount] = {
    "The neutral starting point: a two-second decay after 50 ms of pre-delay.",
    "A tight snare room: half a second, dense, with damped highs and no pre-delay.",
    "A snare in a live room: about one second of dense, slightly dark decay.",
    "A snare in a big room: a long, full decay that still clears before the next bar.",
    "Adds air and sheen to a kit: a short decay whose top end lasts longest.",
    "A smooth, very dense drum room with no grain or flutter.",
    "A wide, decorrelated drum room with a little pre-delay to push the kit apart.",
    "A gated drum room: a full burst of reverb that the gate cuts off when the hit ends.",
    "A soft, dark room that sits behind a backing vocal without crowding it.",
    "A doubling room: a short slap close behind the voice and a small, quick decay.",
    "A hard, reflective room whose highs last nearly as long as its mids.",
    "A room that reverberates only the highs: the lows are cut from the tail.",
    "A small concrete cell: hard, narrow and ringing.",
    "A small tiled kitchen: short, bright and lively.",
    "A room of metal walls that rings long in the lows and gates its tail.",
    "A small room whose few strong modes colour the sound.",
    "The inside of an empty oil tank: boomy low resonances, dark top.",
    "A warm, murmuring mid-size room, soft in the highs.",
    "A smooth, dense, evenly damped room for anything.",
    "A tiled room: bright, with clearly audible reflections.",
    "A large room with windows: open, wide, a slight pre-delay.",
    "An arena: huge, with a long pre-delay and a dark, long tail.",
    "A stone cathedral: a very long decay with warm lows.",
    "A larger, darker cathedral: an even longer decay and a longer pre-delay.",
    "A church: a long, warm decay of about three seconds.",
    "A long hall whose highs die much sooner than its mids.",
    "A grand chamber: a rich, medium-long hall with a full low end.",
    "A vast rock cavern: a long pre-delay and an endless, dark decay.",
    "A hall for low-frequency effects: the lows ring on, the highs are cut.",
    "A vast, dark, rain-soaked city hall: long, wide and damped.",
    "A hall with a very long pre-delay before its tail.",
    "A great domed church: a very long decay with a bright dome.",
    "A brassy plate: bright, dense, a little metallic.",
    "A bright plate: an airy tail whose top end lasts longest.",
    "A thin plate: short, light, with little low end.",
    "A vintage plate: a long, dense tail, warmer than the other plates.",
    "A roaring wash that swells up behind the sound and lasts for seconds.",
    "A reverb whose lows swell and ring while its highs vanish: the opposite of a natural room.",
    "A neutral, fully wet reverb for an auxiliary send.",
    "A sparse, rattling field of grainy, irregular echoes.",
    "The inside of a steel gas tank: a bright, narrow, ringing tail.",
    "A line of discrete echoes that blur into grains.",
    "A plucked string: a short loop rings at a low pitch with all its overtones, the highs fading first.",
    "A lo-fi reverb: narrow band, grainy and dark.",
    "A low-frequency reverb: the highs die at once, the lows ring on.",
    "A canyon: far, discrete echoes and a long, thin tail.",
    "Early reflections only: a short burst of echoes and no tail.",
    "A single distinct echo, repeated once far below.",
    "A large metal tank: a long, bright tail whose highs ring longest.",
    "An impossible space: an endless, wide, bright bloom.",
    "A cathedral all around the listener, a little louder behind.",
    "A chamber heard from its front row: the rear wall answers later.",
    "A choir on a distant stage: the front is louder and arrives later, the hall answers from behind.",
    "A drama hall heard from the middle: the front louder, the rear later.",
    "A drummer's stage: a tight room in front, little behind.",
    "A tunnel behind the listener: the reverb comes from the rear, late.",
    "A vocal plate in the front speakers, a thin echo of it behind.",
    "The listener faces the stage wall: the hall and the audience are behind.",
    "The listener stands with the back to a wall: the rear answers at once.",
    "On stage facing the audience: the hall is in front, far away; the stage wall close behind.",
    "A door open to the left: the field is turned, so the far room comes in from the left, late.",
    "The neutral starting point: a two-second decay after 50 ms of pre-delay.",
    "The neutral starting point: a two-second decay after 50 ms of pre-delay.",
    "The neutral starting point: a two-second decay after 50 ms of pre-delay.",
};

// Returns the intent of the factory program with this name, or "" when there is none.
constexpr const char* factoryProgramIntent(const char* name)
{
    for (int i = 0; i < kProgramCount; ++i) {
        const char* a = kFactoryPrograms[i].programName;
        const char* b = name;
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b)
            return kFactoryProgramIntents[i];
    }
    return "";
}
