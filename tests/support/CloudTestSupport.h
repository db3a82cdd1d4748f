#pragma once

#include "cloud/ResponseSignature.h"
#include "cloud/ServiceConfig.h"
#include "engine/PluginShuttingDown.h"
#include "support/TestHelpers.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <string>

namespace testing_support
{
/**
    Counts as one live plug-in instance for its lifetime, so the service workers run without a whole
    processor. Destroying it when it is the last one makes the module "shutting down".
*/
struct ScopedLivePlugin
{
    ScopedLivePlugin() { pluginShuttingDown.processorConstructed(); }
    ~ScopedLivePlugin() { pluginShuttingDown.processorDestroyed(); }
    JUCE_DECLARE_NON_COPYABLE (ScopedLivePlugin)
};

/** Runs the message loop until the condition holds or the time runs out; returns the condition. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pumpMessages (5);
    }
    return true;
}

/** The signature the service puts on a reply: HMAC-SHA256 of status|message|user under the signing key. */
inline juce::String serviceSignature (const juce::String& status, const juce::String& message, const juce::String& user = {})
{
    return hmacSha256Hex (status + "|" + message + "|" + user, getResponseSigningKey());
}

/** The number of threads of this process (Linux; -1 elsewhere). */
inline int countProcessThreads()
{
   #if JUCE_LINUX
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
   #else
    return -1;
   #endif
}

/** The JSON text of a reply object built from a var. */
inline std::string jsonText (const juce::var& value)
{
    return juce::JSON::toString (value, true).toStdString();
}

inline juce::var parseJson (const std::string& text)
{
    return juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
}

/**
    True when two JSON values hold the same members, elements and texts in the same order, with numbers
    equal once narrowed to float (patch values are floats; their text on the wire may be rounded).
*/
inline bool sameJsonValues (const juce::var& a, const juce::var& b)
{
    if (a.isArray() || b.isArray())
    {
        if (! a.isArray() || ! b.isArray() || a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (! sameJsonValues (a[i], b[i]))
                return false;
        return true;
    }

    auto* oa = a.getDynamicObject();
    auto* ob = b.getDynamicObject();
    if (oa != nullptr || ob != nullptr)
    {
        if (oa == nullptr || ob == nullptr || oa->getProperties().size() != ob->getProperties().size())
            return false;
        for (int i = 0; i < oa->getProperties().size(); ++i)
            if (oa->getProperties().getName (i) != ob->getProperties().getName (i)
                || ! sameJsonValues (oa->getProperties().getValueAt (i), ob->getProperties().getValueAt (i)))
                return false;
        return true;
    }

    const bool numberA = a.isInt() || a.isInt64() || a.isDouble();
    const bool numberB = b.isInt() || b.isInt64() || b.isDouble();
    if (numberA || numberB)
        return numberA && numberB && (float) (double) a == (float) (double) b;

    return a.isBool() == b.isBool() && a.toString() == b.toString();
}

/** The member names of a JSON object, in their order. */
inline juce::StringArray memberNames (const juce::var& object)
{
    juce::StringArray names;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            names.add (p.name.toString());
    return names;
}
} // namespace testing_support
