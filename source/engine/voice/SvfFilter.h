#pragma once

#include <array>

/**
    The voice filter: a trapezoidal state-variable filter for LP12, LP24, BP, HP and Notch, a
    Steiner-style model with saturating band feedback and a four-stage diode ladder (the entries of
    filterTypeNames, in that order).

    The owner sets cutoff and resonance every sample with setCutoffAndResonance(), then calls
    process(x). In the SVF types resonance raises the damping (0 gives Q 25, 0.98 gives Q 0.51); the
    Steiner and diode models use it as feedback. Every state is flushed after its update, so a NaN
    or infinite input costs one sample and no denormal survives.
*/
class SvfFilter
{
public:
    enum Type
    {
        lp12 = 0,
        lp24 = 1,
        bandPass = 2,
        highPass = 3,
        notch = 4,
        steiner = 5,
        diode = 6
    };

    /** Sets the sample rate and clears every state. */
    void prepare (double newSampleRate) noexcept;

    /** Same as clearState(). */
    void reset() noexcept { clearState(); }

    /** Zeroes every state of every model; coefficients and type stay. */
    void clearState() noexcept;

    /** Any value; types outside 0..6 run as LP12. */
    void setType (int newType) noexcept;

    /**
        Computes the coefficients for a cutoff in Hz and a resonance d (the caller keeps them in range):
        g = tan(pi fc / sr), a = e^(-2 pi fc / sr), damping 2d, Steiner feedback 3.8d, diode feedback 4.2d.
    */
    void setCutoffAndResonance (float cutoffHz, float resonance) noexcept;

    /** Filters one sample with the current type. */
    float process (float x) noexcept;

    /** One SVF tick on the given state pair (s1 band, s2 low); returns the output selected by the type. */
    float process (float x, float& s1, float& s2) noexcept;

    int getType() const noexcept { return type; }
    float getCutoff() const noexcept { return cutoff; }
    float getResonance() const noexcept { return resonance; }
    float getG() const noexcept { return g; }
    /** The diode model's one-pole coefficient e^(-2 pi fc / sr) for the current cutoff. */
    float getPole() const noexcept;
    double getSampleRate() const noexcept { return sampleRate; }

    /** SVF damping k = max(2d, 0.04) for a resonance d. */
    static float svfDampingFor (float resonance) noexcept;

    /** Steiner damping k = 2 max(0.5 - 0.45d, 0.015) for a resonance d. */
    static float steinerDampingFor (float resonance) noexcept;

    /** The three outputs of one state-variable step. */
    struct SvfOutputs
    {
        float lowPass, bandPass, highPass;
    };

private:
    friend class VoiceLanes;   // runs four voices' stages at once

    /** The output the current SVF type takes from one step. */
    float selectOutput (const SvfOutputs& out) const noexcept;
    float processSteiner (float x) noexcept;
    float processDiode (float x) noexcept;

    double sampleRate = 48000.0;
    double piOverSampleRate = 3.14159265358979323846 / 48000.0;
    float cutoff = 1000.0f;
    float resonance = 0.0f;
    float g = 0.1f;
    float twoD = 0.5f;
    float svf1s1 = 0.0f, svf1s2 = 0.0f;
    float svf2s1 = 0.0f, svf2s2 = 0.0f;
    float steinerS1 = 0.0f, steinerS2 = 0.0f;
    float steinerFeedback = 0.0f;
    float oneMinusA = 0.1f;
    float a = 0.9f;
    float diodeFeedback = 0.0f;
    std::array<float, 4> diodeStages {};
    int type = lp24;
    bool coefficientsValid = false;   // g matches cutoff at this sample rate
    bool poleValid = false;           // a matches cutoff (computed for the diode model only)
};
