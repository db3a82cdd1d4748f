#include "editor/WaveformDisplay.h"

#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define VE1_SPECTRUM_SSE2 1
#endif

namespace
{
juce::Colour accentWithAlpha (float alpha)
{
    const auto a = (juce::uint8) juce::jlimit (0.0f, 255.0f, std::round (alpha * 255.0f));
    return juce::Colour (0xff5db9ff).withAlpha (a);
}

/** The perspective floor of a view of width W and height H: depth t runs from 0 (back) to 1 (front). */
struct Floor
{
    Floor (float W, float H)
        : iw (juce::jmax (0.0f, W - 5.0f)), ih (juce::jmax (0.0f, H - 5.0f)),
          pw (juce::jmax (0.0f, iw - 16.0f)), ph (juce::jmax (0.0f, ih - 24.0f)) {}

    float y (float t) const noexcept { return 14.5f + 0.1f * ph + 0.84f * ph * t; }
    float centre (float t) const noexcept { return 10.5f + 0.80f * pw - 0.40f * pw * t; }
    float halfWidth (float t) const noexcept { return 0.16f * pw + 0.20f * pw * t; }
    int numTrails() const noexcept { return ph > 400.0f ? 28 : 18; }

    float iw, ih, pw, ph;
};

/** Everything under the trails: shadow, body, screen, floor grid and front edge. */
void paintBackground (juce::Graphics& g, float W, float H)
{
    g.setColour (juce::Colour (0x8c000000));
    g.fillRoundedRectangle (-1.0f, -1.0f, juce::jmax (0.0f, W + 2.0f), juce::jmax (0.0f, H + 2.0f), 5.0f);
    g.setColour (juce::Colour (0xff191b21));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 5.0f);
    if (W - 8.0f > 8.0f)
    {
        g.setColour (juce::Colour (0x12ffffff));
        g.fillRect (8.0f, 1.0f, W - 16.0f, 1.0f);
    }

    const Floor floor (W, H);
    g.setColour (juce::Colour (0xff080a0d));
    g.fillRoundedRectangle (2.5f, 2.5f, floor.iw, floor.ih, 4.0f);
    g.setColour (juce::Colour (0x1a5db9ff));
    g.drawRoundedRectangle (2.5f, 2.5f, floor.iw, floor.ih, 4.0f, 0.8f);

    juce::Path grid;
    for (int i = 1; i <= 7; ++i)
    {
        const auto t = std::pow ((float) i / 7.0f, 1.6f);
        grid.startNewSubPath (floor.centre (t) - floor.halfWidth (t), floor.y (t));
        grid.lineTo (floor.centre (t) + floor.halfWidth (t), floor.y (t));
    }
    for (int j = -2; j <= 2; ++j)
    {
        grid.startNewSubPath (floor.centre (1.0f) + (float) j * floor.halfWidth (1.0f) * 0.5f, floor.y (1.0f));
        grid.lineTo (floor.centre (0.0f) + (float) j * floor.halfWidth (0.0f) * 0.5f, floor.y (0.0f));
    }
    g.setColour (juce::Colour (0x0dffffff));
    g.strokePath (grid, juce::PathStrokeType (0.5f));
    g.setColour (juce::Colour (0x14ffffff));
    g.drawLine (floor.centre (1.0f) - floor.halfWidth (1.0f), floor.y (1.0f),
                floor.centre (1.0f) + floor.halfWidth (1.0f), floor.y (1.0f), 0.8f);
}

/** The shade over the top of everything, trails included. */
void paintTopShade (juce::Graphics& g, float W, float H)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x8c000000), 0.0f, 0.0f,
                                             juce::Colours::transparentBlack, 0.0f, 0.28f * H, false));
    g.fillRect (0.0f, 0.0f, W, H);
}

/** The colour with its opacity scaled by level / 256, as the framework scales a partly covered pixel's colour. */
juce::PixelARGB withCoverage (juce::PixelARGB colour, int level) noexcept
{
    const auto even = (((juce::uint32) level * colour.getEvenBytes()) >> 8) & 0x00ff00ffu;   // 0x00rr00bb
    const auto odd = (((juce::uint32) level * colour.getOddBytes()) >> 8) & 0x00ff00ffu;     // 0x00aa00gg
    return juce::PixelARGB ((juce::uint8) (odd >> 16), (juce::uint8) (even >> 16), (juce::uint8) odd, (juce::uint8) even);
}

/** Blends a premultiplied colour over count pixels: the same arithmetic as PixelARGB::blend, four
    pixels at a time where the processor offers it. */
void blendRun (juce::PixelARGB* dest, juce::PixelARGB colour, int count) noexcept
{
   #if VE1_SPECTRUM_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i source = _mm_set1_epi32 ((int) colour.getNativeARGB());
    const __m128i remaining = _mm_set1_epi16 ((short) (256 - colour.getAlpha()));
    for (; count >= 4; count -= 4, dest += 4)
    {
        const __m128i d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dest));
        const __m128i lo = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (d, zero), remaining), 8);
        const __m128i hi = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (d, zero), remaining), 8);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest), _mm_adds_epu8 (_mm_packus_epi16 (lo, hi), source));
    }
   #endif
    for (; count > 0; --count, ++dest)
        dest->blend (colour);
}

/** Draws an image painted at the context's physical scale back onto it, pixel for pixel. */
void drawAtPhysicalScale (juce::Graphics& g, const juce::Image& image, float scale)
{
    if (scale == 1.0f)
        g.drawImageAt (image, 0, 0);
    else
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
}

using Point = juce::Point<float>;

float cross (Point a, Point b) noexcept { return a.x * b.y - a.y * b.x; }

/**
    Appends the points of an arc of radius |from| around the centre, from centre + from to centre + to
    (both appended exactly), turning towards `through` by the angle whose cosine is `cosine`. The
    chords lie at most 0.02 px inside the arc; the angle is halved until they do, so no angle is
    ever computed.
*/
void appendArc (std::vector<Point>& out, Point centre, Point from, Point to, Point through, float cosine)
{
    const float r = from.getDistanceFromOrigin();
    int steps = 1;
    float c = cosine;
    while (steps < 64 && r * (1.0f - std::sqrt (juce::jmax (0.0f, 0.5f * (1.0f + c)))) > 0.02f)
    {
        c = std::sqrt (juce::jmax (0.0f, 0.5f * (1.0f + c)));
        steps *= 2;
    }

    out.push_back (centre + from);
    if (steps > 1)
    {
        const float s = (cross (from, through) >= 0.0f ? 1.0f : -1.0f) * std::sqrt (juce::jmax (0.0f, 1.0f - c * c));
        auto v = from;
        for (int i = 1; i < steps; ++i)
        {
            v = { v.x * c - v.y * s, v.x * s + v.y * c };
            out.push_back (centre + v);
        }
    }
    out.push_back (centre + to);
}

/** A line of width 2r from a to b with square-cut ends. */
void addButtStroke (WaveformDisplay::CoverageMask& mask, Point a, Point b, float r)
{
    const auto d = b - a;
    const float length = d.getDistanceFromOrigin();
    if (length <= 1.0e-6f)
        return;

    const Point n (-d.y / length * r, d.x / length * r);
    const Point quad[] { a + n, b + n, b - n, a - n };
    mask.addPolygon (quad, 4);
}
} // namespace

/**
    A line of width 2r through the points with rounded bends and rounded ends, added as its outline,
    so that every pixel's coverage is the area of the line inside it. On the outer side of a bend the
    outline follows the arc around the bend's point; on the inner side the two segments' edges meet
    at the bend's bisector. Where that meeting point would lie too far along a short segment (a
    sharp spike), the outline is split there into two stretches that overlap on the inner side, with
    the arc as a fan of its own.
*/
class WaveformDisplay::RoundStroke
{
public:
    void add (WaveformDisplay::CoverageMask& mask, const std::vector<Point>& p, float r)
    {
        segments.clear();
        for (size_t i = 0; i + 1 < p.size(); ++i)
        {
            const auto d = p[i + 1] - p[i];
            const float length = d.getDistanceFromOrigin();
            if (length > 1.0e-6f)
            {
                const Point u (d.x / length, d.y / length);
                segments.push_back ({ p[i], p[i + 1], u, Point (-u.y * r, u.x * r), length });
            }
        }

        if (segments.empty())
        {
            // No length at all: the two round ends make a dot.
            if (! p.empty())
            {
                outline.clear();
                appendArc (outline, p.front(), { 0.0f, r }, { 0.0f, -r }, { 1.0f, 0.0f }, -1.0f);
                appendArc (outline, p.front(), { 0.0f, -r }, { 0.0f, r }, { -1.0f, 0.0f }, -1.0f);
                mask.addPolygon (outline.data(), (int) outline.size());
            }
            return;
        }

        // Stretches run from one split (or end) to the next: along the +n side forwards, round the
        // end, along the -n side backwards (gathered separately) and round the start.
        startStretch (0);

        for (size_t j = 1; j < segments.size(); ++j)
        {
            const auto& a = segments[j - 1];
            const auto& b = segments[j];
            const Point v = a.end;
            const float turn = cross (a.u, b.u);
            const float cosine = juce::jlimit (-1.0f, 1.0f, a.u.x * b.u.x + a.u.y * b.u.y);
            const float side = turn > 0.0f ? -1.0f : 1.0f;   // the outer side, as a multiple of the normals
            auto through = a.n * side + b.n * side;
            if (through.getDistanceFromOrigin() < 1.0e-6f * r)
                through = a.u;                                // a reversal: round over the tip

            // The inner edges meet r tan(turn / 2) before and after the bend.
            const float cut = r * std::abs (turn) / (1.0f + cosine);
            if (cosine > -0.99f && cut <= 0.5f * juce::jmin (a.length, b.length))
            {
                const Point inner = v - a.n * side - a.u * cut;
                if (side > 0.0f)
                {
                    appendArc (outline, v, a.n, b.n, through, cosine);
                    backSide.push_back (inner);
                }
                else
                {
                    outline.push_back (inner);
                    arc.clear();
                    appendArc (arc, v, -b.n, -a.n, through, cosine);
                    backSide.insert (backSide.end(), arc.rbegin(), arc.rend());
                }
                continue;
            }

            // A split: this stretch ends square at the bend, the next starts square there, and a fan
            // covers the outer side.
            finishStretch (mask, j - 1, false);
            arc.clear();
            arc.push_back (v);
            appendArc (arc, v, a.n * side, b.n * side, through, cosine);
            mask.addPolygon (arc.data(), (int) arc.size());
            startStretch (j);
        }

        finishStretch (mask, segments.size() - 1, true);
    }

private:
    struct Segment { Point start, end, u, n; float length; };

    void startStretch (size_t first)
    {
        const auto& seg = segments[first];
        stretchFirst = first;
        outline.clear();
        backSide.clear();
        outline.push_back (seg.start + seg.n);
        backSide.push_back (seg.start - seg.n);
    }

    void finishStretch (WaveformDisplay::CoverageMask& mask, size_t last, bool roundEnd)
    {
        const auto& seg = segments[last];
        if (roundEnd)
        {
            appendArc (outline, seg.end, seg.n, -seg.n, seg.u, -1.0f);
        }
        else
        {
            outline.push_back (seg.end + seg.n);
            outline.push_back (seg.end - seg.n);
        }

        outline.insert (outline.end(), backSide.rbegin(), backSide.rend());

        // Round start only at the line's very beginning; a stretch after a split starts square.
        const auto& first = segments[stretchFirst];
        if (stretchFirst == 0)
        {
            outline.pop_back();   // the arc ends where the back side began
            appendArc (outline, first.start, -first.n, first.n, -first.u, -1.0f);
            outline.pop_back();   // and returns to the outline's first point
        }

        mask.addPolygon (outline.data(), (int) outline.size());
    }

    std::vector<Segment> segments;
    std::vector<Point> outline, backSide, arc;
    size_t stretchFirst = 0;
};

//==============================================================================
void WaveformDisplay::CoverageMask::setSize (int w, int h)
{
    width = juce::jmax (0, w);
    height = juce::jmax (0, h);
    stride = width + 2;   // an edge at the right border writes one cell past the last pixel
    wordsPerRow = (((stride + (1 << blockShift) - 1) >> blockShift) + 63) / 64;
    cells.assign ((size_t) stride * (size_t) height, 0.0f);
    touched.assign ((size_t) wordsPerRow * (size_t) height, 0);
    firstRow = height;
    lastRow = -1;
}

void WaveformDisplay::CoverageMask::addEdge (float x0, float y0, float x1, float y1) noexcept
{
    if (y0 == y1)
        return;

    float direction = 1.0f;
    if (y0 > y1)
    {
        std::swap (x0, x1);
        std::swap (y0, y1);
        direction = -1.0f;
    }

    const float dxdy = (x1 - x0) / (y1 - y0);
    if (y0 < 0.0f)
    {
        x0 -= y0 * dxdy;
        y0 = 0.0f;
    }
    y1 = juce::jmin (y1, (float) height);
    if (y0 >= y1)
        return;

    // Outside the left or right border an edge counts as lying on it.
    const bool clampX = juce::jmin (x0, x1) < 0.0f || juce::jmax (x0, x1) > (float) width;
    const int rowStart = (int) y0;
    const int rowEnd = juce::jmin (height, (int) y1 + ((float) (int) y1 < y1 ? 1 : 0));
    auto* row = cells.data() + (size_t) rowStart * (size_t) stride;
    auto* words = touched.data() + (size_t) rowStart * (size_t) wordsPerRow;
    float x = x0, top = y0;

    for (int y = rowStart; y < rowEnd; ++y, row += stride, words += wordsPerRow)
    {
        // The part of the edge inside this row, and the signed height it covers there.
        const float bottom = (float) (y + 1) < y1 ? (float) (y + 1) : y1;
        const float dy = bottom - top;
        const float xNext = x + dxdy * dy;
        const float d = dy * direction;
        top = bottom;

        float xa = x < xNext ? x : xNext, xb = x < xNext ? xNext : x;
        x = xNext;
        if (clampX)
        {
            xa = juce::jlimit (0.0f, (float) width, xa);
            xb = juce::jlimit (0.0f, (float) width, xb);
        }

        const int ia = (int) xa;   // xa is 0 or more

        if (xb <= (float) (ia + 1))
        {
            // Within one pixel: the part left of the edge's mean position stays uncovered.
            const float covered = 0.5f * (xa + xb) - (float) ia;
            row[ia] += d - d * covered;
            row[ia + 1] += d * covered;

            const int b0 = ia >> blockShift, b1 = (ia + 1) >> blockShift;
            words[b0 >> 6] |= (juce::uint64) 1 << (b0 & 63);
            words[b1 >> 6] |= (juce::uint64) 1 << (b1 & 63);
            continue;
        }

        // Across several pixels: the covered area grows along the edge, the trapezoid rule per pixel.
        const int ib = (int) xb + ((float) (int) xb < xb ? 1 : 0);
        const float s = 1.0f / (xb - xa);
        const float xaFraction = xa - (float) ia;
        const float a0 = 0.5f * s * (1.0f - xaFraction) * (1.0f - xaFraction);
        const float xbFraction = xb - (float) ib + 1.0f;
        const float aEnd = 0.5f * s * xbFraction * xbFraction;
        row[ia] += d * a0;

        if (ib == ia + 2)
        {
            row[ia + 1] += d * (1.0f - a0 - aEnd);
        }
        else
        {
            const float a1 = s * (1.5f - xaFraction);
            row[ia + 1] += d * (a1 - a0);
            const float ds = d * s;
            for (int xi = ia + 2; xi < ib - 1; ++xi)
                row[xi] += ds;
            const float a2 = a1 + (float) (ib - ia - 3) * s;
            row[ib - 1] += d * (1.0f - a2 - aEnd);
        }
        row[ib] += d * aEnd;

        for (int block = ia >> blockShift; block <= ib >> blockShift; ++block)
            words[block >> 6] |= (juce::uint64) 1 << (block & 63);
    }

    firstRow = juce::jmin (firstRow, rowStart);
    lastRow = juce::jmax (lastRow, rowEnd - 1);
}

void WaveformDisplay::CoverageMask::addPolygon (const juce::Point<float>* p, int count) noexcept
{
    if (count < 3)
        return;

    float area = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % count];
        area += a.x * b.y - b.x * a.y;
    }
    if (area == 0.0f)
        return;

    // Every shape runs the same way round, so that overlaps add up and shared edges cancel.
    if (area < 0.0f)
        for (int i = 0; i < count; ++i)
            addEdge (p[i].x, p[i].y, p[(i + 1) % count].x, p[(i + 1) % count].y);
    else
        for (int i = count; --i >= 0;)
            addEdge (p[(i + 1) % count].x, p[(i + 1) % count].y, p[i].x, p[i].y);
}

//==============================================================================
/** Draws the trails of one frame into an image of the trail area: the background, then every trail
    farthest first (its floor fill, its line, its connectors back to the one behind it), then the top
    shade. Holds its own raster buffers, so one renderer serves one thread. */
class WaveformDisplay::TrailRenderer
{
public:
    void render (juce::Image& frameImage, const juce::Image& background, const std::vector<juce::PixelARGB>& shadeRows,
                 const TrailGeometry& geometry, const std::vector<float>& rows)
    {
        const int width = background.getWidth(), height = background.getHeight();
        if (frameImage.getWidth() != width || frameImage.getHeight() != height)
            frameImage = juce::Image (juce::Image::ARGB, width, height, false);
        if (width != maskWidth || height != maskHeight)
        {
            mask.setSize (width, height);
            maskWidth = width;
            maskHeight = height;
        }

        const juce::Image::BitmapData frame (frameImage, juce::Image::BitmapData::readWrite);
        {
            const juce::Image::BitmapData source (background, juce::Image::BitmapData::readOnly);
            for (int y = 0; y < height; ++y)
                std::memcpy (frame.getLinePointer (y), source.getLinePointer (y), (size_t) (width * frame.pixelStride));
        }

        auto blend = [&frame] (juce::Colour colour)
        {
            const auto pixelColour = colour.getPixelARGB();
            return [&frame, pixelColour] (int x, int y, int count, int level)
            {
                auto* dest = reinterpret_cast<juce::PixelARGB*> (frame.getLinePointer (y)) + x;
                if (count >= 4)
                    blendRun (dest, level >= 255 ? pixelColour : withCoverage (pixelColour, level), count);
                else if (level >= 255)
                    for (; count > 0; --count)
                        (dest++)->blend (pixelColour);
                else
                    for (; count > 0; --count)
                        (dest++)->blend (pixelColour, (juce::uint32) level);
            };
        };

        const Floor floor (geometry.width, geometry.height);
        const float s = geometry.scale;
        const float originX = (float) geometry.origin.x, originY = (float) geometry.origin.y;
        auto toFrame = [=] (float x, float y) { return Point ((x - originX) * s, (y - originY) * s); };

        points.resize ((size_t) numBands);
        previousPoints.resize ((size_t) numBands);
        const int N = (int) rows.size() / numBands;

        for (int k = 0; k < N; ++k)
        {
            const auto t = (float) k / (float) (N - 1);
            const float* row = rows.data() + (size_t) k * (size_t) numBands;
            const auto y0 = floor.y (t), c = floor.centre (t), h = floor.halfWidth (t);

            for (int b = 0; b < numBands; ++b)
            {
                const auto v = juce::jlimit (0.0f, 1.0f, row[b]);
                points[(size_t) b] = toFrame (c - h + 2.0f * h * (float) b / 63.0f, y0 - v * 0.55f * floor.ph * (0.45f + 0.55f * t));
            }

            polygon.clear();
            polygon.push_back (toFrame (c - h, y0));
            polygon.insert (polygon.end(), points.begin(), points.end());
            polygon.push_back (toFrame (c + h, y0));
            mask.addPolygon (polygon.data(), (int) polygon.size());
            mask.resolve (blend (juce::Colour (0xff090a0e).withAlpha (juce::jlimit (0.0f, 1.0f, 0.85f + 0.15f * t))));

            if (k == N - 1)
            {
                // The newest row glows: three widths, widest first.
                const std::pair<float, juce::uint32> glow[] { { 4.6f, 0x335db9ff }, { 2.4f, 0x995db9ff }, { 1.3f, 0xff82c9ff } };
                for (const auto& [thickness, colour] : glow)
                {
                    stroke.add (mask, points, 0.5f * thickness * s);
                    mask.resolve (blend (juce::Colour (colour)));
                }
            }
            else
            {
                stroke.add (mask, points, 0.5f * (0.5f + 0.5f * t) * s);
                mask.resolve (blend (accentWithAlpha (0.35f + 0.55f * t)));
            }

            if (k > 0)
            {
                for (int b = 0; b < numBands; b += 4)
                    addButtStroke (mask, previousPoints[(size_t) b], points[(size_t) b], 0.5f * (0.4f + 0.5f * t) * s);
                mask.resolve (blend (accentWithAlpha (0.18f + 0.37f * t)));
            }

            std::swap (points, previousPoints);
        }

        // The top shade over the trails.
        for (int y = 0; y < height && y < (int) shadeRows.size(); ++y)
            if (shadeRows[(size_t) y].getAlpha() != 0)
                blendRun (reinterpret_cast<juce::PixelARGB*> (frame.getLinePointer (y)), shadeRows[(size_t) y], width);
    }

private:
    CoverageMask mask;
    int maskWidth = -1, maskHeight = -1;
    RoundStroke stroke;
    std::vector<Point> points, previousPoints, polygon;
};

//==============================================================================
/**
    Draws the frames ahead on a thread of its own while the view is on screen, so that a new frame
    costs the message thread only its analysis and the copy onto the screen. The view hands it the
    layers whenever they change and the rows of every analysis frame; a finished frame waits in the
    ready slot and a repaint of the trail screen is posted for it. A frame drawn on layers that have
    changed since is never shown.
*/
class WaveformDisplay::RenderThread : private juce::Thread
{
public:
    explicit RenderThread (juce::Component& screenToRepaint)
        : juce::Thread ("VE1 spectrum view"), screen (&screenToRepaint)
    {
        startThread (juce::Thread::Priority::low);
    }

    ~RenderThread() override
    {
        // A frame takes a few milliseconds: the thread ends well within the wait.
        signalThreadShouldExit();
        notify();
        stopThread (10000);
    }

    void setLayers (const juce::Image& background, const std::vector<juce::PixelARGB>& shade, TrailGeometry geometry, int version)
    {
        auto newLayers = std::make_shared<Layers>();
        newLayers->background = background;
        newLayers->shadeRows = shade;
        newLayers->geometry = geometry;
        newLayers->version = version;

        const juce::ScopedLock sl (lock);
        layers = std::move (newLayers);
    }

    void submit (const std::vector<float>& frameRows, int frameGeneration)
    {
        {
            const juce::ScopedLock sl (lock);
            pendingRows.assign (frameRows.begin(), frameRows.end());
            pendingGeneration = frameGeneration;
            pending = true;
        }
        notify();
    }

    /** Swaps the newest finished frame drawn on these layers into image when it is later than the
        analysis frame `shown`; returns its analysis frame, or -1 (image then stays as it is). */
    int take (juce::Image& image, int layersVersion, int shown)
    {
        const juce::ScopedLock sl (lock);
        if (readyGeneration <= shown || readyLayersVersion != layersVersion)
            return -1;

        std::swap (image, ready);
        return std::exchange (readyGeneration, -1);
    }

private:
    struct Layers
    {
        juce::Image background;
        std::vector<juce::PixelARGB> shadeRows;
        TrailGeometry geometry;
        int version = 0;
    };

    void run() override
    {
        while (! threadShouldExit())
        {
            wait (-1);

            std::shared_ptr<const Layers> job;
            int jobGeneration = 0;
            {
                const juce::ScopedLock sl (lock);
                if (! pending || layers == nullptr)
                    continue;
                std::swap (rows, pendingRows);
                jobGeneration = pendingGeneration;
                pending = false;
                job = layers;
            }

            if (! job->background.isValid() || rows.empty())
                continue;

            renderer.render (back, job->background, job->shadeRows, job->geometry, rows);

            {
                const juce::ScopedLock sl (lock);
                std::swap (back, ready);
                readyGeneration = jobGeneration;
                readyLayersVersion = job->version;
            }

            juce::MessageManager::callAsync ([target = screen]
            {
                if (auto* c = target.getComponent())
                    c->repaint();
            });
        }
    }

    const juce::Component::SafePointer<juce::Component> screen;
    TrailRenderer renderer;        // used by this thread only
    std::vector<float> rows;       // this thread's
    juce::Image back;              // this thread's

    juce::CriticalSection lock;    // guards everything below
    std::shared_ptr<const Layers> layers;
    std::vector<float> pendingRows;
    int pendingGeneration = 0;
    bool pending = false;
    juce::Image ready;
    int readyGeneration = -1, readyLayersVersion = -1;
};

//==============================================================================
WaveformDisplay::WaveformDisplay()
{
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (fftSize - 1)));

    renderer = std::make_unique<TrailRenderer>();
    addAndMakeVisible (trailScreen);
    setInterceptsMouseClicks (false, false);
    startTimer (50);
}

WaveformDisplay::~WaveformDisplay()
{
    stopTimer();
    renderThread.reset();   // before the trail screen it posts repaints to
}

const std::vector<float>& WaveformDisplay::getNewestRow() const noexcept
{
    return history[(size_t) ((historyWriteIndex + historyRows - 1) % historyRows)];
}

float WaveformDisplay::bandMagnitude (const float* magnitudes, int b) noexcept
{
    const double lo = 2.0 * std::pow (255.5, (double) b / numBands);
    const double hi = 2.0 * std::pow (255.5, (double) (b + 1) / numBands);
    const int first = juce::jmax (1, (int) std::floor (lo));
    const int end = juce::jmax (first + 1, (int) std::ceil (hi));

    if (end - first <= 1)
    {
        const double p = 0.5 * (lo + hi);
        const int i = juce::jlimit (1, fftSize / 2 - 2, (int) std::floor (p));
        const float f = (float) juce::jlimit (0.0, 1.0, p - i);
        return (1.0f - f) * magnitudes[i] + f * magnitudes[i + 1];
    }

    float m = 0.0f;
    for (int k = first; k < end && k < fftSize / 2; ++k)
        m = juce::jmax (m, magnitudes[k]);
    return m;
}

float WaveformDisplay::magnitudeToLevel (float magnitude) noexcept
{
    const float a = magnitude / 256.0f;
    const float d = a > 0.0f ? juce::jmax (-90.0f, 20.0f * std::log10 (a)) : -90.0f;
    return juce::jlimit (0.0f, 1.0f, (d + 90.0f) / 102.0f);
}

void WaveformDisplay::timerCallback()
{
    if (sampleSource)
        sampleSource (samples.data(), fftSize);

    std::fill (fftData.begin(), fftData.end(), 0.0f);
    for (int i = 0; i < fftSize; ++i)
        fftData[(size_t) i] = samples[(size_t) i] * window[(size_t) i];

    // The bands read bins 1 to 511 only: the negative frequencies are left out.
    fft.performFrequencyOnlyForwardTransform (fftData.data(), true);

    const auto& previous = history[(size_t) ((historyWriteIndex + historyRows - 1) % historyRows)];
    auto& row = history[(size_t) historyWriteIndex];

    for (int b = 0; b < numBands; ++b)
    {
        const float n = magnitudeToLevel (bandMagnitude (fftData.data(), b));
        const float q = previous[(size_t) b];
        row[(size_t) b] = n > q ? q + 0.35f * (n - q) : juce::jmax (0.96f * q, 0.0f);
    }

    historyWriteIndex = (historyWriteIndex + 1) % historyRows;
    ++generation;

    // Only the trails move. On screen, the render thread draws the new frame and asks for the
    // repaint; elsewhere (hidden, or before the first paint) a paint draws what it shows itself.
    if (! isShowing())
        return;

    if (renderThread == nullptr && trailBackground.isValid())
    {
        renderThread = std::make_unique<RenderThread> (trailScreen);
        renderThread->setLayers (trailBackground, shadeRows, trailGeometry, layersVersion);
    }

    if (renderThread != nullptr)
    {
        gatherTrailRows (trailRows);
        renderThread->submit (trailRows, generation);
    }
    else
    {
        trailScreen.repaint();
    }
}

void WaveformDisplay::gatherTrailRows (std::vector<float>& rows) const
{
    const int N = Floor ((float) getWidth(), (float) getHeight()).numTrails();
    rows.resize ((size_t) N * (size_t) numBands);
    for (int k = 0; k < N; ++k)
    {
        const auto& row = history[(size_t) (((historyWriteIndex - N + k) % historyRows + historyRows) % historyRows)];
        std::copy (row.begin(), row.end(), rows.begin() + (std::ptrdiff_t) k * numBands);
    }
}

//==============================================================================
void WaveformDisplay::resized()
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    const Floor floor (W, H);

    // The trails' extent: the floor from its front-left to its back-right corner, the front
    // trail's glow (2.3 px) and a pixel of anti-aliasing on every side; upwards to the top.
    constexpr float margin = 5.0f;
    const int left = (int) std::floor (10.5f + 0.04f * floor.pw - margin);
    const int right = (int) std::ceil (10.5f + 0.96f * floor.pw + margin);
    const int bottom = (int) std::ceil (floor.y (1.0f) + margin);
    trailArea = juce::Rectangle<int>::leftTopRightBottom (left, 0, right, bottom).getIntersection (getLocalBounds());

    trailScreen.setBounds (trailArea);
    layerScale = 0.0f;
}

void WaveformDisplay::prepareLayers (float scale)
{
    layerScale = scale;
    ++layersVersion;
    frameGeneration = -1;

    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    const int width = juce::roundToInt (W * scale), height = juce::roundToInt (H * scale);
    const int areaWidth = juce::roundToInt ((float) trailArea.getWidth() * scale);
    const int areaHeight = juce::roundToInt ((float) trailArea.getHeight() * scale);

    // Each layer is drawn a pixel wider and taller than it is kept: a shape cut by an image's right
    // edge loses a little of its last pixel there, which a window's larger picture would not.
    auto drawnWithMargin = [] (int w, int h, const std::function<void (juce::Graphics&)>& draw)
    {
        juce::Image drawn (juce::Image::ARGB, w + 1, h + 1, true);
        {
            juce::Graphics g (drawn);
            draw (g);
        }
        juce::Image kept (juce::Image::ARGB, w, h, false);
        const juce::Image::BitmapData from (drawn, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (kept, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (w * to.pixelStride));
        return kept;
    };

    staticLayer = {};
    if (width > 0 && height > 0)
        staticLayer = drawnWithMargin (width, height, [&] (juce::Graphics& g)
        {
            g.addTransform (juce::AffineTransform::scale (scale));
            paintBackground (g, W, H);
            paintTopShade (g, W, H);
        });

    trailBackground = {};
    shadeRows.clear();
    trailGeometry = { W, H, trailArea.getPosition(), scale };

    if (areaWidth > 0 && areaHeight > 0)
    {
        // The trail area as it is painted, at the same pixel positions: its origin is a whole pixel.
        const auto toArea = juce::AffineTransform::translation ((float) -trailArea.getX(), (float) -trailArea.getY()).scaled (scale);

        trailBackground = drawnWithMargin (areaWidth, areaHeight, [&] (juce::Graphics& g)
        {
            g.addTransform (toArea);
            paintBackground (g, W, H);
        });

        // The shade is vertical: one colour per pixel row, exactly as the gradient fill blends it.
        juce::Image shade (juce::Image::ARGB, areaWidth, areaHeight, true);
        {
            juce::Graphics g (shade);
            g.addTransform (toArea);
            paintTopShade (g, W, H);
        }

        const juce::Image::BitmapData shadeData (shade, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData background (trailBackground, juce::Image::BitmapData::readOnly);
        bool opaque = true;
        for (int y = 0; y < areaHeight; ++y)
        {
            shadeRows.push_back (*reinterpret_cast<const juce::PixelARGB*> (shadeData.getPixelPointer (0, y)));
            for (int x = 0; x < areaWidth && opaque; ++x)
                opaque = reinterpret_cast<const juce::PixelARGB*> (background.getPixelPointer (x, y))->getAlpha() == 255;
        }

        // Where the frame behind the trails is solid (any usual size), nothing under the view is
        // painted again for a new frame.
        trailScreen.setOpaque (opaque);
    }

    if (renderThread != nullptr)
        renderThread->setLayers (trailBackground, shadeRows, trailGeometry, layersVersion);
}

void WaveformDisplay::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (scale != layerScale)
        prepareLayers (scale);

    if (staticLayer.isValid())
    {
        g.excludeClipRegion (trailArea);   // the trail screen paints that part, frame and all
        drawAtPhysicalScale (g, staticLayer, scale);
    }
}

void WaveformDisplay::paintTrails (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (scale != layerScale)
        prepareLayers (scale);

    if (! trailBackground.isValid())
        return;

    if (frameGeneration != generation)
    {
        // The render thread's newest frame, when it has one for these layers; otherwise, and always
        // without the thread, the frame is drawn here.
        if (renderThread != nullptr)
            if (const int finished = renderThread->take (frameImage, layersVersion, frameGeneration); finished >= 0)
                frameGeneration = finished;

        if (frameGeneration < 0 || (renderThread == nullptr && frameGeneration != generation))
        {
            gatherTrailRows (trailRows);
            renderer->render (frameImage, trailBackground, shadeRows, trailGeometry, trailRows);
            frameGeneration = generation;
            ++framesDrawnHere;
        }
    }

    drawAtPhysicalScale (g, frameImage, scale);
}
