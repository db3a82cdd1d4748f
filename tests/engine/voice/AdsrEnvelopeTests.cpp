#include "engine/voice/AdsrEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** Calls process() until the stage leaves `stage`; returns how many calls that took. */
int samplesInStage (AdsrEnvelope& envelope, int stage, int limit = 10'000'000)
{
    int count = 0;
    while (envelope.getStage() == stage && count < limit)
    {
        envelope.process();
        ++count;
    }
    return count;
}

double exactCoefficient (double seconds, double sampleRate)
{
    return 1.0 - std::exp (-1.0 / std::max (seconds * sampleRate, 1.0));
}

/** The coefficient the envelope really uses (single-precision exponential, checked above against the exact one). */
double coefficient (double seconds, double sampleRate)
{
    return AdsrEnvelope::coefficientForTime ((float) seconds, sampleRate);
}

/** Smallest n with start * (1 - c)^n < threshold: the steps an exponential segment needs. */
int stepsUntilBelow (double start, double c, double threshold)
{
    return start < threshold ? 1 : (int) std::floor (std::log (threshold / start) / std::log (1.0 - c)) + 1;
}
} // namespace

TEST (AdsrEnvelope, CoefficientFromTime)
{
    struct Case
    {
        float seconds;
        double sampleRate;
        double expected;
    };

    const Case cases[] = {
        { 0.01f, 48000.0, exactCoefficient (0.01, 48000.0) },
        { 5.0f, 192000.0, exactCoefficient (5.0, 192000.0) },
        { 0.0f, 48000.0, 1.0 - std::exp (-1.0) },           // at most one sample: 1 - 1/e
        { -3.0f, 96000.0, 1.0 - std::exp (-1.0) },
    };

    // The exponential is single precision, so the coefficient is exact to about one unit in the
    // last place of 1 (long times carry a relative error of that size divided by the coefficient).
    for (const auto& c : cases)
        EXPECT_NEAR (AdsrEnvelope::coefficientForTime (c.seconds, c.sampleRate), c.expected, 1.2e-7)
            << c.seconds << " s at " << c.sampleRate;
}

TEST (AdsrEnvelope, StageTimingsInSamples)
{
    struct Case
    {
        double sampleRate;
        float attack, decay, sustain, release;
    };

    const Case cases[] = {
        { 48000.0, 0.01f, 0.01f, 0.5f, 0.2f },
        { 44100.0, 0.0001f, 0.005f, 0.25f, 0.05f },  // attack raised to the 0.5 ms floor
        { 96000.0, 0.1f, 0.004f, 0.6f, 1.0f },
        { 48000.0, 0.002f, 0.3f, 0.0f, 0.01f },      // sustain 0: release starts and ends at 0
    };

    for (const auto& c : cases)
    {
        AdsrEnvelope envelope;
        envelope.prepare (c.sampleRate);
        envelope.setParameters (c.attack, c.decay, c.sustain, c.release);
        envelope.noteOn();

        const double attackCoefficient = coefficient (std::max (c.attack, 0.0005f), c.sampleRate);
        const double decayCoefficient = coefficient (c.decay, c.sampleRate);
        const double releaseCoefficient = coefficient (c.release, c.sampleRate);

        // The attack heads for 1.2 and stops at 1: 1.2 (1 - (1 - c)^n) >= 1, so (1 - c)^n <= 1/6.
        const int attackSamples = stepsUntilBelow (1.0, attackCoefficient, 1.0 / 6.0 + 1.0e-12);
        const int decaySamples = stepsUntilBelow (1.0 - c.sustain, decayCoefficient, 0.0001);
        const int releaseSamples = stepsUntilBelow (c.sustain, releaseCoefficient, 0.00001);

        SCOPED_TRACE (testing::Message() << "case at " << c.sampleRate << " Hz, attack " << c.attack);
        EXPECT_EQ (samplesInStage (envelope, AdsrEnvelope::attack), attackSamples);
        EXPECT_EQ (envelope.getLevel(), 1.0f);
        // Rounding of the single-precision level can move the end of a segment by up to a sample or
        // two per thousand. (A slow decay never ends: once its step falls below half a unit in the last
        // place the level stops short of sustain, by 0.007 for 5 s to 0.8 at 48 kHz, and stays in decay.)
        EXPECT_NEAR (samplesInStage (envelope, AdsrEnvelope::decay), decaySamples, 2 + decaySamples / 1000);
        EXPECT_EQ (envelope.getLevel(), c.sustain);
        EXPECT_EQ (envelope.getStage(), AdsrEnvelope::sustain);

        for (int n = 0; n < 1000; ++n)
            ASSERT_EQ (envelope.process(), c.sustain);

        envelope.noteOff();
        EXPECT_NEAR (samplesInStage (envelope, AdsrEnvelope::release), releaseSamples, 2 + releaseSamples / 1000);
        EXPECT_EQ (envelope.getLevel(), 0.0f);
        EXPECT_TRUE (envelope.isIdle());
        EXPECT_EQ (envelope.process(), 0.0f);
    }
}

TEST (AdsrEnvelope, AttackFollowsTheCurveTowardOnePointTwo)
{
    AdsrEnvelope envelope;
    envelope.prepare (48000.0);
    envelope.setParameters (0.01f, 0.1f, 0.5f, 0.1f);
    envelope.noteOn();

    const double c = coefficient (0.01, 48000.0);
    for (int n = 1; n <= 800; ++n)
    {
        const float level = envelope.process();
        ASSERT_NEAR (level, 1.2 * (1.0 - std::pow (1.0 - c, n)), 5.0e-6) << "sample " << n;
    }
}

TEST (AdsrEnvelope, AttackCoefficientOneReachesFullLevelAtOnce)
{
    AdsrEnvelope envelope;
    envelope.setCoefficients (1.0f, 0.5f, 0.5f, 0.5f);
    envelope.noteOn();

    EXPECT_EQ (envelope.process(), 1.0f);
    EXPECT_EQ (envelope.getStage(), AdsrEnvelope::decay);
    EXPECT_EQ (envelope.process(), 0.75f);   // the decay starts on the next sample
}

TEST (AdsrEnvelope, ReleaseFromFullLevelEndsWhenBelowTenMicro)
{
    for (float c : { 0.001f, 0.01f, 0.1f, 0.5f })
    {
        AdsrEnvelope envelope;
        envelope.setCoefficients (1.0f, 1.0f, 1.0f, c);
        envelope.noteOn();
        envelope.process();
        envelope.process();
        ASSERT_EQ (envelope.getStage(), AdsrEnvelope::sustain);

        envelope.noteOff();
        EXPECT_EQ (samplesInStage (envelope, AdsrEnvelope::release), stepsUntilBelow (1.0, c, 0.00001)) << "c " << c;
    }
}

TEST (AdsrEnvelope, ZeroSustainHoldsSilenceUntilRelease)
{
    AdsrEnvelope envelope;
    envelope.setCoefficients (1.0f, 0.01f, 0.0f, 0.01f);
    envelope.noteOn();
    envelope.process();
    EXPECT_EQ (samplesInStage (envelope, AdsrEnvelope::decay), stepsUntilBelow (1.0, 0.01, 0.0001));

    for (int n = 0; n < 100; ++n)
        ASSERT_EQ (envelope.process(), 0.0f);
    EXPECT_EQ (envelope.getStage(), AdsrEnvelope::sustain);

    envelope.noteOff();
    EXPECT_EQ (envelope.process(), 0.0f);
    EXPECT_TRUE (envelope.isIdle());
}

TEST (AdsrEnvelope, SustainFollowsLaterChanges)
{
    AdsrEnvelope envelope;
    envelope.setCoefficients (1.0f, 1.0f, 0.6f, 0.01f);
    envelope.noteOn();
    envelope.process();
    envelope.process();
    ASSERT_EQ (envelope.getStage(), AdsrEnvelope::sustain);

    envelope.setCoefficients (1.0f, 1.0f, 0.2f, 0.01f);
    EXPECT_EQ (envelope.process(), 0.2f);
    envelope.setCoefficients (1.0f, 1.0f, 1.7f, 0.01f);   // clamped to 1
    EXPECT_EQ (envelope.process(), 1.0f);
}

TEST (AdsrEnvelope, RetriggerAttacksFromThePresentLevel)
{
    AdsrEnvelope envelope;
    envelope.prepare (48000.0);
    envelope.setParameters (0.005f, 0.05f, 0.8f, 0.3f);
    envelope.noteOn();
    samplesInStage (envelope, AdsrEnvelope::attack);
    envelope.noteOff();
    for (int n = 0; n < 2000; ++n)
        envelope.process();

    const float before = envelope.getLevel();
    ASSERT_GT (before, 0.1f);
    envelope.noteOn();
    const float first = envelope.process();
    EXPECT_GT (first, before);                 // no drop to zero, so no click
    EXPECT_LT (first - before, 0.01f);
}

TEST (AdsrEnvelope, ReleaseWhileIdleStaysIdle)
{
    AdsrEnvelope envelope;
    envelope.noteOff();
    EXPECT_TRUE (envelope.isIdle());
    EXPECT_EQ (envelope.process(), 0.0f);
}

TEST (AdsrEnvelope, PrepareAndResetReturnToIdleAtZero)
{
    AdsrEnvelope envelope;
    envelope.setCoefficients (0.5f, 0.5f, 0.5f, 0.5f);
    envelope.noteOn();
    envelope.process();

    envelope.reset();
    EXPECT_TRUE (envelope.isIdle());
    EXPECT_EQ (envelope.getLevel(), 0.0f);

    envelope.noteOn();
    envelope.process();
    envelope.prepare (44100.0);
    EXPECT_TRUE (envelope.isIdle());
    EXPECT_EQ (envelope.getLevel(), 0.0f);
    EXPECT_EQ (envelope.getSampleRate(), 44100.0);
}

TEST (AdsrEnvelope, OperatorEnvelopesMayAttackWithoutTheFloor)
{
    AdsrEnvelope voice, op;
    voice.setParameters (0.0f, 0.1f, 0.5f, 0.1f);
    op.setParameters (0.0f, 0.1f, 0.5f, 0.1f, 0.0f);
    voice.noteOn();
    op.noteOn();

    // No floor: one sample's time constant, so 1.2 (1 - 1/e) = 0.7585 after the first step.
    EXPECT_NEAR (op.process(), 1.2 * (1.0 - std::exp (-1.0)), 1.0e-6);
    // The 0.5 ms floor at 48 kHz: 24 samples.
    EXPECT_NEAR (voice.process(), 1.2 * coefficient (0.0005, 48000.0), 1.0e-6);
}
