/*
 * Runs the equaliser's four biquad bands over stereo audio and redesigns them from clamped
 * settings. prepare stores the sample rate, clears every history and designs all bands. update,
 * once per block, first clears the histories if a non-finite sample was seen, then clamps and
 * redesigns each band and sets which bands run. process checks a run for non-finite samples before
 * and after passing it through each switched-on band in order. Each band's left and right filters
 * get the same coefficients, and processStereoRunRaw steps them together.
 */
#include "engine/effects/EqualiserState.h"

#include "engine/effects/EffectsCommon.h"

#include <cfloat>

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 // The vector paths are compiled for x86-64, or for 32-bit x86 built with SSE2; otherwise only the
 // scalar loops run.
 #define VE1_EQUALISER_SSE2 1
#else
 #define VE1_EQUALISER_SSE2 0
#endif

namespace
{
/** True when any sample of either channel is an infinity or a NaN. */
bool anyNonFinite (const float* left, const float* right, int numSamples) noexcept
{
    // i is shared by the vector loop and the scalar tail, so the tail starts where the four-wide
    // loop stopped (or at 0 without SSE2); a run of 0 or fewer samples reports false.
    int i = 0;
    bool found = false;

#if VE1_EQUALISER_SSE2
    // |x| > FLT_MAX, or unordered (a NaN): the "not less or equal" comparison is true for both.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = _mm_set1_ps (FLT_MAX);
    __m128 bad = _mm_setzero_ps();

    // bad gathers flags across every pass, so a single movemask at the end is enough; up to three
    // samples per channel are left for the tail.
    for (; i + 4 <= numSamples; i += 4)
    {
        const auto l = _mm_and_ps (_mm_loadu_ps (left + i), magnitude);
        const auto r = _mm_and_ps (_mm_loadu_ps (right + i), magnitude);
        bad = _mm_or_ps (bad, _mm_or_ps (_mm_cmpnle_ps (l, largest), _mm_cmpnle_ps (r, largest)));
    }

    // movemask takes each lane's top bit, which a true comparison sets, so any flagged lane gives
    // a non-zero result.
    found = _mm_movemask_ps (bad) != 0;
#endif

    // The tail ORs into found instead of returning early, keeping the vector result.
    for (; i < numSamples; ++i)
        found |= ! (std::isfinite (left[i]) && std::isfinite (right[i]));

    return found;
}
} // namespace

void EqualiserBiquad::processStereoRunRaw (EqualiserBiquad& leftFilter, EqualiserBiquad& rightFilter,
                                           float* left, float* right, int numSamples) noexcept
{
    // Only leftFilter's coefficients are read; rightFilter's own set is never used here.
    const auto* c = leftFilter.coefficients.coefficients;

#if VE1_EQUALISER_SSE2
    // Lane 0 is the left channel, lane 1 the right. Packed double arithmetic rounds each lane exactly
    // as the scalar instructions do, and the expressions below keep the single step's order.
    const auto c0 = _mm_set1_pd ((double) c[0]);
    const auto c1 = _mm_set1_pd ((double) c[1]);
    const auto c2 = _mm_set1_pd ((double) c[2]);
    const auto c3 = _mm_set1_pd ((double) c[3]);
    const auto c4 = _mm_set1_pd ((double) c[4]);
    // Clearing the sign bit of a double gives its magnitude.
    const auto magnitude = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
    const auto snapLimit = _mm_set1_pd (1.0e-8);

    // _mm_set_pd takes the high lane first, so left lands in lane 0 and right in lane 1.
    auto v1 = _mm_set_pd (rightFilter.v1, leftFilter.v1);
    auto v2 = _mm_set_pd (rightFilter.v2, leftFilter.v2);

    // The order matters: out uses the old v1, and the new v1 uses v2 before v2 is overwritten. v1
    // and v2 are captured by reference, so the history carries from call to call.
    const auto step = [&] (__m128d in) noexcept
    {
        auto out = _mm_add_pd (_mm_mul_pd (c0, in), v1);
        // Kept only where |out| > 1e-8 (false for a NaN): the single step's snap to +0.
        out = _mm_and_pd (out, _mm_cmpgt_pd (_mm_and_pd (out, magnitude), snapLimit));
        v1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (c1, in), _mm_mul_pd (c3, out)), v2);
        v2 = _mm_sub_pd (_mm_mul_pd (c2, in), _mm_mul_pd (c4, out));
        return _mm_cvtpd_ps (out);   // (left, right, 0, 0)
    };

    int i = 0;

    // Each pass interleaves four left and four right samples into (left, right) pairs and steps
    // them in time order 0..3, because each step depends on the history the previous one left.
    for (; i + 4 <= numSamples; i += 4)
    {
        const auto l = _mm_loadu_ps (left + i);
        const auto r = _mm_loadu_ps (right + i);
        const auto lr01 = _mm_unpacklo_ps (l, r);   // l0 r0 l1 r1
        const auto lr23 = _mm_unpackhi_ps (l, r);   // l2 r2 l3 r3

        const auto out0 = step (_mm_cvtps_pd (lr01));
        // movehl brings lanes 2 and 3 down to 0 and 1, so the conversion takes l1 r1.
        const auto out1 = step (_mm_cvtps_pd (_mm_movehl_ps (lr01, lr01)));
        const auto out2 = step (_mm_cvtps_pd (lr23));
        const auto out3 = step (_mm_cvtps_pd (_mm_movehl_ps (lr23, lr23)));

        const auto out01 = _mm_movelh_ps (out0, out1);   // l0 r0 l1 r1
        const auto out23 = _mm_movelh_ps (out2, out3);   // l2 r2 l3 r3
        // _MM_SHUFFLE (2, 0, 2, 0) picks lanes 0 and 2 of each half, giving l0 l1 l2 l3; the right
        // store below picks lanes 1 and 3, giving r0 r1 r2 r3.
        _mm_storeu_ps (left + i, _mm_shuffle_ps (out01, out23, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (right + i, _mm_shuffle_ps (out01, out23, _MM_SHUFFLE (3, 1, 3, 1)));
    }

    for (; i < numSamples; ++i)
    {
        // load_ss fills lane 0 and zeroes the rest, so the unpack gives (l, r, 0, 0).
        const auto out = step (_mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i))));
        _mm_store_ss (left + i, out);
        // The right sample is moved from lane 1 to lane 0 for the scalar store.
        _mm_store_ss (right + i, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    // The history goes back out lane by lane: lane 0 to the left filter and, via unpackhi, lane 1
    // to the right filter.
    leftFilter.v1 = _mm_cvtsd_f64 (v1);
    leftFilter.v2 = _mm_cvtsd_f64 (v2);
    rightFilter.v1 = _mm_cvtsd_f64 (_mm_unpackhi_pd (v1, v1));
    rightFilter.v2 = _mm_cvtsd_f64 (_mm_unpackhi_pd (v2, v2));
#else
    // The coefficients are widened to double once, not at every sample.
    const double c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4];

    // Each channel runs the whole length on its own history, with the same steps as
    // processSingleSampleRaw.
    const auto run = [&] (EqualiserBiquad& filter, float* samples) noexcept
    {
        double v1 = filter.v1, v2 = filter.v2;

        for (int i = 0; i < numSamples; ++i)
        {
            const double in = samples[i];
            double out = c0 * in + v1;

            // This test is false for a NaN as well, so a NaN output becomes 0.
            if (! (out < -1.0e-8 || out > 1.0e-8))
                out = 0.0;

            v1 = c1 * in - c3 * out + v2;
            v2 = c2 * in - c4 * out;
            samples[i] = (float) out;
        }

        filter.v1 = v1;
        filter.v2 = v2;
    };

    run (leftFilter, left);
    run (rightFilter, right);
#endif
}

// Histories are cleared before redesigning, so none of the old filter state carries across into
// the new rate.
void EqualiserState::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();

    // Every band is redesigned, because its coefficients depend on sampleRate.
    for (int band = 0; band < numBands; ++band)
        updateBand (band);
}

void EqualiserState::reset() noexcept
{
    // Each filter's reset takes that filter's own lock.
    for (size_t band = 0; band < (size_t) numBands; ++band)
    {
        leftFilters[band].reset();
        rightFilters[band].reset();
    }

    historyCorrupted = false;
}

void EqualiserState::process (float* left, float* right, int numSamples) noexcept
{
    // The single step watches both ends of the chain of bands (see process (float&, float&)); over a
    // run, a non-finite sample anywhere in the input or the output is the same finding.
    if (anyNonFinite (left, right, numSamples))
        historyCorrupted = true;

    // Bands run in order 1 to 4 over the whole run; since each band depends only on its input and
    // its own history, this matches stepping all bands at each sample.
    for (size_t band = 0; band < (size_t) numBands; ++band)
        if (bandOn[band])
            EqualiserBiquad::processStereoRunRaw (leftFilters[band], rightFilters[band], left, right, numSamples);

    if (anyNonFinite (left, right, numSamples))
        historyCorrupted = true;
}

void EqualiserState::update (bool paraEqOn, bool hpLpOn,
                             float newBand1Frequency, float newBand1Q,
                             float newBand2Frequency, float newBand2GainDb, float newBand2Q,
                             float newBand3Frequency, float newBand3GainDb, float newBand3Q,
                             float newBand4Frequency, float newBand4Q) noexcept
{
    // A non-finite input poisons the filter histories; clearing them here (locked, once per block) lets
    // the stage recover instead of staying silent.
    if (historyCorrupted)
        reset();

    // Band 1 has no setter and is clamped here; like every band, it is redesigned on every update,
    // whether switched on or off.
    band1Frequency = fx::clampTo (newBand1Frequency, 20.0f, 800.0f);
    band1Q = fx::clampTo (newBand1Q, 0.5f, 4.0f);
    updateBand (0);
    setBand2 (newBand2Frequency, newBand2GainDb, newBand2Q);
    setBand3 (newBand3Frequency, newBand3GainDb, newBand3Q);
    setBand4 (newBand4Frequency, newBand4Q);

    // Index order is band 1 (high-pass), bands 2 and 3 (peaks), band 4 (low-pass).
    bandOn = { hpLpOn, paraEqOn, paraEqOn, hpLpOn };
}

void EqualiserState::setBand2 (float frequency, float gainDb, float q) noexcept
{
    // A gain of 0 dB gives a unity peak, so band 2 then leaves the signal unchanged.
    band2Frequency = fx::clampTo (frequency, 80.0f, 4000.0f);
    band2Gain = fx::clampTo (gainDb, -18.0f, 18.0f);
    band2Q = fx::clampTo (q, 0.1f, 8.0f);
    updateBand (1);
}

void EqualiserState::setBand3 (float frequency, float gainDb, float q) noexcept
{
    band3Frequency = fx::clampTo (frequency, 500.0f, 12000.0f);
    band3Gain = fx::clampTo (gainDb, -18.0f, 18.0f);
    band3Q = fx::clampTo (q, 0.1f, 8.0f);
    updateBand (2);
}

void EqualiserState::setBand4 (float frequency, float q) noexcept
{
    band4Frequency = fx::clampTo (frequency, 2000.0f, 18000.0f);
    band4Q = fx::clampTo (q, 0.5f, 4.0f);
    updateBand (3);
}

void EqualiserState::updateBand (int band) noexcept
{
    // At 32 kHz the limit is 0.45 x 32000 = 14400 Hz, so an 18 kHz low-pass is designed at 14.4
    // kHz.
    const auto limit = [this] (float frequency) { return std::min ((double) frequency, sampleRate * maxDesignFrequencyRatio); };

    juce::IIRCoefficients coefficients;

    switch (band)
    {
        case 0:  coefficients = juce::IIRCoefficients::makeHighPass (sampleRate, limit (band1Frequency), band1Q); break;
        case 1:  coefficients = juce::IIRCoefficients::makePeakFilter (sampleRate, limit (band2Frequency), band2Q, fx::decibelsToGain (band2Gain)); break;
        case 2:  coefficients = juce::IIRCoefficients::makePeakFilter (sampleRate, limit (band3Frequency), band3Q, fx::decibelsToGain (band3Gain)); break;
        case 3:  coefficients = juce::IIRCoefficients::makeLowPass (sampleRate, limit (band4Frequency), band4Q); break;
        // A band number outside 0..3 leaves every filter unchanged.
        default: return;
    }

    // Both channels get identical coefficients, which processStereoRunRaw relies on when it reads
    // only the left filter's set.
    leftFilters[(size_t) band].setCoefficients (coefficients);
    rightFilters[(size_t) band].setCoefficients (coefficients);
}
