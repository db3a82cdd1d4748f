#pragma once

#include "ServiceRequest.h"

#include <juce_core/juce_core.h>

#include <functional>

/**
    Sends one report to the vendor service: the user's feedback (kind 0, "/v1/qx1/feedback") or a
    diagnostic report after a failed generation (any other kind, "/v1/qx1/telemetry").

    The request runs once on a worker thread ("QX1_FeedbackClient") of the service request registry,
    which cancels it and waits for it when the last plug-in instance goes. The reply is checked (a JSON
    object, and its signature when it carries one) and the Result is posted to the message thread,
    where the callback runs once, unless the request was cancelled or the plug-in is shutting down:
    then nothing is posted. Nothing is retried. Several reports may be under way at once.

    The bodies carry no token: it goes only into the Authorization header, and only when not empty.
*/
class FeedbackClient
{
public:
    struct Result
    {
        bool ok = false;        // the reply's "status" is exactly "ok"
        juce::String message;   // the reply's "message", or "network_unreachable", "bad_response", "bad_signature"
    };

    using ResultCallback = std::function<void (Result)>;

    static constexpr int feedbackKind = 0;
    static constexpr int diagnosticReportKind = 1;
    static constexpr const char* pluginVersion = "1.0.6";

    /** kind: 0 feedback, anything else telemetry. body: the JSON object to send. token: may be empty. */
    FeedbackClient (int kind, juce::var body, juce::String token, ResultCallback onResult);

    /**
        Starts sending on a worker thread; the client lives until that thread ends. Returns false, and
        sends nothing, when the plug-in is shutting down.
    */
    static bool start (std::unique_ptr<FeedbackClient> client);

    /** Creates a client and starts it. */
    static bool send (int kind, juce::var body, juce::String token, ResultCallback onResult);

    /** The connection and silence limit (30 s unless a test shortens it before start). */
    void setTimeoutMs (int milliseconds) noexcept { timeoutMs = milliseconds; }

    //==============================================================================
    /** "category", "message", "plugin_version", "os_name", then "daw_name" when not empty. */
    static juce::var makeFeedbackBody (const juce::String& category, const juce::String& message, const juce::String& dawName);

    /**
        "error_code" (always), "error_message" (when not empty), "plugin_version", "os_name", "daw_name"
        (when not empty), "prompt_text" (when not empty).
    */
    static juce::var makeDiagnosticReportBody (const juce::String& errorCode, const juce::String& errorMessage,
                                               const juce::String& dawName, const juce::String& promptText);

    /** The operating system's name as the bodies report it. */
    static juce::String getOsName();

    /** "/v1/qx1/feedback" for kind 0, "/v1/qx1/telemetry" for any other. */
    static juce::String pathForKind (int kind);

    /** Reads a reply into a Result. */
    static Result resultFromReply (const ServiceReply& reply);

private:
    /** Blocking: sends the request and posts the result (worker thread). */
    void run();

    const int kind;
    const juce::var body;
    const juce::String token;
    const ResultCallback onResult;
    int timeoutMs = ServiceRequest::defaultTimeoutMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackClient)
};
