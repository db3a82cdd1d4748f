#pragma once

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#if defined (_MSC_VER)
 #include <intrin.h>
#endif

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define VE1_SPECTRUM_SSE2 1
#endif

/**
    The spectrum view: every 50 ms the newest 1024 output samples are Hann-windowed, transformed,
    condensed into 64 logarithmic bands in decibels, smoothed against the previous frame and kept
    as one row of a 48-row history, which is painted as a perspective waterfall. Mouse clicks pass
    through to the components below.

    Painting is split so that a frame costs the message thread little: everything that does not
    move (frame, screen, floor grid, top shade) is drawn once into images for the current size and
    scale; the trails lie in a rectangle covered by a child component, which is all a new frame
    repaints and which is opaque where the frame behind it is, so the editor underneath is not painted
    again. The trails are rasterised straight into a picture of that rectangle with exact-area
    coverage, once per analysis frame, when that child is painted.
*/
class WaveformDisplay : public juce::Component,
                        private juce::Timer
{
public:
    WaveformDisplay();
    ~WaveformDisplay() override;

    /** Writes the newest min(count, 1024) output samples into the buffer, oldest first. */
    std::function<void (float* buffer, int count)> sampleSource;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** One analysis frame (the timer calls it every 50 ms). */
    void timerCallback() override;

    static constexpr int fftOrder = 10;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBands = 64;
    static constexpr int historyRows = 48;

    /** The row the last frame wrote (all zeros before the first frame). */
    const std::vector<float>& getNewestRow() const noexcept;
    const std::vector<std::vector<float>>& getHistory() const noexcept { return history; }
    int getHistoryWriteIndex() const noexcept { return historyWriteIndex; }

    /** Magnitude of one band from the transform's magnitudes (fftSize / 2 + 1 bins or more). */
    static float bandMagnitude (const float* magnitudes, int band) noexcept;
    /** A band magnitude on the view's 0..1 scale: -90 dB is 0, +12 dB is 1. */
    static float magnitudeToLevel (float magnitude) noexcept;

    /** The rectangle, in the view's coordinates, that holds every trail (and that a frame repaints). */
    juce::Rectangle<int> getTrailArea() const noexcept { return trailArea; }

    /** The analysis frame that the trails on show were drawn from (counted from 1; 0 before the first). */
    int getShownFrame() const noexcept { return juce::jmax (0, frameGeneration); }

    /** Coverage of polygons on a pixel grid, by exact signed area: each edge adds its share to the
        cells it crosses and a running sum along each row gives the covered fraction of every pixel.
        Shapes added before one resolve are united (their coverage adds up, capped at full); all of
        them must run the same way round. */
    class CoverageMask
    {
    public:
        void setSize (int width, int height);
        int getWidth() const noexcept { return width; }
        int getHeight() const noexcept { return height; }
        void addEdge (float x0, float y0, float x1, float y1) noexcept;
        /** A closed polygon, turned to run the mask's way round when it does not. */
        void addPolygon (const juce::Point<float>* points, int count) noexcept;

        /** Hands the pixels covered since the last call to the sink, and clears the mask. Levels run
            from 1 to 255 (255 full). The sink has two calls, for every row from left to right:
            span (x, y, count, level) for a run of count pixels of one level, and
            pixels (x, y, levels, count) for count pixels (1 to 4) of their own levels (0 to 255). */
        template <typename Sink>
        void resolve (Sink& sink);

    private:
        // Cells are gathered in blocks of four; a bit per block marks those an edge reached, so that
        // a row's untouched stretches are passed over whole.
        static constexpr int blockShift = 2;
        static constexpr int blockSize = 1 << blockShift;

        static int lowestSetBit (juce::uint64 bits) noexcept
        {
           #if defined (_MSC_VER)
            unsigned long index;
            _BitScanForward64 (&index, bits);
            return (int) index;
           #else
            return __builtin_ctzll (bits);
           #endif
        }

        static int levelOf (float value) noexcept
        {
            const float cover = std::abs (value);
            return cover >= 1.0f ? 255 : (int) (cover * 255.0f + 0.5f);
        }

        /** The row of the last pixel an edge ending at y reaches. */
        static int lastRowOf (float y) noexcept
        {
            const int row = (int) y;
            return (float) row == y ? row - 1 : row;
        }

        /** An edge, its direction times sign; with the edge inside the mask, rows already counted. */
        void addEdgeInside (float x0, float y0, float x1, float y1, float sign) noexcept;
        template <bool oneWordPerRow>
        void addEdgeRows (float x0, float y0, float x1, float y1, float sign) noexcept;
        /** An edge, its direction times sign, clipped to the mask. */
        void addClippedEdge (float x0, float y0, float x1, float y1, float sign) noexcept;

        int width = 0, height = 0, stride = 0, wordsPerRow = 0;
        std::vector<float> cells;
        std::vector<juce::uint64> touched;
        int firstRow = 0, lastRow = -1;
    };

private:
    class RoundStroke;
    class TrailRenderer;

    /** Where trails are drawn: the view's size, the trail area's origin in it and the pixel scale. */
    struct TrailGeometry
    {
        float width = 0.0f, height = 0.0f;
        juce::Point<int> origin;
        float scale = 1.0f;
    };

    /** Covers the trail area and paints the moving picture. */
    struct TrailScreen : juce::Component
    {
        explicit TrailScreen (WaveformDisplay& o) : owner (o) { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics& g) override { owner.paintTrails (g); }
        WaveformDisplay& owner;
    };

    void paintTrails (juce::Graphics& g);
    void prepareLayers (float scale);
    /** The history rows that the trails show, farthest first, one after another. */
    void gatherTrailRows (std::vector<float>& rows) const;

    juce::dsp::FFT fft { fftOrder };
    std::vector<float> samples = std::vector<float> (fftSize, 0.0f);
    std::vector<float> fftData = std::vector<float> (2 * fftSize, 0.0f);
    std::vector<float> window = std::vector<float> (fftSize, 0.0f);
    std::vector<std::vector<float>> history = std::vector<std::vector<float>> (historyRows, std::vector<float> (numBands, 0.0f));
    int historyWriteIndex = 0;

    // Painting: the layers for the current size and scale, and the frame on show.
    TrailScreen trailScreen { *this };
    juce::Rectangle<int> trailArea;
    float layerScale = 0.0f;                   // 0: the layers must be made again
    TrailGeometry trailGeometry;
    juce::Image staticLayer;                   // the whole view without trails: frame, screen, grid, shade
    juce::Image trailBackground;               // the trail area without trails and shade
    std::vector<juce::PixelARGB> shadeRows;    // the top shade's colour for each pixel row of the trail area
    juce::Image frameImage;                    // the trail area as last drawn
    int generation = 0;                        // analysis frames so far
    int frameGeneration = -1;                  // the analysis frame that frameImage shows; -1: none
    std::vector<float> trailRows;
    std::unique_ptr<TrailRenderer> renderer;   // draws the trail area's picture for a new frame

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDisplay)
};

//==============================================================================
template <typename Sink>
void WaveformDisplay::CoverageMask::resolve (Sink& sink)
{
    for (int y = firstRow; y <= lastRow; ++y)
    {
        auto* row = cells.data() + (size_t) y * (size_t) stride;
        auto* words = touched.data() + (size_t) y * (size_t) wordsPerRow;
        float sum = 0.0f;
        int position = 0;   // the first pixel not yet handed on

        for (int w = 0; w < wordsPerRow; ++w)
        {
            for (auto bits = words[w]; bits != 0; bits &= bits - 1)
            {
                const int begin = ((w << 6) + lowestSetBit (bits)) << blockShift;

                // Up to here no edge: the coverage the row has reached.
                if (const int end = juce::jmin (begin, width); end > position)
                    if (const int level = levelOf (sum); level > 0)
                        sink.span (position, y, end - position, level);

                auto* cell = row + begin;
                alignas (16) int levels[blockSize];
               #if VE1_SPECTRUM_SSE2
                // The running sum through the block's four cells, and their levels.
                __m128 v = _mm_loadu_ps (cell);
                _mm_storeu_ps (cell, _mm_setzero_ps());
                v = _mm_add_ps (v, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v), 4)));
                v = _mm_add_ps (v, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v), 8)));
                v = _mm_add_ps (v, _mm_set1_ps (sum));
                sum = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 3, 3)));
                const __m128 cover = _mm_min_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), v), _mm_set1_ps (1.0f));
                const __m128i blockLevels = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (cover, _mm_set1_ps (255.0f)), _mm_set1_ps (0.5f)));
                _mm_store_si128 (reinterpret_cast<__m128i*> (levels), blockLevels);
                const bool any = _mm_movemask_epi8 (_mm_cmpgt_epi32 (blockLevels, _mm_setzero_si128())) != 0;
               #else
                bool any = false;
                for (int i = 0; i < blockSize; ++i)
                {
                    sum += cell[i];
                    cell[i] = 0.0f;
                    levels[i] = levelOf (sum);
                    any = any || levels[i] > 0;
                }
               #endif

                if (any && begin < width)
                    sink.pixels (begin, y, levels, juce::jmin (blockSize, width - begin));
                position = begin + blockSize;
            }
            words[w] = 0;
        }
    }

    firstRow = height;
    lastRow = -1;
}
