#pragma once

#include "ServiceRequest.h"
#include "engine/PatchSnapshot.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

/**
    One generate or refine request to the service's generation endpoint, on a thread of its own
    ("QX1_AICloudClient"). It builds the request, posts it, checks the reply's signature, reads the
    reply into a Result and hands that to its completion function on the message thread. It touches
    nothing else: the completion function does the rest.

    Deleting the client cancels the request and waits for its thread (no forced kill). From then on
    its completion never runs, not even for a result that was already posted.
*/
class AICloudClient : public juce::Thread
{
public:
    /** The outcome of one request. */
    struct Result
    {
        bool success = false;
        juce::String message;
        juce::String errorCode;        // empty on success
        PatchSnapshot patch;           // on success: values, suggested name as label, key and advanced lists
        juce::String currentPeriodEnd; // on success: the reply's "current_period_end"
        int creditBalance = -1;        // -1 = not reported
        int cost = 0;
        juce::String topUpUrl;         // empty = not reported
    };

    using Completion = std::function<void (Result)>;

    /**
        currentParameters: an object (a patch in the exchange format) is sent as "current_parameters",
        anything else sends nothing. conversationHistory: an array of at least one turn is sent as
        "conversation_history". The thread is not started: the owner calls startThread().
    */
    AICloudClient (juce::String prompt, Completion onComplete, juce::var currentParameters,
                   juce::var conversationHistory, bool includeFx, juce::String bearerToken);
    ~AICloudClient() override;

    void run() override;

    /** The request body that run() sends: "hwid", "prompt", "client_version", then the optional members. */
    juce::var buildRequestObject() const;

    /** The same as the JSON text that goes out. */
    juce::String buildRequestBody() const;

    /** Reads a reply into a Result (the rules of the generation endpoint). */
    static Result resultFromReply (const ServiceReply& reply);

    /** The connection and silence limit; 30 s unless a test shortens it before startThread(). */
    void setTimeoutMs (int milliseconds) noexcept { timeoutMs = milliseconds; }

    static constexpr const char* clientVersion = "1.0.6";

private:
    void deliverResult (Result result);
    bool isCancelled() const;

    const juce::String prompt;
    const juce::var currentParameters;
    const juce::var conversationHistory;
    const bool includeFx;
    const juce::String bearerToken;
    std::atomic<bool> cancelled { false };
    const Completion onComplete;
    int timeoutMs = ServiceRequest::defaultTimeoutMs;

    juce::CriticalSection streamLock;            // guards activeRequest
    ServiceRequest* activeRequest = nullptr;     // not owned: run()'s request while it is under way

    /** Shared with every posted result: cleared by the destructor, so a posted result that has not run yet is dropped. */
    std::shared_ptr<std::atomic<bool>> deliveryAllowed = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AICloudClient)
};
