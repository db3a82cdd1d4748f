#include "editor/WaveformDisplay.h"

#include <cmath>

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

/** Blends a premultiplied colour over the pixels a coverage mask hands on, each pixel's colour scaled
    by its coverage as the framework scales a partly covered pixel's colour (full coverage blends the
    colour itself). */
class PixelBlender
{
public:
    PixelBlender (const juce::Image::BitmapData& target, juce::PixelARGB c) noexcept
        : frame (target), colour (c)
    {
       #if VE1_SPECTRUM_SSE2
        const __m128i zero = _mm_setzero_si128();
        colour16 = _mm_unpacklo_epi8 (_mm_set1_epi32 ((int) colour.getNativeARGB()), zero);
       #endif
    }

    void span (int x, int y, int count, int level) const noexcept
    {
        auto* dest = pixelsOf (y) + x;
        if (count >= 4)
            blendRun (dest, level >= 255 ? colour : withCoverage (colour, level), count);
        else if (level >= 255)
            for (; count > 0; --count)
                (dest++)->blend (colour);
        else
            for (; count > 0; --count)
                (dest++)->blend (colour, (juce::uint32) level);
    }

    void pixels (int x, int y, const int* levels, int count) const noexcept
    {
        auto* dest = pixelsOf (y) + x;
       #if VE1_SPECTRUM_SSE2
        if (count == 4)
        {
            // Multipliers: the level, 256 for full coverage; one per pixel, in every channel.
            __m128i m = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (levels));
            m = _mm_sub_epi32 (m, _mm_cmpeq_epi32 (m, _mm_set1_epi32 (255)));
            m = _mm_packs_epi32 (m, m);
            m = _mm_unpacklo_epi16 (m, m);
            const __m128i zero = _mm_setzero_si128();
            const __m128i full = _mm_set1_epi16 (256);
            const __m128i d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dest));

            auto blendTwo = [&] (__m128i multipliers, __m128i destination)
            {
                const __m128i source = _mm_srli_epi16 (_mm_mullo_epi16 (colour16, multipliers), 8);
                const __m128i alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (source, 0xff), 0xff);
                const __m128i kept = _mm_srli_epi16 (_mm_mullo_epi16 (destination, _mm_sub_epi16 (full, alpha)), 8);
                return _mm_add_epi16 (source, kept);
            };
            const __m128i lo = blendTwo (_mm_unpacklo_epi32 (m, m), _mm_unpacklo_epi8 (d, zero));
            const __m128i hi = blendTwo (_mm_unpackhi_epi32 (m, m), _mm_unpackhi_epi8 (d, zero));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest), _mm_packus_epi16 (lo, hi));
            return;
        }
       #endif
        for (int i = 0; i < count; ++i)
        {
            if (levels[i] >= 255)
                dest[i].blend (colour);
            else if (levels[i] > 0)
                dest[i].blend (colour, (juce::uint32) levels[i]);
        }
    }

private:
    juce::PixelARGB* pixelsOf (int y) const noexcept { return reinterpret_cast<juce::PixelARGB*> (frame.getLinePointer (y)); }

    const juce::Image::BitmapData& frame;
    const juce::PixelARGB colour;
   #if VE1_SPECTRUM_SSE2
    __m128i colour16;
   #endif
};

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
float lengthOf (Point p) noexcept { return std::sqrt (p.x * p.x + p.y * p.y); }

/**
    Appends the points of an arc of radius |from| around the centre, from centre + from to centre + to
    (both appended exactly), turning towards `through` by the angle whose cosine is `cosine`. The
    chords lie at most 0.02 px inside the arc; the angle is halved until they do, so no angle is
    ever computed.
*/
void appendArc (std::vector<Point>& out, Point centre, Point from, Point to, Point through, float cosine)
{
    const float r = lengthOf (from);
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
    const float length = lengthOf (d);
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
            const float length = lengthOf (d);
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
            if (lengthOf (through) < 1.0e-6f * r)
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
    // An edge at the right border writes one cell past the last pixel; rows hold whole blocks.
    stride = (width + 2 + blockSize - 1) & ~(blockSize - 1);
    wordsPerRow = ((stride >> blockShift) + 63) / 64;
    cells.assign ((size_t) stride * (size_t) height, 0.0f);
    touched.assign ((size_t) wordsPerRow * (size_t) height, 0);
    firstRow = height;
    lastRow = -1;
}

namespace
{
/** Marks the block of four cells that holds a cell as touched; with one word per row, that word. */
template <bool oneWordPerRow>
forcedinline void markCell (juce::uint64* words, int cell) noexcept
{
    const int block = cell >> 2;
    if constexpr (oneWordPerRow)
        *words |= (juce::uint64) 1 << block;
    else
        words[block >> 6] |= (juce::uint64) 1 << (block & 63);
}

/** One row's part of an edge, from x = xa to x = xb (xa <= xb, xa at least 0), covering the signed
    height d in that row. perPixel is the covered height that each whole pixel the edge crosses in
    the row takes: d / (xb - xa), the same in every row. */
template <bool oneWordPerRow>
forcedinline void addEdgeSpan (float* row, juce::uint64* words, float xa, float xb, float d, float perPixel) noexcept
{
    const int ia = (int) xa;
    const float left = (float) ia;
    const float fa = xa - left;
    const float fb = xb - left;
    float* cell = row + ia;

    if (fb <= 1.0f)
    {
        // Within one pixel: the part left of the edge's mean position stays uncovered.
        const float right = d * 0.5f * (fa + fb);
        cell[0] += d - right;
        cell[1] += right;
        if constexpr (oneWordPerRow)
            *words |= ((juce::uint64) 1 << (ia >> 2)) | ((juce::uint64) 1 << ((ia + 1) >> 2));
        else
        {
            markCell<false> (words, ia);
            markCell<false> (words, ia + 1);
        }
        return;
    }

    markCell<oneWordPerRow> (words, ia);
    // Across several pixels: the covered area grows linearly along the edge (the trapezoid rule).
    const int ib = (int) xb + ((float) (int) xb < xb ? 1 : 0);
    const float fEnd = xb - (float) (ib - 1);
    const float first = 0.5f * perPixel * (1.0f - fa) * (1.0f - fa);
    const float last = 0.5f * perPixel * fEnd * fEnd;
    row[ia] += first;
    row[ib] += last;

    if (ib == ia + 2)
    {
        row[ia + 1] += d - first - last;
        markCell<oneWordPerRow> (words, ia + 1);
        markCell<oneWordPerRow> (words, ib);
        return;
    }

    const float throughSecond = perPixel * (1.5f - fa);
    row[ia + 1] += throughSecond - first;
    for (int x = ia + 2; x < ib - 1; ++x)
        row[x] += perPixel;
    row[ib - 1] += d - (throughSecond + (float) (ib - ia - 3) * perPixel) - last;

    for (int block = (ia & ~3) + 4; block <= ib; block += 4)
        markCell<oneWordPerRow> (words, block);
}
} // namespace

template <bool oneWordPerRow>
forcedinline void WaveformDisplay::CoverageMask::addEdgeRows (float x0, float y0, float x1, float y1, float sign) noexcept
{
    if (y0 == y1)
        return;

    float direction = sign;
    if (y0 > y1)
    {
        std::swap (x0, x1);
        std::swap (y0, y1);
        direction = -sign;
    }

    const float dxdy = (x1 - x0) / (y1 - y0);
    const float perPixel = direction / juce::jmax (std::abs (dxdy), 1.0e-12f);
    const int rowStart = (int) y0;
    const int rowLast = lastRowOf (y1);
    const auto rowStep = (std::ptrdiff_t) stride, wordStep = (std::ptrdiff_t) wordsPerRow;
    auto* row = cells.data() + rowStart * rowStep;
    auto* words = touched.data() + rowStart * wordStep;

    auto span = [perPixel] (float* r, juce::uint64* w, float xa, float xb, float d) noexcept
    {
        if (xa <= xb)
            addEdgeSpan<oneWordPerRow> (r, w, xa, xb, d, perPixel);
        else
            addEdgeSpan<oneWordPerRow> (r, w, xb, xa, d, perPixel);
    };

    if (rowLast == rowStart)
    {
        span (row, words, x0, x1, (y1 - y0) * direction);
        return;
    }

    // The first row (maybe partly), the whole rows between, and the last row (maybe partly).
    const float firstHeight = (float) (rowStart + 1) - y0;
    float x = x0 + dxdy * firstHeight;
    span (row, words, x0, x, firstHeight * direction);

    for (int y = rowStart + 1; y < rowLast; ++y)
    {
        row += rowStep;
        words += wordStep;
        const float next = x + dxdy;
        addEdgeSpan<oneWordPerRow> (row, words, juce::jmin (x, next), juce::jmax (x, next), direction, perPixel);
        x = next;
    }

    span (row + rowStep, words + wordStep, x, x1, (y1 - (float) rowLast) * direction);
}

void WaveformDisplay::CoverageMask::addEdgeInside (float x0, float y0, float x1, float y1, float sign) noexcept
{
    if (wordsPerRow == 1)
        addEdgeRows<true> (x0, y0, x1, y1, sign);
    else
        addEdgeRows<false> (x0, y0, x1, y1, sign);
}

void WaveformDisplay::CoverageMask::addEdge (float x0, float y0, float x1, float y1) noexcept
{
    addClippedEdge (x0, y0, x1, y1, 1.0f);
}

void WaveformDisplay::CoverageMask::addClippedEdge (float x0, float y0, float x1, float y1, float sign) noexcept
{
    if (y0 == y1 || ! std::isfinite (x0 + y0 + x1 + y1))
        return;

    if (y0 > y1)
    {
        std::swap (x0, x1);
        std::swap (y0, y1);
        sign = -sign;
    }

    const float dxdy = (x1 - x0) / (y1 - y0);
    if (y0 < 0.0f)
    {
        x0 -= y0 * dxdy;
        y0 = 0.0f;
    }
    if (y1 > (float) height)
    {
        x1 -= (y1 - (float) height) * dxdy;
        y1 = (float) height;
    }
    if (! (y0 < y1))
        return;

    firstRow = juce::jmin (firstRow, (int) y0);
    lastRow = juce::jmax (lastRow, lastRowOf (y1));

    // Outside the left or right border an edge counts as lying on it: the part beyond a border
    // becomes a vertical edge on it.
    const auto w = (float) width;
    if (juce::jmin (x0, x1) < 0.0f || juce::jmax (x0, x1) > w)
    {
        // The points where it crosses a border, in order along it.
        float ys[4] { y0, y0, y0, y1 };
        int n = 1;
        for (const float border : { 0.0f, w })
            if ((x0 < border) != (x1 < border) && x0 != border && x1 != border)
                ys[n++] = juce::jlimit (y0, y1, y0 + (border - x0) / dxdy);
        if (n == 3 && ys[2] < ys[1])
            std::swap (ys[1], ys[2]);
        ys[n++] = y1;

        for (int i = 0; i + 1 < n; ++i)
        {
            const float ya = ys[i], yb = ys[i + 1];
            if (ya < yb)
                addEdgeInside (juce::jlimit (0.0f, w, x0 + (ya - y0) * dxdy), ya,
                               juce::jlimit (0.0f, w, x0 + (yb - y0) * dxdy), yb, sign);
        }
        return;
    }

    addEdgeInside (x0, y0, x1, y1, sign);
}

void WaveformDisplay::CoverageMask::addPolygon (const juce::Point<float>* p, int count) noexcept
{
    if (count < 3)
        return;

    float area = p[count - 1].x * p[0].y - p[0].x * p[count - 1].y;
    float left = p[0].x, right = p[0].x, top = p[0].y, bottom = p[0].y;
    for (int i = 0; i + 1 < count; ++i)
    {
        area += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
        left = juce::jmin (left, p[i + 1].x);
        right = juce::jmax (right, p[i + 1].x);
        top = juce::jmin (top, p[i + 1].y);
        bottom = juce::jmax (bottom, p[i + 1].y);
    }
    if (area == 0.0f || ! std::isfinite (area + left + right + top + bottom))
        return;

    // Every shape runs the same way round, so that overlaps add up and shared edges cancel: the
    // edges of a shape that runs the other way count negated.
    const float sign = area < 0.0f ? 1.0f : -1.0f;

    if (left >= 0.0f && right <= (float) width && top >= 0.0f && bottom <= (float) height)
    {
        firstRow = juce::jmin (firstRow, (int) top);
        lastRow = juce::jmax (lastRow, lastRowOf (bottom));
        auto addAll = [&] (auto oneWordPerRow)
        {
            for (int i = 0; i + 1 < count; ++i)
                addEdgeRows<oneWordPerRow()> (p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, sign);
            addEdgeRows<oneWordPerRow()> (p[count - 1].x, p[count - 1].y, p[0].x, p[0].y, sign);
        };
        if (wordsPerRow == 1)
            addAll (std::true_type());
        else
            addAll (std::false_type());
        return;
    }

    for (int i = 0; i + 1 < count; ++i)
        addClippedEdge (p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, sign);
    addClippedEdge (p[count - 1].x, p[count - 1].y, p[0].x, p[0].y, sign);
}

//==============================================================================
/** Draws the trails of one frame into an image of the trail area: the background, then every trail
    farthest first (its floor fill, its line, its connectors back to the one behind it), then the top
    shade. Keeps its raster buffers from frame to frame. */
class WaveformDisplay::TrailRenderer
{
public:
    void render (juce::Image& frameImage, const juce::Image& background, const std::vector<juce::PixelARGB>& shadeRows,
                 const TrailGeometry& geometry, const std::vector<float>& rows)
    {
        const int width = background.getWidth(), height = background.getHeight();
        if (frameImage.getWidth() != width || frameImage.getHeight() != height)
            frameImage = juce::Image (juce::Image::ARGB, width, height, false);
        if (width != mask.getWidth() || height != mask.getHeight())
            mask.setSize (width, height);

        const juce::Image::BitmapData frame (frameImage, juce::Image::BitmapData::readWrite);
        {
            const juce::Image::BitmapData source (background, juce::Image::BitmapData::readOnly);
            for (int y = 0; y < height; ++y)
                std::memcpy (frame.getLinePointer (y), source.getLinePointer (y), (size_t) (width * frame.pixelStride));
        }

        auto blend = [this, &frame] (juce::Colour colour)
        {
            PixelBlender blender (frame, colour.getPixelARGB());
            mask.resolve (blender);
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
            blend (juce::Colour (0xff090a0e).withAlpha (juce::jlimit (0.0f, 1.0f, 0.85f + 0.15f * t)));

            if (k == N - 1)
            {
                // The newest row glows: three widths, widest first.
                const std::pair<float, juce::uint32> glow[] { { 4.6f, 0x335db9ff }, { 2.4f, 0x995db9ff }, { 1.3f, 0xff82c9ff } };
                for (const auto& [thickness, colour] : glow)
                {
                    stroke.add (mask, points, 0.5f * thickness * s);
                    blend (juce::Colour (colour));
                }
            }
            else
            {
                stroke.add (mask, points, 0.5f * (0.5f + 0.5f * t) * s);
                blend (accentWithAlpha (0.35f + 0.55f * t));
            }

            if (k > 0)
            {
                for (int b = 0; b < numBands; b += 4)
                    addButtStroke (mask, previousPoints[(size_t) b], points[(size_t) b], 0.5f * (0.4f + 0.5f * t) * s);
                blend (accentWithAlpha (0.18f + 0.37f * t));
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
    RoundStroke stroke;
    std::vector<Point> points, previousPoints, polygon;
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

    // Only the trails move: the next paint of the trail screen draws the new frame.
    trailScreen.repaint();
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
        gatherTrailRows (trailRows);
        renderer->render (frameImage, trailBackground, shadeRows, trailGeometry, trailRows);
        frameGeneration = generation;
    }

    drawAtPhysicalScale (g, frameImage, scale);
}
