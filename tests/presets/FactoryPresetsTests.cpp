// The factory preset table: order, structure of every record, the fully written records, the
// counts of identifiers and tags, and the records' values against the parameters' own ranges.

#include "engine/TonvikAudioProcessor.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

namespace
{
// Names of all 105 records in table order, indexed from zero, so the name of row r is entry r - 1.
const char* const expectedNames[] = {
    "Bright Saw Lead", "Soft Flute Lead", "Warm Vintage Synth", "Dark Minor Lead", "Screaming Rock Lead", "Clean Square Wave",
    "Glide Funk Lead", "Bell Tone Lead", "Electric FM Lead", "Whistle Lead", "Trance Supersaw", "Choir Voice Lead",
    "Plucked Melody", "Gentle Organ Lead", "Sparkle Lead", "Lush String Pad", "Angel Cloud", "Dreamy Space Pad",
    "Warm Choir Pad", "Dark Storm Pad", "Analog Warmth", "Morning Light", "Ocean Depth", "Soft Glass Pad", "Cathedral Choir",
    "Granular Atmosphere", "Shimmer Pad", "Vintage Poly Pad", "Mystical Evolve", "Tender Heart", "Deep Sub Bass",
    "Round Groove Bass", "Punchy House Bass", "Squelchy Filter Bass", "Gritty Saw Bass", "Slap Groove", "Smooth Jazz Bass",
    "Reggae Groove", "Funky Thumb", "Digital Punch Bass", "Dark Wobble Bass", "Rock Crunch Bass", "Electric Slap",
    "Minimal Pulse", "Lo-Fi Rumble", "Nylon Guitar", "Harp Glisten", "Kalimba Touch", "Banjo Twang", "Metallic Pick",
    "Glass Bead", "Koto Breeze", "Wooden Marimba", "Bell Pluck", "Spring Bounce", "Crystal Drop", "Pizzicato String",
    "Folk Strum", "Synth Pluck", "Water Drop", "Electric Piano Warm", "Bright Tine Piano", "Mellow Vibraphone",
    "Soft Pipe Organ", "Rock Organ", "Gospel Chord", "Toy Piano", "Celesta Bell", "Funky Clavinet", "Digital Piano",
    "Honky Tonk", "Wurlitzer Mellow", "Pad Organ", "Metallic Marimba", "Dreamy Keys", "Rising Steps", "Ping Pong Arp",
    "Techno Pulse", "Dreamy Flutter", "Funky Pattern", "Fast Trance Arp", "Gentle Rain", "Space Bleeps", "Crystal Waterfall",
    "Bouncy Pluck", "Dark Sequencer", "Warm Sequence", "Electric Bounce", "Sparkle Trail", "Tribal Rhythm", "Rising Wind",
    "Deep Space Drone", "Ocean Waves", "Thunder Cloud", "Fairy Dust", "Haunted Hall", "Digital Glitch", "Vocal Breath",
    "Crystal Cave", "Forest Rustle", "Alien Signal", "Electric Storm", "Trance Gate", "Shimmer Cloud", "Heartbeat Pulse"
};

// Categories in table order, one for each block of 15 rows: index i / 15 picks the category, so
// rows 1 to 15 are "lead" and rows 91 to 105 (i 90 to 104) are "texture", and 7 × 15 covers all
// 105 rows.
const char* const categories[] = { "lead", "pad", "bass", "pluck", "keys", "arp", "texture" };

/** The engine of every row (1-based), as inclusive row ranges per engine index. */
const std::map<int, std::vector<std::pair<int, int>>> engineRows {
    { 0, { { 1, 7 }, { 10, 11 }, { 15, 18 }, { 20, 22 }, { 24, 24 }, { 27, 28 }, { 30, 36 }, { 38, 39 }, { 41, 42 }, { 44, 45 },
           { 50, 50 }, { 55, 56 }, { 59, 59 }, { 69, 69 }, { 71, 71 }, { 75, 81 }, { 84, 84 }, { 86, 87 }, { 89, 89 },
           { 92, 92 }, { 95, 95 }, { 97, 97 }, { 102, 104 } } },
    { 1, { { 9, 9 }, { 29, 29 }, { 40, 40 }, { 54, 54 }, { 60, 62 }, { 67, 67 }, { 70, 70 }, { 72, 72 }, { 83, 83 },
           { 88, 88 }, { 96, 96 }, { 101, 101 } } },
    { 2, { { 13, 13 }, { 37, 37 }, { 43, 43 }, { 46, 47 }, { 49, 49 }, { 52, 52 }, { 57, 58 }, { 85, 85 } } },
    { 3, { { 12, 12 }, { 19, 19 }, { 23, 23 }, { 26, 26 }, { 90, 91 }, { 93, 94 }, { 98, 98 }, { 100, 100 }, { 105, 105 } } },
    { 4, { { 8, 8 }, { 14, 14 }, { 25, 25 }, { 48, 48 }, { 51, 51 }, { 53, 53 }, { 63, 66 }, { 68, 68 }, { 73, 74 }, { 82, 82 },
           { 99, 99 } } },
};

/** How many records name each identifier. */
const std::map<std::string, int> recordsPerIdentifier {
    { "osc1Wave", 55 }, { "osc1Tune", 10 }, { "osc1Pw", 8 }, { "osc1Unison", 14 }, { "osc1Spread", 14 }, { "osc1Table", 13 },
    { "osc1WtPos", 13 }, { "osc2Wave", 54 }, { "osc2Tune", 9 }, { "osc2Fine", 23 }, { "osc2Pw", 10 }, { "osc2Detune", 37 },
    { "osc2Unison", 2 }, { "osc2Spread", 2 }, { "osc2Table", 9 }, { "osc2WtPos", 9 }, { "subOctave", 3 }, { "subLevel", 10 },
    { "noiseLevel", 6 }, { "mixOsc1", 56 }, { "mixOsc2", 55 }, { "filterType", 92 }, { "filterCutoff", 93 },
    { "filterReso", 91 }, { "filterEnvAmt", 29 }, { "filterKeyTrk", 2 }, { "fEnvA", 16 }, { "fEnvD", 16 }, { "fEnvS", 16 },
    { "fEnvR", 16 }, { "aEnvA", 105 }, { "aEnvD", 105 }, { "aEnvS", 105 }, { "aEnvR", 105 }, { "lfoRate", 12 },
    { "lfoShape", 1 }, { "lfoDest", 12 }, { "lfoAmount", 12 }, { "driveAmount", 25 }, { "driveType", 4 }, { "oscDrift", 4 },
    { "glideTime", 6 }, { "voiceMode", 5 }, { "polyVoices", 34 }, { "outputGain", 4 }, { "engine", 105 }, { "fmAlgo", 14 },
    { "fmFeedback", 14 }, { "fmOp1Ratio", 14 }, { "fmOp1Level", 14 }, { "fmOp1A", 14 }, { "fmOp1D", 14 }, { "fmOp1S", 14 },
    { "fmOp1R", 14 }, { "fmOp2Ratio", 14 }, { "fmOp2Level", 14 }, { "fmOp2A", 14 }, { "fmOp2D", 14 }, { "fmOp2S", 14 },
    { "fmOp2R", 14 }, { "fmOp3Ratio", 2 }, { "fmOp3Level", 2 }, { "fmOp3A", 2 }, { "fmOp3D", 2 }, { "fmOp3S", 2 },
    { "fmOp3R", 2 }, { "ksExcite", 10 }, { "ksDecay", 10 }, { "ksDamping", 10 }, { "ksBrightness", 10 }, { "ksBodyMix", 10 },
    { "grSource", 11 }, { "grPosition", 11 }, { "grPositionJitter", 11 }, { "grSize", 11 }, { "grDensity", 11 },
    { "grPitchSpread", 11 }, { "grEnvShape", 11 }, { "grReverse", 2 }, { "addPreset", 15 }, { "addBrightness", 15 },
    { "addInharmonicity", 9 }, { "addEvenOddMix", 14 }, { "addDriftAmount", 6 }, { "mod1Src", 105 }, { "mod1Dst", 105 },
    { "mod1Amt", 105 }, { "fxChorusEn", 17 }, { "fxChorusRate", 1 }, { "fxChorusMix", 17 }, { "fxDelayEn", 7 },
    { "fxDelayTime", 5 }, { "fxDelayFb", 7 }, { "fxDelayMix", 7 }, { "fxReverbEn", 65 }, { "fxReverbSize", 37 },
    { "fxReverbMix", 65 }, { "fxDuckEn", 2 }, { "fxDuckRate", 2 }, { "fxDuckDepth", 2 }, { "fxLimEn", 15 },
    { "fxLimThreshold", 15 }, { "fxLimGain", 15 }, { "arpEnabled", 15 }, { "arpMode", 15 }, { "arpRate", 15 },
    { "arpGate", 15 }, { "arpOctaves", 15 }, { "masterWidth", 4 }, { "fxDistEn", 3 }, { "fxDistType", 3 },
    { "fxDistDrive", 3 }, { "fxDistMix", 3 }, { "fxCompEn", 15 }, { "fxCompThreshold", 15 }, { "fxCompRatio", 15 },
    { "fxCompMakeup", 15 }, { "oscRingMix", 1 }, { "oscFoldAmount", 1 }, { "fxBitcrushEn", 2 }, { "fxBitcrushBits", 2 },
    { "fxBitcrushRate", 2 }, { "fxBitcrushMix", 2 }, { "fxPhaserEn", 5 }, { "fxPhaserRate", 5 }, { "fxPhaserDepth", 5 },
    { "fxPhaserFb", 2 }, { "fxPhaserMix", 5 }
};

/** Tags used more than once, with their counts; every other tag is used exactly once. */
const std::map<std::string, int> repeatedTags {
    { "pluck", 18 }, { "pad", 16 }, { "arp", 15 }, { "bass", 15 }, { "keys", 15 }, { "lead", 15 }, { "texture", 15 },
    { "bright", 13 }, { "warm", 11 }, { "dark", 6 }, { "electric", 6 }, { "ambient", 5 }, { "crystal", 5 }, { "organ", 5 },
    { "soft", 5 }, { "clean", 4 }, { "fm", 4 }, { "gentle", 4 }, { "guitar", 4 }, { "metallic", 4 }, { "shimmer", 4 },
    { "analog", 3 }, { "bell", 3 }, { "bouncy", 3 }, { "choir", 3 }, { "deep", 3 }, { "digital", 3 }, { "distorted", 3 },
    { "evolving", 3 }, { "funk", 3 }, { "groove", 3 }, { "piano", 3 }, { "rock", 3 }, { "space", 3 }, { "sparkle", 3 },
    { "trance", 3 }, { "vintage", 3 }, { "vocal", 3 }, { "80s", 2 }, { "acoustic", 2 }, { "calm", 2 }, { "classic", 2 },
    { "dramatic", 2 }, { "dreamy", 2 }, { "electric piano", 2 }, { "funky", 2 }, { "glass", 2 }, { "granular", 2 },
    { "high", 2 }, { "hypnotic", 2 }, { "lofi", 2 }, { "marimba", 2 }, { "mellow", 2 }, { "minor", 2 }, { "nature", 2 },
    { "ocean", 2 }, { "organic", 2 }, { "percussive", 2 }, { "pulse", 2 }, { "pure", 2 }, { "resonant", 2 }, { "retro", 2 },
    { "rhythmic", 2 }, { "saw", 2 }, { "slap", 2 }, { "storm", 2 }, { "string", 2 }, { "sustained", 2 }, { "techno", 2 },
    { "water", 2 }
};

// Tags used exactly once in the whole table; they are merged into the expected counts with a count
// of 1.
const char* const singleTags[] = {
    "aggressive", "alien", "angelic", "atmospheric", "banjo", "breath", "cathedral", "cave", "celesta", "church", "classical",
    "clavinet", "cloud", "crisp", "crunch", "cute", "delicate", "dirty", "driving", "drone", "dub", "eerie", "emotional",
    "ethereal", "exotic", "fairy", "fast", "filter", "floating", "flute", "folk", "forest", "full", "fun", "gate", "glide",
    "glitch", "gospel", "gritty", "hammond", "harp", "haunted", "heartbeat", "honky-tonk", "horror", "house", "industrial",
    "japanese", "jazz", "kalimba", "koto", "low", "lush", "magic", "magical", "majestic", "mechanical", "melodic", "melody",
    "metal", "minimal", "modulated", "mono", "moody", "morning", "moving", "mysterious", "nylon", "percussion", "pizzicato",
    "playful", "polysynth", "pumping", "punch", "punchy", "ragtime", "rain", "reggae", "reverb", "rhodes", "ring", "rising",
    "round", "sci-fi", "slow", "smooth", "soul", "spring", "square", "squelch", "stab", "staccato", "strange", "strings",
    "sub", "supersaw", "synth", "thumb", "thunder", "tight", "tine", "toy", "trail", "tribal", "twang", "up", "updown",
    "vibraphone", "waterfall", "whistle", "wide", "wind", "wobble", "wooden", "world", "wurlitzer"
};

// One record written out in full: the expected name at a row and every identifier and value pair
// in the record's own order.
struct CompleteRecord
{
    // The record's 1-based row, passed to row() to find it.
    int row;
    const char* name;
    // Every pair, in order; it is compared index by index, so a reordered record fails even if its
    // values are the same.
    std::vector<std::pair<const char*, double>> params;
};

// Exact contents of rows 1, 8, 9, 12 and 46, one for each engine index 0 to 4, matching
// engineRows.
const CompleteRecord completeRecords[] = {
    { 1, "Bright Saw Lead",
      { { "engine", 0.0 }, { "osc1Wave", 0.0 }, { "osc2Wave", 0.0 }, { "osc2Detune", 6.0 }, { "mixOsc1", 1.0 },
        { "mixOsc2", 0.5 }, { "filterType", 1.0 }, { "filterCutoff", 3500.0 }, { "filterReso", 0.3 }, { "filterEnvAmt", 0.4 },
        { "fEnvA", 0.002 }, { "fEnvD", 0.25 }, { "fEnvS", 0.5 }, { "fEnvR", 0.3 }, { "aEnvA", 0.003 }, { "aEnvD", 0.2 },
        { "aEnvS", 0.85 }, { "aEnvR", 0.3 }, { "driveAmount", 0.2 }, { "outputGain", 0.0 }, { "fxLimEn", 1.0 },
        { "fxLimThreshold", -8.0 }, { "fxLimGain", 3.0 }, { "mod1Src", 6.0 }, { "mod1Dst", 2.0 }, { "mod1Amt", 0.3 } } },
    { 8, "Bell Tone Lead",
      { { "engine", 4.0 }, { "addPreset", 2.0 }, { "addBrightness", 0.7 }, { "addInharmonicity", 0.3 },
        { "addEvenOddMix", 0.2 }, { "addDriftAmount", 0.1 }, { "filterType", 0.0 }, { "filterCutoff", 6000.0 },
        { "filterReso", 0.1 }, { "aEnvA", 0.003 }, { "aEnvD", 1.2 }, { "aEnvS", 0.2 }, { "aEnvR", 1.5 }, { "fxReverbEn", 1.0 },
        { "fxReverbSize", 0.6 }, { "fxReverbMix", 0.3 }, { "fxLimEn", 1.0 }, { "fxLimThreshold", -8.0 }, { "fxLimGain", 3.0 },
        { "mod1Src", 6.0 }, { "mod1Dst", 2.0 }, { "mod1Amt", 0.3 } } },
    { 9, "Electric FM Lead",
      { { "engine", 1.0 }, { "fmAlgo", 0.0 }, { "fmFeedback", 0.25 }, { "fmOp1Ratio", 1.0 }, { "fmOp1Level", 0.9 },
        { "fmOp1A", 0.002 }, { "fmOp1D", 0.4 }, { "fmOp1S", 0.3 }, { "fmOp1R", 0.3 }, { "fmOp2Ratio", 2.0 },
        { "fmOp2Level", 0.6 }, { "fmOp2A", 0.002 }, { "fmOp2D", 0.15 }, { "fmOp2S", 0.0 }, { "fmOp2R", 0.15 },
        { "filterCutoff", 5000.0 }, { "aEnvA", 0.002 }, { "aEnvD", 0.3 }, { "aEnvS", 0.6 }, { "aEnvR", 0.3 },
        { "fxLimEn", 1.0 }, { "fxLimThreshold", -8.0 }, { "fxLimGain", 3.0 }, { "mod1Src", 6.0 }, { "mod1Dst", 2.0 },
        { "mod1Amt", 0.3 } } },
    { 12, "Choir Voice Lead",
      { { "engine", 3.0 }, { "grSource", 3.0 }, { "grPosition", 0.4 }, { "grPositionJitter", 0.2 }, { "grSize", 150.0 },
        { "grDensity", 35.0 }, { "grPitchSpread", 120.0 }, { "grEnvShape", 0.0 }, { "filterType", 0.0 },
        { "filterCutoff", 3500.0 }, { "filterReso", 0.1 }, { "aEnvA", 0.15 }, { "aEnvD", 0.3 }, { "aEnvS", 0.8 },
        { "aEnvR", 0.8 }, { "fxReverbEn", 1.0 }, { "fxReverbSize", 0.7 }, { "fxReverbMix", 0.35 }, { "fxLimEn", 1.0 },
        { "fxLimThreshold", -8.0 }, { "fxLimGain", 3.0 }, { "mod1Src", 6.0 }, { "mod1Dst", 2.0 }, { "mod1Amt", 0.3 } } },
    { 46, "Nylon Guitar",
      { { "engine", 2.0 }, { "ksExcite", 1.0 }, { "ksDecay", 0.93 }, { "ksDamping", 0.45 }, { "ksBrightness", 0.5 },
        { "ksBodyMix", 0.55 }, { "filterType", 0.0 }, { "filterCutoff", 4500.0 }, { "filterReso", 0.05 }, { "aEnvA", 0.001 },
        { "aEnvD", 0.9 }, { "aEnvS", 0.05 }, { "aEnvR", 0.4 }, { "polyVoices", 1.0 }, { "fxReverbEn", 1.0 },
        { "fxReverbMix", 0.15 }, { "mod1Src", 6.0 }, { "mod1Dst", 2.0 }, { "mod1Amt", 0.3 } } },
};

// A row whose name, description, exact tag list and number of values are checked, without checking
// the values themselves.
struct TellingRow
{
    int row;
    const char* name;
    const char* description;
    std::vector<std::string> tags;
    // The expected size of the record's params list, with any repeated identifiers counted each
    // time.
    size_t numValues;
};

// Spot checks across the categories: rows 1 to 12 are leads, 16 a pad, 31 a bass, 46 a pluck, 76
// an arp and 92 a texture.
const TellingRow tellingRows[] = {
    { 1, "Bright Saw Lead", "classic bright analog saw lead, punchy with sustain", { "lead", "saw", "analog", "bright" }, 26 },
    { 8, "Bell Tone Lead", "bright bell-like additive lead, metallic shimmer", { "lead", "bell", "metallic", "bright" }, 22 },
    { 9, "Electric FM Lead", "electric guitar-style FM lead, bright plucky tone", { "lead", "fm", "electric", "guitar" }, 26 },
    { 12, "Choir Voice Lead", "vocal choir-style granular lead, airy and ethereal", { "lead", "vocal", "choir", "granular" }, 24 },
    { 16, "Lush String Pad", "wide lush string pad, warm and orchestral", { "pad", "strings", "lush", "warm" }, 26 },
    { 31, "Deep Sub Bass", "very deep sub bass, pure fundamental weight", { "bass", "sub", "deep", "low" }, 25 },
    { 46, "Nylon Guitar", "warm nylon string guitar pluck, acoustic and natural", { "pluck", "guitar", "nylon", "acoustic" }, 19 },
    { 76, "Rising Steps", "classic upward arpeggio, bright and energetic", { "arp", "up", "classic", "bright" }, 23 },
    { 92, "Deep Space Drone", "deep vast space drone, dark and endless", { "texture", "space", "drone", "dark" }, 30 },
};

// Turns a 1-based row number into an index into the table, so row (1) is element 0.
const FactoryPreset& row (int oneBased) { return getFactoryPresets()[(size_t) oneBased - 1]; }

// Finds the engine for a row by scanning the engine indices in ascending map order and each of
// their inclusive ranges; row 9, for example, is skipped by engine 0's ranges 1 to 7 and 10 to 11,
// and is matched by engine 1's range { 9, 9 }, giving 1.
int engineOfRow (int oneBased)
{
    for (const auto& [engine, ranges] : engineRows)
        for (const auto& [first, last] : ranges)
            if (oneBased >= first && oneBased <= last)
                return engine;
    // Reached only when no range covers the row.
    return -1;
}

std::vector<double> valuesOf (const FactoryPreset& preset, const std::string& id)
{
    std::vector<double> values;
    for (const auto& [name, value] : preset.params)
        if (id == name)
            values.push_back (value);
    return values;
}

// True if the record gives the identifier at least one value.
bool names (const FactoryPreset& preset, const std::string& id) { return ! valuesOf (preset, id).empty(); }
} // namespace

// Checks the table as a whole: its size, the order and category of every row, the engine that
// starts each record, and the totals across all records.
TEST (FactoryPresets, OneTableOf105RecordsInTheListedOrder)
{
    const auto& table = getFactoryPresets();
    // Both calls must return the same object, not two copies built separately.
    EXPECT_EQ (&table, &getFactoryPresets());
    // ASSERT, because the loop below indexes expectedNames by the table's own size.
    ASSERT_EQ (table.size(), 105u);

    size_t values = 0, tags = 0;
    std::set<std::string> identifiers, tagWords, lowerCaseNames;

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& preset = table[i];
        // Rows are counted from 1, as engineRows and the failure messages count them.
        const int rowNumber = (int) i + 1;
        EXPECT_STREQ (preset.name, expectedNames[i]) << "row " << rowNumber;
        ASSERT_FALSE (preset.params.empty());
        // The engine identifier must come first, so each record chooses its engine before any
        // other value is given.
        EXPECT_STREQ (preset.params.front().first, "engine") << preset.name;
        // The engine index is compared as the double that the record stores, for example 1.0 for
        // row 9.
        EXPECT_EQ (preset.params.front().second, (double) engineOfRow (rowNumber)) << preset.name;
        // ASSERT, because the category check and the tag totals assume exactly four tags.
        ASSERT_EQ (preset.tags.size(), 4u) << preset.name;
        EXPECT_STREQ (preset.tags.front(), categories[i / 15]) << preset.name;

        values += preset.params.size();
        tags += preset.tags.size();
        for (const auto& [id, value] : preset.params)
            identifiers.insert (id);
        for (const auto* tag : preset.tags)
            tagWords.insert (tag);
        lowerCaseNames.insert (juce::String (preset.name).toLowerCase().toStdString());
    }

    // Counts every pair, including a repeated identifier inside one record.
    EXPECT_EQ (values, 2601u);
    // 105 records × 4 tags each.
    EXPECT_EQ (tags, 420u);
    // Counts distinct tag words across all records.
    EXPECT_EQ (tagWords.size(), 186u);
    // Counts distinct identifiers across all records.
    EXPECT_EQ (identifiers.size(), 128u);
    EXPECT_EQ (lowerCaseNames.size(), 105u) << "names differ, also ignoring case";
}

// Applies the shape rules that every single record must follow: name, description and tag format,
// record size, and the required envelope and modulation entries.
TEST (FactoryPresets, EveryRecordFollowsTheTableRules)
{
    for (const auto& preset : getFactoryPresets())
    {
        SCOPED_TRACE (preset.name);
        const juce::String name (preset.name), description (preset.description);

        EXPECT_GE (name.length(), 9);
        EXPECT_LE (name.length(), 20);
        // Only ASCII letters, digits, spaces and hyphens are allowed.
        EXPECT_TRUE (name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -"));
        // A name that sanitising leaves unchanged can be used as its file name directly.
        EXPECT_EQ (PresetStore::sanitiseFileName (name), name) << "the name is its own file name";
        EXPECT_GE (description.length(), 36);
        EXPECT_LE (description.length(), 59);
        // The description must begin with a lower-case letter.
        EXPECT_TRUE (juce::CharacterFunctions::isLowerCase (description[0]));
        for (const auto* tag : preset.tags)
            EXPECT_EQ (juce::String (tag), juce::String (tag).toLowerCase());

        // Every record gives between 16 and 33 values, counted with any repeats.
        EXPECT_GE (preset.params.size(), 16u);
        EXPECT_LE (preset.params.size(), 33u);

        // The amplitude envelope and the first modulation slot: the mod wheel on cutoff or LFO amount.
        for (const auto* id : { "aEnvA", "aEnvD", "aEnvS", "aEnvR" })
            EXPECT_TRUE (names (preset, id)) << id;
        // Exactly one mod1Src entry, and its value must be 6.0.
        EXPECT_EQ (valuesOf (preset, "mod1Src"), std::vector<double> { 6.0 });
        const auto dst = valuesOf (preset, "mod1Dst");
        // ASSERT, because dst[0] is read next.
        ASSERT_EQ (dst.size(), 1u);
        // Only destinations 2.0 and 11.0 are accepted.
        EXPECT_TRUE (dst[0] == 2.0 || dst[0] == 11.0);
        const auto amount = valuesOf (preset, "mod1Amt");
        ASSERT_EQ (amount.size(), 1u);
        // The amount must lie in [0.3, 0.6], inclusive at both ends.
        EXPECT_GE (amount[0], 0.3);
        EXPECT_LE (amount[0], 0.6);
    }
}

// Checks each value against the real parameter with the same identifier, using that parameter's
// plain range rather than its normalised 0 to 1 range.
TEST (FactoryPresets, EveryValueIsAPlainValueInsideItsParametersRange)
{
    // Built only to read its parameter layout; it is never prepared or played.
    TonvikAudioProcessor processor;

    for (const auto& preset : getFactoryPresets())
    {
        for (const auto& [id, value] : preset.params)
        {
            SCOPED_TRACE (juce::String (preset.name) + " " + id + " " + juce::String (value));
            auto* parameter = processor.parameters.getParameter (id);
            // ASSERT stops the whole test at the first unknown identifier, because range checks
            // cannot be made without a parameter.
            ASSERT_NE (parameter, nullptr) << "not one of the instrument's parameters";

            const auto& range = parameter->getNormalisableRange();
            // The bounds are inclusive, so a value equal to range.start or range.end passes.
            EXPECT_GE (value, range.start);
            EXPECT_LE (value, range.end);

            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
            {
                // A choice value must be a whole number: 3.0 passes and 3.5 fails.
                EXPECT_EQ (value, std::floor (value)) << "a choice is an entry index";
                // For a choice with four entries, the index must be 0 to 3.
                EXPECT_LT (value, choice->choices.size());
            }
            else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr && std::string (id) != "grReverse")
            {
                EXPECT_EQ (value, 1.0) << "switches are only ever switched on";
            }
        }
    }
}

// For each listed identifier, every value across the table must fall inside the span, and the
// lowest and highest values must reach its ends exactly.
TEST (FactoryPresets, ValuesLieWhereTheTableSaysTheyDo)
{
    struct Span { const char* id; double lo, hi; };
    // A span with lo equal to hi, as for fxCompThreshold at -16, requires every record that names
    // it to use exactly that value.
    const Span spans[] = { { "filterCutoff", 300, 9000 }, { "osc2Detune", 3, 22 }, { "osc1Spread", 5, 22 },
                           { "grSize", 30, 450 }, { "fxCompThreshold", -16, -16 } };

    for (const auto& span : spans)
    {
        // Extremes start inverted so the first value sets both; if no record names the identifier,
        // they stay inverted and both end checks fail.
        double lowest = std::numeric_limits<double>::max(), highest = std::numeric_limits<double>::lowest();

        for (const auto& preset : getFactoryPresets())
            for (auto v : valuesOf (preset, span.id))
            {
                EXPECT_GE (v, span.lo) << preset.name << " " << span.id;
                EXPECT_LE (v, span.hi) << preset.name << " " << span.id;
                lowest = std::min (lowest, v);
                highest = std::max (highest, v);
            }

        // The table covers the whole span, not only some of it.
        EXPECT_EQ (lowest, span.lo) << span.id;
        // Exact equality, so a table whose largest filterCutoff is 8900 rather than 9000 fails.
        EXPECT_EQ (highest, span.hi) << span.id;
    }
}

// Checks that each row names the core parameters of its own engine, and that the arpeggiator
// parameters appear in the arp rows and nowhere else.
TEST (FactoryPresets, EachEngineSetsItsOwnParametersAndEveryArpPresetArpeggiates)
{
    const std::vector<std::string> fmOperators { "fmAlgo", "fmFeedback", "fmOp1Ratio", "fmOp1Level", "fmOp1A", "fmOp1D", "fmOp1S",
                                                 "fmOp1R", "fmOp2Ratio", "fmOp2Level", "fmOp2A", "fmOp2D", "fmOp2S", "fmOp2R" };
    // Indexed by engine number 0 to 4, in the same numbering as engineRows and the leading engine
    // value.
    const std::vector<std::string> perEngine[] = {
        { "osc1Wave", "mixOsc1", "mixOsc2" },
        fmOperators,
        { "ksExcite", "ksDecay", "ksDamping", "ksBrightness", "ksBodyMix" },
        { "grSource", "grPosition", "grPositionJitter", "grSize", "grDensity", "grPitchSpread", "grEnvShape" },
        { "addPreset", "addBrightness" },
    };
    const std::vector<std::string> arpeggiator { "arpEnabled", "arpMode", "arpRate", "arpGate", "arpOctaves" };

    for (int r = 1; r <= 105; ++r)
    {
        const auto& preset = row (r);
        // Only presence is checked; a record may also name parameters that belong to another
        // engine.
        for (const auto& id : perEngine[engineOfRow (r)])
            EXPECT_TRUE (names (preset, id)) << preset.name << " lacks " << id;

        // Rows 76 to 90 are the sixth block of 15, the "arp" category in categories.
        const bool isArp = r >= 76 && r <= 90;
        for (const auto& id : arpeggiator)
            EXPECT_EQ (names (preset, id), isArp) << preset.name << " " << id;
        if (isArp)
        {
            // Exactly one arpEnabled entry, and it must be switched on.
            EXPECT_EQ (valuesOf (preset, "arpEnabled"), std::vector<double> { 1.0 }) << preset.name;
        }
    }
}

// Compares the number of records that name each identifier, and the number of uses of each tag,
// against the expected maps; any extra or missing key fails the map comparison.
TEST (FactoryPresets, RecordsPerIdentifierAndTagCountsMatchTheTable)
{
    std::map<std::string, int> identifierCounts, tagCounts;

    for (const auto& preset : getFactoryPresets())
    {
        // The set removes repeats within a record, so row 92 adds one to mixOsc2 even though it
        // names mixOsc2 twice.
        std::set<std::string> named;
        for (const auto& [id, value] : preset.params)
            named.insert (id);
        for (const auto& id : named)
            ++identifierCounts[id];
        // Tags are not de-duplicated; every tag position counts, which is why the category words
        // can exceed 15 (for example "pluck" at 18 and "pad" at 16).
        for (const auto* tag : preset.tags)
            ++tagCounts[tag];
    }

    EXPECT_EQ (identifierCounts, recordsPerIdentifier);

    // A copy, so the shared constant stays unchanged when single tags are added.
    auto expectedTags = repeatedTags;
    for (const auto* tag : singleTags)
        expectedTags[tag] = 1;
    EXPECT_EQ (tagCounts, expectedTags);
}

// Compares the fully written records pair by pair, checking both the identifier and its exact
// value.
TEST (FactoryPresets, FullyWrittenRecordsAreExact)
{
    for (const auto& expected : completeRecords)
    {
        const auto& preset = row (expected.row);
        EXPECT_STREQ (preset.name, expected.name);
        // ASSERT, because the loop below indexes the preset's params with the expected record's
        // size.
        ASSERT_EQ (preset.params.size(), expected.params.size()) << expected.name;

        for (size_t i = 0; i < expected.params.size(); ++i)
        {
            // STREQ compares the characters of the identifiers, not the pointers.
            EXPECT_STREQ (preset.params[i].first, expected.params[i].first) << expected.name << " pair " << i;
            // Exact floating-point equality, so the stored value must be the same double as
            // written here.
            EXPECT_EQ (preset.params[i].second, expected.params[i].second) << expected.name << " " << expected.params[i].first;
        }
    }
}

// Checks the name, description, tags and number of values for the spot-check rows.
TEST (FactoryPresets, TellingRowsCarryTheirDescriptionsTagsAndSizes)
{
    for (const auto& expected : tellingRows)
    {
        const auto& preset = row (expected.row);
        EXPECT_STREQ (preset.name, expected.name);
        EXPECT_STREQ (preset.description, expected.description);
        // The tags are copied into std::string values so their contents are compared, in order,
        // rather than their pointers.
        EXPECT_EQ (std::vector<std::string> (preset.tags.begin(), preset.tags.end()), expected.tags) << expected.name;
        EXPECT_EQ (preset.params.size(), expected.numValues) << expected.name;
    }
}

// Pins unusual entries so that they stay exactly as written in the table.
TEST (FactoryPresets, QuirksAreKeptAsWritten)
{
    // valuesOf keeps duplicates, so the repeat shows up here as two entries with the same value.
    EXPECT_EQ (valuesOf (row (92), "mixOsc2"), (std::vector<double> { 0.9, 0.9 })) << "Deep Space Drone names mixOsc2 twice";
    // Fractional values for a switch; these are the only two records that name grReverse, matching
    // its count of 2.
    EXPECT_EQ (valuesOf (row (23), "grReverse"), std::vector<double> { 0.5 });
    EXPECT_EQ (valuesOf (row (93), "grReverse"), std::vector<double> { 0.4 });

    // Two current presets share their names with former factory presets.
    EXPECT_STREQ (row (11).name, "Trance Supersaw");
    EXPECT_STREQ (row (71).name, "Honky Tonk");
}
