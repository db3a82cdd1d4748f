#pragma once

#include <juce_core/juce_core.h>

/**
    Where the vendor service lives and the secret its replies are signed with. The host, the generation
    path and the signing key are build settings (VE1_SERVICE_HOST, VE1_SERVICE_GENERATION_PATH,
    VE1_SERVICE_SIGNING_KEY); they are kept out of the binary's plain strings and assembled when asked
    for. Nothing at run time (environment, files, host state, presets, replies) can change them.
*/

/** "https://" followed by the service host (in a build with test hooks, a loopback address set by a test). */
juce::String getServiceBaseUrl();

/** Path of the generation endpoint (generate and refine), to follow the base address. */
juce::String getGenerationPath();

/** The vendor's plan page ("https://", the vendor's web host, "/gild-pass.html"): the default top-up address. */
juce::String getPlanPageUrl();

/** The 64-character key of the reply signatures; its UTF-8 bytes are the HMAC key. */
juce::String getResponseSigningKey();

/** Operation paths, each to follow the base address. */
namespace ServicePaths
{
inline constexpr const char* creditsStatus = "/v1/qx1/credits/status";
inline constexpr const char* loginStart = "/v1/qx1/login/start";
inline constexpr const char* loginPoll = "/v1/qx1/login/poll";
inline constexpr const char* logout = "/v1/qx1/logout";
inline constexpr const char* feedback = "/v1/qx1/feedback";
inline constexpr const char* telemetry = "/v1/qx1/telemetry";
} // namespace ServicePaths

/**
    True for a base address a request may be sent to: "https://" and a bare host name (no port, path,
    user or query), or, only when loopbackHttpAllowed, "http://127.0.0.1:<port>" or "http://[::1]:<port>".
    Requests check the base address with the overload below before they connect.
*/
bool isAllowedServiceBaseUrl (const juce::String& url, bool loopbackHttpAllowed);

/** As above, with loopback http allowed only in builds with test hooks. */
bool isAllowedServiceBaseUrl (const juce::String& url);

/** True when this build carries the test hooks (never in a shipped build). */
bool serviceTestHooksEnabled();

#if VE1_SERVICE_TEST_HOOKS
/**
    Test builds only: points the base address at a local test server. Accepts only loopback http
    addresses ("http://127.0.0.1:<port>", "http://[::1]:<port>"); an empty text restores the configured
    host. Returns false, changing nothing, for any other address.
*/
bool setServiceBaseUrlForTests (const juce::String& loopbackUrl);
#endif
