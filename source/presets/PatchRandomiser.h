#pragma once

#include <cstdint>

class TonvikAudioProcessor;

/**
    "Shuffle": turns the processor's patch into a random, playable one. Picks an engine by fixed
    weights (Subtractive 25, FM 22, KarplusStrong 22, Granular 8, Additive 23 per cent), draws the
    filter, filter envelope, LFO and drive settings every engine shares, then the amplitude envelope
    and the engine's own main parameters by that engine's recipe. Every other parameter keeps its
    value. The change is one undo step between a "pre-randomize" and a "randomize" capture.

    A running parameter ramp is stopped first, so the shuffled patch is what plays and what the
    "randomize" capture holds. Values are set through the host-notifying setter without change
    gestures. Message thread only.
*/
void randomizePatch (TonvikAudioProcessor& processor);

/**
    Seeds the calling thread's randomiser generator (MT19937) with a fixed value, so a sequence of
    shuffles can be reproduced. Without it, each thread's generator is seeded once, on first use,
    from the system's non-deterministic random source.
*/
void seedPatchRandomiser (std::uint32_t seed);
