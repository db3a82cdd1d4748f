#pragma once

#include <algorithm>
#include <atomic>
#include <memory>

/**
    The process-wide, read-only store of band-limited single-cycle waveforms played by the
    oscillator's "Wavetable" wave.

    Twelve tables (one per entry of the wavetable choice list), each in four morph frames and
    eleven mip levels of 2048 samples. Frame f is synthesised with the morph value P = f / 3; mip
    level m holds harmonics 1 to 1024 >> m only. Every level is normalised on its own to a peak
    magnitude of 1 (a level without any harmonic above the threshold stays silent).

    The bank is built once per process by the first call of get(), under the thread-safe
    initialisation of a function-local static, and never changes afterwards. The build takes a
    noticeable moment, so it must happen off the audio thread: every Oscillator binds the bank
    when it is constructed, and the processor may call get() itself before any audio runs.
*/
class WavetableBank
{
public:
    static constexpr int numTables = 12;
    static constexpr int numFrames = 4;
    static constexpr int numMipLevels = 11;
    static constexpr int tableSize = 2048;
    static constexpr int maxHarmonic = tableSize / 2;

    /** The process's bank; builds it on the first call (a concurrent caller waits for that build). */
    static const WavetableBank& get();

    /** How many banks this process has built: 0 before the first get(), 1 ever after. */
    static int getNumBuilds() noexcept { return numBuilds.load(); }

    /** One mip level (tableSize samples); table, frame and mip are clamped into range. The levels
        of a frame follow one another: level m starts tableSize * m samples after level 0. */
    const float* getLevel (int table, int frame, int mip) const noexcept
    {
        table = std::clamp (table, 0, numTables - 1);
        frame = std::clamp (frame, 0, numFrames - 1);
        mip = std::clamp (mip, 0, numMipLevels - 1);
        return samples.get() + ((table * numFrames + frame) * numMipLevels + mip) * tableSize;
    }

    /** One sample; every argument is clamped into range (the index to 0..tableSize - 1). */
    float getSample (int table, int frame, int mip, int index) const noexcept;

    WavetableBank (const WavetableBank&) = delete;
    WavetableBank& operator= (const WavetableBank&) = delete;

private:
    WavetableBank();

    static std::atomic<int> numBuilds;
    std::unique_ptr<float[]> samples;
};
