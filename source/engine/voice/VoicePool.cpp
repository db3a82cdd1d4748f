/*
 * Gives notes voices and sums the voices into one signal. updateParameters sets the polyphony, and
 * that count bounds every search, steal, note-off and render that follows. Each voice carries the
 * pool's own bookkeeping (poolNote, poolVelocity, poolOrder), which noteOn and noteOff keep and
 * chooseVoiceToSteal reads. renderSamples splits a block into runs of at most VoiceLanes::maxRun
 * samples. renderChunk renders the voices that qualify together through the lanes and adds the
 * others one by one, always summing in voice order.
 */
#include "VoicePool.h"

#include "parameters/ChoiceLists.h"

#include <algorithm>
#include <cmath>

void VoicePool::prepare (double sampleRate)
{
    for (auto& v : voices)
        v.prepare (sampleRate);
    orderCounter = 0;
    lastStarted = -1;
}

void VoicePool::resetVoices()
{
    for (auto& v : voices)
        v.resetState();
    orderCounter = 0;
    lastStarted = -1;
}

void VoicePool::refreshSampleParameters() noexcept
{
    for (auto& v : voices)
        v.refreshSampleParameters();
}

void VoicePool::updateParameters (const ParameterPointers& t)
{
    static constexpr int polyphonies[] = { 1, 4, 8, 16 };

    table = &t;
    // Example: choice index 3 gives 16 voices, so the sum gain is 1 / 4; index 1 gives 4 voices
    // and a gain of 0.5.
    polyphony = polyphonies[choiceIndex (readSlot (t.polyVoices, 2.0f), 4)];
    sumGain = polyphony <= 1 ? 1.0f : 1.0f / std::sqrt ((float) polyphony);
    // Legato is only possible with a single voice.
    legato = polyphony == 1 && choiceIndex (readSlot (t.voiceMode), 2) == 1;
    stealMode = choiceIndex (readSlot (t.voiceSteal), 3);

    // Only voices within the polyphony render or take notes. A voice above it keeps its state as it
    // is; the update is a function of the settings alone, so the block that brings the voice back
    // within the polyphony updates it to exactly what every update in between would have left.
    for (int i = 0; i < polyphony; ++i)
        voices[(size_t) i].updateParameters (t);
}

bool VoicePool::isFree (const SynthVoice& v) const noexcept
{
    // A released voice whose amplitude envelope is still sounding is not free.
    return v.poolNote < 0 && v.isAmpEnvelopeIdle();
}

int VoicePool::chooseVoiceToSteal() const noexcept
{
    // Ties keep the lowest index, because each comparison is strict. Mode 0 takes the oldest note,
    // mode 1 the lowest velocity and mode 2 the highest poolNote. A released voice has poolNote
    // -1, so mode 2 prefers held notes. Any other mode takes voice 0.
    int chosen = 0;

    for (int i = 1; i < polyphony; ++i)
    {
        const auto& v = voices[(size_t) i];
        const auto& c = voices[(size_t) chosen];

        switch (stealMode)
        {
            case 0:  if (v.poolOrder < c.poolOrder)       chosen = i; break;
            case 1:  if (v.poolVelocity < c.poolVelocity) chosen = i; break;
            case 2:  if (v.poolNote > c.poolNote)         chosen = i; break;
            default: return 0;
        }
    }

    return chosen;
}

void VoicePool::noteOn (int note, float velocity)
{
    // In mono every note goes to voice 0, keeping its state when legato is on.
    if (polyphony <= 1)
    {
        auto& v = voices[0];
        v.noteOn (note, velocity, legato);
        v.poolNote = note;
        v.poolVelocity = velocity;
        v.poolOrder = ++orderCounter;
        lastStarted = 0;
        return;
    }

    int chosen = -1;
    bool restrike = false;

    // A note already held retriggers its own voice, so each note occupies at most one voice.
    for (int i = 0; i < polyphony && chosen < 0; ++i)
        if (voices[(size_t) i].poolNote == note)
        {
            chosen = i;
            restrike = true;
        }

    for (int i = 0; i < polyphony && chosen < 0; ++i)
        if (isFree (voices[(size_t) i]))
            chosen = i;

    if (chosen < 0)
        chosen = chooseVoiceToSteal();

    auto& v = voices[(size_t) chosen];
    // The voice is cleared before it starts, whether it was free, stolen or restruck, and
    // polyphonic notes never glide legato.
    v.reset();
    v.noteOn (note, velocity, false);
    if (! restrike)
        v.poolNote = note;
    v.poolVelocity = velocity;
    v.poolOrder = ++orderCounter;
    lastStarted = chosen;
}

void VoicePool::noteOff (int note)
{
    if (polyphony <= 1)
    {
        auto& v = voices[0];
        v.noteOff (note);
        // The note stays recorded while the release still sounds.
        if (v.isAmpEnvelopeIdle())
            v.poolNote = -1;
        return;
    }

    // Only the first voice holding the note is released, which matches noteOn giving a note one
    // voice.
    for (int i = 0; i < polyphony; ++i)
    {
        auto& v = voices[(size_t) i];
        if (v.poolNote == note)
        {
            v.noteOff (note);
            v.poolNote = -1;
            return;
        }
    }
}

void VoicePool::allNotesOff()
{
    // This reaches all sixteen voices, including those above the polyphony.
    for (auto& v : voices)
    {
        v.reset();
        v.poolNote = -1;
    }
}

void VoicePool::setPressure (float value)
{
    const float p = value < 0.0f ? 0.0f : std::min (value, 1.0f);
    for (auto& v : voices)
        v.pressure = p;
}

void VoicePool::renderSamples (float* out, int n) noexcept
{
    if (polyphony <= 1)
    {
        voices[0].renderSamples (out, n);
        return;
    }

    // Summed in voice order at every sample.
    std::fill (out, out + n, 0.0f);

    if (lanesEnabled)
    {
        // Example: n = 150 renders runs of 64, 64 and 22 samples.
        for (int start = 0; start < n; start += VoiceLanes::maxRun)
            renderChunk (out + start, std::min (VoiceLanes::maxRun, n - start));
    }
    else
    {
        for (int i = 0; i < polyphony; ++i)
            voices[(size_t) i].addSamples (out, n);
    }

    for (int k = 0; k < n; ++k)
        out[k] *= sumGain;
}

void VoicePool::renderChunk (float* out, int n) noexcept
{
    // The voices that can, four at a time; the others (and a lone one) on their own.
    std::array<SynthVoice*, numVoices> grouped {};
    std::array<bool, numVoices> inLanes {};
    int numGrouped = 0;

    for (int i = 0; i < polyphony; ++i)
    {
        auto& v = voices[(size_t) i];
        // Grouping is greedy: a voice joins only if it can share a render with the first voice
        // grouped.
        if (VoiceLanes::canRender (v, n) && (numGrouped == 0 || VoiceLanes::canShare (*grouped[0], v)))
        {
            grouped[(size_t) numGrouped++] = &v;
            inLanes[(size_t) i] = true;
        }
    }

    // A lone qualifying voice renders on its own.
    if (numGrouped < 2)
        inLanes.fill (false);

    if (numGrouped >= 2)
    {
        std::array<float*, numVoices> outputs {};
        // The outputs follow the same ascending voice order as grouped, so grouped[g] writes into
        // its own laneOutput.
        for (int g = 0, i = 0; i < polyphony; ++i)
            if (inLanes[(size_t) i])
                outputs[(size_t) g++] = laneOutput[(size_t) i].data();

        // Example: with 6 voices grouped and a width of 4, this renders 4 voices and then 2.
        for (int g = 0; g < numGrouped; g += lanes::width)
            lanes.render (grouped.data() + g, std::min (lanes::width, numGrouped - g), outputs.data() + g, n);

        laneRuns += (uint64_t) numGrouped;
    }

    for (int i = 0; i < polyphony; ++i)
    {
        if (! inLanes[(size_t) i])
        {
            voices[(size_t) i].addSamples (out, n);
            continue;
        }

        const float* voiceOut = laneOutput[(size_t) i].data();
        // Lane results are added at their voice's place in the order, so the floating-point sum
        // matches rendering every voice alone.
        for (int k = 0; k < n; ++k)
            out[k] += voiceOut[k];
    }
}

float VoicePool::renderSample() noexcept
{
    float sum;
    renderSamples (&sum, 1);
    return sum;
}
