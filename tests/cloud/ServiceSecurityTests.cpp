// The service's base address and its guards, HMAC-SHA256 against published and computed vectors,
// the reply-signature check and the device identifier.

#include "cloud/DeviceId.h"
#include "cloud/ResponseSignature.h"
#include "cloud/ServiceConfig.h"

#include <gtest/gtest.h>

TEST (ServiceConfig, BaseAddressIsHttpsWithTheConfiguredHost)
{
    const auto base = getServiceBaseUrl();
    EXPECT_TRUE (base.startsWith ("https://"));
    EXPECT_TRUE (isAllowedServiceBaseUrl (base, false));
    EXPECT_TRUE (getGenerationPath().startsWith ("/"));
    EXPECT_EQ (getResponseSigningKey().getNumBytesAsUTF8(), 64u);
    EXPECT_EQ (juce::String (ServicePaths::creditsStatus), "/v1/qx1/credits/status");
}

TEST (ServiceConfig, OnlyHttpsOrInTestBuildsLoopbackHttpIsAllowed)
{
    struct Case { const char* url; bool release; bool test; };
    const Case cases[] = {
        { "https://api.example.com", true, true },
        { "http://api.example.com", false, false },
        { "http://127.0.0.1:18300", false, true },
        { "http://[::1]:65535", false, true },
        { "http://127.0.0.1:65536", false, false },
        { "http://127.0.0.1:0", false, false },
        { "http://127.0.0.1:", false, false },
        { "http://127.0.0.1", false, false },
        { "http://127.0.0.1:8080/evil", false, false },
        { "http://127.0.0.1:8080@evil.example", false, false },
        { "http://127.0.0.2:8080", false, false },
        { "http://localhost:8080", false, false },
        { "http://10.0.0.1:8080", false, false },
        { "https://api.example.com/v1", false, false },
        { "https://api.example.com:8443", false, false },
        { "https://user@api.example.com", false, false },
        { "https://", false, false },
        { "ftp://api.example.com", false, false },
        { "", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        EXPECT_EQ (isAllowedServiceBaseUrl (c.url, false), c.release);
        EXPECT_EQ (isAllowedServiceBaseUrl (c.url, true), c.test);
    }
}

#if VE1_SERVICE_TEST_HOOKS
TEST (ServiceConfig, TestBuildsMayPointTheServiceAtLoopbackOnly)
{
    const auto configured = getServiceBaseUrl();

    for (const auto* refused : { "http://api.example.com", "http://192.168.1.5:8080", "https://127.0.0.1:8080", "http://localhost:9" })
    {
        EXPECT_FALSE (setServiceBaseUrlForTests (refused)) << refused;
        EXPECT_EQ (getServiceBaseUrl(), configured);
    }

    EXPECT_TRUE (setServiceBaseUrlForTests ("http://127.0.0.1:18399"));
    EXPECT_EQ (getServiceBaseUrl(), "http://127.0.0.1:18399");
    EXPECT_TRUE (isAllowedServiceBaseUrl (getServiceBaseUrl()));

    EXPECT_TRUE (setServiceBaseUrlForTests ({}));
    EXPECT_EQ (getServiceBaseUrl(), configured);
}
#endif

TEST (ResponseSignature, HmacSha256Vectors)
{
    struct Case { const char* name; juce::String key, message, expected; };
    const Case cases[] = {
        { "RFC 4231 case 1", juce::String::repeatedString ("\x0b", 20), "Hi There",
          "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
        { "RFC 4231 case 2", "Jefe", "what do ya want for nothing?",
          "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        { "key of exactly 64 bytes, used as it is", juce::String::repeatedString ("k", 64), "ok|done|user@example.com",
          "6b36489551dbac64c36c972b5088968a9f09c938ffcebb9d07dd064674c825e7" },
        { "key of 65 bytes, hashed first", juce::String::repeatedString ("k", 65), "ok|done|user@example.com",
          "2def794126ee39387a3f7a41adadc4e2edd0a3771711eb6603b6177522f9c877" },
        { "multi-byte key of 28 bytes", juce::String::fromUTF8 ("Schlüssel-ключ-鍵-🔑"), juce::String::fromUTF8 ("Grüße|ok|ü"),
          "16b5d4c107a019b66f8e9bb0c70921bc21889d7d0687da00a4c4a290e9d800b2" },
        { "40 characters, 80 bytes: hashed", juce::String::repeatedString (juce::String::fromUTF8 ("ключ"), 10), "status|message|user",
          "017f1deb524f8a4bf553100b88f003ba6f0996e3bc6a4985174c6462bf1b8ca3" },
        { "32 characters, 64 bytes: as it is", juce::String::repeatedString (juce::String::fromUTF8 ("é"), 32), "status|message|user",
          "31d69943dee4fc1158faa7499b8a54ae238fac011696ce7fff8cfa56b7a9de2d" },
        { "empty key and message", {}, {}, "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hmacSha256Hex (c.message, c.key), c.expected) << c.name;
}

TEST (ResponseSignature, CheckOfReplies)
{
    const juce::String key = "ve1-placeholder-response-signing-key-not-a-real-secret-000000000";
    const juce::String good = "a0c32ff2df2288839740d8657ff2180ff6299807ff9c0b9856ceb033267eb876";   // success|Patch ready|user@example.com
    const juce::String noUser = "eecd219bef7d6a17c23636681ab92db95e53890c633903ccf1fd2228630c174c";  // success|Patch ready|

    auto reply = [] (const juce::String& signatureMember, bool withUser)
    {
        return juce::JSON::parse ("{\"status\": \"success\", \"message\": \"Patch ready\""
                                  + juce::String (withUser ? ", \"user\": \"user@example.com\"" : "") + signatureMember + "}");
    };
    auto signedWith = [] (const juce::String& s) { return ", \"signature\": \"" + s + "\""; };

    struct Case { const char* name; juce::var reply; bool accepted; };
    const Case cases[] = {
        { "absent", reply ({}, true), true },
        { "empty", reply (signedWith ({}), true), true },
        { "exact", reply (signedWith (good), true), true },
        { "upper case", reply (signedWith (good.toUpperCase()), true), true },
        { "one digit changed", reply (signedWith (good.replaceSection (10, 1, good[10] == '0' ? "1" : "0")), true), false },
        { "one digit short", reply (signedWith (good.dropLastCharacters (1)), true), false },
        { "signed for another user", reply (signedWith (noUser), true), false },
        { "\"user\" missing, trailing separator kept", reply (signedWith (noUser), false), true },
        { "\"user\" missing, signed with the user", reply (signedWith (good), false), false },
        { "not an object", juce::var ("text"), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isResponseSignatureValid (c.reply, key), c.accepted) << c.name;
}

TEST (DeviceId, HashOfTheThreeInputsInLowerCaseHexWithoutLeadingZeros)
{
    struct Case { const char* description; const char* computer; const char* os; const char* expected; };
    const Case cases[] = {
        { "Windows (Desktop)", "STUDIO-PC", "Windows 11", "e654e446e10fca43" },
        { "Windows (Desktop)", "STUDIO-PC2", "Windows 11", "3d9edd8479e8401d" },
        { "Windows (Desktop)", "", "Windows 10", "7166ecc0b71b54e" },   // 15 digits: no leading zero
        { "", "a", "", "61" },
        { "x", "y", "z", "12ddef" },
        { "\xc3\x84", "\xc3\xa9", "\xe4\xb8\xad", "1f2c3e" },              // code points, not bytes
        { "", "", "", "0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (makeDeviceId (juce::String::fromUTF8 (c.description), juce::String::fromUTF8 (c.computer),
                                 juce::String::fromUTF8 (c.os)), c.expected) << c.expected;

    EXPECT_EQ (getDeviceId(), getDeviceId());
    EXPECT_EQ (getDeviceId(), makeDeviceId (juce::SystemStats::getDeviceDescription(), juce::SystemStats::getComputerName(),
                                            juce::SystemStats::getOperatingSystemName()));
}
