/*
 * Models a string as a circular delay line. excite() writes a burst into the span just behind the
 * write position. Each step() reads the sample `delay` positions back and passes it through a
 * one-pole low-pass, a brightness blend, an optional first-order all-pass and the loop gain, then
 * writes the result back at the write position. The raw read sample also drives a two-pole body
 * resonator that is mixed into the output. prepare() must size the line first, because with length
 * 0 both process() overloads return silence. Both process paths copy the running state into a
 * StringState, run step() and copy it back.
 */
#include "KarplusStrong.h"

#include "engine/FastMath.h"
#include "parameters/ChoiceLists.h"

#include <algorithm>
#include <cmath>

KarplusStrong::KarplusStrong()
{
    updateCoefficients();
}

KarplusStrong::~KarplusStrong() = default;

void KarplusStrong::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;
    // At 48000 Hz this gives 2400 + 8 = 2408 samples. That holds the 2400-sample delay of the 20
    // Hz floor, since the delay is capped at length - 2 = 2406.
    length = (int) std::ceil (sampleRate / 20.0f) + 8;
    line.assign ((size_t) length, 0.0f);
    bodyCosine = std::cos (1884.9557f / sampleRate);
    frequency = std::numeric_limits<float>::quiet_NaN();   // the next frequency sets the delay for the new length
    updateCoefficients();
    // A new seed on each prepare varies the bursts; setRandomSeed can pin it afterwards.
    random.setSeed (juce::Time::currentTimeMillis());
    // Besides zeroing the line again, this clears the write position, the filter states and
    // bowing.
    reset();
}

void KarplusStrong::reset() noexcept
{
    std::fill (line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    dampingState = b1 = b2 = x1 = y1 = 0.0f;
    bowing = false;
    // A freshly cleared string counts as quiet at once, with no wait of a line length.
    quietSamples = length;
}

bool KarplusStrong::isQuiet() const noexcept
{
    auto below = [] (float v) { return std::abs (v) < silenceThreshold; };
    // A whole line length of quiet writes is needed because an older, louder sample could still be
    // waiting ahead of the read position.
    return quietSamples >= length && ! (excitation == bow && bowing)
           && below (dampingState) && below (b1) && below (b2) && below (x1) && below (y1);
}

void KarplusStrong::silence() noexcept
{
    std::fill (line.begin(), line.end(), 0.0f);
    dampingState = b1 = b2 = x1 = y1 = 0.0f;
    quietSamples = length;
}

void KarplusStrong::updateParameters (const ParameterPointers& table) noexcept
{
    if (table.ksExcite != nullptr)
        excitation = choiceIndex (readSlot (table.ksExcite), 3);

    // Each is clamped to 0..1; an unbound slot passes the current value back as its fallback.
    decay = juce::jlimit (0.0f, 1.0f, readSlot (table.ksDecay, decay));
    damping = juce::jlimit (0.0f, 1.0f, readSlot (table.ksDamping, damping));
    brightness = juce::jlimit (0.0f, 1.0f, readSlot (table.ksBrightness, brightness));
    bodyMix = juce::jlimit (0.0f, 1.0f, readSlot (table.ksBodyMix, bodyMix));
    harmonics = juce::jlimit (0.0f, 1.0f, readSlot (table.ksHarmonics, harmonics));

    if (table.ksTension != nullptr)
        tension = (juce::jlimit (0.0f, 1.0f, readSlot (table.ksTension)) - 0.5f) * 0.8f;

    updateCoefficients();
}

void KarplusStrong::updateCoefficients() noexcept
{
    // Ranges 0.05..0.5. At damping 0 the low-pass moves 5% of the way toward each input; at 1 it
    // moves 50%.
    dampingCoefficient = 0.45f * damping + 0.05f;
    // Ranges 0.9..0.999 and stays below 1, so each pass round the loop shrinks; the default decay
    // 0.85 gives 0.98415.
    loopGain = 0.099f * decay + 0.9f;
    bodyFeedback = 1.92f * bodyCosine;
    bodyGain = 0.35f * bodyMix;
    // A near-zero tension selects the cheaper sample loop without the all-pass.
    allPassOn = std::abs (tension) > 0.001f;
}

void KarplusStrong::updateDelay() noexcept
{
    const float f1 = frequency;
    // For example 48000 / 440 gives 109.09 samples, and 8000 Hz gives 6. The upper bound keeps
    // step()'s read position within one wrap.
    delay = juce::jlimit (2.0f, (float) std::max (length - 2, 2), sampleRate / juce::jlimit (20.0f, 8000.0f, f1));
}

void KarplusStrong::noteOn() noexcept
{
    excite();
    bowing = true;
}

void KarplusStrong::noteOff() noexcept
{
    // Under noise or pluck, bowing stays true but has no effect, because every use also checks
    // excitation == bow.
    if (excitation == bow)
        bowing = false;
}

void KarplusStrong::excite() noexcept
{
    if (length <= 0)
        return;

    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    // The burst covers one period of the string, about int (delay) samples (109 at 440 Hz and 48
    // kHz), and never more than the line.
    const int count = std::min (std::max (2, (int) delay), length);
    // Dividing by count - 1 makes the last sample land at x = 1, so the raised cosine is 0 at both
    // ends of the burst.
    const float span = (float) (count - 1);

    for (int i = 0; i < count; ++i)
    {
        float h = 2.0f * random.nextFloat() - 1.0f;

        // Pluck shapes the noise with that window, so the burst starts and ends at zero.
        if (excitation == pluck)
            h *= 0.5f - 0.5f * std::cos (twoPi * (float) i / span);

        // Adds two sine components under the same window, scaled by harmonics.
        if (harmonics > 0.0f)
        {
            const float x = (float) i / span;
            h += (0.25f * std::sin (43.9823f * x) + 0.4f * std::sin (31.415928f * x))
                 * (0.5f - 0.5f * std::cos (twoPi * x)) * harmonics;
        }

        // Fills the count samples that end just before writeIndex. The outer modulo fixes the
        // negative remainder C++ gives: with writeIndex 5, count 109 and length 2408, i = 0 gives
        // -104, which becomes 2304.
        line[(size_t) ((length + (writeIndex - count + i) % length) % length)] = h;
    }

    // The string stays not quiet until a full line of quiet writes has followed the burst.
    quietSamples = 0;
}

template <bool allPass, bool bowed>
inline float KarplusStrong::step (StringState& st) noexcept
{
    // The delay is 2..length - 2 samples: the read position wraps by one length at most.
    int readIndex = st.writeIndex - (int) delay;
    if (readIndex < 0)
        readIndex += length;
    const float s = line[(size_t) readIndex];

    // One-pole low-pass of the read sample, using the coefficient set from damping.
    st.dampingState += dampingCoefficient * (s - st.dampingState);
    // A brightness of 0 keeps the low-passed value and 1 keeps the raw sample.
    const float b = st.dampingState + brightness * (s - st.dampingState);

    float y = b;
    if constexpr (allPass)
    {
        // First-order all-pass: y = t·b + x1 - t·y1.
        y = tension * b + st.x1 - tension * st.y1;
        st.x1 = b;
        st.y1 = y;
    }

    float fb = loopGain * y;
    if constexpr (bowed)
        fb += 0.04f * (2.0f * random.nextFloat() - 1.0f);

    line[(size_t) st.writeIndex] = fb;
    // Counts consecutive quiet writes up to length; any louder write sets it back to 0.
    st.quietSamples = std::abs (fb) < silenceThreshold ? std::min (st.quietSamples + 1, length) : 0;
    if (++st.writeIndex == length)
        st.writeIndex = 0;

    // A two-pole resonator driven by the raw read sample. Its feedback comes from bodyCosine,
    // which updateCoefficients scales.
    const float body = s + bodyFeedback * st.b1 - 0.9216f * st.b2;
    st.b2 = st.b1;
    st.b1 = body;

    // The 0.85 scale before the tanh is undone by the division after it, so small signals pass at
    // unity gain.
    return 0.85f * (bodyGain * body + y);
}

KarplusStrong::StringState KarplusStrong::takeState() const noexcept
{
    return { dampingState, b1, b2, x1, y1, writeIndex, quietSamples };
}

void KarplusStrong::keepState (const StringState& st) noexcept
{
    dampingState = st.dampingState;
    b1 = st.b1;
    b2 = st.b2;
    x1 = st.x1;
    y1 = st.y1;
    writeIndex = st.writeIndex;
    quietSamples = st.quietSamples;
}

void KarplusStrong::applyOutputCurve (float* out, int numSamples) noexcept
{
    // The same curve that process() applies one sample at a time, here run over the whole block.
    fastmath::tanhRun (out, out, numSamples);
    for (int i = 0; i < numSamples; ++i)
        out[i] /= 0.85f;
}

template <bool allPass, bool bowed>
void KarplusStrong::render (const float* frequencies, float* out, int numSamples) noexcept
{
    // The string's state stays in registers over the run (the line's stores cannot touch it).
    auto st = takeState();
    for (int i = 0; i < numSamples; ++i)
    {
        // The delay is recomputed only when the frequency changes from the previous sample.
        setFrequency (frequencies[i]);
        out[i] = step<allPass, bowed> (st);
    }
    keepState (st);

    applyOutputCurve (out, numSamples);
}

KarplusStrong::Render KarplusStrong::renderForSettings() const noexcept
{
    // The tension all-pass and the bow hold between events: one sample loop for each pair.
    static constexpr Render loops[2][2] = {
        { &KarplusStrong::render<false, false>, &KarplusStrong::render<false, true> },
        { &KarplusStrong::render<true, false>, &KarplusStrong::render<true, true> },
    };

    // The all-pass and bow states change only through updateParameters, noteOn and noteOff,
    // between runs, so one loop fits the whole run.
    return loops[allPassOn ? 1 : 0][excitation == bow && bowing ? 1 : 0];
}

float KarplusStrong::process() noexcept
{
    if (length <= 0)
        return 0.0f;

    const bool bowed = excitation == bow && bowing;
    auto st = takeState();
    const float x = allPassOn ? (bowed ? step<true, true> (st) : step<true, false> (st))
                              : (bowed ? step<false, true> (st) : step<false, false> (st));
    keepState (st);
    return fastmath::tanh (x) / 0.85f;
}

void KarplusStrong::process (const float* frequencies, float* out, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    if (length <= 0)
    {
        std::fill (out, out + numSamples, 0.0f);
        // Keeps the last sample's frequency, as per-sample setFrequency calls would, although no
        // delay is computed.
        frequency = frequencies[numSamples - 1];
        return;
    }

    (this->*renderForSettings()) (frequencies, out, numSamples);
}
