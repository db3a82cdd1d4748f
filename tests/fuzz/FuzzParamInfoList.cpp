// The key and advanced parameter lists of a reply ("important_params", "advanced_params"), read from
// any reply text. The lists keep their limits whatever the reply holds.

#include "FuzzSupport.h"

#include "cloud/ParamInfoList.h"
#include "io/SafeJson.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::var reply;
    // SafeJson::parse fills reply only when the text parses, so inputs that are not JSON end here
    // with 0 and never reach parseParamInfoList.
    if (SafeJson::parse (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size), reply).failed())
        return 0;

    PatchSnapshot snapshot;
    // Both lists start with an "old" entry, so the non-object check at the end shows they were
    // replaced by empty lists rather than left as they were.
    snapshot.importantParams.push_back ({ "old", "Old", 0.0f, 1.0f, {} });
    snapshot.advancedParams.add ("old");
    parseParamInfoList (snapshot, reply);

    fuzz::require ((int) snapshot.importantParams.size() <= maxImportantParams, "at most six key parameters");
    for (const auto& info : snapshot.importantParams)
    {
        fuzz::require (info.id.isNotEmpty() && info.id == info.id.trim(), "a key parameter has a trimmed identifier");
        fuzz::require (info.label.length() <= maxParamLabelLength, "a caption is at most 16 characters");
        fuzz::require (info.unit.length() <= maxParamUnitLength, "a unit is at most 8 characters");
        fuzz::require (std::isfinite (info.min) && std::isfinite (info.max), "a travel has finite ends");
    }

    fuzz::require (snapshot.advancedParams.size() <= maxAdvancedParams, "at most twenty advanced parameters");
    for (int i = 0; i < snapshot.advancedParams.size(); ++i)
    {
        const auto& id = snapshot.advancedParams[i];
        fuzz::require (id.isNotEmpty() && id == id.trim(), "an advanced identifier is trimmed and not empty");
        // indexOf gives the first position holding id, so it equals i only when no earlier entry
        // has the same identifier.
        fuzz::require (snapshot.advancedParams.indexOf (id) == i, "advanced identifiers are distinct");
    }

    // getDynamicObject is null for every var that is not an object, such as an array, a string, a
    // number or void.
    const bool replyIsObject = reply.getDynamicObject() != nullptr;
    if (! replyIsObject)
        fuzz::require (snapshot.importantParams.empty() && snapshot.advancedParams.isEmpty(),
                       "a reply that is no object replaces both lists with empty ones");
    return 0;
}
