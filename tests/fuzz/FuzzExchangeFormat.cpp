// The exchange format with a whole service reply around it: the reply text is read as the reply
// handling reads it, its "parameters" by patchFromJson and the two lists beside them by
// parseParamInfoList. Whatever the reply holds, the patch names only parameters, with finite values
// and valid choice entries, and it survives the way back to the service and in again.

#include "FuzzSupport.h"

#include "cloud/ParamInfoList.h"
#include "cloud/PatchExchangeFormat.h"
#include "io/SafeJson.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::var reply;
    if (SafeJson::parse (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size), reply).failed())
        return 0;

    auto patch = patchFromJson (reply["parameters"], reply["suggested_preset_name"].toString());
    fuzz::requireReadableValues (patch.values);

    if (! patch.values.empty())
        parseParamInfoList (patch, reply);

    // Written for the service (a refine request, the conversation history) and read back: every value
    // that travels comes back as it was, and a second trip changes nothing.
    const auto back = patchFromJson (patchToJson (patch), patch.label);
    fuzz::requireReadableValues (back.values);
    for (const auto& [id, value] : back.values)
        if (const auto original = patch.values.find (id); original != patch.values.end())
            fuzz::require (original->second == value, "a value read from a reply travels back unchanged");

    const auto again = patchFromJson (patchToJson (back), back.label);
    fuzz::require (again.values == back.values, "writing and reading a written patch changes nothing");

    // The same patch as text, the way a request body carries it.
    juce::var reread;
    fuzz::require (SafeJson::parse (juce::JSON::toString (patchToJson (back)), reread).wasOk(),
                   "a written patch is JSON");
    fuzz::require (patchFromJson (reread, {}).values == back.values, "a written patch reads back from its text");
    return 0;
}
