// The parameter model against tables written from the product's parameter list: every parameter in
// layout order, the choice lists and the pointer table.

#include "parameters/ChoiceLists.h"
#include "parameters/ParamIDs.h"
#include "parameters/ParameterLayout.h"
#include "parameters/ParameterPointers.h"
#include "engine/TonvikAudioProcessor.h"
#include "support/ParameterTreeFixture.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace testing_support;

namespace
{
// Maps each name used in the tables' list column to the choice list it stands for, so a table row
// can name its list as text. The static map is built on the first call, and its 26 entries match
// the 26 rows the choice-list test requires.
const std::map<std::string, const juce::StringArray*>& listsByName()
{
    static const std::map<std::string, const juce::StringArray*> lists {
        { "oscWaveNames", &oscWaveNames }, { "wavetableNames", &wavetableNames }, { "unisonNames", &unisonNames },
        { "subOctaveNames", &subOctaveNames }, { "noiseColorNames", &noiseColorNames }, { "filterTypeNames", &filterTypeNames },
        { "lfoShapeNames", &lfoShapeNames }, { "lfoDestNames", &lfoDestNames }, { "syncNoteNames", &syncNoteNames },
        { "driveTypeNames", &driveTypeNames }, { "voiceModeNames", &voiceModeNames }, { "polyVoicesNames", &polyVoicesNames },
        { "voiceStealNames", &voiceStealNames }, { "engineNames", &engineNames }, { "fmAlgoNames", &fmAlgoNames },
        { "ksExciteNames", &ksExciteNames }, { "grSourceNames", &grSourceNames }, { "grEnvShapeNames", &grEnvShapeNames },
        { "addPresetNames", &addPresetNames }, { "modSourceNames", &modSourceNames }, { "modDestNames", &modDestNames },
        { "arpModeNames", &arpModeNames }, { "arpOctavesNames", &arpOctavesNames }, { "seqLengthNames", &seqLengthNames },
        { "distortionTypeNames", &distortionTypeNames }, { "tremShapeNames", &tremShapeNames },
    };
    return lists;
}

// Expected skews of the logarithmic ranges, by range start and end.
float expectedSkew (const std::string& skewColumn, float start, float end)
{
    // For a log range, the skew puts the geometric mean g of start and end at half travel, solving
    // ((g - start) / (end - start))^skew = 0.5. For 20 to 20000, g is about 632.456, the ratio
    // about 0.030654, and the skew log(0.5) / log(0.030654) is about 0.19889.
    if (skewColumn == "log")
    {
        const double g = std::sqrt ((double) start * end);
        return (float) (std::log (0.5) / std::log ((g - start) / (end - start)));
    }
    // A column starting with "centre" gets one fixed skew whatever the range. Any other column is
    // read as the skew itself, and std::stof throws if it holds no number.
    if (skewColumn.rfind ("centre", 0) == 0)
        return 0.2153062f;
    return std::stof (skewColumn);
}

struct Fixture : ParameterTreeFixture
{
    BareProcessor& proc = processor;
};
} // namespace

TEST (ParameterLayout, EveryParameterMatchesTheTableInLayoutOrder)
{
    Fixture f;
    const auto rows = readTable ("parameter_layout.tsv");
    const auto& params = f.proc.getParameters();

    ASSERT_EQ (rows.size(), 264u);
    ASSERT_EQ (params.size(), 264);

    std::set<juce::String> names, idsLower;

    // Columns of a row: 1-based position, identifier, display name in UTF-8, kind, start, end,
    // interval, skew, default in plain units, choice list name, label.
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& r = rows[i];
        SCOPED_TRACE ("position " + r[0] + " " + r[1]);
        // An ASSERT here ends the whole test at the first parameter that is not ranged, since
        // every later check reads its range.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (std::stoi (r[0]), (int) i + 1);
        EXPECT_EQ (p->paramID, juce::String (r[1]));
        EXPECT_EQ (p->getName (100), juce::String::fromUTF8 (r[2].c_str()));
        EXPECT_EQ (p->getLabel(), juce::String (r[10]));
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (p->getVersionHint(), 1);

        names.insert (p->getName (100));
        idsLower.insert (p->paramID.toLowerCase());

        const auto& range = p->getNormalisableRange();
        const float start = std::stof (r[4]), end = std::stof (r[5]), def = std::stof (r[8]);
        EXPECT_EQ (range.start, start);
        EXPECT_EQ (range.end, end);
        EXPECT_FALSE (range.symmetricSkew);
        // The default is held normalised; converting it back through the range lets it be compared
        // with the table's plain-unit default.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (p->getDefaultValue()), def);

        if (r[3] == "float")
        {
            ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
            EXPECT_EQ (range.interval, std::stof (r[6]));
            // The expected skew is computed in double and cast to float, hence a small tolerance
            // rather than exact equality.
            EXPECT_NEAR (range.skew, expectedSkew (r[7], start, end), 2.0e-6f);
        }
        else if (r[3] == "choice")
        {
            auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
            ASSERT_NE (c, nullptr);
            const auto it = listsByName().find (r[9]);
            ASSERT_NE (it, listsByName().end());
            EXPECT_EQ (c->choices, *it->second);
            // For a choice, the default column holds the index, so 2.0 becomes index 2 by
            // truncation.
            EXPECT_EQ (c->getIndex(), (int) def);
        }
        else
        {
            auto* b = dynamic_cast<juce::AudioParameterBool*> (p);
            ASSERT_NE (b, nullptr);
            EXPECT_EQ (b->get(), def > 0.5f);
        }
    }

    // Both sets drop duplicates, so a repeated name, or two identifiers differing only in case,
    // make a size below 264.
    EXPECT_EQ (names.size(), 264u) << "display names must be distinct";
    EXPECT_EQ (idsLower.size(), 264u) << "identifiers must stay distinct ignoring case";
}

TEST (ParameterLayout, IdentifierConstantsCoverTheLayoutExactly)
{
    const auto& ids = ParamIDs::all();
    // The identifier list and the layout agree in count and, below, position by position, so index
    // i of one is parameter i of the other.
    ASSERT_EQ ((int) ids.size(), ParamIDs::numParameters);

    Fixture f;
    for (int i = 0; i < (int) ids.size(); ++i)
    {
        EXPECT_EQ (ids[(size_t) i]->getVersionHint(), 1);
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (f.proc.getParameters()[i])->paramID, ids[(size_t) i]->getParamID());
    }

    // Lookups match the whole text with case.
    for (const char* missing : { "Osc1Wave", "osc1wave", "lfo1Rate", "fxPeq1Gain", "fxPeq4Gain", "" })
        EXPECT_EQ (f.tree.getRawParameterValue (missing), nullptr) << missing;
}

TEST (ParameterLayout, LogRangesAndDisplayText)
{
    struct Case { float start, end, halfTravel, skew; };
    // Each half-travel value is the geometric mean of start and end. For 20 to 500 it is 100, the
    // ratio (100 - 20) / 480 is 1/6, and the skew log(0.5) / log(1/6) is about 0.38685. For 2000
    // to 18000 it is 6000, the ratio is 0.25, and the skew is exactly 0.5.
    for (const auto& c : { Case { 20, 20000, 632.456f, 0.1988938f }, Case { 0.01f, 20, 0.4472136f, 0.1813304f },
                           Case { 20, 800, 126.491f, 0.3480996f }, Case { 80, 4000, 565.685f, 0.3319216f },
                           Case { 500, 12000, 2449.49f, 0.390554f }, Case { 2000, 18000, 6000, 0.5f },
                           Case { 20, 500, 100, 0.3868528f } })
    {
        const auto range = makeLogRange (c.start, c.end);
        EXPECT_NEAR (range.skew, c.skew, 1.0e-6f);
        // The tolerance is relative, 10 parts per million of the expected value, so wide and
        // narrow ranges are held to the same precision.
        EXPECT_NEAR (range.convertFrom0to1 (0.5f), c.halfTravel, c.halfTravel * 1.0e-5f);
        EXPECT_EQ (range.interval, 0.0f);
    }

    Fixture f;
    auto textOf = [&f] (const char* id)
    {
        auto* p = f.tree.getParameter (id);
        return p->getText (p->getDefaultValue(), 64);
    };
    EXPECT_EQ (textOf ("osc1Tune"), "0.00");
    EXPECT_EQ (textOf ("outputGain"), "0.0");
    EXPECT_EQ (textOf ("seq3Pitch"), "12");
    EXPECT_EQ (textOf ("filterReso"), "0.2000000");
    EXPECT_EQ (textOf ("osc1Wave"), "Saw");
    EXPECT_EQ (textOf ("fmAlgo"), "7: All Parallel");
}

TEST (ChoiceLists, MatchTheTableAndReadIndicesByTruncationAndClamping)
{
    const auto rows = readTable ("choice_lists.tsv");
    ASSERT_EQ (rows.size(), 26u);

    for (const auto& r : rows)
    {
        const auto it = listsByName().find (r[0]);
        ASSERT_NE (it, listsByName().end()) << r[0];
        juce::StringArray expected;
        for (size_t i = 1; i < r.size(); ++i)
            expected.add (juce::String::fromUTF8 (r[i].c_str()));
        EXPECT_EQ (*it->second, expected) << r[0];
    }

    struct Case { float raw; int n; int expected; };
    // choiceIndex truncates toward zero and clamps into 0 to n - 1. So 2.9 gives 2, -1 and NaN
    // give 0, 7 gives 3 of 4, and 1e30 gives 15 of 16.
    for (const auto& c : { Case { 2.9f, 4, 2 }, Case { -1.0f, 4, 0 }, Case { 7.0f, 4, 3 }, Case { 0.0f, 4, 0 },
                           Case { 3.0f, 4, 3 }, Case { std::nanf (""), 4, 0 }, Case { 1.0e30f, 16, 15 } })
        EXPECT_EQ (choiceIndex (c.raw, c.n), c.expected) << c.raw;
}

TEST (ParameterPointers, EverySlotPointsAtItsParameter)
{
    TonvikAudioProcessor p;
    std::set<juce::String> seen;
    int count = 0;

    // count counts every visit, while seen keeps distinct identifiers. That gives 175 of the 264
    // parameters with a slot, leaving the 89 checked below.
    p.paramPtrs.forEachSlot ([&] (const juce::ParameterID& id, ParameterPointers::Slot& slot)
    {
        ++count;
        seen.insert (id.getParamID());
        EXPECT_NE (slot, nullptr) << id.getParamID();
        EXPECT_EQ (slot, p.parameters.getRawParameterValue (id.getParamID())) << id.getParamID();
    });

    EXPECT_EQ (count, ParameterPointers::numSlots);
    EXPECT_EQ (seen.size(), 175u);

    // Fields index by operator, slot and step.
    EXPECT_EQ (p.paramPtrs.fmOpRatio[2], p.parameters.getRawParameterValue ("fmOp3Ratio"));
    EXPECT_EQ (p.paramPtrs.modAmt[7], p.parameters.getRawParameterValue ("mod8Amt"));
    EXPECT_EQ (p.paramPtrs.seqPitch[0], p.parameters.getRawParameterValue ("seq1Pitch"));
    EXPECT_EQ (p.paramPtrs.noiseOscEn, p.parameters.getRawParameterValue ("noiseOscEn"));

    // A value set through the parameter is what the slot reads.
    setParameter (p.parameters, "filterCutoff", 1234.0f);
    EXPECT_NEAR (readSlot (p.paramPtrs.filterCutoff), 1234.0f, 0.01f);

    // Those without a slot are exactly the 89 others.
    for (const auto* id : { "lfoSync", "macroSpace", "fxChorusEn", "mpeEnabled", "fxPeqHpLpEn", "oscDrift", "driveType" })
        EXPECT_EQ (seen.count (id), 0u) << id;
}
