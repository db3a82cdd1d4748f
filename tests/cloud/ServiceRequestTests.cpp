// The one HTTP layer of the vendor service against a fake service on 127.0.0.1: fixed headers, JSON
// bodies, the token's alphabet, what counts as a failed connection, time-outs, cancellation, and the
// process-wide registry that ends every request and worker when the last processor goes.

#include "cloud/ServiceConfig.h"
#include "cloud/ServiceRequest.h"
#include "cloud/ServiceRequestRegistry.h"
#include "support/CloudTestSupport.h"
#include "support/FakeVendorService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testing_support;

namespace
{
class ServiceRequestTest : public ::testing::Test
{
protected:
    ScopedLivePlugin live;
    FakeVendorService fake;

    ServiceReply send (ServiceRequest::Method method, const juce::String& token, const juce::var& body = {}, int timeoutMs = 5000)
    {
        ServiceRequest request (method, "/v1/test", token, body);
        request.setTimeoutMs (timeoutMs);
        return request.perform();
    }
};

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        o->setProperty (name, value);
    return juce::var (o);
}
} // namespace

TEST (ServiceRequestToken, OnlyTheBearerAlphabetIsAccepted)
{
    struct Case { juce::String token; bool valid; };
    const Case cases[] = {
        { "abc123", true },
        { "A-Z.a_z~0+9/", true },
        { "dG9rZW4=", true },
        { "dG9rZW4==", true },
        { juce::String::repeatedString ("a", 4096), true },
        { juce::String::repeatedString ("a", 4097), false },
        { "", false },
        { "=", false },
        { "=abc", false },
        { "ab=c", false },
        { "tok en", false },
        { "tok\r\nX-Injected: 1", false },
        { "tok\n", false },
        { "tok\t", false },
        { "tok:en", false },
        { "t\xc3\xb6k", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ServiceRequest::isValidBearerToken (c.token), c.valid) << c.token.substring (0, 40);
}

TEST_F (ServiceRequestTest, PostCarriesJsonBodyAndFixedHeaders)
{
    fake.setReply ("/v1/test", { 200, R"({"status":"ok"})" });

    const auto body = object ({ { "hwid", "abc" }, { "callback_port", 18301 }, { "text", "quote \" and \\ and \xc3\xa4" } });
    const auto reply = send (ServiceRequest::Method::post, "tok-123", body);

    ASSERT_TRUE (reply.connected);
    EXPECT_EQ (reply.statusCode, 200);
    EXPECT_EQ (reply.json.getProperty ("status", {}).toString(), "ok");

    const auto requests = fake.requests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ (r.method, "POST");
    EXPECT_EQ (r.path, "/v1/test");
    EXPECT_EQ (r.header ("Content-Type"), "application/json");
    EXPECT_EQ (r.header ("Authorization"), "Bearer tok-123");
    EXPECT_EQ (juce::String::fromUTF8 (r.body.data(), (int) r.body.size()), juce::JSON::toString (body, false, 15));

    const auto sent = parseJson (r.body);
    EXPECT_EQ (memberNames (sent), juce::StringArray ({ "hwid", "callback_port", "text" }));
    EXPECT_TRUE (sent["callback_port"].isInt());
    EXPECT_EQ (sent["text"].toString(), body["text"].toString());
    EXPECT_EQ (r.body.find ("tok-123"), std::string::npos) << "the token never travels in a body";
}

TEST_F (ServiceRequestTest, GetCarriesNoContentTypeAndNoAuthorizationWithoutToken)
{
    fake.setReply ("/v1/test", { 200, R"({"balance":3})" });

    const auto reply = send (ServiceRequest::Method::get, {});
    ASSERT_TRUE (reply.connected);
    EXPECT_EQ ((int) reply.json["balance"], 3);

    ASSERT_EQ (fake.requestCount(), 1u);
    const auto r = fake.requests()[0];
    EXPECT_EQ (r.method, "GET");
    EXPECT_TRUE (r.body.empty());
    EXPECT_FALSE (r.hasHeader ("Authorization"));
    EXPECT_FALSE (r.hasHeader ("Content-Type"));
}

TEST_F (ServiceRequestTest, AnInvalidTokenNeverReachesAHeader)
{
    fake.setReply ("/v1/test", { 200, "{}" });

    for (const juce::String token : { "tok\r\nX-Injected: yes", "tok en", "tok\nX-Injected: yes", "\r\n\r\nGET / HTTP/1.1" })
    {
        const auto before = fake.requestCount();
        const auto reply = send (ServiceRequest::Method::post, token, object ({ { "a", 1 } }));
        ASSERT_TRUE (reply.connected) << token;
        ASSERT_EQ (fake.requestCount(), before + 1);

        const auto r = fake.requests().back();
        EXPECT_FALSE (r.hasHeader ("Authorization")) << r.allHeaders();
        EXPECT_FALSE (r.hasHeader ("X-Injected")) << r.allHeaders();
        EXPECT_EQ (r.allHeaders().find ("tok"), std::string::npos) << r.allHeaders();
        EXPECT_EQ (r.body.find ("tok"), std::string::npos);
    }
}

TEST_F (ServiceRequestTest, TheStatusCodeDoesNotHideTheBodyAndRedirectsAreNotFollowed)
{
    fake.setReply ("/v1/test", { 500, R"({"status":"error","detail":"boom"})" });
    auto reply = send (ServiceRequest::Method::post, {});
    ASSERT_TRUE (reply.connected);
    EXPECT_EQ (reply.statusCode, 500);
    EXPECT_EQ (reply.json["detail"].toString(), "boom");

    fake.setReply ("/v1/test", { 200, "<html>not json</html>", "text/html" });
    reply = send (ServiceRequest::Method::get, {});
    ASSERT_TRUE (reply.connected);
    EXPECT_EQ (reply.body, "<html>not json</html>");
    EXPECT_TRUE (reply.json.isVoid());

    // A redirect is an answer of its own: the request never goes to the other place.
    ScriptedReply redirect { 302, "{}" };
    redirect.headers = { { "Location", fake.baseUrl().toStdString() + "/elsewhere" } };
    fake.setReply ("/v1/test", redirect);
    fake.setReply ("/elsewhere", { 200, R"({"followed":true})" });
    const auto before = fake.requestCount();
    reply = send (ServiceRequest::Method::get, {});
    EXPECT_EQ (fake.requestCount(), before + 1);
    EXPECT_EQ (fake.requests().back().path, "/v1/test");
    EXPECT_FALSE ((bool) reply.json.getProperty ("followed", false));
}

TEST_F (ServiceRequestTest, TheWholeReplyIsRead)
{
    std::string big = R"({"pad":")" + std::string (300000, 'x') + R"(","end":"yes"})";
    fake.setReply ("/v1/test", { 200, big });

    const auto reply = send (ServiceRequest::Method::get, {});
    ASSERT_TRUE (reply.connected);
    EXPECT_EQ ((size_t) reply.body.getNumBytesAsUTF8(), big.size());
    EXPECT_EQ (reply.json["end"].toString(), "yes");
}

TEST_F (ServiceRequestTest, NestingTooDeepIsNotParsed)
{
    const std::string deep = std::string (100000, '[') + std::string (100000, ']');
    fake.setReply ("/v1/test", { 200, deep });

    const auto reply = send (ServiceRequest::Method::get, {});
    ASSERT_TRUE (reply.connected);
    EXPECT_TRUE (reply.json.isVoid());

    EXPECT_TRUE (ServiceRequest::parseJsonReply ("[[[{\"a\":\"[[[[\"}]]]").isArray());

    // A minus sign before a quote must not hide the brackets that follow from the nesting limit.
    EXPECT_TRUE (ServiceRequest::parseJsonReply ("[-\"" + juce::String::repeatedString ("[", 100000)).isVoid());
}

TEST (ServiceRequestReply, NumbersTheParserWouldOverflowOnAreReadAsDoubles)
{
    // Twenty digits overflow the framework's 64-bit accumulator; the reply must still read as its value.
    const auto json = ServiceRequest::parseJsonReply ("{\"credit_balance\": 12345678901234567890}");
    ASSERT_TRUE (json.isObject());
    EXPECT_DOUBLE_EQ ((double) json["credit_balance"], 12345678901234567890.0);
}

TEST_F (ServiceRequestTest, FailedConnectionsAreNoAnswer)
{
    // Nothing listening.
    {
        ASSERT_TRUE (setServiceBaseUrlForTests ("http://127.0.0.1:" + juce::String (FakeVendorService::unusedLoopbackPort())));
        const auto reply = send (ServiceRequest::Method::post, {});
        EXPECT_FALSE (reply.connected);
        EXPECT_FALSE (reply.cancelled);
        ASSERT_TRUE (setServiceBaseUrlForTests (fake.baseUrl()));
    }

    // The head arrives, then the connection drops before the promised body.
    {
        ScriptedReply dropped { 200, R"({"status":"success"})" };
        dropped.closeConnection = true;
        fake.setReply ("/v1/test", dropped);
        const auto reply = send (ServiceRequest::Method::post, {});
        EXPECT_FALSE (reply.connected);
    }
}

TEST_F (ServiceRequestTest, ATestBuildSendsNothingToTheConfiguredHost)
{
    // Without a loopback test server the request goes nowhere: no name lookup, no connection.
    ASSERT_TRUE (setServiceBaseUrlForTests ({}));
    ASSERT_TRUE (getServiceBaseUrl().startsWith ("https://"));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto reply = send (ServiceRequest::Method::post, "tok");
    EXPECT_FALSE (reply.connected);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 50.0);
    EXPECT_EQ (ServiceRequestRegistry::activeRequestCount(), 0);

    ASSERT_TRUE (setServiceBaseUrlForTests (fake.baseUrl()));
}

TEST_F (ServiceRequestTest, ASilentServiceIsGivenUpAfterTheTimeOut)
{
    ScriptedReply hang;
    hang.hang = true;
    fake.setReply ("/v1/test", hang);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto reply = send (ServiceRequest::Method::post, {}, {}, 1000);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_FALSE (reply.connected);
    EXPECT_LT (elapsed, 4000.0);
    EXPECT_EQ (ServiceRequestRegistry::activeRequestCount(), 0);
}

TEST_F (ServiceRequestTest, CancelEndsABlockedRequestWithinASecond)
{
    ScriptedReply hang;
    hang.hang = true;
    fake.setReply ("/v1/test", hang);

    ServiceRequest request (ServiceRequest::Method::post, "/v1/test", {}, {});
    ServiceReply reply;
    std::thread worker ([&] { reply = request.perform(); });

    ASSERT_TRUE (fake.waitForRequests (1));
    EXPECT_EQ (ServiceRequestRegistry::activeRequestCount(), 1);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    request.cancel();
    worker.join();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_TRUE (reply.cancelled);
    EXPECT_FALSE (reply.connected);
    EXPECT_LT (elapsed, 1500.0);
    RecordProperty ("elapsed_ms", (int) elapsed);
    EXPECT_EQ (ServiceRequestRegistry::activeRequestCount(), 0);
}

TEST (ServiceRequestRegistryTest, NothingIsSentOrLaunchedWhileNoProcessorIsAlive)
{
    FakeVendorService fake;
    fake.setReply ("/v1/test", { 200, "{}" });
    ASSERT_TRUE (pluginShuttingDown.load());

    ServiceRequest request (ServiceRequest::Method::post, "/v1/test", "tok", {});
    const auto reply = request.perform();
    EXPECT_TRUE (reply.cancelled);
    EXPECT_FALSE (reply.connected);

    std::atomic<bool> ran { false };
    EXPECT_FALSE (ServiceRequestRegistry::launch ("QX1_Test", [&] { ran = true; }));
    juce::Thread::sleep (50);
    EXPECT_FALSE (ran.load());
    EXPECT_EQ (fake.requestCount(), 0u);
}

TEST (ServiceRequestRegistryTest, TheLastProcessorGoingEndsEveryWorkerWithoutKillingIt)
{
    FakeVendorService fake;
    ScriptedReply hang;
    hang.hang = true;
    fake.setReply ("/v1/test", hang);

    std::atomic<int> finished { 0 };
    auto live = std::make_unique<ScopedLivePlugin>();

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (ServiceRequestRegistry::launch ("QX1_Test", [&]
        {
            ServiceRequest request (ServiceRequest::Method::get, "/v1/test", {}, {});
            const auto reply = request.perform();
            if (reply.cancelled)
                finished.fetch_add (1);   // reached only when the thread ends by itself
        }));

    ASSERT_TRUE (fake.waitForRequests (3));
    EXPECT_EQ (ServiceRequestRegistry::runningWorkerCount(), 3);

    // Another processor still alive: nothing is cancelled.
    {
        ScopedLivePlugin other;
        live.reset();
        ServiceRequestRegistry::cancelAllAndWait();
        EXPECT_EQ (ServiceRequestRegistry::runningWorkerCount(), 3);
        live = std::make_unique<ScopedLivePlugin>();
    }

    const auto start = juce::Time::getMillisecondCounterHiRes();
    live.reset();
    ServiceRequestRegistry::cancelAllAndWait();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_LT (elapsed, 1500.0);
    RecordProperty ("elapsed_ms", (int) elapsed);
    EXPECT_EQ (finished.load(), 3);
    EXPECT_EQ (ServiceRequestRegistry::runningWorkerCount(), 0);
    EXPECT_EQ (ServiceRequestRegistry::activeRequestCount(), 0);
}
