// The banner a failed request leaves: kind, text, actions and delay for each kind of error code,
// including the letter-case rules (names compared ignoring case, parts and prefixes respecting it).

#include "editor/GenerationFailureBanner.h"

#include <gtest/gtest.h>

namespace
{
using Action = GenerationFailureBanner::Action;
using Kind = StatusBanner::Kind;

// Every row below whose text is nullptr expects this string: the bad_response, ai_bad_response and
// ai_no_json codes in any letter case. Each of those rows is also a warning that hides after 10000
// ms.
const juce::String fixedText =
    "Couldn't generate a sound for that prompt. VE-1 generates synthesizer sounds only - try descriptions "
    "like 'warm bass', 'glassy pad', or 'bright lead'. The SURPRISE button can also help you get inspired.";

// One expected result of describe(message, code). The result is checked field by field: kind,
// text, the label of the first action, whether the log is sent, and the hide delay.
struct Row
{
    const char* message;
    const char* code;
    Kind kind;
    const char* text;        // nullptr: the fixed text
    // This is compared with labelFor(firstAction), so an empty string is the label that labelFor
    // must give for the first action of these rows.
    const char* firstLabel;  // "" for none
    bool sendLog;
    // Only two delays occur in the table: 7000 ms for each error row and 10000 ms for each warning
    // row.
    int hideAfterMs;
};

// Text follows "message [code]". An empty message with a code becomes "Generation failed
// [http_502]". An empty code leaves the message as it is, and with both empty the text is
// "Generation failed". In the letter-case rows, NO_CREDITS still gets Top Up, while NETWORK_ERROR
// gets neither Retry nor the log. AI_NO_JSON stays a warning but drops the log, which Bad_Response
// keeps.
const Row rows[] = {
    { "Network unreachable", "network_unreachable", Kind::error, "Network unreachable [network_unreachable]", "Retry", true, 7000 },
    { "Bad reply", "bad_response", Kind::warning, nullptr, "", true, 10000 },
    { "x", "ai_bad_response", Kind::warning, nullptr, "", true, 10000 },
    { "x", "ai_no_json", Kind::warning, nullptr, "", true, 10000 },
    { "Signature mismatch", "bad_signature", Kind::error, "Signature mismatch [bad_signature]", "", true, 7000 },
    { "Bad values", "bad_parameters", Kind::error, "Bad values [bad_parameters]", "", true, 7000 },
    { "Model failed", "ai_model_error", Kind::error, "Model failed [ai_model_error]", "", true, 7000 },
    { "Model timed out", "ai_timeout", Kind::error, "Model timed out [ai_timeout]", "Retry", true, 7000 },
    { "Out of credits", "no_credits", Kind::error, "Out of credits [no_credits]", "Top Up", false, 7000 },
    { "Please sign in", "invalid_token", Kind::error, "Please sign in [invalid_token]", "Sign in", false, 7000 },
    { "Quota", "daily_quota_exceeded", Kind::error, "Quota [daily_quota_exceeded]", "Charge", false, 7000 },
    { "Low", "credit_limit", Kind::error, "Low [credit_limit]", "Charge", false, 7000 },
    { "", "http_502", Kind::error, "Generation failed [http_502]", "Retry", true, 7000 },
    { "Slow", "gateway_timeout", Kind::error, "Slow [gateway_timeout]", "Retry", true, 7000 },
    { "Something", "", Kind::error, "Something", "", false, 7000 },
    { "", "", Kind::error, "Generation failed", "", false, 7000 },
    // Letter case: names are compared ignoring it, parts and prefixes respect it.
    { "Out", "NO_CREDITS", Kind::error, "Out [NO_CREDITS]", "Top Up", false, 7000 },
    { "Net", "NETWORK_ERROR", Kind::error, "Net [NETWORK_ERROR]", "", false, 7000 },
    { "x", "AI_NO_JSON", Kind::warning, nullptr, "", false, 10000 },
    { "x", "Bad_Response", Kind::warning, nullptr, "", true, 10000 },
    { "Who", "INVALID_TOKEN", Kind::error, "Who [INVALID_TOKEN]", "Sign in", false, 7000 },
    { "Q", "QUOTA", Kind::error, "Q [QUOTA]", "", false, 7000 },
    { "Sig", "BAD_SIGNATURE", Kind::error, "Sig [BAD_SIGNATURE]", "", true, 7000 },
};
} // namespace

TEST (GenerationFailureBanner, EveryRowOfTheTable)
{
    for (const auto& r : rows)
    {
        // All rows run inside one test, so the trace names the row that failed.
        SCOPED_TRACE (juce::String ("code '") + r.code + "' message '" + r.message + "'");
        const auto b = GenerationFailureBanner::describe (r.message, r.code);

        EXPECT_EQ (b.kind, r.kind);
        // A null expected text stands for fixedText.
        EXPECT_EQ (b.text, r.text != nullptr ? juce::String (r.text) : fixedText);
        EXPECT_EQ (GenerationFailureBanner::labelFor (b.firstAction), juce::String (r.firstLabel));
        EXPECT_EQ (b.sendLog, r.sendLog);
        EXPECT_EQ (b.hideAfterMs, r.hideAfterMs);
    }
}

TEST (GenerationFailureBanner, FirstMatchingRuleWinsForTheFirstAction)
{
    // "no_credits" also contains "credit"; "credit_network" holds both a credit and a network part.
    EXPECT_EQ (GenerationFailureBanner::describe ("m", "no_credits").firstAction, Action::topUp);
    // Charge is chosen here, as for credit_limit. Yet the log is sent, which credit_limit does not
    // do, so the log flag does not come only from the rule that picked the action.
    EXPECT_EQ (GenerationFailureBanner::describe ("m", "credit_network").firstAction, Action::charge);
    EXPECT_TRUE (GenerationFailureBanner::describe ("m", "credit_network").sendLog);
}
