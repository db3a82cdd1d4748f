#pragma once

#include <juce_core/juce_core.h>

#include <functional>

struct AccountState;
class ServiceRequest;

/**
    The account operations of the vendor service: credits status, sign-in start, sign-in poll and
    sign-out. Each call returns at once; the request runs on a one-shot worker thread of the service
    request registry, and its result record reaches the caller's callback on the message thread by a
    posted message, unless the plug-in is shutting down. Callers reach their targets from the callback
    through weak references: a callback may run after its requester has gone.
*/
namespace QX1AccountClient
{
struct CreditsStatusResult
{
    bool ok = false;
    int balance = -1;                   // -1 = not reported
    bool hasSubscription = false;
    juce::String subscriptionPeriodEnd;
    int generateCost = 5;
    int refineCost = 2;
    juce::String topUpUrl;
    juce::String error;                 // empty on success
};

struct LoginStartResult
{
    bool ok = false;
    juce::String state;                 // the sign-in handle every poll sends back
    juce::String loginUrl;              // the page the browser opens
    juce::String error;
};

struct LoginPollResult
{
    bool ok = false;                    // "status" "ok" with a non-empty token
    bool pending = false;               // the user has not finished signing in
    juce::String token;                 // set only when ok
    juce::String error;
};

/** (transport success, parsed reply, error): "connect_failed" when no exchange took place. */
using ReplyFunction = std::function<void (bool transportOk, const juce::var& reply, const juce::String& error)>;

//==============================================================================
/** Credits status of the account with this token (no Authorization header without one). */
void fetchCreditsStatus (const juce::String& token, std::function<void (CreditsStatusResult)> callback);

/** Starts a sign-in for this device; the local callback server listens on callbackPort. */
void startLogin (int callbackPort, std::function<void (LoginStartResult)> callback);

/** Asks whether the sign-in with this state has completed. */
void pollLogin (const juce::String& state, std::function<void (LoginPollResult)> callback);

/** Tells the service that the token is given up; the callback learns whether the service was reached. */
void logout (const juce::String& token, std::function<void (bool reached)> callback);

//==============================================================================
/** Turns a reply into its record (pure; no thread, no posting). */
CreditsStatusResult parseCreditsStatus (bool transportOk, const juce::var& reply, const juce::String& error);
LoginStartResult parseLoginStart (bool transportOk, const juce::var& reply, const juce::String& error);
LoginPollResult parseLoginPoll (bool transportOk, const juce::var& reply, const juce::String& error);

/**
    Blocking: performs the request and hands the outcome to onReply on this thread, at most once:
    (false, void, "connect_failed") when no exchange took place, (true, parsed reply or void, "") when a
    reply arrived (its status code plays no part), nothing when the request was cancelled or the plug-in
    is shutting down.
*/
void getJson (ServiceRequest& request, const ReplyFunction& onReply);

/** Sends a POST of the JSON body to the path on a worker thread and runs onReply there. */
void postJsonAsync (const juce::String& path, const juce::var& body, const juce::String& token, ReplyFunction onReply);
} // namespace QX1AccountClient

/**
    Applies a credits status to the account state, as the processor and the account dialog both do:
    nothing for a failed result; otherwise a reported balance (saved), the subscription flag, the
    period end (saved), costs above 0, and a non-empty top-up address.
*/
void applyCreditsStatus (AccountState& account, const QX1AccountClient::CreditsStatusResult& result);
