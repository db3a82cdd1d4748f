#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <functional>

/**
    Carries MIDI program changes from the audio thread to the message thread without allocating or
    locking: the audio thread pushes into a single-producer lock-free FIFO, and a message-thread timer
    hands each program number, in order, to the handler.
*/
class ProgramChangeQueue : private juce::Timer
{
public:
    explicit ProgramChangeQueue (std::function<void (int)> handlerToUse, int pollIntervalMs = 20)
        : handler (std::move (handlerToUse))
    {
        startTimer (pollIntervalMs);
    }

    ~ProgramChangeQueue() override { stopTimer(); }

    /** Audio thread. Returns false when the queue is full (the change is dropped). */
    bool push (int program) noexcept
    {
        const auto scope = fifo.write (1);
        if (scope.blockSize1 > 0)
            buffer[(size_t) scope.startIndex1] = program;
        else if (scope.blockSize2 > 0)
            buffer[(size_t) scope.startIndex2] = program;
        else
            return false;
        return true;
    }

    /** Message thread: delivers everything queued so far (the timer calls this). */
    void deliverPending()
    {
        for (;;)
        {
            int program = -1;
            {
                const auto scope = fifo.read (1);
                if (scope.blockSize1 > 0)
                    program = buffer[(size_t) scope.startIndex1];
                else if (scope.blockSize2 > 0)
                    program = buffer[(size_t) scope.startIndex2];
                else
                    return;
            }

            if (handler)
                handler (program);
        }
    }

    std::function<void (int)> handler;

private:
    void timerCallback() override { deliverPending(); }

    static constexpr int capacity = 256;
    juce::AbstractFifo fifo { capacity };
    std::array<int, capacity> buffer {};
};
