/*
 * The audio thread passes each controller message to handleController, which does one of three
 * things: it claims an unlearned controller for the armed parameter through learnedController,
 * parks the value in the held slot while that learn is pending, or applies the value through the
 * boundParameters pointer table. On the message thread, completePendingLearn turns a claimed
 * number into a ccToParamId entry. The timer calls it, and so does every public message-thread
 * call. resolveBoundParameters then republishes the pointer table under the lock.
 * learnedController is cleared only after that republish, which is how applyHeldValue knows the
 * held value has a parameter to go to.
 */
#include "MidiLearnBindings.h"

#include <memory>
#include <utility>

namespace
{
constexpr int learnPollIntervalMs = 10;

bool isLearnableController (int controller) noexcept
{
    // Numbers outside 0..127 would index past boundParameters. Controllers 120 and 123 are never
    // learned or applied.
    return controller >= 0 && controller < MidiLearnBindings::numControllers && controller != 120 && controller != 123;
}
} // namespace

MidiLearnBindings::MidiLearnBindings (juce::AudioProcessorValueTreeState& s) : state (s) {}

MidiLearnBindings::~MidiLearnBindings()
{
    // Stopping the timer first means no callback can reach completePendingLearn while the armed
    // string is being freed.
    stopTimer();
    delete armedParamId.exchange (nullptr);
}

//==============================================================================
bool MidiLearnBindings::handleController (int controller, int value) noexcept
{
    if (! isLearnableController (controller))
        return false;

    // The held value is older than this message, so it is flushed before this message is applied;
    // flushing it afterwards would overwrite the newer value.
    bool changed = applyHeldValue();

    int pending = learnedController.load();
    if (pending < 0 && armedParamId.load() != nullptr)
    {
        // This claims the number only while learnedController is still -1. On failure, pending
        // receives the number already learned, and the checks below use it.
        if (learnedController.compare_exchange_strong (pending, controller))
            return changed;   // learned: the message thread binds it; this message's value is not applied
    }

    if (pending == controller)
    {
        // Its binding is being made: keep the latest value for when it exists.
        heldController = controller;
        heldValue = value;
        return changed;
    }

    // With no binding the pointer is null and applyValue returns false, so the message changes
    // nothing.
    return applyValue (boundParameters[(size_t) controller].load(), value) || changed;
}

bool MidiLearnBindings::applyHeldValue() noexcept
{
    // While learnedController still equals the held number, the table has not been republished
    // yet, so the value keeps waiting.
    if (heldController < 0 || learnedController.load() == heldController)
        return false;

    // The slot is emptied before the value is applied, so each held value is applied once.
    const int controller = std::exchange (heldController, -1);
    return applyValue (boundParameters[(size_t) controller].load(), heldValue);
}

bool MidiLearnBindings::applyValue (juce::RangedAudioParameter* parameter, int value) noexcept
{
    if (parameter == nullptr)
        return false;

    // For example, value 64 gives 64/127 ≈ 0.504. Values above 127 clamp to 1 and negative values
    // clamp to 0.
    const float normalised = juce::jlimit (0.0f, 1.0f, (float) value / 127.0f);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
    return true;
}

//==============================================================================
void MidiLearnBindings::arm (const juce::String& parameterID)
{
    // A controller learned for the previously armed parameter belongs to that parameter.
    completePendingLearn();

    // One exchange both installs the new string and frees the previously armed one, so arming
    // twice leaves only the latest.
    delete armedParamId.exchange (new juce::String (parameterID));
    startTimer (learnPollIntervalMs);
}

bool MidiLearnBindings::completePendingLearn()
{
    // The learned number stays visible to the audio thread until the binding exists, so that the
    // controller's messages in between are held rather than applied to an old binding or lost.
    const int controller = learnedController.load();
    if (controller < 0)
        return false;

    // Taking the string disarms, so later controller messages are no longer learned.
    const std::unique_ptr<juce::String> parameterID (armedParamId.exchange (nullptr));
    if (parameterID == nullptr)
    {
        // A learned number with nothing armed is discarded so that the next arm can learn again.
        learnedController.store (-1);
        return false;
    }

    {
        const juce::ScopedLock sl (lock);
        // For example, binding CC 7 to gain, when gain had CC 1 and CC 7 drove pan, removes both
        // old entries and leaves only 7 → gain.
        for (auto it = ccToParamId.begin(); it != ccToParamId.end();)
            it = (it->first == controller || it->second == *parameterID) ? ccToParamId.erase (it) : std::next (it);

        ccToParamId[controller] = *parameterID;
        resolveBoundParameters();
    }

    // handleController keeps holding values until this line, so no message reaches the old pointer
    // after the new one is published.
    learnedController.store (-1);
    return true;
}

void MidiLearnBindings::timerCallback()
{
    completePendingLearn();
    // A completed learn disarms, so the timer usually stops here on the tick after a learn.
    if (! isArmed())
        stopTimer();
}

void MidiLearnBindings::clearParameter (const juce::String& parameterID)
{
    completePendingLearn();

    const juce::ScopedLock sl (lock);
    for (auto it = ccToParamId.begin(); it != ccToParamId.end();)
        it = it->second == parameterID ? ccToParamId.erase (it) : std::next (it);
    resolveBoundParameters();
}

int MidiLearnBindings::controllerFor (const juce::String& parameterID)
{
    completePendingLearn();

    const juce::ScopedLock sl (lock);
    for (const auto& [controller, id] : ccToParamId)
        if (id == parameterID)
            return controller;
    return -1;
}

//==============================================================================
std::vector<MidiLearnBindings::Binding> MidiLearnBindings::getBindings()
{
    completePendingLearn();

    std::vector<Binding> result;
    const juce::ScopedLock sl (lock);
    result.reserve (ccToParamId.size());
    for (const auto& [controller, id] : ccToParamId)
        result.push_back ({ controller, id });
    return result;
}

void MidiLearnBindings::replaceBindings (const std::vector<Binding>& bindings)
{
    completePendingLearn();

    const juce::ScopedLock sl (lock);
    ccToParamId.clear();
    for (const auto& b : bindings)
        if (b.controller >= 0 && b.controller < numControllers && b.parameterID.isNotEmpty())
            ccToParamId[b.controller] = b.parameterID;
    resolveBoundParameters();
}

void MidiLearnBindings::resolveBoundParameters()
{
    std::array<juce::RangedAudioParameter*, numControllers> resolved {};
    for (const auto& [controller, id] : ccToParamId)
        resolved[(size_t) controller] = state.getParameter (id);

    for (size_t c = 0; c < resolved.size(); ++c)
        if (boundParameters[c].load() != resolved[c])
            boundParameters[c].store (resolved[c]);
}
