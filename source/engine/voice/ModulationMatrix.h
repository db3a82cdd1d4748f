#pragma once

#include "parameters/ParameterPointers.h"

#include <array>

/**
    A voice's eight modulation slots: each routes one of ten sources to one of sixteen destinations
    with a bipolar amount. Routing is read once per block; the sums are rebuilt every sample.
*/
class ModulationMatrix
{
public:
    enum Source { srcOff, srcLfo, srcFilterEnv, srcAmpEnv, srcVelocity, srcAftertouch, srcModWheel,
                  srcKeyTrack, srcRandom, srcLfo2, numSources };

    enum Destination { dstOff, dstPitch, dstCutoff, dstResonance, dstOsc1Pitch, dstOsc2Pitch, dstOscMix,
                       dstWt1Pos, dstWt2Pos, dstDriveAmt, dstFmFbk, dstLfoAmt, dstSubLvl, dstNoiseLvl,
                       dstPan, dstVol, numDestinations };

    static constexpr int numSlots = 8;

    /** The per-sample inputs of the ten sources (raw values; the matrix maps them to -1..1). */
    struct Inputs
    {
        float lfo1 = 0, lfo2 = 0, filterEnv = 0, ampEnv = 0, velocity = 0, pressure = 0, modWheel = 0, random = 0;
        int note = 60;
    };

    /** Once per block: a missing slot reads as "Off" with amount 0. */
    void updateRouting (const ParameterPointers& table) noexcept;

    /** Once per sample: fills the source values and rebuilds the destination sums. */
    void process (const Inputs& in) noexcept;

    float operator[] (Destination d) const noexcept { return sums[(size_t) d]; }
    float sourceValue (Source s) const noexcept { return values[(size_t) s]; }

    /** True when some slot routes a source to a destination (otherwise every sum is 0). */
    bool isActive() const noexcept { return anyActive; }

    /** True when some slot routes this source to a destination. */
    bool usesSource (Source s) const noexcept { return (sourcesInUse >> (int) s) & 1u; }

    void clear() noexcept { sums.fill (0.0f); values.fill (0.0f); }

    std::array<int, numSlots> slotSource {};
    std::array<int, numSlots> slotDestination {};
    std::array<float, numSlots> slotAmount {};

private:
    std::array<float, numSources> values {};
    std::array<float, numDestinations> sums {};
    bool anyActive = false;
    unsigned sourcesInUse = 0;
};
