// The ducking pump, the compressor, the limiter and the gain-reduction meter.

#include "EffectTestSupport.h"

#include "engine/effects/CompressorState.h"
#include "engine/effects/DuckingState.h"
#include "engine/effects/EffectsCommon.h"
#include "engine/effects/LimiterState.h"

#include <gtest/gtest.h>

using namespace effect_test;

namespace
{
/** Runs the pump over input and returns the gain it applied at every sample. */
std::vector<float> duckingGains (DuckingState& ducking, const std::vector<float>& input)
{
    // Reads the pump's gain after each sample. It also checks that the left output is exactly the
    // input times that gain, so the reported gain is the one applied.
    std::vector<float> gains;

    for (auto x : input)
    {
        auto left = x, right = x;
        ducking.process (left, right);
        gains.push_back (ducking.getGain());
        EXPECT_EQ (left, x * ducking.getGain());
    }

    return gains;
}

/** Sample indices at which the gain starts to fall. */
std::vector<int> dipStarts (const std::vector<float>& gains)
{
    // A dip starts at the first sample of each falling run. Sample 0 is compared against unity.
    std::vector<int> starts;
    auto wasFalling = false;

    for (size_t n = 0; n < gains.size(); ++n)
    {
        const auto falling = gains[n] < (n == 0 ? 1.0f : gains[n - 1]);

        if (falling && ! wasFalling)
            starts.push_back ((int) n);

        wasFalling = falling;
    }

    return starts;
}

DuckingState makeDucking (double sampleRate, double tempo, float rateChoice, float depth)
{
    DuckingState ducking;
    ducking.prepare (sampleRate);
    ducking.update (tempo, rateChoice, depth);
    return ducking;
}
} // namespace

TEST (Ducking, DipsOnceEveryNoteValueWithAFiveMillisecondFallAndARecoveryOverEightTenths)
{
    struct Case { const char* name; double sampleRate, tempo; float rateChoice, depth; double periodSeconds; };
    // The choice index runs from 0 (1/16) to 5 (1/2), and 7.9 is held at 5. Worked periods: 150
    // BPM 1/16 is 60 / 150 / 4 = 0.1 s, and 90 BPM 1/8D is 0.667 x 0.75 = 0.5 s. Tempos of 10 and
    // 0 are taken as 120, so a 1/2 note is 1 s.
    const Case cases[] {
        { "120 BPM 1/4",              48000.0, 120.0, 3.0f, 1.0f, 0.5 },
        { "150 BPM 1/16",             48000.0, 150.0, 0.0f, 1.0f, 0.1 },
        { "90 BPM 1/8D at 44.1 kHz",  44100.0,  90.0, 2.0f, 0.6f, 0.5 },
        { "140 BPM 1/4D",             48000.0, 140.0, 4.0f, 0.8f, 60.0 / 140.0 * 1.5 },
        { "10 BPM counts as 120, 1/2", 48000.0, 10.0, 5.0f, 1.0f, 1.0 },
        { "no tempo (0), 1/8",        48000.0,   0.0, 1.0f, 1.0f, 0.25 },
        { "choice 7.9 held at 1/2",   48000.0, 120.0, 7.9f, 1.0f, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto ducking = makeDucking (c.sampleRate, c.tempo, c.rateChoice, c.depth);
        const auto periodSamples = c.periodSeconds * c.sampleRate;
        // 3.5 periods plus 40 ms holds exactly three dips, because the fourth would come at 4
        // periods.
        const auto gains = duckingGains (ducking, constant (0.5f, (std::size_t) (3.5 * periodSamples + 0.04 * c.sampleRate)));
        const auto starts = dipStarts (gains);
        const auto floor = 1.0f - c.depth;

        ASSERT_EQ (starts.size(), 3u);

        for (int k = 1; k <= 3; ++k)
        {
            const auto n0 = starts[(size_t) k - 1];
            // Dip k starts one sample before k periods. At 120 BPM 1/4 and 48 kHz that is 23999,
            // 47999 and 71999.
            EXPECT_NEAR (n0, std::ceil (k * periodSamples) - 1.0, 1.0) << "dip " << k;

            // the fall: the distance to the floor shrinks by e after 5 ms
            const auto fallSamples = (int) std::lround (0.005 * c.sampleRate);
            const auto before = gains[(size_t) n0 - 1] - floor;
            const auto after = gains[(size_t) (n0 + fallSamples - 1)] - floor;
            // At 48 kHz the fall spans 240 samples, one time constant, so the remaining distance
            // to the floor should be e^-1, about 0.368.
            EXPECT_NEAR (after / before, std::exp (-fallSamples / (0.005 * c.sampleRate)), 0.005);

            // the floor is reached, then the recovery runs with a time constant of 0.8 note values
            auto end = (size_t) n0;
            // The index walks forward while the gain keeps falling. The last falling sample must
            // be within 0.001 of the floor.
            while (end + 1 < gains.size() && gains[end + 1] < gains[end])
                ++end;
            EXPECT_LT (gains[end] - floor, 0.001f);

            // Half a time constant of 0.8 note values is 0.4 note values. The remaining dip depth
            // should then be e^-0.5, about 0.607 of its value at the floor.
            const auto recoverySamples = (int) std::lround (0.4 * periodSamples);
            const auto ratio = (1.0f - gains[end + (size_t) recoverySamples]) / (1.0f - gains[end]);
            EXPECT_NEAR (ratio, std::exp (-recoverySamples / (0.8 * periodSamples)), 0.005);
        }
    }
}

TEST (Ducking, DepthZeroLeavesTheSignalUntouched)
{
    auto ducking = makeDucking (48000.0, 120.0, 3.0f, 0.0f);
    const auto input = sine (220.0, 48000.0, 96000, 0.7f);
    EXPECT_EQ (runMono (ducking, input), input);
}

TEST (Ducking, APureToneKeepsItsRhythmThroughItsZeroCrossings)
{
    // 480 Hz at 48 kHz lands exactly on zero every 50 samples
    for (const auto frequency : { 480.0, 50.0 })
    {
        SCOPED_TRACE (frequency);
        auto ducking = makeDucking (48000.0, 120.0, 3.0f, 1.0f);
        const auto starts = dipStarts (duckingGains (ducking, sine (frequency, 48000.0, 78000, 0.5f)));

        ASSERT_EQ (starts.size(), 3u);
        for (int k = 1; k <= 3; ++k)
            EXPECT_NEAR (starts[(size_t) k - 1], 24000 * k - 1, 1);
    }
}

TEST (Ducking, SilenceLongerThanTheHoldRestartsTheRhythm)
{
    struct Case { const char* name; int gapSamples; bool restarts; };
    const Case cases[] {
        { "100 ms gap restarts", 4800, true },
        { "10 ms gap keeps the rhythm", 480, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto ducking = makeDucking (48000.0, 120.0, 3.0f, 1.0f);
        const int firstPart = 30000;   // one dip at 23999, then partly recovered
        const auto input = concatenate ({ constant (0.5f, (std::size_t) firstPart), constant (0.0f, (std::size_t) c.gapSamples), constant (0.5f, 40000) });
        const auto gains = duckingGains (ducking, input);
        const auto starts = dipStarts (gains);

        ASSERT_GE (starts.size(), 2u);
        EXPECT_NEAR (starts[0], 23999, 1);

        const auto signalReturns = firstPart + c.gapSamples;

        if (c.restarts)
        {
            // After the 4800-sample silence the gain has gone back to exactly 1.0 before the
            // signal returns. The next dip then comes a full note value after the return.
            EXPECT_EQ (gains[(size_t) signalReturns - 1], 1.0f);   // snapped back to unity during the silence
            EXPECT_NEAR (starts[1], signalReturns + 23999, 1);     // one full note value after the signal returns
        }
        else
        {
            // A 480-sample gap does not disturb the grid, so the second dip stays at 47999.
            EXPECT_NEAR (starts[1], 47999, 1);
        }
    }
}

//==============================================================================
namespace
{
struct CompressorSettings
{
    // A case that lists fewer values takes the rest from these defaults.
    float thresholdDb = -12.0f, ratio = 4.0f, attackMs = 1.0f, releaseMs = 50.0f, makeupDb = 0.0f, sidechainHz = 20.0f;
};

CompressorState makeCompressor (double sampleRate, const CompressorSettings& s)
{
    CompressorState compressor;
    compressor.prepare (sampleRate);
    compressor.update (s.thresholdDb, s.ratio, s.attackMs, s.releaseMs, s.makeupDb, s.sidechainHz);
    return compressor;
}
} // namespace

TEST (Compressor, StaticGainOnASteadyDcInput)
{
    struct Case { float levelDb; CompressorSettings settings; float expectedGainDb; };
    // Worked static gains: 0 dB against -12 at 4:1 is 12 dB over, which is reduced to 3 dB over, a
    // gain of -9. Ratio 20 takes 0.95 of the overshoot: -3 against -60 gives 57 x 0.95 = 54.15.
    // Ratio 50 is held at 20, so 12 x 0.95 = 11.4. Threshold -80 is held at -60, so 60 dB over at
    // 2:1 gives -30.
    const Case cases[] {
        {   0.0f, { -12.0f,  4.0f }, -9.0f },            // 12 dB over at 4:1 reduces by 9 dB
        {  -6.0f, { -24.0f,  2.0f, 1.0f, 50.0f, 6.0f }, -3.0f },
        { -20.0f, { -12.0f,  4.0f }, 0.0f },             // below the threshold
        {   0.0f, { -30.0f,  1.0f, 1.0f, 50.0f, 3.0f }, 3.0f },  // ratio 1: makeup only
        {  -3.0f, { -60.0f, 20.0f }, -54.15f },
        { -40.0f, { -20.0f,  4.0f, 1.0f, 50.0f, -12.0f }, -12.0f },
        {   0.0f, { -12.0f, 50.0f }, -11.4f },           // ratio held at 20
        {   0.0f, { -80.0f,  2.0f }, -30.0f },           // threshold held at -60
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "level " << c.levelDb << " threshold " << c.settings.thresholdDb
                                         << " ratio " << c.settings.ratio);
        auto compressor = makeCompressor (48000.0, c.settings);
        const auto in = std::pow (10.0f, c.levelDb / 20.0f);
        // Gain is read from the last sample of one second of DC, long after attack has settled.
        const auto out = runMono (compressor, constant (in, 48000)).back();

        EXPECT_NEAR (gainToDb (out / in), c.expectedGainDb, 0.01f);
        // The reported reduction is makeup minus gain. In the second case that is 6 - (-3) = 9.
        EXPECT_NEAR (compressor.getGainReductionDb(), c.settings.makeupDb - c.expectedGainDb, 0.01f);
    }
}

TEST (Compressor, AttackAndReleaseTimeConstants)
{
    struct Case { double sampleRate; float attackMs, releaseMs; };
    const Case cases[] { { 48000.0, 10.0f, 100.0f }, { 44100.0, 1.0f, 250.0f }, { 96000.0, 50.0f, 5.0f } };

    // threshold -60 dB at 20:1: the reduction is 0.95 x (envelope + 60), so it shows the envelope
    const auto reductionFor = [] (double envelopeDb) { return 0.95 * (envelopeDb + 60.0); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, attack " << c.attackMs << " ms, release " << c.releaseMs << " ms");
        auto compressor = makeCompressor (c.sampleRate, { -60.0f, 20.0f, c.attackMs, c.releaseMs });

        // a 0 dB step from the envelope's resting -80 dB: 63 % of the way after the attack time
        const auto attackSamples = (int) std::lround (c.attackMs * 0.001 * c.sampleRate);
        runMono (compressor, constant (1.0f, (std::size_t) attackSamples));
        EXPECT_NEAR (compressor.getGainReductionDb(),
                     reductionFor (-80.0 * std::exp (-attackSamples / (c.attackMs * 0.001 * c.sampleRate))), 0.05);

        // One more second at 0 dB settles the reduction at 0.95 x 60 = 57 dB.
        runMono (compressor, constant (1.0f, (std::size_t) c.sampleRate));
        EXPECT_NEAR (compressor.getGainReductionDb(), reductionFor (0.0), 0.01);

        // a drop to -40 dB: 63 % of the way down after the release time
        const auto releaseSamples = (int) std::lround (c.releaseMs * 0.001 * c.sampleRate);
        // The level drops to 0.01, which is -40 dB. After the release time the envelope stands at
        // -40 + 40 e^-1, about -25.3 dB.
        runMono (compressor, constant (0.01f, (std::size_t) releaseSamples));
        EXPECT_NEAR (compressor.getGainReductionDb(),
                     reductionFor (-40.0 + 40.0 * std::exp (-releaseSamples / (c.releaseMs * 0.001 * c.sampleRate))), 0.05);
    }
}

TEST (Compressor, SidechainHighPassShapesOnlyTheDetector)
{
    const auto in = 0.5f;   // -6.02 dB, 13.98 dB over a -20 dB threshold

    // at 20 Hz the filter is off and the detector sees the DC; at 100 Hz it sees nothing, and the DC passes
    for (const auto& [sidechainHz, expectedGainDb] : { std::pair { 20.0f, -10.485f }, std::pair { 100.0f, 0.0f } })
    {
        SCOPED_TRACE (sidechainHz);
        auto compressor = makeCompressor (48000.0, { -20.0f, 4.0f, 1.0f, 50.0f, 0.0f, sidechainHz });
        const auto out = runMono (compressor, constant (in, 48000)).back();
        EXPECT_NEAR (gainToDb (out / in), expectedGainDb, 0.01f);
    }

    // a tone near 2 kHz is detected nearly alike through a 200 Hz side-chain filter (mean reduction over its last
    // 0.1 s; the frequency is off the sample grid so that neither run keeps landing on exact zero crossings)
    const auto tone = sine (1987.0, 48000.0, 48000, 0.5f);
    double meanReductions[2] {};

    for (const auto& [index, sidechainHz] : { std::pair { 0, 20.0f }, std::pair { 1, 200.0f } })
    {
        auto compressor = makeCompressor (48000.0, { -20.0f, 4.0f, 10.0f, 100.0f, 0.0f, sidechainHz });

        for (size_t n = 0; n < tone.size(); ++n)
        {
            auto left = tone[n], right = tone[n];
            compressor.process (left, right);

            // The reduction is averaged over the last 4800 samples, one tenth of a second.
            if (n >= tone.size() - 4800)
                meanReductions[index] += compressor.getGainReductionDb() / 4800.0;
        }
    }

    EXPECT_GT (meanReductions[0], 8.0);
    EXPECT_NEAR (meanReductions[1], meanReductions[0], 0.3);
}

TEST (Compressor, ReportedReductionIsTheGainApplied)
{
    // Gain applied in dB should be makeup (4) minus the reported reduction. Near-silent inputs are
    // skipped because their ratio is meaningless.
    auto compressor = makeCompressor (48000.0, { -24.0f, 6.0f, 5.0f, 80.0f, 4.0f, 150.0f });
    const auto input = concatenate ({ noise (4800, 0.05f, 1), noise (9600, 0.9f, 2), noise (4800, 0.2f, 3), noise (9600, 0.7f, 4) });
    auto sawReduction = false;

    for (auto x : input)
    {
        auto left = x, right = x;
        compressor.process (left, right);

        if (std::abs (x) > 0.001f)
        {
            ASSERT_NEAR (gainToDb (left / x), 4.0f - compressor.getGainReductionDb(), 0.001f);
        }

        // Makes sure the check also ran while the reduction was deep, above 6 dB.
        sawReduction = sawReduction || compressor.getGainReductionDb() > 6.0f;
    }

    EXPECT_TRUE (sawReduction);
}

//==============================================================================
namespace
{
LimiterState makeLimiter (double sampleRate, float thresholdDb, float ceilingDb, float inputGainDb)
{
    LimiterState limiter;
    limiter.prepare (sampleRate);
    limiter.update (thresholdDb, ceilingDb, inputGainDb);
    return limiter;
}
} // namespace

TEST (Limiter, OutputIsAlwaysAtOrBelowTheCeiling)   // "<= ceiling"
{
    const std::vector<float> signals[] {
        // The signals include noise, a loud sine, full-scale steps, a 30.0 burst and 1e30 DC. They
        // run one after another through the same limiter, so its state carries across them.
        noise (24000, 4.0f, 7),
        sine (100.0, 48000.0, 24000, 2.0f),
        concatenate ({ constant (1.0f, 2000), constant (-1.0f, 2000), constant (0.0f, 4000), constant (30.0f, 100) }),
        constant (1.0e30f, 500),
    };

    // The ceiling must hold for all 24 combinations of ceiling, threshold and input gain.
    for (const auto ceilingDb : { 0.0f, -1.0f, -3.0f, -6.0f })
        for (const auto thresholdDb : { 0.0f, -12.0f, -60.0f })
            for (const auto inputGainDb : { 0.0f, 18.0f })
            {
                SCOPED_TRACE (testing::Message() << "ceiling " << ceilingDb << " threshold " << thresholdDb << " gain " << inputGainDb);
                const auto ceilingGain = std::pow (10.0f, ceilingDb / 20.0f);
                auto limiter = makeLimiter (48000.0, thresholdDb, ceilingDb, inputGainDb);

                for (const auto& signal : signals)
                    for (auto out : runMono (limiter, signal))
                        ASSERT_LE (std::abs (out), ceilingGain);
            }
}

TEST (Limiter, SoftClipBendsAboveSixTenthsOfTheCeiling)
{
    struct Case { float in, ceiling, expected; };
    // Up to 0.6 x ceiling the input passes unchanged. Above that the output is 0.6c + 0.4c
    // tanh((|x| - 0.6c) / 0.4c). Worked examples: 0.8 at ceiling 1 gives 0.6 + 0.4 tanh(0.5) =
    // 0.78485. 0.5 at ceiling 0.5 gives 0.3 + 0.2 tanh(1) = 0.45232.
    const Case cases[] {
        { 0.3f, 1.0f, 0.3f }, { 0.6f, 1.0f, 0.6f }, { -0.6f, 1.0f, -0.6f },
        { 0.8f, 1.0f, 0.7848469f }, { 1.0f, 1.0f, 0.9046377f }, { -2.0f, 1.0f, -0.9992712f }, { 100.0f, 1.0f, 1.0f },
        { 0.25f, 0.5f, 0.25f }, { 0.5f, 0.5f, 0.4523188f }, { -0.9f, 0.5f, -0.4990110f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (limiterSoftClip (c.in, c.ceiling), c.expected, 1.0e-6f) << c.in << " at ceiling " << c.ceiling;
}

TEST (Limiter, SteadyReductionAndTransparencyBelowTheKnee)
{
    // threshold -3 dB with an envelope settled at 0 dBFS: 2.5 dB of reduction, then the soft clip
    auto limiter = makeLimiter (48000.0, -3.0f, 0.0f, 0.0f);
    // Worked values: 0.8333 x 3 = 2.5 dB of reduction turns 1.0 into 0.7499. The soft clip then
    // gives 0.6 + 0.4 tanh(0.375), which is 0.74325.
    const auto out = runMono (limiter, constant (1.0f, 48000)).back();
    EXPECT_NEAR (limiter.getGainReductionDb(), 2.5f, 1.0e-4f);
    EXPECT_NEAR (out, 0.7432507f, 1.0e-5f);

    // every setting at 0 dB: up to 0.6 passes unchanged, louder peaks are bent towards 1
    auto neutral = makeLimiter (48000.0, 0.0f, 0.0f, 0.0f);
    const auto quiet = sine (440.0, 48000.0, 48000, 0.6f);
    // At 0.6 the sine never rises above the knee, so it must pass bit for bit with no reduction.
    EXPECT_EQ (runMono (neutral, quiet), quiet);
    EXPECT_EQ (neutral.getGainReductionDb(), 0.0f);

    float loudestOut = 0.0f;
    for (auto x : runMono (neutral, sine (440.0, 48000.0, 48000, 0.9f)))
        loudestOut = std::max (loudestOut, std::abs (x));
    EXPECT_NEAR (loudestOut, 0.8540579f, 1.0e-4f);   // 0.6 + 0.4 tanh (0.75)
}

TEST (Limiter, AttackOfOneMillisecondAndReleaseOfOneHundred)
{
    // threshold -20 dB (0.1): the reduction is 0.8333333 x 20 log10(envelope / 0.1)
    const auto reductionFor = [] (double envelope) { return 0.8333333 * 20.0 * std::log10 (envelope / 0.1); };

    for (const auto sampleRate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (sampleRate);
        auto limiter = makeLimiter (sampleRate, -20.0f, 0.0f, 0.0f);

        const auto attackSamples = (int) std::lround (0.001 * sampleRate);
        runMono (limiter, constant (1.0f, (std::size_t) attackSamples));
        // Worked at 48 kHz: after 48 samples the envelope is 1 - e^-1 = 0.632. That gives 0.8333 x
        // 20 log10(6.32), about 13.35 dB.
        EXPECT_NEAR (limiter.getGainReductionDb(), reductionFor (1.0 - std::exp (-attackSamples / (0.001 * sampleRate))), 0.02);

        runMono (limiter, constant (1.0f, (std::size_t) sampleRate));
        // Once settled at 1.0 the reduction is 0.8333 x 20, about 16.67 dB.
        EXPECT_NEAR (limiter.getGainReductionDb(), reductionFor (1.0), 0.001);

        const auto releaseSamples = (int) std::lround (0.1 * sampleRate);
        runMono (limiter, constant (0.01f, (std::size_t) releaseSamples));
        // After 100 ms at 0.01 the envelope is 0.01 + 0.99 e^-1 = 0.374, which gives about 9.55
        // dB.
        EXPECT_NEAR (limiter.getGainReductionDb(), reductionFor (0.01 + 0.99 * std::exp (-releaseSamples / (0.1 * sampleRate))), 0.02);
    }
}

TEST (Limiter, ReportedReductionIsTheGainApplied)
{
    auto limiter = makeLimiter (48000.0, -12.0f, -1.0f, 6.0f);
    const auto inputGain = std::pow (10.0f, 6.0f / 20.0f);
    // The knee is 0.6 of the -1 dB ceiling, about 0.535. Above it the soft clip also changes the
    // sample.
    const auto knee = 0.6f * std::pow (10.0f, -1.0f / 20.0f);
    const auto input = concatenate ({ noise (4800, 0.05f, 11), noise (9600, 0.9f, 12), noise (4800, 0.2f, 13) });
    auto checked = 0;

    for (auto x : input)
    {
        auto left = x, right = x;
        limiter.process (left, right);

        if (std::abs (x) > 0.001f && std::abs (left) < knee)   // below the knee only the gain acted
        {
            ASSERT_NEAR (gainToDb (left / (x * inputGain)), -limiter.getGainReductionDb(), 0.001f);
            // Counts only the checked samples taken while the reduction was above 1 dB. More than
            // 1000 of them are required, so the check covers real limiting.
            checked += limiter.getGainReductionDb() > 1.0f ? 1 : 0;
        }
    }

    EXPECT_GT (checked, 1000);
}

TEST (GainReductionMeter, RisesAtOnceAndFallsByAThousandthPerSample)
{
    // A larger target is taken at once: from 0 the meter jumps straight to 6.
    auto meter = fx::gainReductionMeterStep (0.0f, 6.0f);
    EXPECT_EQ (meter, 6.0f);

    for (int n = 1; n <= 1000; ++n)
    {
        meter = fx::gainReductionMeterStep (meter, 0.0f);

        if (n == 1 || n == 1000)
        {
            // Against a target of 0 the meter keeps 0.999 of its value each sample. After 1000
            // samples that is 6 x 0.999^1000, about 2.21.
            EXPECT_NEAR (meter, 6.0 * std::pow (0.999, n), 1.0e-4) << n;
        }
    }

    // A target below the meter moves it a thousandth of the way there. A target above the meter is
    // taken at once.
    EXPECT_NEAR (fx::gainReductionMeterStep (meter, 1.0f), meter + (1.0f - meter) * 0.001f, 1.0e-6f);
    EXPECT_EQ (fx::gainReductionMeterStep (meter, 8.0f), 8.0f);
}
