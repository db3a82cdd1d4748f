#pragma once

#include <cmath>

/**
    Exponential ADSR envelope. The attack rises toward 1.2 and stops at 1, so it reaches full level
    in finite time; decay and release approach their targets and snap to them once close enough.
    Coefficients are set once per block; process() runs once per sample.
*/
class AdsrEnvelope
{
public:
    enum Stage
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustain = 3,
        release = 4
    };

    /** Voice envelopes never attack faster than this. */
    static constexpr float voiceMinimumAttackSeconds = 0.0005f;

    /** Per-sample coefficient for a time constant: 1 - e^(-1 / max(seconds * sampleRate, 1)). */
    static float coefficientForTime (float seconds, double sampleRate) noexcept;

    /** Sets the sample rate and returns to idle at level 0. */
    void prepare (double newSampleRate) noexcept;

    /** Idle at level 0; coefficients stay. */
    void reset() noexcept;

    /**
        Sets the coefficients from times in seconds and a sustain level (clamped to 0..1). The attack
        time is first raised to minimumAttackSeconds (pass 0 for no floor).
    */
    void setParameters (float attackSeconds, float decaySeconds, float sustainLevel, float releaseSeconds,
                        float minimumAttackSeconds = voiceMinimumAttackSeconds) noexcept;

    /** Sets the raw per-sample coefficients; the sustain level is clamped to 0..1. */
    void setCoefficients (float attackCoefficient, float decayCoefficient, float sustainLevel,
                          float releaseCoefficient) noexcept;

    /** Enters the attack from the present level. */
    void noteOn() noexcept { stage = attack; }

    /** Enters the release unless idle. */
    void noteOff() noexcept
    {
        if (stage != idle)
            stage = release;
    }

    /** Advances one sample and returns the new level. */
    float process() noexcept;

    int getStage() const noexcept { return stage; }
    bool isIdle() const noexcept { return stage == idle; }
    float getLevel() const noexcept { return level; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    friend class VoiceLanes;   // steps four voices' at once

    double sampleRate = 48000.0;
    int stage = idle;
    float level = 0.0f;
    float attackCoefficient = 0.01f;
    float decayCoefficient = 0.01f;
    float sustainLevel = 0.7f;
    float releaseCoefficient = 0.01f;
};

inline float AdsrEnvelope::process() noexcept
{
    switch (stage)
    {
        case attack:
            level += (1.2f - level) * attackCoefficient;
            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = decay;
            }
            return level;

        case decay:
            level += (sustainLevel - level) * decayCoefficient;
            if (std::abs (level - sustainLevel) < 0.0001f)
            {
                level = sustainLevel;
                stage = sustain;
            }
            return level;

        case sustain:
            level = sustainLevel;
            return level;

        case release:
            level += (0.0f - level) * releaseCoefficient;
            if (level < 0.00001f)
            {
                level = 0.0f;
                stage = idle;
            }
            return level;

        default:
            level = 0.0f;
            return 0.0f;
    }
}
