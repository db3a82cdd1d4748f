#pragma once

#include "SynthVoice.h"
#include "VoiceLanes.h"

#include <array>
#include <cstdint>

/**
    The sixteen voices and the rules that give a note a voice: polyphony, stealing, mono and legato.
    Only voices below the polyphony are searched, stolen, released by note-off and rendered.
*/
class VoicePool
{
public:
    static constexpr int numVoices = 16;

    void prepare (double sampleRate);
    /** Silences every voice without changing sample rates or tables. */
    void resetVoices();

    void updateParameters (const ParameterPointers& table);
    /** Every voice re-reads its sample loop's parameters (a parameter moved inside the block). */
    void refreshSampleParameters() noexcept;

    void noteOn (int note, float velocity);
    void noteOff (int note);
    void allNotesOff();
    void setPressure (float value);

    /** The index of the voice that the last noteOn gave the note (-1 before any). */
    int lastStartedVoice() const noexcept { return lastStarted; }

    int getPolyphony() const noexcept { return polyphony; }
    float getSumGain() const noexcept { return sumGain; }
    bool isLegato() const noexcept { return legato; }
    int getStealMode() const noexcept { return stealMode; }
    uint64_t getOrderCounter() const noexcept { return orderCounter; }

    SynthVoice& operator[] (int index) noexcept { return voices[(size_t) index]; }
    const SynthVoice& operator[] (int index) const noexcept { return voices[(size_t) index]; }

    /** The voice sum of one sample: voice 0 alone in mono, else the first `polyphony` voices times the sum gain. */
    float renderSample() noexcept;

    /** The voice sums of the next n samples into out, rendered one voice after the other through the
        whole run (no note may start or end inside the run): at each sample the same sum as renderSample(). */
    void renderSamples (float* out, int n) noexcept;

    /** With lanes off every voice renders on its own (the reference that the four-voice form must match). */
    void setLaneRenderingEnabled (bool enabled) noexcept { lanesEnabled = enabled; }
    /** The lanes' build: the widest the processor has (the default), or a narrower one. */
    void useLaneBuild (VoiceLanes::Build build) noexcept { lanes.useBuild (build); }

    /** How many voice runs the four-voice form has rendered (for tests and the benchmark). */
    uint64_t getLaneRunCount() const noexcept { return laneRuns; }

private:
    bool isFree (const SynthVoice& v) const noexcept;
    int chooseVoiceToSteal() const noexcept;

    /** The voices of one run of up to VoiceLanes::maxRun samples, summed into out. */
    void renderChunk (float* out, int n) noexcept;

    std::array<SynthVoice, numVoices> voices;
    VoiceLanes lanes;
    std::array<std::array<float, VoiceLanes::maxRun>, numVoices> laneOutput {};
    bool lanesEnabled = true;
    uint64_t laneRuns = 0;
    const ParameterPointers* table = nullptr;
    int polyphony = 1;
    bool legato = false;
    int stealMode = 0;
    uint64_t orderCounter = 0;
    float sumGain = 1.0f;
    int lastStarted = -1;
};
