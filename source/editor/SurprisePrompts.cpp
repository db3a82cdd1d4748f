/*
 * Holds the Random button's fixed prompt table and the draw that picks from it. The table is a
 * function-local static, built on first call and shared by every later one. The draw takes a
 * category that tries to differ from the one given, then a prompt of that category, and returns
 * both indices with the text so the caller can pass the category back on its next draw.
 */
#include "editor/SurprisePrompts.h"

namespace SurprisePrompts
{
// Each of the ten entries has a name and five prompts. The array order fixes the category numbers
// that draw returns and that callers hand back as lastCategory.
const std::array<SurprisePromptCategory, numCategories>& table()
{
    // A static local is built once and its initialisation is thread-safe under C++11, so
    // concurrent first calls still build a single table.
    static const std::array<SurprisePromptCategory, numCategories> categories {{
        { "Bass", { "deep dub reggae sub with slow attack", "aggressive neuro reese wobble bass",
                    "warm 70s finger funk bass", "acid 303 squelch bassline",
                    "clean modern house bass, short release" } },
        { "Lead", { "soaring analog saw lead with unison", "bright FM sync lead, cutting mix",
                    "expressive portamento mono lead, singing vibrato", "aggressive trance supersaw lead",
                    "smooth 80s synth pop lead" } },
        { "Pad", { "lush cinematic analog pad with slow swell", "ethereal vapor pad with shimmer",
                   "warm vintage string pad", "dreamy wide chorus pad, long release",
                   "dark evolving drone pad with movement" } },
        { "Pluck", { "nylon guitar pluck, intimate and warm", "crystal bell pluck with short decay",
                     "koto style plucked string, natural body", "bright harp pluck with air",
                     "FM electric piano style pluck" } },
        { "Bell", { "glassy FM bell with long sparkling tail", "tubular bell, metallic and clean",
                    "detuned music box bell", "additive church bell with rich harmonics",
                    "soft vibraphone bell with tremolo" } },
        { "Organ", { "classic hammond organ with drawbars", "smooth church organ pad with chorus",
                     "70s prog rock tonewheel organ", "additive cathedral organ, grand and wide",
                     "warm jazz club organ, slow leslie" } },
        { "Keys", { "warm FM electric piano, smooth and jazzy", "bright tine electric piano with chorus",
                    "upright felt piano, mellow", "lofi tape saturated electric piano",
                    "clav style keys, funky and percussive" } },
        { "Perc", { "metallic mallet percussion, wood-like", "tuned marimba hit with natural release",
                    "808 style tonal percussion", "sharp electro stab, short punchy",
                    "glitchy electro percussive hit" } },
        { "Texture", { "ambient pad with deep evolving texture", "cinematic shimmer wash with long reverb",
                       "ethereal choir bed, slowly breathing", "frozen glass shimmer cloud, additive bell",
                       "dark cinematic drone with slow filter sweep" } },
        { "FX", { "sci-fi riser sweep with filter motion", "cinematic impact hit with long tail",
                  "alien modulated drone FX", "whoosh transition with noise sweep",
                  "dystopian glitch FX, broken robot" } },
    }};
    return categories;
}

Choice draw (juce::Random& random, int lastCategory)
{
    Choice c;
    // The first draw always happens. For example, with lastCategory 2, draws of 2, 2, 7 stop at 7;
    // draws of 2, 2, 2, 2 keep 2, because the loop allows only maxCategoryDraws draws in all. A
    // lastCategory outside 0 to 9, such as -1, never matches, so one draw is taken.
    c.category = random.nextInt (numCategories);
    for (int extra = 1; extra < maxCategoryDraws && c.category == lastCategory; ++extra)
        c.category = random.nextInt (numCategories);

    const auto& prompts = table()[(size_t) c.category].prompts;
    // nextInt with the prompt count (five in every category) gives an index from 0 to 4, which is
    // returned with the text.
    c.promptIndex = random.nextInt (prompts.size());
    c.prompt = prompts[c.promptIndex];
    return c;
}
} // namespace SurprisePrompts
