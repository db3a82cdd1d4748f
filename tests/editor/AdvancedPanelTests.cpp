// The advanced panel: which parameters it shows and how, its rules, tabs and pages, the
// gain-reduction meters' placement, rule updates from other threads, and the drawer around it.

#include "editor/AdvancedDrawer.h"
#include "editor/AdvancedPanel.h"
#include "editor/QX1LookAndFeel.h"
#include "editor/WidgetTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/ParameterTreeFixture.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

using namespace testing_support;

namespace
{
// Tests the advanced panel and its drawer over a real parameter tree, checking section tables,
// enable rules, tab and page selection, card layout, painted pixels and the gain-reduction meter.
// Each test builds a PanelFixture, which owns the panel and feeds its two meters from plain
// floats, so a test sets a value and calls poll to move a meter. Parameter changes go through
// setValueNotifyingHost, so the panel reacts as it would to host automation. Rules take effect
// only after updateSectionVisibility is called or the message loop is pumped, and the tests
// observe the section fields and control enable states that result.
struct PanelFixture : ParameterTreeFixture
{
    // The meter lambdas capture this and read limiterGr and compressorGr at poll time, so later
    // writes to those fields reach the meters. The fixed 976 x 700 size makes the panel lay out
    // before any test reads bounds.
    PanelFixture()
    {
        panel = std::make_unique<AdvancedPanel> (tree, [this] { return limiterGr; }, [this] { return compressorGr; });
        panel->setSize (976, 700);
    }

    // Maps a plain value into the parameter's 0..1 range and notifies listeners as a host would.
    // The id must name a parameter in the tree.
    void setPlain (const juce::String& id, float v)
    {
        auto* p = tree.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    // Linear search by tab and title. A title that matches nothing throws with that title in the
    // message, so a wrong table entry fails the test by name. The returned reference points into
    // panel->sections and lives as long as the panel.
    const AdvancedPanel::Section& section (int tab, const juce::String& title) const
    {
        for (const auto& s : panel->sections)
            if (s.tab == tab && s.title == title)
                return s;
        throw std::runtime_error (("no section " + title).toStdString());
    }

    // True when no control is disabled, which also holds for a section with no controls.
    bool controlsEnabled (const AdvancedPanel::Section& s) const
    {
        for (auto* c : s.controls)
            if (! c->isEnabled())
                return false;
        return true;
    }

    // Unlike controlsEnabled, an empty section returns false here, so a section with no controls
    // never counts as disabled.
    bool controlsDisabled (const AdvancedPanel::Section& s) const
    {
        for (auto* c : s.controls)
            if (c->isEnabled())
                return false;
        return ! s.controls.empty();
    }

    // Read by the meter lambdas on each poll; the tests write them directly.
    float limiterGr = 0.0f, compressorGr = 0.0f;
    std::unique_ptr<AdvancedPanel> panel;
};

// The twenty-four parameter IDs the panel has no control for. The contents test compares this set
// exactly against the parameters it did not find, so both an extra control and a missing one fail.
const std::set<juce::String> leftOut = {
    "mixOsc1", "mixOsc2", "filterCutoff", "filterReso", "lfoRate", "lfoAmount", "lfo2Rate", "lfo2Amount",
    "driveAmount", "driveTone", "glideTime", "polyVoices", "voiceSteal", "fxLimCeiling", "mpeEnabled",
    "macroAttack", "macroRelease", "macroDrive", "macroMovement", "macroMix", "macroBrightness",
    "macroCharacter", "macroUnison", "macroSpace"
};
} // namespace

//==============================================================================
TEST (AdvancedPanelContents, ShowsEveryParameterOnceExceptTheTwentyFourLeftOut)
{
    PanelFixture f;
    auto& panel = *f.panel;

    EXPECT_EQ (panel.sections.size(), 55u);
    EXPECT_EQ (panel.controls.size(), 221);

    std::map<juce::String, int> seen;
    int headers = 0;
    for (const auto& s : panel.sections)
    {
        if (s.headerToggle != nullptr)
        {
            ++headers;
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (f.tree.getParameter (s.headerParameterId)), nullptr);
        }
        for (const auto& id : panel.parameterIdsOf (s))
            ++seen[id];
    }
    EXPECT_EQ (headers, 19);
    // 240 distinct IDs = 221 controls + 19 header toggles, and each ID must appear exactly once.
    EXPECT_EQ (seen.size(), 240u);
    for (const auto& [id, count] : seen)
    {
        EXPECT_EQ (count, 1) << id;
        EXPECT_NE (f.tree.getParameter (id), nullptr) << id;
    }

    // Only ranged parameters carry an ID here; other parameter types are skipped.
    std::set<juce::String> missing;
    for (auto* p : f.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (seen.count (ranged->getParameterID()) == 0)
                missing.insert (ranged->getParameterID());
    EXPECT_EQ (missing, leftOut);

    const juce::StringArray listened { "subOscEn", "fxChorusEn", "fxFlangerEn", "fxPhaserEn", "fxTremEn", "fxDelayEn",
                                       "fxReverbEn", "fxDuckEn", "fxDistEn", "fxCompEn", "fxBitcrushEn", "fxLimEn",
                                       "fxPeqHpLpEn", "fxParaEqEn", "arpEnabled", "fxExciterEn", "fxWahEn", "seqEnabled",
                                       "lfoDest", "lfo2Dest", "mod1Src", "mod2Src", "mod3Src", "mod4Src", "mod5Src",
                                       "mod6Src", "mod7Src", "mod8Src", "engine" };
    // StringArray::sort(false) sorts case-sensitively. Both copies are sorted so the comparison
    // does not depend on the order in which the panel registers its listeners.
    auto sortedListened = panel.listenedParameterIds;
    auto sortedExpected = listened;
    sortedListened.sort (false);
    sortedExpected.sort (false);
    EXPECT_EQ (sortedListened, sortedExpected);
}

TEST (AdvancedPanelContents, TabsSectionsAndLabelsFollowTheTables)
{
    PanelFixture f;
    // Section counts per tab for tabs 0 to 8. They sum to 55, the total checked in the contents
    // test.
    const int perTab[] = { 11, 18, 8, 2, 7, 2, 3, 2, 2 };
    for (int t = 0; t < 9; ++t)
        EXPECT_EQ (std::count_if (f.panel->sections.begin(), f.panel->sections.end(),
                                  [t] (const auto& s) { return s.tab == t; }), perTab[t]) << t;

    const auto& sub = f.section (0, "Sub / Noise");
    EXPECT_EQ (sub.headerParameterId, "subOscEn");
    ASSERT_EQ (sub.controls.size(), 6u);
    EXPECT_EQ (sub.controls[2]->parameterId, "noiseOscEn"); // a second switch stays a control
    EXPECT_NE (sub.controls[2]->getToggle(), nullptr);
    EXPECT_EQ (sub.controls[2]->label.getText(), "Noise On");

    const auto& lfo = f.section (0, "LFO");
    EXPECT_EQ (lfo.headerToggle, nullptr); // its Sync switch is an ordinary control
    EXPECT_EQ (lfo.controls[2]->parameterId, "lfoSync");

    const auto& source = f.section (6, "Source");
    EXPECT_EQ (source.headerParameterId, "grReverse");
    // The Source section follows "engine" and needs value 3, which matches the engine table
    // further down, where Source is active only for engine 3.
    EXPECT_EQ (source.ruleKind, 2);
    EXPECT_EQ (source.ruleParameterId, "engine");
    EXPECT_EQ (source.ruleValue, 3);

    EXPECT_EQ (f.section (1, "Compressor").meterKind, 2);
    EXPECT_EQ (f.section (1, "Limiter").meterKind, 1);
    EXPECT_EQ (f.section (1, "Auto-Wah").fxPage, 4);
    EXPECT_EQ (f.section (2, "MOD 8").controls[2]->parameterId, "mod8Amt");
    EXPECT_EQ (f.section (4, "OP 6").controls[5]->parameterId, "fmOp6R");
    EXPECT_EQ (f.section (8, "Pitches").controls[7]->label.getText(), "Step 8");
    EXPECT_EQ (f.section (0, "Engine").controls[0]->label.getText(), "Type");
}

//==============================================================================
TEST (AdvancedPanelRules, HeaderSwitchDisablesTheSectionButNotItself)
{
    PanelFixture f;
    f.setPlain ("subOscEn", 1.0f);
    f.panel->updateSectionVisibility();
    const auto& sub = f.section (0, "Sub / Noise");
    EXPECT_TRUE (sub.active);
    EXPECT_TRUE (f.controlsEnabled (sub));

    f.setPlain ("subOscEn", 0.0f);
    f.panel->updateSectionVisibility();
    EXPECT_FALSE (sub.active);
    EXPECT_TRUE (f.controlsDisabled (sub)); // the noise controls too
    EXPECT_TRUE (sub.headerToggle->isEnabled());

    // Off and then on before one update: only the value at update time counts, so Reverb ends up
    // enabled.
    f.setPlain ("fxReverbEn", 0.0f);
    f.setPlain ("fxReverbEn", 1.0f);
    f.panel->updateSectionVisibility();
    EXPECT_TRUE (f.controlsEnabled (f.section (1, "Reverb")));
}

TEST (AdvancedPanelRules, EachEngineEnablesItsOwnSections)
{
    PanelFixture f;
    struct EngineSections { int tab; const char* title; int engine; bool keepsControls; };
    const EngineSections table[] = {
        { 3, "OSC 1 Wavetable", 0, false }, { 3, "OSC 2 Wavetable", 0, false },
        { 4, "FM Algo", 1, true }, { 4, "OP 1", 1, false }, { 4, "OP 6", 1, false },
        { 5, "Excitation", 2, false }, { 5, "String Body", 2, false },
        { 6, "Source", 3, false }, { 6, "Grain Scan", 3, false }, { 6, "Grain Cloud", 3, false },
        { 7, "Spectrum", 4, false }, { 7, "Character", 4, false },
    };

    // For each engine value 0 to 4, only the table rows with that engine are active. Inactive rows
    // have their controls disabled unless keepsControls is set, as it is for FM Algo.
    for (int engine = 0; engine < 5; ++engine)
    {
        f.setPlain ("engine", (float) engine);
        f.panel->updateSectionVisibility();
        for (const auto& row : table)
        {
            const auto& s = f.section (row.tab, row.title);
            const bool on = row.engine == engine;
            EXPECT_EQ (s.active, on) << row.title << " engine " << engine;
            if (on || row.keepsControls)
                EXPECT_TRUE (f.controlsEnabled (s)) << row.title << " engine " << engine;
            else
                EXPECT_TRUE (f.controlsDisabled (s)) << row.title << " engine " << engine;
        }
        // Unlike the Sub / Noise switch, which stays enabled when its section is off, the Source
        // header toggle is enabled only when engine is 3.
        EXPECT_EQ (f.section (6, "Source").headerToggle->isEnabled(), engine == 3) << engine;
    }
}

TEST (AdvancedPanelRules, LfoDestinationAndModSourceOnlyDimTheTitle)
{
    PanelFixture f;
    struct Row { int tab; const char* title; const char* rule; };
    const Row rows[] = { { 0, "LFO", "lfoDest" }, { 0, "LFO 2", "lfo2Dest" }, { 2, "MOD 1", "mod1Src" }, { 2, "MOD 8", "mod8Src" } };
    for (const auto& row : rows)
    {
        // For these rules, inactive only dims the title, so the controls stay enabled at both
        // values.
        f.setPlain (row.rule, 0.0f); // "Off"
        f.panel->updateSectionVisibility();
        const auto& s = f.section (row.tab, row.title);
        EXPECT_FALSE (s.active) << row.title;
        EXPECT_TRUE (f.controlsEnabled (s)) << row.title;

        f.setPlain (row.rule, 2.0f);
        f.panel->updateSectionVisibility();
        EXPECT_TRUE (s.active) << row.title;
        EXPECT_TRUE (f.controlsEnabled (s)) << row.title;
    }
}

TEST (AdvancedPanelRules, ChangeOnAnotherThreadAppliesAfterTheLoopTurnsWithoutAllocating)
{
    PanelFixture f;
    f.setPlain ("fxChorusEn", 1.0f);
    f.panel->updateSectionVisibility();
    pumpMessages (80);
    const auto& chorus = f.section (1, "Chorus");
    ASSERT_TRUE (chorus.active);

    auto* p = f.tree.getParameter ("fxChorusEn");
    // The checks scope runs on the changing thread and its result is copied out before the thread
    // ends. The join comes before the result is read.
    AudioThreadChecks checks;
    std::thread audio ([&]
    {
        ScopedAudioThreadChecks scope;
        p->setValueNotifyingHost (0.0f); // as automation or a learned controller does
        checks = scope.result();
    });
    audio.join();
    EXPECT_EQ (checks.allocations, 0);

    EXPECT_TRUE (chorus.active); // nothing happened on the changing thread
    // The change was queued for the message thread, so pumping the loop is what applies it to
    // chorus.active and the controls.
    pumpMessages (150);
    EXPECT_FALSE (chorus.active);
    EXPECT_TRUE (f.controlsDisabled (chorus));
}

TEST (AdvancedPanelRules, PanelDestroyedWithChangesPendingIsSafe)
{
    PanelFixture f;
    // Changes are queued from another thread, and the panel is then destroyed before the loop runs
    // them.
    std::thread audio ([&] { f.setPlain ("engine", 1.0f); f.setPlain ("lfoDest", 1.0f); });
    audio.join();
    f.panel.reset();
    // Pumping after the reset must not run an update on the destroyed panel. The later setPlain
    // must find no listener of it. The test passes if nothing crashes.
    pumpMessages (100);
    f.setPlain ("engine", 2.0f); // no listener left behind
    pumpMessages (50);
    SUCCEED();
}

//==============================================================================
TEST (AdvancedPanelPages, TabAndPageIndicesClamp)
{
    PanelFixture f;
    auto& panel = *f.panel;
    // Out-of-range tab indices clamp to 0 and 8 (nine tabs), and the FX page row stays hidden off
    // tab 1.
    panel.selectTab (-3);
    EXPECT_EQ (panel.currentTab, 0);
    EXPECT_TRUE (panel.tabButtons[0].getToggleState());
    EXPECT_FALSE (panel.fxPageButtons[0].isVisible());
    panel.selectTab (12);
    EXPECT_EQ (panel.currentTab, 8);
    EXPECT_TRUE (panel.tabButtons[8].getToggleState());
    EXPECT_FALSE (panel.tabButtons[0].getToggleState());
    // Page 7 clamps to 4, the last of five pages, and the selection is kept while another tab is
    // shown.
    panel.selectFxPage (7);
    EXPECT_EQ (panel.currentFxPage, 4);
    EXPECT_EQ (panel.currentTab, 8); // the page leaves the tab alone
    // Back on tab 1, the stored page 4 shows Auto-Wah, while Chorus, on another page, and tab 0's
    // cards stay hidden.
    panel.selectTab (1);
    EXPECT_TRUE (panel.fxPageButtons[4].isVisible());
    EXPECT_TRUE (panel.fxPageButtons[4].getToggleState());
    EXPECT_TRUE (f.section (1, "Auto-Wah").controls[0]->isVisible());
    EXPECT_FALSE (f.section (1, "Chorus").controls[0]->isVisible());
    EXPECT_FALSE (f.section (0, "OSC 1").controls[0]->isVisible());
}

TEST (AdvancedPanelPages, MetersOnlyOnTheDynamicsPageBelowTheirControls)
{
    PanelFixture f;
    auto& panel = *f.panel;
    ASSERT_NE (panel.limiterMeter, nullptr);
    ASSERT_NE (panel.compressorMeter, nullptr);

    // Both meters are shown only on page 2 of tab 1, whatever their sections' state.
    for (int page = 0; page < 5; ++page)
    {
        panel.selectTab (1);
        panel.selectFxPage (page);
        EXPECT_EQ (panel.limiterMeter->isVisible(), page == 2) << page;
        EXPECT_EQ (panel.compressorMeter->isVisible(), page == 2) << page;
    }
    panel.selectTab (0);
    EXPECT_FALSE (panel.limiterMeter->isVisible());
    EXPECT_FALSE (panel.compressorMeter->isVisible());

    panel.selectTab (1);
    panel.selectFxPage (2);
    auto* scHpf = f.section (1, "Compressor").controls.back();
    EXPECT_EQ (scHpf->label.getText(), "SC HPF");
    // Each meter sits 32 pixels below the last control of its own section, at the same width.
    EXPECT_EQ (panel.compressorMeter->getBounds(), scHpf->getBounds().translated (0, 32));
    auto* gain = f.section (1, "Limiter").controls.back();
    EXPECT_EQ (gain->label.getText(), "Gain");
    EXPECT_EQ (panel.limiterMeter->getBounds(), gain->getBounds().translated (0, 32));
    EXPECT_EQ (panel.limiterMeter->getHeight(), 30);

    // An empty source leaves its meter out.
    AdvancedPanel noMeters (f.tree, {}, {});
    EXPECT_EQ (noMeters.limiterMeter, nullptr);
    EXPECT_EQ (noMeters.compressorMeter, nullptr);
}

TEST (AdvancedPanelPages, CardsInRowsOfFiveAsHighAsTheTallest)
{
    PanelFixture f;
    auto& panel = *f.panel;
    // The taller panel lets all three rows of tab 0 lay out without clipping.
    panel.setSize (976, 900);
    panel.selectTab (0); // eleven sections: rows of 5, 5, 1
    // Margins of 12 on each side and four 10-pixel gaps: (976 - 24 - 40) / 5 = 912 / 5 = 182 with
    // integer division.
    const int colW = (976 - 24 - 40) / 5;
    const auto& osc1 = f.section (0, "OSC 1");
    const auto& osc2 = f.section (0, "OSC 2");
    const auto& filter = f.section (0, "Filter");
    // Card height in a row is 20 + 32 × the most controls of any card in it: OSC 2's seven give 20
    // + 224 = 244, starting at y 40.
    EXPECT_EQ (osc1.frameArea, juce::Rectangle<int> (12, 40, colW, 20 + 32 * 7)); // OSC 2's seven controls
    EXPECT_EQ (osc2.frameArea.getX(), colW + 10 + 12);
    // The second row starts 6 pixels below the first: 40 + 244 + 6 = 290.
    EXPECT_EQ (filter.frameArea.getY(), 40 + 20 + 32 * 7 + 6);
    EXPECT_EQ (filter.frameArea.getHeight(), 20 + 32 * 6); // Sub / Noise shares its row
    // Control 1 of OSC 1 is inset 8 into the card (x 20), 18 below its top plus one 32-pixel step
    // (y 90), and 182 - 16 = 166 wide.
    EXPECT_EQ (osc1.controls[1]->getBounds(), juce::Rectangle<int> (20, 40 + 18 + 32, colW - 16, 30));
    const auto& sub = f.section (0, "Sub / Noise");
    // The header toggle is 22 x 18, placed 30 from the card's right edge. The title area loses its
    // width: 182 - 16 - 22 = 144.
    EXPECT_EQ (sub.headerToggle->getBounds(), juce::Rectangle<int> (sub.frameArea.getRight() - 30, sub.frameArea.getY() + 3, 22, 18));
    EXPECT_EQ (sub.titleArea.getWidth(), colW - 16 - 22);

    panel.selectTab (1);
    panel.selectFxPage (2); // the compressor's card carries its meter: 52 + 32 per control
    // Cards on the FX tab start at y 66. The meter adds 32 to the usual 20 + 32 per control: 52 +
    // 192 = 244.
    EXPECT_EQ (f.section (1, "Compressor").frameArea.getY(), 66);
    EXPECT_EQ (f.section (1, "Compressor").frameArea.getHeight(), 52 + 32 * 6);
}

TEST (AdvancedPanelPages, Snapshot)
{
    PanelFixture f;
    QX1LookAndFeel lnf;
    auto& panel = *f.panel;
    panel.setLookAndFeel (&lnf);
    panel.setSize (976, 600);

    const juce::Colour accent (0xff5db9ff), titleColour (0xff9cdaff), cardTop (0xff202329), cardBottom (0xff1a1d22);

    // The chosen tab, and on "FX" the chosen page, carry a 2-pixel accent bar along their bottom edge.
    const auto barUnder = [&] (const juce::Image& image, const juce::Component& button)
    {
        // Every pixel of the button's bottom two rows must be exactly the accent colour; one off
        // pixel means no bar.
        for (int y = button.getBottom() - 2; y < button.getBottom(); ++y)
            for (int x = button.getX(); x < button.getRight(); ++x)
                if (image.getPixelAt (x, y) != accent)
                    return false;
        return true;
    };

    // The shown cards: their gradient at the top and bottom of the left margin, and the title's
    // brightest pixel, full title colour when the section is active and at alpha 0x66 when not.
    const auto checkCards = [&] (const juce::Image& image, const std::map<juce::String, bool>& expectedActive)
    {
        // Only cards of the current tab are checked, and on tab 1 only those of the current page.
        // The final map comparison then proves that exactly the expected set was painted.
        std::map<juce::String, bool> drawn;
        for (const auto& s : panel.sections)
        {
            if (s.tab != panel.currentTab || (s.tab == 1 && s.fxPage != panel.currentFxPage))
                continue;

            SCOPED_TRACE (s.title);
            const auto frame = s.frameArea;
            EXPECT_TRUE (widget_test::closeTo (image.getPixelAt (frame.getX() + 4, frame.getY() + 3), cardTop, 2));
            EXPECT_TRUE (widget_test::closeTo (image.getPixelAt (frame.getX() + 4, frame.getBottom() - 3), cardBottom, 2));

            // The title colour's blue channel is full, so the pixel with the most blue is taken as
            // the title's brightest.
            juce::Colour brightest;
            for (int y = s.titleArea.getY(); y < s.titleArea.getBottom(); ++y)
                for (int x = s.titleArea.getX(); x < s.titleArea.getRight(); ++x)
                    if (image.getPixelAt (x, y).getBlue() > brightest.getBlue())
                        brightest = image.getPixelAt (x, y);

            // A dimmed title is the title colour at alpha 0x66 composited over the card's top
            // colour, and is matched with a tolerance of 3.
            const auto full = s.active ? titleColour : cardTop.overlaidWith (titleColour.withAlpha ((juce::uint8) 0x66));
            EXPECT_TRUE (widget_test::closeTo (brightest, full, 3)) << brightest.toDisplayString (true);
            drawn[s.title] = s.active;
        }
        EXPECT_EQ (drawn, expectedActive);
    };

    // SYNTH with the sub oscillator off: its card is the one dimmed (the LFOs have no destination,
    // which dims only their titles).
    f.setPlain ("subOscEn", 0.0f);
    // lfoDest 1 keeps LFO active, while lfo2Dest 0 dims only LFO 2's title.
    f.setPlain ("lfoDest", 1.0f);
    f.setPlain ("lfo2Dest", 0.0f);
    panel.updateSectionVisibility();
    auto image = paintToImage (panel);
    saveSnapshot (image, "advanced_panel_synth");

    EXPECT_TRUE (barUnder (image, panel.tabButtons[0]));
    EXPECT_FALSE (barUnder (image, panel.tabButtons[1]));
    checkCards (image, { { "OSC 1", true }, { "OSC 2", true }, { "Filter Env", true }, { "Amp Env", true },
                         { "Pitch Env", true }, { "LFO", true }, { "LFO 2", false },
                         { "Sub / Noise", false }, { "Filter", true }, { "Engine", true }, { "Voice", true } });

    // FX, page DYN, with the compressor on and the limiter off; the compressor's meter shows 7 dB.
    panel.selectTab (1);
    panel.selectFxPage (2);
    f.setPlain ("fxCompEn", 1.0f);
    f.setPlain ("fxDistEn", 0.0f);
    f.setPlain ("fxBitcrushEn", 0.0f);
    f.setPlain ("fxLimEn", 0.0f);
    panel.updateSectionVisibility();
    // The new reduction reaches the meter only through poll, which must run before painting.
    f.compressorGr = 7.0f;
    panel.compressorMeter->poll();
    image = paintToImage (panel);
    saveSnapshot (image, "advanced_panel_dyn");

    EXPECT_FALSE (barUnder (image, panel.tabButtons[0]));
    EXPECT_TRUE (barUnder (image, panel.tabButtons[1]));
    EXPECT_TRUE (barUnder (image, panel.fxPageButtons[2]));
    EXPECT_FALSE (barUnder (image, panel.fxPageButtons[0]));
    checkCards (image, { { "Distortion", false }, { "Compressor", true }, { "Bitcrush", false }, { "Limiter", false } });
    // The limiter is off, yet its meter is still shown: visibility follows the page, not the
    // section's state.
    EXPECT_TRUE (panel.compressorMeter->isVisible());
    EXPECT_TRUE (panel.limiterMeter->isVisible());

    // The look-and-feel object is local and is destroyed before the fixture's panel, so the panel
    // must stop referring to it first.
    panel.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (AdvancedDrawerLayout, ContentHeightByRowsOfFive)
{
    // Rows of five take their tallest entry: {3,2,3,1,2} gives 26 + 32 × 3 = 122 and {4} gives 26
    // + 128 = 154, so 50 + 122 + 154 = 326. An empty list gives only the base 50.
    EXPECT_EQ (AdvancedDrawer::contentHeightFor ({ 3, 2, 3, 1, 2, 4 }), 326);
    EXPECT_EQ (AdvancedDrawer::contentHeightFor ({}), 50);
    EXPECT_EQ (AdvancedDrawer::contentHeightFor ({ 7 }), 50 + 26 + 32 * 7);
}

TEST (AdvancedDrawerLayout, PanelWidthAndHeightFollowTheViewport)
{
    ParameterTreeFixture f;
    AdvancedDrawer drawer (f.tree, {}, {});
    drawer.setSize (976, 520);
    const int thickness = drawer.viewport.getScrollBarThickness();
    // The viewport is inset 2 pixels on each side (976 - 4 = 972), and the panel leaves room for
    // the vertical scrollbar.
    EXPECT_EQ (drawer.viewport.getBounds(), juce::Rectangle<int> (2, 0, 972, 520));
    EXPECT_EQ (drawer.panel.getWidth(), 972 - thickness);
    // SYNTH: rows with 7, 6 and 1 controls at most.
    EXPECT_EQ (drawer.panel.getHeight(), juce::jmax (520, 50 + (26 + 32 * 7) + (26 + 32 * 6) + (26 + 32 * 1)));

    // Tab 3's content is shorter than the viewport, so the panel takes the viewport's 520.
    drawer.panel.selectTab (3); // two small sections: the viewport's height wins
    EXPECT_EQ (drawer.panel.getHeight(), 520);

    // Back from a short tab to a tall one: the panel grows again, so the last card can be scrolled to.
    drawer.panel.selectTab (0);
    // Tab 0 needs 50 + 250 + 218 + 58 = 576, above 520, so the panel grows and its lowest card
    // stays within it.
    EXPECT_GT (drawer.panel.getHeight(), 520);
    int lowest = 0;
    for (const auto& s : drawer.panel.sections)
        if (s.tab == 0)
            lowest = juce::jmax (lowest, s.frameArea.getBottom());
    EXPECT_LE (lowest, drawer.panel.getHeight());

    // At 150 wide the panel keeps a width of 200, yet the viewport shows no horizontal scrollbar.
    drawer.setSize (150, 300);
    EXPECT_EQ (drawer.panel.getWidth(), 200);
    EXPECT_FALSE (drawer.viewport.isHorizontalScrollBarShown());
}

//==============================================================================
TEST (GainReductionMeter, ColourThresholds)
{
    // Below 3 dB the bar is blue. From 3 to just under 6 it is 60% of the way to orange. From 6 up
    // it is halfway from orange to red, and 12 falls in the same band.
    const juce::Colour blue (0xff5db9ff), orange (0xffe6a04c), red (0xffe63946);
    struct Case { float db; juce::Colour expected; };
    const Case cases[] = {
        { 0.5f, blue }, { 2.99f, blue },
        { 3.0f, blue.interpolatedWith (orange, 0.6f) }, { 5.99f, blue.interpolatedWith (orange, 0.6f) },
        { 6.0f, orange.interpolatedWith (red, 0.5f) }, { 12.0f, orange.interpolatedWith (red, 0.5f) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (GainReductionMeter::barColour (c.db), c.expected) << c.db;
}

// A move of 0.04 from the shown value is ignored and one of 0.06 is taken, so the threshold lies
// between the two.
TEST (GainReductionMeter, RepaintsOnlyOnMovesAboveAHundredthOfADecibelTimesFive)
{
    GainReductionMeter meter;
    float source = 1.0f;
    meter.setValueSource ([&source] { return source; });
    meter.poll();
    EXPECT_FLOAT_EQ (meter.getValue(), 1.0f);
    source = 1.04f;
    meter.poll();
    EXPECT_FLOAT_EQ (meter.getValue(), 1.0f);
    source = 1.06f;
    meter.poll();
    EXPECT_FLOAT_EQ (meter.getValue(), 1.06f);
}

TEST (GainReductionMeter, BarGrowsFromTheRight)
{
    GainReductionMeter meter;
    float source = 0.0f;
    meter.setValueSource ([&source] { return source; });
    meter.setSize (150, 30);
    // For a 150 x 30 meter the bar spans x 9 to 150 and y 12 to 30.
    EXPECT_EQ (meter.getBarArea(), juce::Rectangle<int> (9, 12, 141, 18));

    // Row 21 is the bar's vertical middle (12 + 18 / 2). Each call repaints the meter over black.
    auto pixelAt = [&] (int x) { return widget_test::snapshotOver (meter, juce::Colours::black).getPixelAt (x, 21); };
    // Samples are taken 3 pixels inside each end of the bar.
    const int left = 9 + 3, right = 150 - 3;

    // 0.012 dB is too small to colour even the rightmost sample.
    source = 0.012f;
    meter.poll();
    EXPECT_FALSE (widget_test::closeTo (pixelAt (right), juce::Colour (0xff5db9ff), 40));

    // At 6 dB the bar reaches the right end but not the left, so it grows from the right.
    source = 6.0f;
    meter.poll();
    EXPECT_TRUE (widget_test::closeTo (pixelAt (right), GainReductionMeter::barColour (6.0f), 12));
    EXPECT_FALSE (widget_test::closeTo (pixelAt (left), GainReductionMeter::barColour (6.0f), 40));

    // At 20 dB the bar reaches the left end, in the colour band that 12 dB also falls in.
    source = 20.0f;
    meter.poll();
    EXPECT_TRUE (widget_test::closeTo (pixelAt (left), GainReductionMeter::barColour (12.0f), 12));
    saveSnapshot (widget_test::snapshotOver (meter, juce::Colours::black), "gain_reduction_meter_full");
}
