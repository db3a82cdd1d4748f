// Which voice a note gets: polyphony, stealing, re-strike, mono and legato.

#include "engine/TonvikAudioProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
struct PoolFixture
{
    explicit PoolFixture (int polyIndex, int stealMode = 0, int voiceMode = 0)
    {
        setParameter (p.parameters, "polyVoices", (float) polyIndex);
        setParameter (p.parameters, "voiceSteal", (float) stealMode);
        setParameter (p.parameters, "voiceMode", (float) voiceMode);
        p.prepareToPlay (48000.0, 512);
        pool().updateParameters (p.paramPtrs);
    }

    VoicePool& pool() { return p.voices; }

    void render (int samples)
    {
        for (int i = 0; i < samples; ++i)
            pool().renderSample();
    }

    TonvikAudioProcessor p;
};
} // namespace

TEST (VoicePool, PolyphonySettingsAndSumGain)
{
    struct Case { int index, polyphony; float gain; };
    for (const auto& c : { Case { 0, 1, 1.0f }, Case { 1, 4, 0.5f }, Case { 2, 8, 0.35355339f }, Case { 3, 16, 0.25f } })
    {
        PoolFixture f (c.index);
        EXPECT_EQ (f.pool().getPolyphony(), c.polyphony);
        EXPECT_NEAR (f.pool().getSumGain(), c.gain, 1e-7f);
    }

    EXPECT_TRUE (PoolFixture (0, 0, 1).pool().isLegato());
    EXPECT_FALSE (PoolFixture (1, 0, 1).pool().isLegato()) << "legato only with one voice";
}

TEST (VoicePool, StealModesPickTheDocumentedVoice)
{
    // Polyphony 4, five notes held: which voice does the fifth take?
    struct Case { int stealMode; std::array<int, 4> notes; std::array<float, 4> velocities; int expectedVoice; };
    const Case cases[] = {
        { 0, { 60, 62, 64, 65 }, { 0.5f, 0.5f, 0.5f, 0.5f }, 0 },   // oldest: voice 0 has order 1
        { 1, { 60, 62, 64, 65 }, { 0.9f, 0.3f, 0.3f, 0.8f }, 1 },   // softest, lowest index on a tie
        { 2, { 60, 72, 64, 65 }, { 0.5f, 0.5f, 0.5f, 0.5f }, 1 },   // highest sounding note
    };

    for (const auto& c : cases)
    {
        PoolFixture f (1, c.stealMode);
        for (int i = 0; i < 4; ++i)
            f.pool().noteOn (c.notes[(size_t) i], c.velocities[(size_t) i]);
        f.pool().noteOn (67, 0.7f);
        EXPECT_EQ (f.pool().lastStartedVoice(), c.expectedVoice) << "steal mode " << c.stealMode;
        EXPECT_EQ (f.pool()[c.expectedVoice].poolNote, 67);
    }
}

TEST (VoicePool, RestrikeReleaseTailsAndFrozenVoices)
{
    PoolFixture f (1);
    f.pool().noteOn (60, 1.0f);
    f.pool().noteOn (60, 0.5f);
    EXPECT_EQ (f.pool().lastStartedVoice(), 0) << "same note re-strikes its voice";

    // A released voice still sounding is not reused while an idle one exists.
    f.render (2000);
    f.pool().noteOff (60);
    EXPECT_EQ (f.pool()[0].poolNote, -1);
    f.pool().noteOn (62, 1.0f);
    EXPECT_EQ (f.pool().lastStartedVoice(), 1);

    // Under "HighestNote" a releasing voice (note -1) is the least likely choice.
    PoolFixture h (1, 2);
    for (int n : { 60, 61, 62, 63 })
        h.pool().noteOn (n, 1.0f);
    h.render (1000);
    h.pool().noteOff (63);
    h.pool().noteOn (70, 1.0f);   // voice 3 releases but is not free: steal the highest held note
    EXPECT_EQ (h.pool().lastStartedVoice(), 2);

    // Shrinking the polyphony freezes the upper voices: their note-offs are ignored, all-notes-off releases them.
    PoolFixture g (3);
    for (int n = 0; n < 8; ++n)
        g.pool().noteOn (50 + n, 1.0f);
    setParameter (g.p.parameters, "polyVoices", 1.0f);
    g.pool().updateParameters (g.p.paramPtrs);
    g.pool().noteOff (56);
    EXPECT_EQ (g.pool()[6].poolNote, 56);
    g.pool().allNotesOff();
    EXPECT_EQ (g.pool()[6].poolNote, -1);
}

TEST (VoicePool, MonoAndLegato)
{
    // Legato: the second key glides without a new attack, and releasing it returns to the first.
    PoolFixture legato (0, 0, 1);
    setParameter (legato.p.parameters, "glideTime", 100.0f);
    legato.pool().updateParameters (legato.p.paramPtrs);
    legato.pool().noteOn (60, 1.0f);
    legato.render (48000);
    legato.pool().noteOn (67, 1.0f);
    EXPECT_EQ (legato.pool()[0].heldKeyCount(), 2);
    legato.render (10);
    EXPECT_LT (legato.pool()[0].getCurrentFrequency(), legato.pool()[0].getTargetFrequency()) << "glides";
    legato.pool().noteOff (67);
    EXPECT_EQ (legato.pool()[0].getNote(), 60);
    EXPECT_FALSE (legato.pool()[0].isAmpEnvelopeIdle());

    // Mono without legato: every note-on lands on voice 0.
    PoolFixture mono (0);
    mono.pool().noteOn (60, 1.0f);
    mono.pool().noteOn (64, 1.0f);
    EXPECT_EQ (mono.pool().lastStartedVoice(), 0);
    EXPECT_EQ (mono.pool()[0].getNote(), 64);

    // Pressure is clamped to 0..1.
    mono.pool().setPressure (2.0f);
    EXPECT_EQ (mono.pool()[5].pressure, 1.0f);
    mono.pool().setPressure (-1.0f);
    EXPECT_EQ (mono.pool()[5].pressure, 0.0f);
}

TEST (SynthVoice, KeyStackKeepsTheNewestKeysWhenFull)
{
    PoolFixture f (0);
    auto& v = f.pool()[0];
    for (int i = 0; i < SynthVoice::keyStackCapacity + 10; ++i)
        v.noteOn (i % 128, 1.0f, true);
    EXPECT_EQ (v.heldKeyCount(), SynthVoice::keyStackCapacity);
    v.noteOff ((SynthVoice::keyStackCapacity + 9) % 128);
    EXPECT_EQ (v.getNote(), (SynthVoice::keyStackCapacity + 8) % 128);
}
