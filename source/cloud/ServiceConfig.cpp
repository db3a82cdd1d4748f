/*
 * Supplies the service's base address, generation path, plan page address and reply-signing key
 * from build settings. Static asserts stop the build when a host or path uses characters outside
 * its small alphabet, or when the signing key is not 64 bytes long. The host, path and key are
 * kept as HiddenText tables, masked byte by byte when the constant is built and unmasked on every
 * reveal() call. isAllowedServiceBaseUrl accepts https with a bare host, and loopback http only
 * when asked to. In builds with test hooks, a test may put a loopback address in place of the
 * configured host, under a spin lock.
 */
#include "ServiceConfig.h"

#include <array>
#include <cstddef>

#ifndef VE1_SERVICE_HOST
 #error "VE1_SERVICE_HOST must be set by the build"
#endif
#ifndef VE1_SERVICE_GENERATION_PATH
 #error "VE1_SERVICE_GENERATION_PATH must be set by the build"
#endif
#ifndef VE1_VENDOR_WEB_HOST
 #error "VE1_VENDOR_WEB_HOST must be set by the build"
#endif
#ifndef VE1_SERVICE_SIGNING_KEY
 #error "VE1_SERVICE_SIGNING_KEY must be set by the build"
#endif

namespace
{
//==============================================================================
// Compile-time checks of the build settings: a host that would make the base address anything but
// "https://" and a bare host name does not build.
template <std::size_t N>
constexpr bool isBareHostName (const char (&text)[N])
{
    // N counts the closing NUL, so N < 2 is an empty text; the loop stops before that NUL.
    if (N < 2 || text[0] == '.' || text[0] == '-')
        return false;

    for (std::size_t i = 0; i + 1 < N; ++i)
    {
        const char c = text[i];
        if (! ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    }
    return true;
}

template <std::size_t N>
constexpr bool isPlainPath (const char (&text)[N])
{
    // The path must start with '/'; the loop below rejects any character outside letters, digits,
    // '/', '-', '_' and '.'.
    if (N < 2 || text[0] != '/')
        return false;

    for (std::size_t i = 0; i + 1 < N; ++i)
    {
        const char c = text[i];
        if (! ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '/' || c == '-' || c == '_' || c == '.'))
            return false;
    }
    return true;
}

static_assert (isBareHostName (VE1_SERVICE_HOST), "VE1_SERVICE_HOST must be a bare host name (letters, digits, '.', '-')");
static_assert (isBareHostName (VE1_VENDOR_WEB_HOST), "VE1_VENDOR_WEB_HOST must be a bare host name (letters, digits, '.', '-')");
static_assert (isPlainPath (VE1_SERVICE_GENERATION_PATH), "VE1_SERVICE_GENERATION_PATH must be a path starting with '/'");
// sizeof a string literal counts its NUL, so 65 means exactly 64 characters.
static_assert (sizeof (VE1_SERVICE_SIGNING_KEY) == 65, "VE1_SERVICE_SIGNING_KEY must be 64 bytes");

//==============================================================================
/**
    A text stored masked, so it is not among the binary's plain strings. The mask is applied when the
    table is built at compile time and removed when the text is asked for.
*/
template <std::size_t N>
class HiddenText
{
public:
    constexpr explicit HiddenText (const char (&text)[N])
    {
        // Only the N - 1 characters are masked; the NUL is not stored, as masked holds N - 1
        // entries.
        for (std::size_t i = 0; i < N - 1; ++i)
            masked[i] = (unsigned char) ((unsigned char) text[i] ^ maskAt (i, seed));
    }

    juce::String reveal() const
    {
        // Read the seed at run time, so the compiler cannot fold the plain text back into the binary.
        const unsigned char runtimeSeed = seedAtRunTime;
        std::array<char, N> plain {};
        for (std::size_t i = 0; i < N - 1; ++i)
            plain[i] = (char) (masked[i] ^ maskAt (i, runtimeSeed));
        // The length is passed explicitly, so the text needs no terminator.
        return juce::String::fromUTF8 (plain.data(), (int) (N - 1));
    }

private:
    static constexpr unsigned char seed = 0x5b;
    static volatile const unsigned char seedAtRunTime;

    static constexpr unsigned char maskAt (std::size_t i, unsigned char s)
    {
        // The mask depends on both the index and the seed, cut to 8 bits by the cast.
        return (unsigned char) (s + 31u * (unsigned) i + ((unsigned) i >> 2));
    }

    std::array<unsigned char, N - 1> masked {};
};

template <std::size_t N>
volatile const unsigned char HiddenText<N>::seedAtRunTime = HiddenText<N>::seed;

// N is deduced from each literal's length, NUL included.
constexpr HiddenText hiddenHost { VE1_SERVICE_HOST };
constexpr HiddenText hiddenGenerationPath { VE1_SERVICE_GENERATION_PATH };
constexpr HiddenText hiddenSigningKey { VE1_SERVICE_SIGNING_KEY };

//==============================================================================
bool isHostChar (juce::juce_wchar c)
{
    // The c < 128 test keeps out non-ASCII letters and digits, which isLetterOrDigit would
    // otherwise accept.
    return (c < 128 && juce::CharacterFunctions::isLetterOrDigit (c)) || c == '.' || c == '-';
}

bool isHttpsWithBareHost (const juce::String& url)
{
    if (! url.startsWith ("https://"))
        return false;

    const auto host = url.substring (8);
    if (host.isEmpty() || host[0] == '.' || host[0] == '-')
        return false;

    for (auto p = host.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isHostChar (*p))
            return false;

    return true;
}

bool isLoopbackHttp (const juce::String& url)
{
    for (const char* prefix : { "http://127.0.0.1:", "http://[::1]:" })
    {
        if (! url.startsWith (prefix))
            continue;

        const auto port = url.fromFirstOccurrenceOf (prefix, false, false);
        // The port must be 1 to 5 digits with no leading zero and at most 65535: ":8080" passes,
        // while ":08080" and ":70000" fail.
        return port.isNotEmpty() && port.length() <= 5 && port.containsOnly ("0123456789")
               && port[0] != '0' && port.getIntValue() <= 65535;
    }
    return false;
}

#if VE1_SERVICE_TEST_HOOKS
// Guards testBaseUrl, so the setter's write and getServiceBaseUrl's read do not interleave.
juce::SpinLock testBaseUrlLock;
juce::String testBaseUrl;
#endif
} // namespace

//==============================================================================
juce::String getServiceBaseUrl()
{
   #if VE1_SERVICE_TEST_HOOKS
    {
        const juce::SpinLock::ScopedLockType lock (testBaseUrlLock);
        // An empty test address falls through to the configured host.
        if (testBaseUrl.isNotEmpty())
            return testBaseUrl;
    }
   #endif

    return "https://" + hiddenHost.reveal();
}

juce::String getGenerationPath()
{
    return hiddenGenerationPath.reveal();
}

juce::String getPlanPageUrl()
{
    // The vendor web host is used as a plain literal, unlike the masked service host.
    return "https://" + juce::String (VE1_VENDOR_WEB_HOST) + "/gild-pass.html";
}

juce::String getResponseSigningKey()
{
    return hiddenSigningKey.reveal();
}

bool isAllowedServiceBaseUrl (const juce::String& url, bool loopbackHttpAllowed)
{
    return isHttpsWithBareHost (url) || (loopbackHttpAllowed && isLoopbackHttp (url));
}

bool isAllowedServiceBaseUrl (const juce::String& url)
{
    return isAllowedServiceBaseUrl (url, serviceTestHooksEnabled());
}

bool serviceTestHooksEnabled()
{
   #if VE1_SERVICE_TEST_HOOKS
    return true;
   #else
    return false;
   #endif
}

#if VE1_SERVICE_TEST_HOOKS
bool setServiceBaseUrlForTests (const juce::String& loopbackUrl)
{
    // An empty text is accepted and clears the override; any refused text leaves the previous
    // override in place.
    if (loopbackUrl.isNotEmpty() && ! isLoopbackHttp (loopbackUrl))
        return false;

    const juce::SpinLock::ScopedLockType lock (testBaseUrlLock);
    testBaseUrl = loopbackUrl;
    return true;
}
#endif
