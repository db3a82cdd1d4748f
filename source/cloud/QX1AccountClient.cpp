/*
 * Sends the account requests and turns their replies into result records. Each public call builds
 * a ServiceRequest on the caller's thread, and launch hands it to a worker of the service request
 * registry. There getJson performs it and passes (transport ok, reply, error) to a lambda. That
 * lambda runs the matching parse function and uses post to queue the record for the caller's
 * callback on the message thread. The shutdown flag is checked when the worker starts, before and
 * after the request and again before posting, so late replies are dropped. applyCreditsStatus then
 * copies a successful credits record into the shared AccountState.
 */
#include "QX1AccountClient.h"

#include "AccountState.h"
#include "DeviceId.h"
#include "ServiceConfig.h"
#include "ServiceRequest.h"
#include "ServiceRequestRegistry.h"
#include "engine/PluginShuttingDown.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace QX1AccountClient
{
namespace
{
constexpr const char* threadName = "QX1_AccountClient";

/** A member read as text: the default when absent, a number as its text, null as an empty text. */
juce::String textOf (const juce::var& reply, const char* name, const juce::String& fallback = {})
{
    // The fallback is used only for a missing member. A present number such as "status": 5 reads
    // as "5", so it never equals "ok".
    return reply.getProperty (name, fallback).toString();
}

/** Hands a record to the caller's callback on the message thread, unless the plug-in is shutting down. */
template <typename Record>
void post (const std::function<void (Record)>& callback, Record record)
{
    // Checked again here because the reply can arrive while the plug-in is being torn down.
    if (callback == nullptr || pluginShuttingDown.load())
        return;

    // The posted message holds its own copy of the callback and the moved record, so nothing on
    // the worker's stack is referenced later.
    juce::MessageManager::callAsync ([callback, record = std::move (record)] { callback (record); });
}

/**
    Runs the request on a worker of the service request registry. The request (and so its body text)
    is built here, on the caller's thread; the worker only sends it. Nothing runs when the plug-in is
    shutting down.
*/
void launch (std::shared_ptr<ServiceRequest> request, ReplyFunction onReply)
{
    // The lambda shares ownership of the request, so the request stays alive until the worker has
    // finished sending it.
    ServiceRequestRegistry::launch (threadName, [request = std::move (request), onReply = std::move (onReply)]
                                    {
                                        if (pluginShuttingDown.load())
                                            return;

                                        getJson (*request, onReply);
                                    });
}
} // namespace

//==============================================================================
void getJson (ServiceRequest& request, const ReplyFunction& onReply)
{
    if (pluginShuttingDown.load())
        return;

    const auto reply = request.perform();

    // A cancelled request produces no call at all, so onReply runs at most once and sometimes
    // never.
    if (reply.cancelled || pluginShuttingDown.load() || onReply == nullptr)
        return;

    // Any reply counts as transport success whatever its status code; reply.json may still be
    // void. The parsers then report it like a transport failure: with error empty they fall back
    // to "network_unreachable".
    if (! reply.connected)
        onReply (false, {}, "connect_failed");
    else
        onReply (true, reply.json, {});
}

void postJsonAsync (const juce::String& path, const juce::var& body, const juce::String& token, ReplyFunction onReply)
{
    launch (std::make_shared<ServiceRequest> (ServiceRequest::Method::post, path, token, body), std::move (onReply));
}

//==============================================================================
CreditsStatusResult parseCreditsStatus (bool transportOk, const juce::var& reply, const juce::String& error)
{
    CreditsStatusResult r;

    if (transportOk && reply.isObject())
    {
        // ok depends only on "status", but the other members are read even when it fails. A
        // missing balance stays -1, which applyCreditsStatus ignores. Missing costs fall back to 5
        // and 2, matching the struct defaults.
        r.ok = textOf (reply, "status") == "ok";
        r.balance = (int) reply.getProperty ("balance", -1);
        r.hasSubscription = (bool) reply.getProperty ("has_subscription", false);
        r.subscriptionPeriodEnd = textOf (reply, "subscription_period_end");
        r.generateCost = (int) reply.getProperty ("generate_cost", 5);
        r.refineCost = (int) reply.getProperty ("refine_cost", 2);
        r.topUpUrl = textOf (reply, "top_up_url");

        if (! r.ok)
            r.error = textOf (reply, "detail", "credits_failed");
    }
    else
    {
        // error is empty when the transport worked but the reply was not an object, so that case
        // is also reported as network_unreachable.
        r.error = error.isNotEmpty() ? error : juce::String ("network_unreachable");
    }

    return r;
}

LoginStartResult parseLoginStart (bool transportOk, const juce::var& reply, const juce::String& error)
{
    LoginStartResult r;

    if (! transportOk || ! reply.isObject())
    {
        r.error = error.isNotEmpty() ? error : juce::String ("network_unreachable");
        return r;
    }

    r.ok = textOf (reply, "status") == "ok";
    r.state = textOf (reply, "state");
    r.loginUrl = textOf (reply, "login_url");

    if (! r.ok)
        r.error = textOf (reply, "detail", "login_start_failed");

    return r;
}

LoginPollResult parseLoginPoll (bool transportOk, const juce::var& reply, const juce::String& error)
{
    LoginPollResult r;

    if (! transportOk || ! reply.isObject())
    {
        r.error = error.isNotEmpty() ? error : juce::String ("network_unreachable");
        return r;
    }

    const auto status = textOf (reply, "status");

    // A pending result has ok false and an empty error, so pending must be tested before treating
    // the record as a failure.
    if (status == "ok")
    {
        r.token = textOf (reply, "token");
        // An ok status without a token is still a failure, reported as empty_token.
        r.ok = r.token.isNotEmpty();

        if (! r.ok)
            r.error = "empty_token";
    }
    else if (status == "pending")
    {
        r.pending = true;
    }
    else
    {
        r.error = textOf (reply, "detail", "poll_failed");
    }

    return r;
}

//==============================================================================
void fetchCreditsStatus (const juce::String& token, std::function<void (CreditsStatusResult)> callback)
{
    // A GET carrying the token. Unlike the sign-in calls, it sends no body.
    launch (std::make_shared<ServiceRequest> (ServiceRequest::Method::get, ServicePaths::creditsStatus, token),
            [callback = std::move (callback)] (bool ok, const juce::var& reply, const juce::String& error)
            {
                post (callback, parseCreditsStatus (ok, reply, error));
            });
}

void startLogin (int callbackPort, std::function<void (LoginStartResult)> callback)
{
    // Once wrapped in a var the object is reference counted by the var, so this raw new is
    // released with the body.
    auto* body = new juce::DynamicObject();
    body->setProperty ("hwid", getDeviceId());
    body->setProperty ("callback_port", callbackPort);

    postJsonAsync (ServicePaths::loginStart, juce::var (body), {},
                   [callback = std::move (callback)] (bool ok, const juce::var& reply, const juce::String& error)
                   {
                       post (callback, parseLoginStart (ok, reply, error));
                   });
}

void pollLogin (const juce::String& state, std::function<void (LoginPollResult)> callback)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("state", state);

    postJsonAsync (ServicePaths::loginPoll, juce::var (body), {},
                   [callback = std::move (callback)] (bool ok, const juce::var& reply, const juce::String& error)
                   {
                       post (callback, parseLoginPoll (ok, reply, error));
                   });
}

void logout (const juce::String& token, std::function<void (bool)> callback)
{
    // An empty object is sent as the body. The callback learns only whether a reply arrived; its
    // content is ignored.
    postJsonAsync (ServicePaths::logout, juce::var (new juce::DynamicObject()), token,
                   [callback = std::move (callback)] (bool ok, const juce::var&, const juce::String&)
                   {
                       post (callback, ok);
                   });
}
} // namespace QX1AccountClient

//==============================================================================
void applyCreditsStatus (AccountState& account, const QX1AccountClient::CreditsStatusResult& r)
{
    if (! r.ok)
        return;

    // A balance of -1 keeps the stored value, while 0 is a real balance and is stored and saved.
    if (r.balance >= 0)
    {
        account.creditBalance.store (r.balance);
        account.save();
    }

    account.subscriptionActive.store (r.hasSubscription);
    account.setPeriodEnd (r.subscriptionPeriodEnd);

    // Costs of 0 or below keep the previous values.
    if (r.generateCost > 0)
        account.generateCost.store (r.generateCost);
    if (r.refineCost > 0)
        account.refineCost.store (r.refineCost);

    if (r.topUpUrl.isNotEmpty())
        account.setTopUpUrl (r.topUpUrl);
}
