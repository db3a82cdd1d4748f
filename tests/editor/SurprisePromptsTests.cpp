// The Random button's table of example prompts and its rule against repeating a category.

#include "editor/SurprisePrompts.h"

#include <gtest/gtest.h>

#include <set>

TEST (SurprisePrompts, TableHoldsTenCategoriesOfFivePrompts)
{
    const auto& t = SurprisePrompts::table();
    const char* names[] = { "Bass", "Lead", "Pad", "Pluck", "Bell", "Organ", "Keys", "Perc", "Texture", "FX" };

    std::set<juce::String> all;
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (t[(size_t) i].name, names[i]);
        ASSERT_EQ (t[(size_t) i].prompts.size(), 5);
        for (const auto& p : t[(size_t) i].prompts)
            all.insert (p);
    }
    EXPECT_EQ (all.size(), 50u) << "no prompt appears twice";

    // Corners and a few in between, as written.
    EXPECT_EQ (t[0].prompts[0], "deep dub reggae sub with slow attack");
    EXPECT_EQ (t[0].prompts[4], "clean modern house bass, short release");
    EXPECT_EQ (t[1].prompts[2], "expressive portamento mono lead, singing vibrato");
    EXPECT_EQ (t[3].prompts[4], "FM electric piano style pluck");
    EXPECT_EQ (t[5].prompts[4], "warm jazz club organ, slow leslie");
    EXPECT_EQ (t[7].prompts[0], "metallic mallet percussion, wood-like");
    EXPECT_EQ (t[8].prompts[3], "frozen glass shimmer cloud, additive bell");
    EXPECT_EQ (t[9].prompts[4], "dystopian glitch FX, broken robot");
}

TEST (SurprisePrompts, ACategoryRepeatsOnlyWhenFourDrawsHitTheLastOne)
{
    // A twin generator with the same seed replays the draws: the category repeats exactly when the
    // first four category draws all equal the last category.
    int repeats = 0, forcedRepeats = 0;
    for (juce::int64 seed = 1; seed <= 4000; ++seed)
    {
        for (int last = -1; last < 10; ++last)
        {
            juce::Random r (seed), twin (seed);
            const auto choice = SurprisePrompts::draw (r, last);

            int draws[4];
            for (auto& d : draws)
                d = twin.nextInt (10);

            int expected = draws[0];
            for (int k = 1; k < 4 && expected == last; ++k)
                expected = draws[k];

            ASSERT_EQ (choice.category, expected) << "seed " << seed << " last " << last;
            ASSERT_GE (choice.promptIndex, 0);
            ASSERT_LT (choice.promptIndex, 5);
            ASSERT_EQ (choice.prompt, SurprisePrompts::table()[(size_t) choice.category].prompts[choice.promptIndex]);

            const bool allHit = draws[0] == last && draws[1] == last && draws[2] == last && draws[3] == last;
            if (choice.category == last)
            {
                ++repeats;
                ASSERT_TRUE (allHit) << "seed " << seed;
            }
            forcedRepeats += allHit ? 1 : 0;
        }
    }
    EXPECT_EQ (repeats, forcedRepeats);
}

TEST (SurprisePrompts, ThePromptIsTheDrawAfterTheCategory)
{
    // With no last category the first draw is the category and the second the prompt.
    juce::Random r (77), twin (77);
    const auto c = SurprisePrompts::draw (r, -1);
    EXPECT_EQ (c.category, twin.nextInt (10));
    EXPECT_EQ (c.promptIndex, twin.nextInt (5));
}
