#pragma once

#include "Lanes.h"

#include <array>

class SynthVoice;

/**
    Renders up to four voices at once, one voice per vector lane, with every sample exactly as each
    voice's own sample loop would give it.

    A voice is a mono chain up to the sum, and the voices of one instance share their settings, so
    four of them run through the same code with their own states side by side: the oscillators'
    unison copies (phases in double precision), the sub, the mix, the cutoff's exponential and
    tangent, the filter, the fold and the drive. What each voice steps on its own (glide, LFOs,
    envelopes, pitch envelope, drift and key tracking) runs first for the whole run, four voices at
    a time as well (voice by voice where an LFO samples and holds); the noise generators and an
    engine other than the subtractive one run voice by voice.

    Covered: every engine (the subtractive one with saw, pulse, triangle and unwarped wavetable
    waves; the others render their runs voice by voice first), the state-variable filter types, the
    "Tape", "Tube" and "Transistor" drives, no active modulation-matrix slot, and an amplitude
    envelope that does not come to its end within the run (so no voice goes to rest inside it).
    canRender() says whether a voice qualifies; the others render on their own.
*/
class VoiceLanes
{
public:
    static constexpr int maxRun = 64;

    /** True when the voice can render its next n samples (n <= maxRun) here. */
    static bool canRender (const SynthVoice& voice, int n) noexcept;

    /** True when b can share a render with a (the settings the lanes treat as common are equal). */
    static bool canShare (const SynthVoice& a, const SynthVoice& b) noexcept;

    /** The wavetable mip levels of four frequencies worked out side by side, as the oscillators in
        lanes take them (for the tests: each must be Oscillator::mipLevelFor of its frequency). */
    static void mipLevelsInLanes (const float* frequencies, double sampleRate, int* levels) noexcept;

    /** Renders the next n samples (n <= maxRun) of count voices (1..4, each passing canRender, all
        able to share with the first) into out[i][0..n). */
    void render (SynthVoice* const* voices, int count, float* const* out, int n) noexcept;

    /** The builds of render(): for the x86-64 baseline (SSE2), for AVX (four doubles in one register,
        three-operand forms) and for AVX2 (with gathers for the wavetable reads). All give the same
        bits: none contracts into fused multiply-adds, so every operation rounds as in SSE2. */
    enum class Build { baseline, avx, avx2 };

    /** The widest build this processor runs. */
    static Build widestBuild() noexcept;

    /** The build render() runs: the widest the processor has (the default), or a narrower one. */
    void useBuild (Build wanted) noexcept;

private:
    template <typename D4> struct OscillatorLanes;

    /** render(), inlined into its builds (wide: the AVX2 one, which gathers). */
    /** D4 and U4 are the double and 64-bit integer lanes of the build (lanes::wide or lanes::pairs). */
    template <bool wide, typename D4, typename U4>
    VE1_FORCE_INLINE void renderRun (SynthVoice* const* voices, int count, float* const* out, int n) noexcept;
    void renderBaseline (SynthVoice* const* voices, int count, float* const* out, int n) noexcept;
    void renderAvx (SynthVoice* const* voices, int count, float* const* out, int n) noexcept;
    void renderAvx2 (SynthVoice* const* voices, int count, float* const* out, int n) noexcept;
    Build build = widestBuild();

    struct EnvelopeLanes;
    template <typename D4> struct LfoLanes;
    template <typename U4> struct DriftLanes;

    /** Glide, LFOs (not sample-and-hold), envelopes, pitch envelope, drift and key tracking of the
        voices for n samples, four at a time, into the arrays below. */
    template <typename D4, typename U4>
    VE1_FORCE_INLINE void stepInLanes (SynthVoice* const* voices, int count, int n, bool lfo1Listens, bool lfo2Listens, bool subtractive) noexcept;
    using Lane = std::array<float, lanes::width>;

    // What each voice steps on its own, one entry per sample and lane.
    std::array<Lane, maxRun> frequency {}, lfo1 {}, lfo2 {}, filterEnvelope {}, ampEnvelope {}, pitchCents {},
        drift1 {}, drift2 {}, noise {}, keyTrack {};
    // What goes into each voice's filter: the engine's run, or the subtractive engine's mix.
    std::array<Lane, maxRun> voiceSource {};
    // The stages' signals, one entry per sample and lane.
    std::array<Lane, maxRun> cutoffShift {}, oscFrequency1 {}, oscFrequency2 {}, oscWidth1 {}, oscWidth2 {}, subOutput {},
        oscOutput1 {}, oscOutput2 {}, filterGain {}, filterDamping {}, filtered {};
    std::array<float, maxRun> engineFrequency {};   // one voice's at a time
};
