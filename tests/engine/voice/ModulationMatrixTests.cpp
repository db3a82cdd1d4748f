// The modulation matrix: each source mapped to -1..1, the slots' sums, and the routing read from
// raw parameter values.

#include "engine/voice/ModulationMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using MM = ModulationMatrix;

/** The 24 slot values of a table of their own (every other parameter unbound). */
struct Routing
{
    // Binds slot k's source, destination and amount to values[k], values[8+k] and values[16+k].
    // The values start at 0, so slots the test never sets read source 0, which is Off.
    Routing()
    {
        for (size_t k = 0; k < 8; ++k)
        {
            table.modSrc[k] = &values[k];
            table.modDst[k] = &values[8 + k];
            table.modAmt[k] = &values[16 + k];
        }
    }

    // Stores raw floats, as parameters would hold them, so the matrix's truncation and clamping
    // are exercised. Returns *this so calls can chain.
    Routing& slot (int k, float source, float destination, float amount)
    {
        values[(size_t) k].store (source);
        values[(size_t) (8 + k)].store (destination);
        values[(size_t) (16 + k)].store (amount);
        return *this;
    }

    // updateRouting reads the slot pointers first; process then fills every destination from the
    // given inputs.
    ModulationMatrix matrix (const MM::Inputs& in = {})
    {
        ModulationMatrix m;
        m.updateRouting (table);
        m.process (in);
        return m;
    }

    // Routing holds both the values and the table that points into them. The pointers stay valid
    // only as long as this object does.
    std::array<std::atomic<float>, 24> values {};
    ParameterPointers table;
};
} // namespace

TEST (ModulationMatrix, EverySourceIsMappedToMinusOneToOne)
{
    struct Case
    {
        const char* name;
        MM::Source source;
        MM::Inputs in;
        float expected;
    };

    // Builds an Inputs with one field set by the given lambda; every other field keeps its
    // default.
    auto with = [] (auto setter) { MM::Inputs in; setter (in); return in; };

    // Unipolar inputs map as 2x - 1: filter envelope 0.25 gives -0.5, and velocity 0.01 gives
    // -0.98. Key tracking is (note - 60) / 48 clamped to -1..1, so 84 gives 0.5 and 12 gives -1.
    // The LFOs and the random value pass through, clamped to -1..1.
    const Case cases[] = {
        { "LFO as it is", MM::srcLfo, with ([] (auto& i) { i.lfo1 = 0.3f; }), 0.3f },
        { "LFO clamped above", MM::srcLfo, with ([] (auto& i) { i.lfo1 = 1.5f; }), 1.0f },
        { "LFO clamped below", MM::srcLfo, with ([] (auto& i) { i.lfo1 = -2.0f; }), -1.0f },
        { "idle filter envelope rests at -1", MM::srcFilterEnv, with ([] (auto& i) { i.filterEnv = 0.0f; }), -1.0f },
        { "filter envelope at a quarter", MM::srcFilterEnv, with ([] (auto& i) { i.filterEnv = 0.25f; }), -0.5f },
        { "filter envelope above 1 clamped", MM::srcFilterEnv, with ([] (auto& i) { i.filterEnv = 1.3f; }), 1.0f },
        { "amplitude envelope at half is the midpoint", MM::srcAmpEnv, with ([] (auto& i) { i.ampEnv = 0.5f; }), 0.0f },
        { "velocity 0.01", MM::srcVelocity, with ([] (auto& i) { i.velocity = 0.01f; }), -0.98f },
        { "velocity 1", MM::srcVelocity, with ([] (auto& i) { i.velocity = 1.0f; }), 1.0f },
        { "no pressure", MM::srcAftertouch, with ([] (auto& i) { i.pressure = 0.0f; }), -1.0f },
        { "wheel at three quarters", MM::srcModWheel, with ([] (auto& i) { i.modWheel = 0.75f; }), 0.5f },
        { "key 60 is the centre", MM::srcKeyTrack, with ([] (auto& i) { i.note = 60; }), 0.0f },
        { "key 84", MM::srcKeyTrack, with ([] (auto& i) { i.note = 84; }), 0.5f },
        { "key 36", MM::srcKeyTrack, with ([] (auto& i) { i.note = 36; }), -0.5f },
        { "key 12", MM::srcKeyTrack, with ([] (auto& i) { i.note = 12; }), -1.0f },
        { "key 0 clamped", MM::srcKeyTrack, with ([] (auto& i) { i.note = 0; }), -1.0f },
        { "key 108", MM::srcKeyTrack, with ([] (auto& i) { i.note = 108; }), 1.0f },
        { "key 127 clamped", MM::srcKeyTrack, with ([] (auto& i) { i.note = 127; }), 1.0f },
        { "random value as drawn", MM::srcRandom, with ([] (auto& i) { i.random = -0.37f; }), -0.37f },
        { "LFO 2 clamped", MM::srcLfo2, with ([] (auto& i) { i.lfo2 = -1.2f; }), -1.0f },
        { "LFO 2 as it is", MM::srcLfo2, with ([] (auto& i) { i.lfo2 = 0.5f; }), 0.5f },
    };

    for (const auto& c : cases)
    {
        Routing r;
        // One slot at amount 1 into the cutoff makes that destination equal the source value. This
        // checks the routed sum as well as sourceValue.
        r.slot (0, (float) c.source, (float) MM::dstCutoff, 1.0f);
        const auto m = r.matrix (c.in);
        EXPECT_NEAR (m.sourceValue (c.source), c.expected, 1e-6f) << c.name;
        EXPECT_NEAR (m[MM::dstCutoff], c.expected, 1e-6f) << c.name;
    }
}

TEST (ModulationMatrix, SlotsFeedingOneDestinationAddAndOppositeOnesCancel)
{
    MM::Inputs in;
    in.velocity = 0.8f;   // 0.6
    in.modWheel = 1.0f;   // 1
    in.lfo1 = -0.5f;

    struct Case
    {
        const char* name;
        std::vector<std::array<float, 3>> slots;   // source, destination, amount
        MM::Destination destination;
        float expected;
    };

    // A destination is the sum of source value times amount over its slots. Pitch gets 0.6*0.5 +
    // 1*0.25 = 0.55. The Off source adds nothing to the mix, leaving the LFO's -0.5*1. Eight slots
    // of 1*0.125 each reach 1.0.
    const Case cases[] = {
        { "one slot scales by its amount", { { MM::srcVelocity, MM::dstVol, 0.5f } }, MM::dstVol, 0.3f },
        { "two slots add", { { MM::srcVelocity, MM::dstPitch, 0.5f }, { MM::srcModWheel, MM::dstPitch, 0.25f } }, MM::dstPitch, 0.55f },
        { "opposite amounts cancel exactly", { { MM::srcVelocity, MM::dstResonance, 0.7f }, { MM::srcVelocity, MM::dstResonance, -0.7f } },
          MM::dstResonance, 0.0f },
        { "a source of Off adds nothing", { { MM::srcOff, MM::dstOscMix, 1.0f }, { MM::srcLfo, MM::dstOscMix, 1.0f } }, MM::dstOscMix, -0.5f },
        { "a destination of Off takes nothing", { { MM::srcModWheel, MM::dstOff, 1.0f } }, MM::dstOff, 0.0f },
        { "other destinations stay 0", { { MM::srcModWheel, MM::dstPan, 1.0f } }, MM::dstDriveAmt, 0.0f },
        { "eight slots on one destination", std::vector<std::array<float, 3>> (8, { MM::srcModWheel, MM::dstSubLvl, 0.125f }),
          MM::dstSubLvl, 1.0f },
    };

    for (const auto& c : cases)
    {
        Routing r;
        for (size_t k = 0; k < c.slots.size(); ++k)
            r.slot ((int) k, c.slots[k][0], c.slots[k][1], c.slots[k][2]);
        const auto m = r.matrix (in);
        EXPECT_NEAR (m[c.destination], c.expected, 1e-6f) << c.name;
        // Zero results are also compared exactly, so opposite amounts must cancel to 0 rather than
        // leave a rounding residue.
        if (c.expected == 0.0f)
        {
            EXPECT_EQ (m[c.destination], 0.0f) << c.name;
        }
    }
}

TEST (ModulationMatrix, RoutingIsTruncatedAndClampedFromRawValues)
{
    struct Case
    {
        const char* name;
        float source, destination, amount;
        int expectedSource, expectedDestination;
        float expectedAmount;
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Indices truncate toward zero and clamp to 0..9 for sources and 0..15 for destinations;
    // amounts clamp to -1..1. A NaN index becomes Off and a NaN amount becomes 0.
    const Case cases[] = {
        { "fractions truncate", 4.9f, 2.7f, 0.5f, 4, 2, 0.5f },
        { "source above 9 reads 9", 12.7f, 1.0f, 1.0f, 9, 1, 1.0f },
        { "negative source reads Off", -3.0f, 1.0f, 1.0f, 0, 1, 1.0f },
        { "destination above 15 reads 15", 1.0f, 20.0f, 1.0f, 1, 15, 1.0f },
        { "amount clamped above", 1.0f, 1.0f, 1.7f, 1, 1, 1.0f },
        { "amount clamped below", 1.0f, 1.0f, -2.0f, 1, 1, -1.0f },
        { "a NaN amount is 0, a NaN index Off", nan, 3.0f, nan, 0, 3, 0.0f },
    };

    for (const auto& c : cases)
    {
        Routing r;
        // Slot 3 is used, so the other seven slots stay at their zero defaults while the clamped
        // values are read back.
        r.slot (3, c.source, c.destination, c.amount);
        ModulationMatrix m;
        m.updateRouting (r.table);
        EXPECT_EQ (m.slotSource[3], c.expectedSource) << c.name;
        EXPECT_EQ (m.slotDestination[3], c.expectedDestination) << c.name;
        EXPECT_EQ (m.slotAmount[3], c.expectedAmount) << c.name;
    }

    // Slots that are not bound read as Off with amount 0.
    ParameterPointers empty;
    ModulationMatrix m;
    // A table with no bound pointers.
    m.updateRouting (empty);
    m.process ({});
    // Loops over every destination, including dstOff, and each must stay exactly 0 when there is
    // no routing.
    for (int d = 0; d < MM::numDestinations; ++d)
        EXPECT_EQ (m[(MM::Destination) d], 0.0f);
}
