#pragma once

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

#if defined (_MSC_VER)
 #include <intrin.h>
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
    coverage. While the view is on screen a render thread of its own draws each frame and asks for the
    repaint, so the message thread only analyses and copies the finished picture; off screen, and for
    the first frame after a change of size or scale, a paint draws the frame itself.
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
    /** Frames drawn on the message thread: on screen only the first after a change of size or scale
        (the render thread draws the others); elsewhere every frame that is painted. */
    int getFramesDrawnOnMessageThread() const noexcept { return framesDrawnHere; }

    /** Coverage of polygons on a pixel grid, by exact signed area: each edge adds its share to the
        cells it crosses and a running sum along each row gives the covered fraction of every pixel.
        Shapes added before one resolve are united (their coverage adds up, capped at full); all of
        them must run the same way round. */
    class CoverageMask
    {
    public:
        void setSize (int width, int height);
        void addEdge (float x0, float y0, float x1, float y1) noexcept;
        /** A closed polygon, turned to run the mask's way round when it does not. */
        void addPolygon (const juce::Point<float>* points, int count) noexcept;

        /** Calls span (x, y, count, level) for the runs of pixels covered since the last call, each
            run count pixels of one level from 1 to 255 (255 full), and clears the mask. */
        template <typename SpanFunction>
        void resolve (SpanFunction&& span);

    private:
        // Cells are gathered in blocks of four; a bit per block marks those an edge reached, so that
        // a row's untouched stretches are passed over whole.
        static constexpr int blockShift = 2;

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

        int width = 0, height = 0, stride = 0, wordsPerRow = 0;
        std::vector<float> cells;
        std::vector<juce::uint64> touched;
        int firstRow = 0, lastRow = -1;
    };

private:
    class RoundStroke;
    class TrailRenderer;
    class RenderThread;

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
    int layersVersion = 0;
    TrailGeometry trailGeometry;
    juce::Image staticLayer;                   // the whole view without trails: frame, screen, grid, shade
    juce::Image trailBackground;               // the trail area without trails and shade
    std::vector<juce::PixelARGB> shadeRows;    // the top shade's colour for each pixel row of the trail area
    juce::Image frameImage;                    // the trail area as last drawn
    int generation = 0;                        // analysis frames so far
    int frameGeneration = -1;                  // the analysis frame that frameImage shows; -1: none
    int framesDrawnHere = 0;
    std::vector<float> trailRows;
    std::unique_ptr<TrailRenderer> renderer;   // draws a frame here when no finished one is at hand
    std::unique_ptr<RenderThread> renderThread;   // draws the frames ahead while the view is on screen

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDisplay)
};

//==============================================================================
template <typename SpanFunction>
void WaveformDisplay::CoverageMask::resolve (SpanFunction&& span)
{
    for (int y = firstRow; y <= lastRow; ++y)
    {
        auto* row = cells.data() + (size_t) y * (size_t) stride;
        auto* words = touched.data() + (size_t) y * (size_t) wordsPerRow;
        float sum = 0.0f;
        int position = 0;   // the first cell not yet resolved

        // Runs of one level are gathered before they are handed on.
        int runStart = 0, runLength = 0, runLevel = 0;
        auto extend = [&] (int x, int count, int level)
        {
            if (level == runLevel && runStart + runLength == x)
            {
                runLength += count;
                return;
            }
            if (runLevel > 0)
                span (runStart, y, runLength, runLevel);
            runStart = x;
            runLength = count;
            runLevel = level;
        };
        auto levelOf = [] (float value) noexcept
        {
            const float cover = std::abs (value);
            return cover >= 1.0f ? 255 : (int) (cover * 255.0f + 0.5f);
        };

        for (int w = 0; w < wordsPerRow; ++w)
        {
            for (auto bits = words[w]; bits != 0; bits &= bits - 1)
            {
                const int begin = ((w << 6) + lowestSetBit (bits)) << blockShift;

                // Up to here no edge: the coverage the row has reached.
                if (const int end = juce::jmin (begin, width); end > position)
                    extend (position, end - position, levelOf (sum));

                const int cellEnd = juce::jmin (begin + (1 << blockShift), stride);
                for (int x = begin; x < cellEnd; ++x)
                {
                    sum += row[x];
                    row[x] = 0.0f;
                    if (x < width)
                        extend (x, 1, levelOf (sum));
                }
                position = cellEnd;
            }
            words[w] = 0;
        }

        if (runLevel > 0)
            span (runStart, y, runLength, runLevel);
    }

    firstRow = height;
    lastRow = -1;
}
