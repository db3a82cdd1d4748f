#pragma once

#include "editor/StatusBanner.h"

#include <juce_core/juce_core.h>

/**
    What the status banner shows for a failed generate, refine or surprise request: chosen from the
    outcome's message and error code alone, so the whole table can be checked without a window.
*/
struct GenerationFailureBanner
{
    enum class Action
    {
        none,
        topUp,    // "Top Up": opens the top-up address
        signIn,   // "Sign in": the account dialog
        charge,   // "Charge": the account dialog
        retry     // "Retry": clicks GENERATE again
    };

    StatusBanner::Kind kind = StatusBanner::Kind::error;
    juce::String text;
    Action firstAction = Action::none;
    bool sendLog = false;        // second action "Send Log"
    int hideAfterMs = 7000;

    /** The label a first action carries ("" for none). */
    static juce::String labelFor (Action action);
    static constexpr const char* sendLogLabel = "Send Log";

    /** The text shown for the codes that mean the service could not make a sound of the prompt. */
    static juce::String notASoundText();

    /**
        Codes are compared ignoring letter case where they must equal a name, and respecting it where
        they must contain or start with one: "NO_CREDITS" gets "Top Up", "NETWORK_ERROR" gets neither
        "Retry" nor "Send Log".
    */
    static GenerationFailureBanner describe (const juce::String& message, const juce::String& errorCode);
};
