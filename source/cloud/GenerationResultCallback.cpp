/*
 * Turns a generate or refine result into changes to the processor and an outcome for the editor,
 * and holds the processor's side that starts such requests. startRequest pushes a capture of the
 * current parameters on the undo history, replaces any running client and gives the new one a
 * GenerationResultCallback. When that callback runs, applyGenerationResult updates the account,
 * the current patch, the parameter ramp, the undo history and the conversation history. The
 * capture pushed before each request is the entry that the failure path steps the cursor back
 * over.
 */
#include "GenerationResultCallback.h"

#include "PatchExchangeFormat.h"

void GenerationResultCallback::operator() (const AICloudClient::Result& result) const
{
    applyGenerationResult (processor, onOutcome, prompt, result);
}

void applyGenerationResult (juce::WeakReference<TonvikAudioProcessor> processor,
                            const TonvikAudioProcessor::GenerationOutcomeCallback& onOutcome,
                            const juce::String& prompt, const AICloudClient::Result& r)
{
    // The outcome is filled from the result before the processor is looked up, so the editor gets
    // the same fields even after the processor is gone.
    TonvikAudioProcessor::GenerationOutcome outcome;
    outcome.success = r.success;
    outcome.message = r.message;
    outcome.errorCode = r.errorCode;
    outcome.creditBalance = r.creditBalance;
    outcome.cost = r.cost;
    outcome.topUpUrl = r.topUpUrl;

    if (auto* p = processor.get())
    {
        auto& account = p->accountState;

        if (r.creditBalance >= 0)
        {
            account.creditBalance.store (r.creditBalance);
            // Saved only when a balance was stored, so a reply without a usable balance writes
            // nothing.
            account.save();
        }

        if (r.topUpUrl.isNotEmpty())
            account.topUpUrl = r.topUpUrl;

        if (r.success)
        {
            // The patch becomes current before the ramp starts and before the undo push, so the
            // undo entry and conversation turn record the same patch the ramp heads to.
            p->currentPatch = r.patch;
            p->parameterRamp.start (r.patch);
            p->undoHistory.push (r.patch);
            p->recordConversationTurn (prompt, r.patch);
            // Only a successful result suggests a preset name; on failure it keeps the outcome's
            // default.
            outcome.suggestedPresetName = r.patch.label;
        }
        else if (p->undoHistory.cursor > 0)
        {
            // The capture taken before the request stays as a redo entry, which the next push drops.
            --p->undoHistory.cursor;
        }
    }

    // An empty std::function is skipped, so callers may pass no outcome callback.
    if (onOutcome)
        onOutcome (outcome);
}

//==============================================================================
// The processor's side of generation.

void TonvikAudioProcessor::startGeneration (const juce::String& prompt, bool includeFx, GenerationOutcomeCallback onOutcome)
{
    // Generate sends no capture, so the service starts from the prompt and history alone.
    startRequest ("pre-generate", false, prompt, includeFx, std::move (onOutcome));
}

void TonvikAudioProcessor::startRefine (const juce::String& prompt, bool includeFx, GenerationOutcomeCallback onOutcome)
{
    // Refine sends the capture, so the service works from the sound as it is now.
    startRequest ("pre-refine", true, prompt, includeFx, std::move (onOutcome));
}

void TonvikAudioProcessor::startRequest (const juce::String& captureLabel, bool sendCapture, const juce::String& prompt,
                                         bool includeFx, GenerationOutcomeCallback onOutcome)
{
    auto capture = captureSnapshot (parameters, captureLabel);
    // Pushed before the request is made, so a success lands after it (undo returns to the
    // pre-request sound) and a failure can step back over it.
    undoHistory.push (capture);

    lastPrompt = prompt;

    // Deleting the running request cancels it and waits for its thread: its reply is never applied.
    aiClient.reset();

    // A weak reference lets applyGenerationResult skip the processor changes when the processor is
    // deleted before the reply arrives.
    GenerationResultCallback completion { juce::WeakReference<TonvikAudioProcessor> (this), std::move (onOutcome), prompt };

    // A void var stands for "no current patch" in a generate request.
    aiClient = std::make_unique<AICloudClient> (prompt,
                                                [completion] (AICloudClient::Result result) { completion (result); },
                                                sendCapture ? patchToJson (capture) : juce::var(),
                                                conversationHistoryToVar(),
                                                includeFx,
                                                accountState.token);
    aiClient->setTimeoutMs (generationTimeoutMs);
    // Timeout is set before the thread starts, so the request uses it from its first connection
    // attempt.
    aiClient->startThread();
}

void TonvikAudioProcessor::recordConversationTurn (const juce::String& prompt, const PatchSnapshot& patch)
{
    auto* turn = new juce::DynamicObject();
    turn->setProperty ("prompt", prompt);
    turn->setProperty ("patch", patchToJson (patch));
    conversationHistory.push_back (juce::var (turn));

    // Keeps the newest maxConversationTurns turns by dropping from the front; with a limit of 5, a
    // sixth turn drops the oldest.
    while ((int) conversationHistory.size() > maxConversationTurns)
        conversationHistory.pop_front();
}

juce::var TonvikAudioProcessor::conversationHistoryToVar() const
{
    juce::Array<juce::var> turns;
    for (const auto& turn : conversationHistory)
        turns.add (turn.clone());
    return juce::var (turns);
}
