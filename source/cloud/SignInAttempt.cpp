/*
 * Decides when one browser sign-in has completed. poll() sends the stored state through the
 * poller, and the result comes back to handlePollResult through a weak reference. complete() runs
 * only for a polled token of the bearer alphabet, or for a callback token when there is no state.
 * complete() sets the completed flag before it runs the callback, so every entry point ignores
 * later input.
 */
#include "SignInAttempt.h"

#include "ServiceRequest.h"

SignInAttempt::SignInAttempt (std::function<void (Completion)> completedCallback, Poller pollerToUse)
    : onCompleted (std::move (completedCallback)),
      poller (pollerToUse != nullptr ? std::move (pollerToUse) : Poller (QX1AccountClient::pollLogin))
{
}

SignInAttempt::~SignInAttempt() = default;

void SignInAttempt::poll()
{
    if (completed || state.isEmpty())
        return;

    // The weak reference drops a result that arrives after the attempt has been destroyed.
    poller (state, [weak = juce::WeakReference<SignInAttempt> (this)] (QX1AccountClient::LoginPollResult result)
            {
                if (auto* attempt = weak.get())
                    attempt->handlePollResult (result);
            });
}

void SignInAttempt::handleCallback (const QX1LoginServer::Result& callback)
{
    // Only a token that could go out in a header is worth confirming.
    if (completed || ! callback.ok || ! ServiceRequest::isValidBearerToken (callback.token))
        return;

    // These are kept so that a later polled token can be matched against them.
    callbackToken = callback.token;
    callbackEmail = callback.email;

    if (state.isEmpty())
    {
        // Nothing to confirm it with: this one callback may complete the attempt.
        complete (callbackToken, callbackEmail);
        return;
    }

    poll();
}

void SignInAttempt::handlePollResult (const QX1AccountClient::LoginPollResult& result)
{
    if (completed)
        return;

    if (! result.ok || ! ServiceRequest::isValidBearerToken (result.token))
    {
        // A pending reply leaves the error empty. An ok reply with a bad token gives
        // "invalid_token". Any other reply gives the service's own error.
        lastPollError = result.pending ? juce::String() : (result.ok ? juce::String ("invalid_token") : result.error);
        return;
    }

    lastPollError.clear();
    // The e-mail comes only from a callback whose token equals the polled one; otherwise it is
    // empty.
    complete (result.token, result.token == callbackToken ? callbackEmail : juce::String());
}

void SignInAttempt::complete (const juce::String& token, const juce::String& email)
{
    completed = true;

    if (onCompleted != nullptr)
        onCompleted ({ token, email });
}
