/*
 * Reads the two parameter lists a reply may carry into a snapshot, skipping elements it cannot use
 * instead of failing. Each reader walks its array in order and stops once its cap is reached, so
 * elements past the cap are ignored. Missing text or numeric members fall back to defaults.
 */
#include "ParamInfoList.h"

#include "io/SafeJson.h"

#include <cmath>
#include <limits>

namespace
{
/** A member as a number (numeric text read as the preset and exchange readers read it, true 1, false
    and null 0); the fallback when absent or not finite as a float. */
float numberMember (const juce::DynamicObject& object, const juce::Identifier& name, float fallback)
{
    if (! object.hasProperty (name))
        return fallback;

    const double d = SafeJson::numberOf (object.getProperty (name));
    // 1e39 is finite as a double but above the float maximum, so it falls back too.
    if (! std::isfinite (d) || std::abs (d) > (double) std::numeric_limits<float>::max())
        return fallback;

    return (float) d;
}

juce::String textMember (const juce::DynamicObject& object, const juce::Identifier& name, const juce::String& fallback)
{
    return object.hasProperty (name) ? object.getProperty (name).toString() : fallback;
}

void readImportantParams (std::vector<ParamInfo>& list, const juce::var& value)
{
    const auto* elements = value.getArray();
    if (elements == nullptr)
        return;

    for (const auto& element : *elements)
    {
        const auto* object = element.getDynamicObject();
        if (object == nullptr)
            continue;

        // Elements whose id is missing or blank after trimming are skipped, and they do not count
        // toward the cap.
        const auto id = textMember (*object, "id", {}).trim();
        if (id.isEmpty())
            continue;

        ParamInfo info;
        info.id = id;
        // Without a label the id is shown, cut to maxParamLabelLength like any label.
        info.label = textMember (*object, "label", id).substring (0, maxParamLabelLength);
        // With neither bound given, the range is 0 to 1.
        info.min = numberMember (*object, "min", 0.0f);
        info.max = numberMember (*object, "max", 1.0f);
        info.unit = textMember (*object, "unit", {}).substring (0, maxParamUnitLength);
        list.push_back (info);

        // Counts only elements that were kept, so with seven valid entries the seventh is dropped.
        if ((int) list.size() == maxImportantParams)
            return;
    }
}

void readAdvancedParams (juce::StringArray& list, const juce::var& value)
{
    const auto* elements = value.getArray();
    if (elements == nullptr)
        return;

    for (const auto& element : *elements)
    {
        // An object or an array names no parameter.
        if (element.isObject() || element.isArray())
            continue;

        const auto id = element.toString().trim();
        // Ids are compared after trimming and with case, so "cutoff" and " cutoff" are one entry
        // but "Cutoff" is another.
        if (id.isEmpty() || list.contains (id))
            continue;

        list.add (id);
        if (list.size() == maxAdvancedParams)
            return;
    }
}
} // namespace

void parseParamInfoList (PatchSnapshot& snapshot, const juce::var& reply)
{
    // Cleared first, so a reply that is not an object, or lacks either array, leaves the matching
    // list empty.
    snapshot.importantParams.clear();
    snapshot.advancedParams.clear();

    const auto* object = reply.getDynamicObject();
    if (object == nullptr)
        return;

    readImportantParams (snapshot.importantParams, object->getProperty ("important_params"));
    readAdvancedParams (snapshot.advancedParams, object->getProperty ("advanced_params"));
}
