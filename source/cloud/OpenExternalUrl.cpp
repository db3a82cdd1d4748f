#include "OpenExternalUrl.h"

#include "ServiceRequestRegistry.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
#endif

#include <memory>

namespace
{
constexpr int maxUrlLength = 8192;

bool isAsciiLetterOrDigit (juce::juce_wchar c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

/** Characters a URL may hold here: RFC 3986's unreserved and reserved sets and '%', without '$' and '\''. */
bool isPlainUrlChar (juce::juce_wchar c) noexcept
{
    if (isAsciiLetterOrDigit (c))
        return true;

    switch (c)
    {
        case '-': case '.': case '_': case '~':
        case ':': case '/': case '?': case '#': case '[': case ']': case '@':
        case '!': case '&': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        case '%':
            return true;
        default:
            return false;
    }
}

/** "host", "host:port", "[v6]" or "[v6]:port"; a host name of letters, digits, '.' and '-' not starting with '.' or '-'. */
bool isPlainAuthority (const juce::String& authority)
{
    if (authority.isEmpty())
        return false;

    juce::String host = authority, port;

    if (authority.startsWithChar ('['))
    {
        const int close = authority.indexOfChar (']');
        if (close < 2)
            return false;

        host = authority.substring (1, close);
        const auto rest = authority.substring (close + 1);
        if (rest.isNotEmpty())
        {
            if (! rest.startsWithChar (':'))
                return false;
            port = rest.substring (1);
            if (port.isEmpty())
                return false;
        }

        if (! host.containsOnly ("0123456789abcdefABCDEF:."))
            return false;
    }
    else
    {
        const int colon = authority.indexOfChar (':');
        if (colon >= 0)
        {
            host = authority.substring (0, colon);
            port = authority.substring (colon + 1);
            if (port.isEmpty())
                return false;
        }

        if (host.isEmpty() || host.startsWithChar ('.') || host.startsWithChar ('-'))
            return false;

        for (auto p = host.getCharPointer(); ! p.isEmpty(); ++p)
            if (! (isAsciiLetterOrDigit (*p) || *p == '.' || *p == '-'))
                return false;
    }

    if (port.isNotEmpty() && (port.length() > 5 || ! port.containsOnly ("0123456789") || port.getIntValue() > 65535))
        return false;

    return true;
}

juce::CriticalSection& launcherLock()
{
    static juce::CriticalSection lock;
    return lock;
}

ExternalUrlLauncher& currentLauncher()
{
    static ExternalUrlLauncher launcher = launchUrlWithSystemBrowser;
    return launcher;
}

#if JUCE_LINUX || JUCE_BSD
/**
    Collects the exit status of a started xdg-open, so it does not stay behind as a zombie of the host.
    It runs as a worker of the service registry, which ends it when the last plug-in instance goes.
*/
void reapWhenFinished (std::shared_ptr<juce::ChildProcess> child)
{
    ServiceRequestRegistry::launch ("VE1_UrlOpener", [child]
    {
        constexpr int pollMs = 200;
        constexpr int longestWaitMs = 10 * 60 * 1000;

        for (int waited = 0; waited < longestWaitMs && child->isRunning(); waited += pollMs)
        {
            if (auto* thread = juce::Thread::getCurrentThread(); thread != nullptr && thread->threadShouldExit())
                break;
            juce::Thread::sleep (pollMs);
        }
    });
}
#endif
} // namespace

//==============================================================================
bool isSafeExternalUrl (const juce::String& url)
{
    static const juce::String scheme ("https://");

    if (url.length() > maxUrlLength || ! url.startsWithIgnoreCase (scheme))
        return false;

    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isPlainUrlChar (*p))
            return false;

    const auto afterScheme = url.substring (scheme.length());
    const int end = afterScheme.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? afterScheme : afterScheme.substring (0, end);

    // No user part: "https://vorn.test@elsewhere.example" would show one site and open another.
    return ! authority.containsChar ('@') && isPlainAuthority (authority);
}

bool openExternalUrl (const juce::String& url)
{
    if (! isSafeExternalUrl (url))
        return false;

    ExternalUrlLauncher launcher;
    {
        const juce::ScopedLock sl (launcherLock());
        launcher = currentLauncher();
    }

    return launcher != nullptr && launcher (url);
}

bool launchUrlWithSystemBrowser (const juce::String& url)
{
    // Never reached with an unchecked address; checked again in case a caller skipped openExternalUrl.
    if (! isSafeExternalUrl (url))
        return false;

   #if JUCE_WINDOWS
    const auto result = (INT_PTR) ::ShellExecuteW (nullptr, L"open", url.toWideCharPointer(), nullptr, nullptr, SW_SHOWNORMAL);
    return result > 32;
   #elif JUCE_LINUX || JUCE_BSD
    // The framework's own launcher runs "/bin/sh -c" with the address in the command text. Here the
    // address is one argument of xdg-open, and no shell reads it.
    auto child = std::make_shared<juce::ChildProcess>();
    if (! child->start (juce::StringArray { "xdg-open", url }, 0))
        return false;

    reapWhenFinished (child);
    return true;
   #else
    // macOS hands the address to the system's URL opener directly.
    return juce::URL (url).launchInDefaultBrowser();
   #endif
}

//==============================================================================
ScopedExternalUrlLauncher::ScopedExternalUrlLauncher (ExternalUrlLauncher launcher)
{
    const juce::ScopedLock sl (launcherLock());
    previous = std::exchange (currentLauncher(), std::move (launcher));
}

ScopedExternalUrlLauncher::~ScopedExternalUrlLauncher()
{
    const juce::ScopedLock sl (launcherLock());
    currentLauncher() = std::move (previous);
}
