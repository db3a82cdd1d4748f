#include "MidiLearnBindings.h"

#include <memory>

namespace
{
constexpr int learnPollIntervalMs = 10;

bool isLearnableController (int controller) noexcept
{
    return controller >= 0 && controller < MidiLearnBindings::numControllers && controller != 120 && controller != 123;
}
} // namespace

MidiLearnBindings::MidiLearnBindings (juce::AudioProcessorValueTreeState& s) : state (s) {}

MidiLearnBindings::~MidiLearnBindings()
{
    stopTimer();
    delete armedParamId.exchange (nullptr);
}

//==============================================================================
bool MidiLearnBindings::handleController (int controller, int value) noexcept
{
    if (! isLearnableController (controller))
        return false;

    if (armedParamId.load() != nullptr)
    {
        int pending = -1;
        if (learnedController.compare_exchange_strong (pending, controller))
            return false;   // learned: the message thread binds it; this message's value is not applied

        if (pending == controller)
            return false;   // the binding of this controller is being completed
    }

    juce::RangedAudioParameter* parameter = nullptr;
    {
        const juce::ScopedTryLock sl (lock);
        if (! sl.isLocked())
            return false;
        parameter = boundParameters[(size_t) controller];
    }

    if (parameter == nullptr)
        return false;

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

    delete armedParamId.exchange (new juce::String (parameterID));
    startTimer (learnPollIntervalMs);
}

bool MidiLearnBindings::completePendingLearn()
{
    const int controller = learnedController.exchange (-1);
    if (controller < 0)
        return false;

    const std::unique_ptr<juce::String> parameterID (armedParamId.exchange (nullptr));
    if (parameterID == nullptr)
        return false;

    const juce::ScopedLock sl (lock);
    for (auto it = ccToParamId.begin(); it != ccToParamId.end();)
        it = (it->first == controller || it->second == *parameterID) ? ccToParamId.erase (it) : std::next (it);

    ccToParamId[controller] = *parameterID;
    resolveBoundParameters();
    return true;
}

void MidiLearnBindings::timerCallback()
{
    completePendingLearn();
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
    boundParameters.fill (nullptr);
    for (const auto& [controller, id] : ccToParamId)
        boundParameters[(size_t) controller] = state.getParameter (id);
}
