/*
 * Filters one voice's signal with one of seven models that share one coefficient set:
 * setCutoffAndResonance() turns cutoff and resonance into the SVF gain g, the damping input twoD,
 * the feedback amounts and, for the diode, the pole a. process() then routes each sample by type.
 * The SVF types and the Steiner model run the shared svfStep core on their own state pairs, and
 * LP24 chains two steps.
 */
#include "SvfFilter.h"

#include "engine/FastMath.h"
#include "engine/SanitizeState.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

/** One trapezoidal state-variable step with gain g and damping k on the state pair (s1 band, s2 low), both flushed. */
SvfFilter::SvfOutputs svfStep (float x, float g, float k, float& s1, float& s2) noexcept
{
    // Solves the implicit trapezoidal step for the high-pass output first. bp and lp follow from
    // it, and each state moves by twice that step's increment.
    const float hp = (x - (k + g) * s1 - s2) / (1.0f + k * g + g * g);
    const float bp = g * hp + s1;
    s1 = bp + g * hp;
    const float lp = g * bp + s2;
    s2 = lp + g * bp;
    sanitizeState (s1);
    sanitizeState (s2);
    return { lp, bp, hp };
}
} // namespace

void SvfFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    piOverSampleRate = pi / sampleRate;
    // The cached g and pole belong to the old rate; without clearing both flags, an unchanged
    // cutoff would keep them.
    coefficientsValid = poleValid = false;
    clearState();
}

void SvfFilter::clearState() noexcept
{
    svf1s1 = svf1s2 = svf2s1 = svf2s2 = 0.0f;
    steinerS1 = steinerS2 = 0.0f;
    diodeStages.fill (0.0f);
}

float SvfFilter::svfDampingFor (float d) noexcept
{
    // Equals max(2d, 0.04): d 0 gives k 0.04 (Q 25), and d 0.98 gives k 1.96.
    return 2.0f * std::max (0.5f * (2.0f * d), 0.02f);
}

float SvfFilter::steinerDampingFor (float d) noexcept
{
    return 2.0f * std::max (0.5f - 0.45f * d, 0.015f);
}

void SvfFilter::setCutoffAndResonance (float cutoffHz, float d) noexcept
{
    // The tangent (and for the diode model the exponential) only when the cutoff has moved: a held
    // note without cutoff modulation keeps its coefficients.
    if (cutoffHz != cutoff || ! coefficientsValid)
    {
        cutoff = cutoffHz;
        const double w = (double) cutoffHz * piOverSampleRate;
        g = fastmath::tan ((float) w);
        // a depends on the cutoff too, but it is worked out below only for the diode type.
        poleValid = false;
        coefficientsValid = true;
    }

    if (type == diode && ! poleValid)
    {
        a = std::exp ((float) (-2.0 * pi * (double) cutoff / sampleRate));
        oneMinusA = 1.0f - a;
        poleValid = true;
    }

    resonance = d;
    twoD = 2.0f * d;
    steinerFeedback = 3.8f * d;
    diodeFeedback = 4.2f * d;
}

void SvfFilter::setType (int newType) noexcept
{
    type = newType;
    if (type == diode && ! poleValid)
    {
        // setCutoffAndResonance() skips the pole for other types, so a switch to the diode must
        // compute it from the stored cutoff.
        a = getPole();
        oneMinusA = 1.0f - a;
        poleValid = true;
    }
}

float SvfFilter::getPole() const noexcept
{
    return poleValid ? a : std::exp ((float) (-2.0 * pi * (double) cutoff / sampleRate));
}

float SvfFilter::process (float x, float& s1, float& s2) noexcept
{
    // Same k as svfDampingFor(resonance), taken from the cached twoD.
    return selectOutput (svfStep (x, g, 2.0f * std::max (0.5f * twoD, 0.02f), s1, s2));
}

inline float SvfFilter::selectOutput (const SvfOutputs& out) const noexcept
{
    switch (type)
    {
        case bandPass:  return out.bandPass;
        case highPass:  return out.highPass;
        // Low plus high pass leaves the band removed.
        case notch:     return out.lowPass + out.highPass;
        default:        return out.lowPass;
    }
}

float SvfFilter::process (float x) noexcept
{
    switch (type)
    {
        case lp24:
        {
            const float k = 2.0f * std::max (0.5f * twoD, 0.02f);
            return svfStep (svfStep (x, g, k, svf1s1, svf1s2).lowPass, g, k, svf2s1, svf2s2).lowPass;
        }
        case steiner:   return processSteiner (x);
        case diode:     return processDiode (x);
        default:        return process (x, svf1s1, svf1s2);
    }
}

float SvfFilter::processSteiner (float x) noexcept
{
    // The saturated band state fed back against the saturated input drives the same SVF core.
    const float u = fastmath::tanh (1.1f * x + 0.02f);
    const float fedBack = u - steinerFeedback * 0.3f * fastmath::tanh (1.2f * steinerS1);
    return svfStep (fedBack, g, steinerDampingFor (resonance), steinerS1, steinerS2).lowPass;
}

float SvfFilter::processDiode (float x) noexcept
{
    auto& y = diodeStages;
    // The last stage, saturated, is fed back against the input. At 1 kHz and 48 kHz a is about
    // 0.877, so each stage moves about 12% of the way to its saturated input per sample.
    const float v = x - diodeFeedback * fastmath::tanh (1.1f * y[3]);
    y[0] = fastmath::tanh (v) * oneMinusA + a * y[0];
    for (size_t i = 1; i < y.size(); ++i)
        y[i] = fastmath::tanh (1.02f * y[i - 1]) * oneMinusA + a * y[i];

    for (auto& stage : y)
        sanitizeState (stage);

    return y[3];
}
