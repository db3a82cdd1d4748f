// The generation request's reply handling: any status code and reply body from the service (or
// from whatever answers in its place), turned into a result as the request thread does, then applied
// to a processor as the message thread does. A success carries a patch that names only parameters,
// with finite values and valid choice entries, the key and advanced lists within their limits; a
// failure carries no patch and a code or message (an empty one only when the service sent it so).
// Once applied and the morph has run out, every parameter holds a value inside its range.
//
// Input layout: status code (2 bytes, mod 600), then the body.

#include "FuzzSupport.h"

#include "cloud/AICloudClient.h"
#include "cloud/GenerationResultCallback.h"
#include "cloud/ParamInfoList.h"
#include "cloud/ServiceRequest.h"
#include "engine/TonvikAudioProcessor.h"

#include <cmath>

namespace
{
TonvikAudioProcessor& processor()
{
    static auto* p = []
    {
        auto* created = new TonvikAudioProcessor();
        fuzz::drainMessages();
        return created;
    }();
    return *p;
}

void requireParametersInRange (TonvikAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const float value = p.parameters.getRawParameterValue (ranged->paramID)->load();
            const auto& range = ranged->getNormalisableRange();
            fuzz::require (std::isfinite (value) && value >= range.start && value <= range.end,
                           "every parameter holds a value inside its range once a reply is applied");
        }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::ByteReader in (data, size);
    const int status = in.u16() % 600;
    const auto* body = data + (size - in.remaining());

    const auto reply = ServiceRequest::replyFromBody (status, body, in.remaining());
    fuzz::require (reply.connected && ! reply.cancelled && reply.statusCode == status, "a whole answer is a connected reply");

    const auto result = AICloudClient::resultFromReply (reply);
    const auto& json = reply.json;

    if (result.success)
    {
        fuzz::require (result.errorCode.isEmpty() && result.message == "OK", "a success has no error code");
        fuzz::require (! result.patch.values.empty(), "a success carries a patch");
        fuzz::requireReadableValues (result.patch.values);
        fuzz::require (result.patch.label == json.getProperty ("suggested_preset_name", {}).toString(),
                       "the patch is named as the service suggests");
        fuzz::require ((int) result.patch.importantParams.size() <= maxImportantParams
                           && result.patch.advancedParams.size() <= maxAdvancedParams,
                       "the key and advanced lists keep their limits");
    }
    else
    {
        fuzz::require (result.patch.values.empty(), "a failure carries no patch");
        fuzz::require (result.errorCode.isNotEmpty() || result.message.isNotEmpty()
                           || (json.isObject() && json.hasProperty ("message")),
                       "a failure has a code or a message unless the service sent an empty one");
        if (! json.isObject())
            fuzz::require (result.errorCode == "bad_response", "a body that is not a JSON object or array is a bad response");
    }

    // The message thread's side: the result applied to a processor, the morph run to its end.
    auto& p = processor();
    bool delivered = false;
    applyGenerationResult (juce::WeakReference<TonvikAudioProcessor> (&p),
                           [&] (TonvikAudioProcessor::GenerationOutcome outcome)
                           {
                               delivered = true;
                               fuzz::require (outcome.success == result.success && outcome.errorCode == result.errorCode,
                                              "the editor hears the result's outcome");
                               fuzz::require (! outcome.success || outcome.suggestedPresetName == result.patch.label,
                                              "the editor hears the suggested name of an applied patch");
                           },
                           "fuzz", result);
    fuzz::require (delivered, "every result reaches the editor");

    for (int step = 0; step <= ParameterRamp::numSteps && p.parameterRamp.isRunning(); ++step)
        p.parameterRamp.timerCallback();
    fuzz::require (! p.parameterRamp.isRunning(), "the morph ends after its steps");

    if (result.success)
        requireParametersInRange (p);
    fuzz::require ((int) p.conversationHistory.size() <= TonvikAudioProcessor::maxConversationTurns,
                   "the conversation keeps its newest turns only");

    fuzz::drainMessages();
    return 0;
}
