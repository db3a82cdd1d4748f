#include "engine/effects/EqualiserState.h"

#include "engine/effects/EffectsCommon.h"

void EqualiserState::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();

    for (int band = 0; band < numBands; ++band)
        updateBand (band);
}

void EqualiserState::reset() noexcept
{
    for (size_t band = 0; band < (size_t) numBands; ++band)
    {
        leftFilters[band].reset();
        rightFilters[band].reset();
    }

    historyCorrupted = false;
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

    band1Frequency = fx::clampTo (newBand1Frequency, 20.0f, 800.0f);
    band1Q = fx::clampTo (newBand1Q, 0.5f, 4.0f);
    updateBand (0);
    setBand2 (newBand2Frequency, newBand2GainDb, newBand2Q);
    setBand3 (newBand3Frequency, newBand3GainDb, newBand3Q);
    setBand4 (newBand4Frequency, newBand4Q);

    bandOn = { hpLpOn, paraEqOn, paraEqOn, hpLpOn };
}

void EqualiserState::setBand2 (float frequency, float gainDb, float q) noexcept
{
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
    const auto limit = [this] (float frequency) { return std::min ((double) frequency, sampleRate * maxDesignFrequencyRatio); };

    juce::IIRCoefficients coefficients;

    switch (band)
    {
        case 0:  coefficients = juce::IIRCoefficients::makeHighPass (sampleRate, limit (band1Frequency), band1Q); break;
        case 1:  coefficients = juce::IIRCoefficients::makePeakFilter (sampleRate, limit (band2Frequency), band2Q, fx::decibelsToGain (band2Gain)); break;
        case 2:  coefficients = juce::IIRCoefficients::makePeakFilter (sampleRate, limit (band3Frequency), band3Q, fx::decibelsToGain (band3Gain)); break;
        case 3:  coefficients = juce::IIRCoefficients::makeLowPass (sampleRate, limit (band4Frequency), band4Q); break;
        default: return;
    }

    leftFilters[(size_t) band].setCoefficients (coefficients);
    rightFilters[(size_t) band].setCoefficients (coefficients);
}
