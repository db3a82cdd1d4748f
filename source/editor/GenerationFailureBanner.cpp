/*
 * Turns a failure message and its code into a banner: text, kind, hide delay, a first action
 * button and whether a log is sent.
 */
#include "editor/GenerationFailureBanner.h"

juce::String GenerationFailureBanner::labelFor (Action action)
{
    switch (action)
    {
        case Action::topUp:  return "Top Up";
        case Action::signIn: return "Sign in";
        case Action::charge: return "Charge";
        case Action::retry:  return "Retry";
        case Action::none:   break;
    }
    // Action::none gives an empty label.
    return {};
}

juce::String GenerationFailureBanner::notASoundText()
{
    return "Couldn't generate a sound for that prompt. VE-1 generates synthesizer sounds only - try "
           "descriptions like 'warm bass', 'glassy pad', or 'bright lead'. The SURPRISE button can also "
           "help you get inspired.";
}

GenerationFailureBanner GenerationFailureBanner::describe (const juce::String& message, const juce::String& c)
{
    // `is` matches the whole code ignoring case, while `has` finds a case-sensitive substring.
    const auto is = [&c] (const char* name) { return c.equalsIgnoreCase (name); };
    const auto has = [&c] (const char* part) { return c.contains (part); };
    const bool transportTrouble = has ("network") || has ("timeout") || has ("http");

    GenerationFailureBanner b;

    b.text = message.isNotEmpty() ? message : juce::String ("Generation failed");
    // Example: "Timeout" with code "http_timeout" gives "Timeout [http_timeout]".
    if (c.isNotEmpty())
        b.text << " [" << c << "]";

    if (is ("bad_response") || is ("ai_bad_response") || is ("ai_no_json"))
    {
        b.kind = StatusBanner::Kind::warning;
        // For these codes the text is replaced entirely, so the code is not shown.
        b.text = notASoundText();
        b.hideAfterMs = 10000;
    }
    else
    {
        b.kind = StatusBanner::Kind::error;
        b.hideAfterMs = 7000;
    }

    // Order matters: "no_credits" also contains "credit", but it is caught first and gets Top Up
    // rather than Charge.
    if (is ("no_credits"))
        b.firstAction = Action::topUp;
    else if (is ("invalid_token"))
        b.firstAction = Action::signIn;
    else if (has ("quota") || has ("credit"))
        b.firstAction = Action::charge;
    else if (transportTrouble)
        b.firstAction = Action::retry;

    // sendLog also covers any code starting with "ai_", which includes ai_no_json and
    // ai_bad_response.
    b.sendLog = transportTrouble || is ("bad_response") || is ("bad_signature") || is ("bad_parameters")
                || c.startsWith ("ai_");
    return b;
}
