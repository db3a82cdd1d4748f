/*
 * Builds the advanced parameter panel: titled cards of parameter controls on nine tabs, with the
 * FX tab split into five pages, plus optional gain-reduction meters on the dynamics page. The
 * constructor builds the cards from fixed tables and attaches rules that tie a card to a switch
 * parameter or to an engine value. It then registers as listener for each rule parameter, shows
 * the first tab and starts a 30 ms timer. parameterChanged only raises atomic flags, and the timer
 * drains them on the message thread and re-evaluates the rules, which dim titles and disable
 * controls. resized lays the shown cards in rows of five, and paint draws their frames beneath the
 * child widgets.
 */
#include "editor/AdvancedPanel.h"

#include "editor/QX1LookAndFeel.h"

#include <cmath>

namespace
{
// Indexed by the tab number given to addSection, so the order must follow buildSections, from 0
// for SYNTH to 8 for SEQ.
const char* const tabCaptions[AdvancedPanel::numTabs] = { "SYNTH", "FX", "MOD", "WT", "FM", "KS", "GR", "ADD", "SEQ" };
const char* const fxPageCaptions[AdvancedPanel::numFxPages] = { "MOD", "SPACE", "DYN", "EQ/MIX", "ENHANCE" };

// Compared with the rounded raw value of "engine" when a card's rule is of kind 2.
constexpr int engineSubtractive = 0, engineFm = 1, engineKarplusStrong = 2, engineGranular = 3, engineAdditive = 4;
} // namespace

//==============================================================================
AdvancedPanel::Section::Section (Section&& other) noexcept { *this = std::move (other); }

AdvancedPanel::Section& AdvancedPanel::Section::operator= (Section&& other) noexcept
{
    if (this == &other)
        return *this;

    // Released before the toggle is replaced below, so the old attachment is gone before the
    // button it is bound to is destroyed.
    headerAttachment.reset();
    tab = other.tab;
    fxPage = other.fxPage;
    title = std::move (other.title);
    other.title = {};
    controls = std::move (other.controls);
    other.controls.clear();
    titleArea = other.titleArea;
    frameArea = other.frameArea;
    headerToggle = std::move (other.headerToggle);
    headerAttachment = std::move (other.headerAttachment);
    headerParameterId = std::move (other.headerParameterId);
    other.headerParameterId = {};
    ruleKind = other.ruleKind;
    ruleParameterId = std::move (other.ruleParameterId);
    other.ruleParameterId = {};
    ruleValue = other.ruleValue;
    active = other.active;
    keepControlsEnabled = other.keepControlsEnabled;
    meterKind = other.meterKind;
    return *this;
}

AdvancedPanel::Section::~Section()
{
    headerAttachment.reset(); // never outlives its toggle
    headerToggle.reset();
}

//==============================================================================
AdvancedPanel::AdvancedPanel (juce::AudioProcessorValueTreeState& s, ValueSource limiterReduction,
                              ValueSource compressorReduction)
    : state (s)
{
    // Every flag starts cleared, so nothing is pending before the first listener call.
    for (auto& flag : changedFlags)
        flag.store (false, std::memory_order_relaxed);

    // A meter exists only when a reduction source is given. It is added hidden, and resized
    // decides whether to show it.
    if (limiterReduction)
    {
        limiterMeter = std::make_unique<GainReductionMeter>();
        limiterMeter->setValueSource (std::move (limiterReduction));
        addChildComponent (*limiterMeter);
    }
    if (compressorReduction)
    {
        compressorMeter = std::make_unique<GainReductionMeter>();
        compressorMeter->setValueSource (std::move (compressorReduction));
        addChildComponent (*compressorMeter);
    }

    for (int i = 0; i < numTabs; ++i)
    {
        auto& b = tabButtons[(size_t) i];
        b.setButtonText (tabCaptions[i]);
        b.setClickingTogglesState (true);
        // Tab buttons share radio group 1 and page buttons group 2, so clicking one button turns
        // off the others in its own row.
        b.setRadioGroupId (1);
        b.onClick = [this, i] { selectTab (i); };
        addAndMakeVisible (b);
    }
    // Set without notification, so no selectTab runs before the sections exist; selectTab (0) at
    // the end does the full setup.
    tabButtons[0].setToggleState (true, juce::dontSendNotification);

    for (int i = 0; i < numFxPages; ++i)
    {
        auto& b = fxPageButtons[(size_t) i];
        b.setButtonText (fxPageCaptions[i]);
        b.setClickingTogglesState (true);
        b.setRadioGroupId (2);
        b.onClick = [this, i] { selectFxPage (i); };
        addAndMakeVisible (b);
    }
    fxPageButtons[0].setToggleState (true, juce::dontSendNotification);

    buildSections();
    // Must follow buildSections, because it finds the LFO and MOD cards by title and replaces
    // whatever rule addSection gave them.
    applyLfoAndModRules();

    for (const auto& section : sections)
    {
        // Each distinct rule parameter is added once, so the many cards ruled by "engine" share
        // one entry. Past maxListened the rest stay unlistened, because parameterChanged indexes
        // changedFlags by list position.
        if (section.ruleParameterId.isEmpty() || listenedParameterIds.contains (section.ruleParameterId))
            continue;
        if (listenedParameterIds.size() >= maxListened)
            break;

        listenedParameterIds.add (section.ruleParameterId);
    }

    // The list is complete before the first registration and never changes while registered: the
    // listener reads it from whichever thread changes a parameter.
    for (const auto& id : listenedParameterIds)
        state.addParameterListener (id, this);

    // Cards start active, so this first pass changes only the cards whose rule fails on the
    // current parameter values.
    updateSectionVisibility();
    // onTabChanged is still empty at this point, so only the panel's own visibility and layout are
    // set up.
    selectTab (0);
    // Rule changes marked by the listener take effect on the next tick, at most 30 ms later.
    startTimer (30);
}

AdvancedPanel::~AdvancedPanel()
{
    // The timer and the listeners are stopped before anything is torn down, so neither can reach
    // widgets that are being deleted.
    stopTimer();
    for (const auto& id : listenedParameterIds)
        state.removeParameterListener (id, this);
    listenedParameterIds.clear();

    compressorMeter.reset();
    limiterMeter.reset();
    // Controls are deleted one at a time, last added first. The sections cleared next then release
    // each header attachment before its toggle.
    for (int i = controls.size(); --i >= 0;)
        controls.remove (i);
    sections.clear();
}

//==============================================================================
void AdvancedPanel::buildSections()
{
    // Tab 0: SYNTH
    addSection (0, "OSC 1", { { "osc1Wave", "Wave" }, { "osc1Tune", "Tune" }, { "osc1Fine", "Fine" }, { "osc1Pw", "PW" },
                              { "osc1Unison", "Unison" }, { "osc1Spread", "Spread" } }, true);
    addSection (0, "OSC 2", { { "osc2Wave", "Wave" }, { "osc2Tune", "Tune" }, { "osc2Fine", "Fine" }, { "osc2Pw", "PW" },
                              { "osc2Detune", "Detune" }, { "osc2Unison", "Unison" }, { "osc2Spread", "Spread" } }, true);
    addSection (0, "Filter Env", { { "fEnvA", "A" }, { "fEnvD", "D" }, { "fEnvS", "S" }, { "fEnvR", "R" } }, true);
    addSection (0, "Amp Env", { { "aEnvA", "A" }, { "aEnvD", "D" }, { "aEnvS", "S" }, { "aEnvR", "R" } }, true);
    addSection (0, "Pitch Env", { { "pitchEnvAmt", "Amt" }, { "pitchEnvDecay", "Decay" } }, false);
    addSection (0, "LFO", { { "lfoShape", "Shape" }, { "lfoDest", "Dest" }, { "lfoSync", "Sync" }, { "lfoSyncNote", "Note" } }, false);
    addSection (0, "LFO 2", { { "lfo2Shape", "Shape" }, { "lfo2Dest", "Dest" }, { "lfo2Sync", "Sync" }, { "lfo2SyncNote", "Note" } }, false);
    addSection (0, "Sub / Noise", { { "subOscEn", "Sub On" }, { "subOctave", "Sub Oct" }, { "subLevel", "Sub Lv" },
                                    { "noiseOscEn", "Noise On" }, { "noiseColor", "Noise" }, { "noiseLevel", "Noise Lv" },
                                    { "oscRingMix", "Ring" } }, true);
    addSection (0, "Filter", { { "filterType", "Type" }, { "filterEnvAmt", "Env Amt" }, { "filterKeyTrk", "Key Trk" },
                               { "oscFoldAmount", "Fold" } }, true);
    addSection (0, "Engine", { { "engine", "Type" } }, true);
    addSection (0, "Voice", { { "voiceMode", "Mode" } }, true);

    // Tab 1: FX
    addFxSection (0, "Chorus", { { "fxChorusEn", "On" }, { "fxChorusRate", "Rate" }, { "fxChorusDepth", "Depth" },
                                 { "fxChorusMix", "Mix" }, { "fxChorusFeedback", "Fb" } });
    addFxSection (0, "Flanger", { { "fxFlangerEn", "On" }, { "fxFlangerRate", "Rate" }, { "fxFlangerDepth", "Depth" },
                                  { "fxFlangerFb", "Fb" }, { "fxFlangerMix", "Mix" } });
    addFxSection (0, "Phaser", { { "fxPhaserEn", "On" }, { "fxPhaserRate", "Rate" }, { "fxPhaserDepth", "Depth" },
                                 { "fxPhaserFb", "Fb" }, { "fxPhaserMix", "Mix" } });
    addFxSection (0, "Tremolo", { { "fxTremEn", "On" }, { "fxTremRate", "Rate" }, { "fxTremDepth", "Depth" },
                                  { "fxTremStereo", "Stereo" }, { "fxTremShape", "Shape" } });
    addFxSection (1, "Delay", { { "fxDelayEn", "On" }, { "fxDelayTime", "Time" }, { "fxDelayFb", "Fb" }, { "fxDelayMix", "Mix" },
                                { "fxDelayLowCut", "LowCut" }, { "fxDelayHighCut", "HiCut" }, { "fxDelayPingPong", "P-P" } });
    addFxSection (1, "Reverb", { { "fxReverbEn", "On" }, { "fxReverbSize", "Size" }, { "fxReverbMix", "Mix" },
                                 { "fxReverbDamping", "Damping" }, { "fxReverbWidth", "Width" }, { "fxReverbFreeze", "Freeze" },
                                 { "fxReverbShimmer", "Shimmer" }, { "fxReverbPreDelay", "Pre-Delay" } });
    addFxSection (1, "Duck", { { "fxDuckEn", "On" }, { "fxDuckRate", "Rate" }, { "fxDuckDepth", "Depth" } });
    addFxSection (2, "Distortion", { { "fxDistEn", "On" }, { "fxDistType", "Type" }, { "fxDistDrive", "Drive" },
                                     { "fxDistTone", "Tone" }, { "fxDistMix", "Mix" }, { "fxDistAsymmetry", "Asym" } });
    addFxSection (2, "Compressor", { { "fxCompEn", "On" }, { "fxCompThreshold", "Thr" }, { "fxCompRatio", "Ratio" },
                                     { "fxCompAttack", "Attack" }, { "fxCompRelease", "Release" }, { "fxCompMakeup", "Makeup" },
                                     { "fxCompSidechainHpf", "SC HPF" } });
    addFxSection (2, "Bitcrush", { { "fxBitcrushEn", "On" }, { "fxBitcrushBits", "Bits" }, { "fxBitcrushRate", "Rate" },
                                   { "fxBitcrushMix", "Mix" } });
    addFxSection (2, "Limiter", { { "fxLimEn", "On" }, { "fxLimThreshold", "Thr" }, { "fxLimGain", "Gain" } });
    addFxSection (3, "HPF / LPF", { { "fxPeqHpLpEn", "On" }, { "fxPeq1Freq", "HPF Hz" }, { "fxPeq1Q", "HPF Q" },
                                    { "fxPeq4Freq", "LPF Hz" }, { "fxPeq4Q", "LPF Q" } });
    addFxSection (3, "Parametric EQ", { { "fxParaEqEn", "On" }, { "fxPeq2Freq", "M1 Hz" }, { "fxPeq2Gain", "M1 dB" },
                                        { "fxPeq2Q", "M1 Q" }, { "fxPeq3Freq", "M2 Hz" }, { "fxPeq3Gain", "M2 dB" },
                                        { "fxPeq3Q", "M2 Q" } });
    addFxSection (3, "Character", { { "driveType", "Drive Type" }, { "oscDrift", "Drift" } });
    addFxSection (3, "Master", { { "outputGain", "Gain" }, { "masterPan", "Pan" }, { "masterWidth", "Width" } });
    addFxSection (3, "Arp", { { "arpEnabled", "On" }, { "arpMode", "Mode" }, { "arpRate", "Rate" }, { "arpGate", "Gate" },
                              { "arpOctaves", "Octaves" } });
    addFxSection (4, "Exciter", { { "fxExciterEn", "On" }, { "fxExciterFreq", "Freq" }, { "fxExciterAmount", "Amount" },
                                  { "fxExciterMix", "Mix" } });
    addFxSection (4, "Auto-Wah", { { "fxWahEn", "On" }, { "fxWahSens", "Sens" }, { "fxWahMin", "Min Hz" },
                                   { "fxWahRange", "Range" }, { "fxWahReso", "Reso" }, { "fxWahMix", "Mix" } });

    // Tab 2: MOD, one card per modulation slot (the identifiers must outlive the table: keep them here)
    for (int n = 1; n <= 8; ++n)
    {
        // For n = 3 this yields mod3Src, mod3Dst and mod3Amt. addSection copies each id into a
        // juce::String, so the strings need only last through that call.
        const auto prefix = "mod" + juce::String (n);
        const auto src = (prefix + "Src").toStdString(), dst = (prefix + "Dst").toStdString(), amt = (prefix + "Amt").toStdString();
        addSection (2, "MOD " + juce::String (n), { { src.c_str(), "Src" }, { dst.c_str(), "Dst" }, { amt.c_str(), "Amt" } }, true);
    }

    // Tab 3: WT
    addSection (3, "OSC 1 Wavetable", { { "osc1Table", "Bank" }, { "osc1WtPos", "Pos" }, { "osc1Warp", "Warp" },
                                        { "osc1Symmetry", "Symm" } }, true);
    // The card is active only while "engine" rounds to the subtractive value; otherwise its title
    // dims and its controls are disabled.
    setLastSectionRule ("engine", engineSubtractive);
    addSection (3, "OSC 2 Wavetable", { { "osc2Table", "Bank" }, { "osc2WtPos", "Pos" }, { "osc2Warp", "Warp" },
                                        { "osc2Symmetry", "Symm" } }, true);
    setLastSectionRule ("engine", engineSubtractive);

    // Tab 4: FM
    addSection (4, "FM Algo", { { "fmAlgo", "Algo" }, { "fmFeedback", "Fbk" } }, true);
    setLastSectionRule ("engine", engineFm);
    // The algorithm card keeps its controls usable under another engine; only its title dims.
    sections.back().keepControlsEnabled = true;
    for (int n = 1; n <= 6; ++n)
    {
        const auto op = "fmOp" + juce::String (n);
        // For n = 2 the ids run fmOp2Ratio, fmOp2Level, fmOp2A, fmOp2D, fmOp2S and fmOp2R, held in
        // this vector while addSection reads them.
        std::vector<std::string> ids;
        for (const char* suffix : { "Ratio", "Level", "A", "D", "S", "R" })
            ids.push_back ((op + suffix).toStdString());
        addSection (4, "OP " + juce::String (n), { { ids[0].c_str(), "Ratio" }, { ids[1].c_str(), "Level" }, { ids[2].c_str(), "A" },
                                                   { ids[3].c_str(), "D" }, { ids[4].c_str(), "S" }, { ids[5].c_str(), "R" } }, true);
        setLastSectionRule ("engine", engineFm);
    }

    // Tab 5: KS
    addSection (5, "Excitation", { { "ksExcite", "Type" }, { "ksHarmonics", "Harmonics" } }, true);
    setLastSectionRule ("engine", engineKarplusStrong);
    addSection (5, "String Body", { { "ksDecay", "Decay" }, { "ksDamping", "Damping" }, { "ksBrightness", "Bright" },
                                    { "ksBodyMix", "Body Mix" }, { "ksTension", "Tension" } }, true);
    setLastSectionRule ("engine", engineKarplusStrong);

    // Tab 6: GR
    addSection (6, "Source", { { "grReverse", "Reverse" }, { "grSource", "Bank" }, { "grEnvShape", "Window" } }, true);
    setLastSectionRule ("engine", engineGranular);
    addSection (6, "Grain Scan", { { "grPosition", "Pos" }, { "grPositionJitter", "Jitter" } }, true);
    setLastSectionRule ("engine", engineGranular);
    addSection (6, "Grain Cloud", { { "grSize", "Size" }, { "grDensity", "Density" }, { "grPitchSpread", "Spread" },
                                    { "grTexture", "Texture" } }, true);
    setLastSectionRule ("engine", engineGranular);

    // Tab 7: ADD
    addSection (7, "Spectrum", { { "addPreset", "Preset" }, { "addBrightness", "Bright" }, { "addLowCut", "LowCut" } }, true);
    setLastSectionRule ("engine", engineAdditive);
    addSection (7, "Character", { { "addInharmonicity", "Inharm" }, { "addEvenOddMix", "Even/Odd" }, { "addDriftAmount", "Drift" },
                                  { "addPartialSpread", "Spread" }, { "addShimmer", "Shimmer" } }, true);
    setLastSectionRule ("engine", engineAdditive);

    // Tab 8: SEQ
    addSection (8, "Pattern", { { "seqEnabled", "On" }, { "seqRate", "Rate" }, { "seqGate", "Gate" }, { "seqLength", "Length" } }, true);
    {
        std::vector<std::string> ids, labels;
        for (int n = 1; n <= 8; ++n)
        {
            ids.push_back ("seq" + std::to_string (n) + "Pitch");
            labels.push_back ("Step " + std::to_string (n));
        }
        // Pointers are taken only after both vectors are complete, because an earlier push_back
        // could move the strings and invalidate c_str results taken before it.
        std::vector<Pair> pairs;
        for (size_t i = 0; i < ids.size(); ++i)
            pairs.push_back ({ ids[i].c_str(), labels[i].c_str() });
        addSection (8, "Pitches", pairs, true);
    }
}

// Builds one card. When allowed, the first boolean parameter becomes the header toggle and the
// card's switch rule. Every other pair becomes a ParamControl that controls owns and the card
// references.
void AdvancedPanel::addSection (int tab, const juce::String& title, const std::vector<Pair>& pairs, bool mayTakeHeaderToggle)
{
    Section section;
    section.tab = tab;
    section.title = title;

    for (const auto& pair : pairs)
    {
        const juce::String id (pair.id);
        auto* parameter = state.getParameter (id);

        // A lookup that finds no parameter yields null, fails the cast and leaves the pair as an
        // ordinary control. Once a toggle exists, later boolean pairs also become ordinary
        // controls.
        if (mayTakeHeaderToggle && section.headerToggle == nullptr
            && dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        {
            section.headerToggle = std::make_unique<juce::ToggleButton>();
            section.headerToggle->setColour (juce::ToggleButton::tickColourId, juce::Colour (0xff5db9ff));
            section.headerToggle->setColour (juce::ToggleButton::tickDisabledColourId, juce::Colour (0xff8e97a3).withAlpha (0.4f));
            section.headerAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, id, *section.headerToggle);
            section.headerParameterId = id;
            addAndMakeVisible (*section.headerToggle);
            // With this rule an effect card dims while its switch is off. setLastSectionRule or
            // applyLfoAndModRules may replace the rule later.
            section.ruleKind = 1;
            section.ruleParameterId = id;
            continue;
        }

        // controls owns the widget, while the card keeps only a raw pointer, valid as long as
        // controls holds it.
        auto* control = controls.add (std::make_unique<ParamControl> (state, id, juce::String (juce::CharPointer_UTF8 (pair.label))));
        addAndMakeVisible (*control);
        section.controls.push_back (control);
    }

    sections.push_back (std::move (section));
}

void AdvancedPanel::addFxSection (int page, const juce::String& title, const std::vector<Pair>& pairs)
{
    addSection (1, title, pairs, true);
    auto& s = sections.back();
    s.fxPage = page;
    // Meters are tied to cards by page and title. A card named differently never gets a meter
    // slot, and its meter is never placed or shown.
    if (page == 2 && title == "Limiter")
        s.meterKind = 1;
    if (page == 2 && title == "Compressor")
        s.meterKind = 2;
}

// Replaces any rule of the newest card, including a header-switch rule, with an equality test on
// parameterId. The header toggle itself stays.
void AdvancedPanel::setLastSectionRule (const juce::String& parameterId, int value)
{
    // A call before any card exists does nothing.
    if (sections.empty())
        return;

    auto& s = sections.back();
    s.ruleKind = 2;
    s.ruleParameterId = parameterId;
    s.ruleValue = value;
}

void AdvancedPanel::applyLfoAndModRules()
{
    for (auto& s : sections)
    {
        juce::String rule;
        // Matching is by exact title. "LFO" and "LFO 2" take their destination parameters, and
        // "MOD 1" to "MOD 8" their source parameters, each as a switch rule that holds above 0.5.
        if (s.title == "LFO")
            rule = "lfoDest";
        else if (s.title == "LFO 2")
            rule = "lfo2Dest";
        else
            for (int n = 1; n <= 8; ++n)
                if (s.title == "MOD " + juce::String (n))
                    rule = "mod" + juce::String (n) + "Src";

        if (rule.isNotEmpty())
        {
            s.ruleKind = 1;
            s.ruleParameterId = rule;
            // These cards dim their title but keep controls usable, so a destination or source can
            // still be picked on a dimmed card.
            s.keepControlsEnabled = true;
        }
    }
}

std::vector<juce::String> AdvancedPanel::parameterIdsOf (const Section& s) const
{
    std::vector<juce::String> ids;
    // The header switch's id comes first, then the controls in table order.
    if (s.headerParameterId.isNotEmpty())
        ids.push_back (s.headerParameterId);
    for (auto* c : s.controls)
        ids.push_back (c->parameterId);
    return ids;
}

//==============================================================================
void AdvancedPanel::parameterChanged (const juce::String& parameterID, float)
{
    // Any thread, the audio thread included: no allocation, no lock, no message. Only marks.
    const int n = juce::jmin (listenedParameterIds.size(), maxListened);
    // At most maxListened entries are scanned. The list is fixed before registration, so reading
    // it here needs no lock.
    for (int i = 0; i < n; ++i)
    {
        if (listenedParameterIds.getReference (i) == parameterID)
        {
            // The flag index equals the list position. The release store pairs with the acquire
            // exchange in applyPendingRuleChanges, so a tick that sees anyChanged also sees the
            // flag.
            changedFlags[(size_t) i].store (true, std::memory_order_relaxed);
            anyChanged.store (true, std::memory_order_release);
            return;
        }
    }
}

void AdvancedPanel::applyPendingRuleChanges()
{
    // anyChanged is cleared before the flags. A change arriving between the two sets it again and
    // is picked up on the next tick.
    if (! anyChanged.exchange (false, std::memory_order_acquire))
        return;

    bool any = false;
    // exchange comes before ||, so every flag is cleared even after one is found set. Any raised
    // flag re-evaluates every card.
    for (auto& flag : changedFlags)
        any = flag.exchange (false, std::memory_order_relaxed) || any;

    if (any)
        updateSectionVisibility();
}

void AdvancedPanel::updateSectionVisibility()
{
    for (auto& s : sections)
    {
        bool result = true;
        // A card with no rule, or whose parameter is not found, counts as active. Kind 1 holds
        // above 0.5. Kind 2 rounds first, so an "engine" value of 1.4 matches engineFm (1) and 1.6
        // matches engineKarplusStrong (2).
        if (s.ruleKind != 0 && s.ruleParameterId.isNotEmpty())
        {
            if (auto* value = state.getRawParameterValue (s.ruleParameterId))
            {
                const float v = value->load();
                if (s.ruleKind == 1)
                    result = v > 0.5f;
                else
                    result = (int) std::lround (v) == s.ruleValue;
            }
        }

        // Only changed results touch widgets, so ticks with unchanged values leave every control
        // as it is.
        if (result == s.active)
            continue;

        s.active = result;
        if (! s.keepControlsEnabled)
            for (auto* c : s.controls)
                c->setEnabled (result);

        // The header toggle follows an engine rule. Under a switch rule it stays enabled, since it
        // is the switch that turns the card back on.
        if (s.headerToggle != nullptr)
            s.headerToggle->setEnabled (s.ruleKind == 2 && s.ruleParameterId == "engine" ? result : true);
    }

    repaint();
}

//==============================================================================
bool AdvancedPanel::isSectionShown (const Section& s) const noexcept
{
    // Cards off the FX tab ignore the page. An FX-tab card whose fxPage is still -1 would show on
    // every page.
    return s.tab == currentTab && (s.tab != 1 || s.fxPage < 0 || s.fxPage == currentFxPage);
}

void AdvancedPanel::updateShownChildren()
{
    for (auto& s : sections)
    {
        // Controls and header toggles of hidden cards are hidden here; resized sets bounds only
        // for shown cards.
        const bool shown = isSectionShown (s);
        for (auto* c : s.controls)
            c->setVisible (shown);
        if (s.headerToggle != nullptr)
            s.headerToggle->setVisible (shown);
    }
}

void AdvancedPanel::selectTab (int tab)
{
    // Out-of-range values are clamped, so selectTab (12) shows tab 8.
    currentTab = juce::jlimit (0, numTabs - 1, tab);
    for (int i = 0; i < numTabs; ++i)
        tabButtons[(size_t) i].setToggleState (i == currentTab, juce::dontSendNotification);
    // Page buttons show only on the FX tab. currentFxPage is kept across tab changes, so returning
    // to FX shows the same page.
    for (auto& b : fxPageButtons)
        b.setVisible (currentTab == 1);

    updateShownChildren();
    resized();
    repaint();

    // Fires after the panel's own layout, letting the drawer resize the panel to the new tab's
    // content height.
    if (onTabChanged)
        onTabChanged();
}

void AdvancedPanel::selectFxPage (int page)
{
    // Unlike selectTab, this does not call onTabChanged, so the drawer keeps the height it set for
    // the FX tab.
    currentFxPage = juce::jlimit (0, numFxPages - 1, page);
    for (int i = 0; i < numFxPages; ++i)
        fxPageButtons[(size_t) i].setToggleState (i == currentFxPage, juce::dontSendNotification);

    updateShownChildren();
    resized();
    repaint();
}

//==============================================================================
void AdvancedPanel::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    // A 12 px side margin and a 10 px top and bottom margin. Every size is clamped at zero, so a
    // tiny panel yields empty bounds rather than negative ones.
    const int availW = juce::jmax (0, W - 24);
    const int availH = juce::jmax (0, H - 20);

    // Tab row.
    const int tabRowH = juce::jmin (22, availH);
    {
        // Tabs are 64 px wide with 4 px gaps, so all nine need 9*64 + 8*4 = 608 px. In a narrower
        // panel the last buttons shrink to the leftover width, then to zero.
        int x = 12, remaining = availW;
        for (auto& b : tabButtons)
        {
            const int w = juce::jmin (64, remaining);
            b.setBounds (x, 10, w, tabRowH);
            x += w;
            remaining -= w;
            const int gap = juce::jmin (4, remaining);
            x += gap;
            remaining -= gap;
        }
    }
    int remainingH = availH - tabRowH;
    int y = 10 + tabRowH;
    {
        const int gap = juce::jmin (8, remainingH);
        y += gap;
        remainingH -= gap;
    }

    if (currentTab == 1)
    {
        const int rowH = juce::jmin (20, remainingH);
        // The page row is five 60 px buttons with four 4 px gaps, 316 px in all, centred in the
        // row. At availW 616, x = 12 + 150 = 162.
        int x = 12 + juce::jmin (availW, (availW - 316) / 2);
        int remaining = availW - (x - 12);
        for (auto& b : fxPageButtons)
        {
            const int w = juce::jmax (0, juce::jmin (60, remaining));
            b.setBounds (x, y, w, rowH);
            x += w + 4;
            remaining -= w + 4;
        }
        remainingH -= rowH;
        y += rowH;
        const int gap = juce::jmin (6, juce::jmax (0, remainingH));
        y += gap;
    }

    std::vector<Section*> shown;
    for (auto& s : sections)
        if (isSectionShown (s))
            shown.push_back (&s);

    bool limiterPlaced = false, compressorPlaced = false;

    if (! shown.empty())
    {
        const int count = (int) shown.size();
        // (count + 4) / 5 rounds up, so 11 cards make 3 rows.
        const int rows = juce::jmax (1, (count + 4) / 5);
        // Five columns with four 10 px gaps, hence availW - 40. At availW 616 each column is 576 /
        // 5 = 115 px after integer division.
        const int colW = (availW - 40) / 5;

        auto cardHeight = [] (const Section& s)
        {
            // 32 px per control below a 20 px title band, plus one more 32 px row for a meter
            // card. Six controls with a meter measure 32*6 + 20 + 32 = 244.
            return 32 * (int) s.controls.size() + 20 + (s.meterKind != 0 ? 32 : 0);
        };

        for (int row = 0; row < rows; ++row)
        {
            // Every card in a row takes the height of the row's tallest card, so the frames line
            // up.
            int rowH = 0;
            for (int k = row * 5; k < juce::jmin (count, row * 5 + 5); ++k)
                rowH = juce::jmax (rowH, cardHeight (*shown[(size_t) k]));

            for (int k = row * 5; k < juce::jmin (count, row * 5 + 5); ++k)
            {
                auto& s = *shown[(size_t) k];
                const int x = (k % 5) * (colW + 10) + 12;
                s.frameArea = { x, y, colW, rowH };
                s.titleArea = { x + 8, y + 4, colW - 16 - (s.headerToggle != nullptr ? 22 : 0), 14 };
                if (s.headerToggle != nullptr)
                {
                    s.headerToggle->setBounds (x + colW - 30, y + 3, 22, 18);
                    s.headerToggle->setVisible (true);
                }
                for (size_t i = 0; i < s.controls.size(); ++i)
                    s.controls[i]->setBounds (x + 8, y + 18 + 32 * (int) i, colW - 16, 30);

                // The meter takes the slot just below the card's last control.
                const juce::Rectangle<int> meterBounds (x + 8, y + 18 + 32 * (int) s.controls.size(), colW - 16, 30);
                if (s.meterKind == 1 && limiterMeter != nullptr)
                {
                    limiterMeter->setBounds (meterBounds);
                    limiterPlaced = true;
                }
                if (s.meterKind == 2 && compressorMeter != nullptr)
                {
                    compressorMeter->setBounds (meterBounds);
                    compressorPlaced = true;
                }
            }
            y += rowH + 6;
        }
    }

    // A meter keeps its bounds from earlier passes. It shows only on the DYN page, and only when
    // its card was laid out with non-empty bounds in this pass.
    const bool dynPage = currentTab == 1 && currentFxPage == 2;
    for (auto [meter, placed] : { std::pair<GainReductionMeter*, bool> { limiterMeter.get(), limiterPlaced },
                                  std::pair<GainReductionMeter*, bool> { compressorMeter.get(), compressorPlaced } })
        if (meter != nullptr)
            meter->setVisible (dynPage && placed && meter->getWidth() > 0 && meter->getHeight() > 0);
}

//==============================================================================
void AdvancedPanel::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const juce::Rectangle<float> bounds (0.0f, 0.0f, W, H);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff121417), W / 2, 0.0f, juce::Colour (0xff0a0c10), W / 2, H, false));
    g.fillRoundedRectangle (bounds, 4.0f);

    juce::Path rounded;
    rounded.addRoundedRectangle (bounds, 4.0f);
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (rounded);
        // The brushed panel texture is used when valid, then the background texture. With neither,
        // only the gradient shows.
        const auto& brushed = getPanelTexture();
        const auto& texture = brushed.isValid() ? brushed : getBackgroundTexture();
        if (texture.isValid())
        {
            g.setTiledImageFill (texture, 0, 0, 0.7f);
            g.fillRoundedRectangle (bounds, 4.0f);
        }
    }

    g.setColour (juce::Colour (0xc0000000));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, W - 1), juce::jmax (0.0f, H - 1), 4.0f, 1.0f);
    g.setColour (juce::Colour (0x14ffffff));
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (0.0f, W - 3), juce::jmax (0.0f, H - 3), 3.0f, 1.0f);
    g.setColour (juce::Colour (0x12ffffff));
    g.drawLine (4.0f, 1.0f, W - 4.0f, 1.0f, 1.0f);
    g.setColour (juce::Colour (0x73000000));
    g.drawLine (4.0f, H - 1.0f, W - 4.0f, H - 1.0f, 1.0f);

    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (rounded);
        // Each corner gets a dark gradient fading over 28 px toward the centre, clipped to the
        // rounded outline.
        const juce::Point<float> corners[] = { { 0, 0 }, { W, 0 }, { 0, H }, { W, H } };
        for (auto c : corners)
        {
            const juce::Point<float> inner (c.x + (c.x < W / 2 ? 28.0f : -28.0f), c.y + (c.y < H / 2 ? 28.0f : -28.0f));
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x66000000), c, juce::Colour (0x00000000), inner, false));
            g.fillRect (bounds);
        }
    }

    g.setFont (makeBoldFont (11.0f));
    for (const auto& s : sections)
    {
        // frameArea survives from earlier layouts, so the shown check is what keeps cards from
        // other tabs or pages undrawn.
        if (! isSectionShown (s) || s.frameArea.isEmpty())
            continue;

        const auto f = s.frameArea.toFloat();
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff202329), f.getCentreX(), f.getY(),
                                                 juce::Colour (0xff1a1d22), f.getCentreX(), f.getBottom(), false));
        g.fillRoundedRectangle (f, 3.0f);
        g.setColour (juce::Colour (0x73000000));
        g.drawRoundedRectangle (f.getX() + 0.5f, f.getY() + 0.5f, f.getWidth() - 1, f.getHeight() - 1, 3.0f, 1.0f);
        g.setColour (juce::Colour (0x0fffffff));
        g.drawLine (f.getX() + 3, f.getY() + 1, f.getRight() - 3, f.getY() + 1, 1.0f);

        // Inactive cards draw their title at reduced alpha; this is the visible dimming the rules
        // produce.
        g.setColour (juce::Colour (s.active ? 0xff9cdaff : 0x669cdaff));
        g.drawText (s.title, s.titleArea, juce::Justification::topLeft, true);
    }
}

// Painted over the children, so the 2 px accent bar lies on top of the selected tab and, on the FX
// tab, the selected page button.
void AdvancedPanel::paintOverChildren (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff5db9ff));
    auto bar = [&g] (juce::Button& b) { g.fillRect (b.getX(), b.getBottom() - 2, b.getWidth(), 2); };

    for (auto& b : tabButtons)
        if (b.getToggleState())
        {
            bar (b);
            break;
        }

    if (currentTab == 1)
        for (auto& b : fxPageButtons)
            if (b.getToggleState())
            {
                bar (b);
                break;
            }
}
