// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TraceBlend.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
    #define QUENRIX_TRACE_BLEND_X86 1
    #include <immintrin.h>
#else
    #define QUENRIX_TRACE_BLEND_X86 0
#endif

namespace
{
    // A column's ink as the rectangles that draw it, in the order they are drawn: the full shade
    // between the main extents and the faint one out to the reach on either side of it.
    template <typename Callback>
    void forEachRectangle (float reachTop, float mainTop, float mainBottom, float reachBottom, Callback&& rectangle)
    {
        if (! (reachTop <= reachBottom))
            return;

        if (mainTop < mainBottom)
        {
            rectangle (true, mainTop, mainBottom);
            rectangle (false, reachTop, mainTop);
            rectangle (false, mainBottom, reachBottom);
        }
        else
        {
            rectangle (false, reachTop, reachBottom);
        }
    }

    // A premultiplied ARGB source with each component times multiplier / 256, rounded down: the
    // renderer scales a source so by a coverage of a/255, as multiplier a for a lone pixel and
    // a + 1 for a run of them.
    std::uint32_t scaled (std::uint32_t source, std::uint32_t multiplier)
    {
        return (((multiplier * (source & 0x00ff00ffu)) >> 8) & 0x00ff00ffu) | ((multiplier * ((source >> 8) & 0x00ff00ffu)) & 0xff00ff00u);
    }

    // Where the renderer puts one edge of a rectangle on the bitmap, in 1/256ths of a pixel: the
    // partly covered pixel's index and coverage, and the first or last pixel covered in full.
    struct Edges
    {
        Edges (int start, int end)
        {
            if ((start >> 8) == (end >> 8))
            {
                startAlpha = end - start;
                endAlpha = 0;
                totalStart = start >> 8;
                first = last = totalEnd = totalStart + 1;
                return;
            }

            if ((start & 255) == 0)
            {
                startAlpha = 0;
                first = totalStart = start >> 8;
            }
            else
            {
                startAlpha = 255 - (start & 255);
                totalStart = start >> 8;
                first = totalStart + 1;
            }

            endAlpha = end & 255;
            last = end >> 8;
            totalEnd = last + (endAlpha != 0 ? 1 : 0);
        }

        int startAlpha, endAlpha, totalStart, totalEnd, first, last;
    };

    // Sorts items by a whole key from 0 to keys - 1, keeping their order within a key (a counting
    // sort): sorted[starts[k]] to sorted[starts[k + 1]] are the items of key k.
    template <typename Item, typename KeyOf>
    void sortByKey (const std::vector<Item>& items, int keys, KeyOf&& keyOf, std::vector<int>& starts, std::vector<Item>& sorted)
    {
        starts.assign ((size_t) keys + 1, 0);

        for (const auto& item : items)
            ++starts[(size_t) keyOf (item) + 1];

        for (size_t k = 1; k < starts.size(); ++k)
            starts[k] += starts[k - 1];

        sorted.resize (items.size());

        for (const auto& item : items)
            sorted[(size_t) starts[(size_t) keyOf (item)]++] = item;

        // Each key's start has moved on to its end, the next key's start.
        for (auto k = starts.size() - 1; k > 0; --k)
            starts[k] = starts[k - 1];

        starts[0] = 0;
    }

    //==============================================================================
    // The pixels. Each routine has a portable form and, where the processor has them, one with
    // x86 SIMD instructions; Traces.PortableBlendGivesTheSimdPixels pins the two to each other.

    // One premultiplied source over one pixel as the renderer blends it: each component becomes
    // the source's plus the pixel's times (256 - the source's alpha) / 256, rounded down and held
    // at 255. A zero source leaves the pixel as it is.
    std::uint32_t blendPixel (std::uint32_t source, std::uint32_t pixel)
    {
        const auto alpha = 256u - (source >> 24);
        const auto rb = (source & 0x00ff00ffu) + ((((pixel & 0x00ff00ffu) * alpha) >> 8) & 0x00ff00ffu);
        const auto ag = ((source >> 8) & 0x00ff00ffu) + (((((pixel >> 8) & 0x00ff00ffu) * alpha) >> 8) & 0x00ff00ffu);
        auto clamp = [] (std::uint32_t x)
        { return (x | (0x01000100u - ((x >> 8) & 0x00ff00ffu))) & 0x00ff00ffu; };
        return clamp (rb) | (clamp (ag) << 8);
    }

    // Blends sources over pixels from the i-th to the count-th, one at a time.
    void blendSpanPortably (int i, std::uint32_t* dest, const std::uint32_t* sources, int count)
    {
        for (; i < count; ++i)
            dest[i] = blendPixel (sources[i], dest[i]);
    }

    // Eight pixels, a block of a row.
    struct Eight
    {
        std::uint32_t words[8];
    };

    Eight eightAt (const std::uint32_t* p)
    {
        Eight e;
        std::memcpy (e.words, p, sizeof (e.words));
        return e;
    }

    void store (std::uint32_t* p, const Eight& e) { std::memcpy (p, e.words, sizeof (e.words)); }

    bool same (const Eight& a, const Eight& b)
    {
        return std::equal (a.words, a.words + 8, b.words);
    }

    bool isBlank (const Eight& e)
    {
        return std::all_of (e.words, e.words + 8, [] (std::uint32_t w)
                            { return w == 0; });
    }
    bool isOneValue (const Eight& e)
    {
        return std::all_of (e.words, e.words + 8, [&] (std::uint32_t w)
                            { return w == e.words[0]; });
    }

    Eight blendEight (const Eight& sources, const Eight& pixels)
    {
        Eight result;

        for (int k = 0; k < 8; ++k)
            result.words[k] = blendPixel (sources.words[k], pixels.words[k]);

        return result;
    }

    // Blends the first pass's sources, then the second's where given, over a row of pixels eight
    // at a time, and returns how many pixels it blended.
    //
    // Inside a trace's band every row has the sources of the row above and, but where a star or a
    // line lies, its pixels too: the eight pixels each block of the row came with, and what they
    // blended to, are kept in kept[0] and kept[1], and a block that comes with the kept pixels is
    // given their result. keptValid says the kept blocks were blended from these same sources.
    // At fractional display scales that spares blending nearly every row twice.
    //
    // Most of a trace is one shade over one colour (the black ground, or the other trace over
    // it), eight pixels of which blend to eight of one value: the last such eight are kept with
    // their result too, for a row whose row above had other sources. Nothing over nothing gives
    // nothing. ScreensDrawAsInPlace fails if either kept result is off by one, and
    // BlendDrawsAsFill, on its ground of repeating rows, if a block is given the row above's result
    // after its sources changed.
    int blendBlocksPortably (std::uint32_t* dest, const std::uint32_t* first, const std::uint32_t* second, int count, std::uint32_t* const kept[2], bool keptValid)
    {
        auto i = 0;
        Eight keptSources {}, keptPixels {}, keptResult {};

        for (; i + 8 <= count; i += 8)
        {
            const auto d = eightAt (dest + i);

            if (keptValid && same (d, eightAt (kept[0] + i)))
            {
                store (dest + i, eightAt (kept[1] + i));
                continue;
            }

            const auto s = eightAt (first + i);
            auto result = d;

            if (! isBlank (s))
            {
                const auto oneSource = isOneValue (s);

                if (oneSource && same (s, keptSources) && same (d, keptPixels))
                {
                    result = keptResult;
                }
                else
                {
                    result = blendEight (s, d);

                    if (oneSource && isOneValue (d))
                    {
                        keptSources = s;
                        keptPixels = d;
                        keptResult = result;
                    }
                }
            }

            if (second != nullptr)
                if (const auto s2 = eightAt (second + i); ! isBlank (s2))
                    result = blendEight (s2, result);

            store (dest + i, result);
            store (kept[0] + i, d);
            store (kept[1] + i, result);
        }

        return i;
    }

#if QUENRIX_TRACE_BLEND_X86
    // blendBlocksPortably with AVX2 where the processor has it (most since 2013): the blend is
    // most of what a frame's traces cost at the larger display scales. The same steps, lane for
    // lane, so the pixels are the same.
    __attribute__ ((target ("avx2"))) inline __m256i blendWords (__m256i source, __m256i pixel)
    {
        auto alpha = _mm256_shufflelo_epi16 (source, _MM_SHUFFLE (3, 3, 3, 3));
        alpha = _mm256_shufflehi_epi16 (alpha, _MM_SHUFFLE (3, 3, 3, 3));
        return _mm256_add_epi16 (source, _mm256_srli_epi16 (_mm256_mullo_epi16 (pixel, _mm256_sub_epi16 (_mm256_set1_epi16 (256), alpha)), 8));
    }

    __attribute__ ((target ("avx2"))) inline __m256i blendEightAvx2 (__m256i source, __m256i pixel)
    {
        const auto zero = _mm256_setzero_si256();
        const auto low = blendWords (_mm256_unpacklo_epi8 (source, zero), _mm256_unpacklo_epi8 (pixel, zero));
        const auto high = blendWords (_mm256_unpackhi_epi8 (source, zero), _mm256_unpackhi_epi8 (pixel, zero));
        return _mm256_packus_epi16 (low, high);
    }

    __attribute__ ((target ("avx2"))) inline bool allEqual (__m256i a, __m256i b)
    {
        return _mm256_movemask_epi8 (_mm256_cmpeq_epi32 (a, b)) == -1;
    }

    __attribute__ ((target ("avx2"))) inline __m256i at (const std::uint32_t* p)
    {
        return _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p));
    }

    __attribute__ ((target ("avx2"))) inline void put (std::uint32_t* p, __m256i v)
    {
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), v);
    }

    __attribute__ ((target ("avx2"))) int blendBlocksAvx2 (std::uint32_t* dest, const std::uint32_t* first, const std::uint32_t* second, int count, std::uint32_t* const kept[2], bool keptValid)
    {
        const auto zero = _mm256_setzero_si256(), rotate = _mm256_setr_epi32 (1, 2, 3, 4, 5, 6, 7, 0);
        auto i = 0;
        auto keptSources = zero, keptPixels = zero, keptResult = zero;

        for (; i + 8 <= count; i += 8)
        {
            const auto d = at (dest + i);

            if (keptValid && allEqual (d, at (kept[0] + i)))
            {
                put (dest + i, at (kept[1] + i));
                continue;
            }

            const auto s = at (first + i);
            auto result = d;

            if (! _mm256_testz_si256 (s, s))
            {
                const auto oneSource = allEqual (s, _mm256_permutevar8x32_epi32 (s, rotate));

                if (oneSource && allEqual (s, keptSources) && allEqual (d, keptPixels))
                {
                    result = keptResult;
                }
                else
                {
                    result = blendEightAvx2 (s, d);

                    if (oneSource && allEqual (d, _mm256_permutevar8x32_epi32 (d, rotate)))
                    {
                        keptSources = s;
                        keptPixels = d;
                        keptResult = result;
                    }
                }
            }

            if (second != nullptr)
                if (const auto s2 = at (second + i); ! _mm256_testz_si256 (s2, s2))
                    result = blendEightAvx2 (s2, result);

            put (dest + i, result);
            put (kept[0] + i, d);
            put (kept[1] + i, result);
        }

        return i;
    }

    bool hasAvx2()
    {
        static const auto has = []
        {
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx2") != 0;
        }();

        return has;
    }

    // blendSpanPortably four pixels at a time, with SSE2 (every x86-64), then one at a time.
    void blendSpanSse2 (int i, std::uint32_t* dest, const std::uint32_t* sources, int count)
    {
        const auto zero = _mm_setzero_si128();
        const auto whole = _mm_set1_epi16 (256);

        auto half = [&] (__m128i source, __m128i pixel)
        {
            auto alpha = _mm_shufflelo_epi16 (source, _MM_SHUFFLE (3, 3, 3, 3));
            alpha = _mm_shufflehi_epi16 (alpha, _MM_SHUFFLE (3, 3, 3, 3));
            return _mm_add_epi16 (source, _mm_srli_epi16 (_mm_mullo_epi16 (pixel, _mm_sub_epi16 (whole, alpha)), 8));
        };

        for (; i + 4 <= count; i += 4)
        {
            const auto s = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (sources + i));
            const auto d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dest + i));
            const auto low = half (_mm_unpacklo_epi8 (s, zero), _mm_unpacklo_epi8 (d, zero));
            const auto high = half (_mm_unpackhi_epi8 (s, zero), _mm_unpackhi_epi8 (d, zero));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + i), _mm_packus_epi16 (low, high));
        }

        blendSpanPortably (i, dest, sources, count);
    }
#endif

    // Blends sources over pixels from the i-th to the count-th; see blendPixel.
    void blendSpan (bool simd, int i, std::uint32_t* dest, const std::uint32_t* sources, int count)
    {
#if QUENRIX_TRACE_BLEND_X86
        if (simd)
        {
            blendSpanSse2 (i, dest, sources, count);
            return;
        }
#endif

        juce::ignoreUnused (simd);
        blendSpanPortably (i, dest, sources, count);
    }

    // Blends a row of first-pass sources over a row of pixels, then the second pass's where given.
    // kept[0] and kept[1] are rows as wide, kept for the next row (see blendBlocksPortably). An
    // x86 processor without AVX2 blends the rows four pixels at a time and keeps nothing.
    void blendRow (bool simd, std::uint32_t* dest, const std::uint32_t* first, const std::uint32_t* second, int count, std::uint32_t* const kept[2], bool keptValid)
    {
        auto i = 0;

#if QUENRIX_TRACE_BLEND_X86
        if (simd)
        {
            if (hasAvx2())
                i = blendBlocksAvx2 (dest, first, second, count, kept, keptValid);
        }
        else
#endif
        {
            i = blendBlocksPortably (dest, first, second, count, kept, keptValid);
        }

        blendSpan (simd, i, dest, first, count);

        if (second != nullptr)
            blendSpan (simd, i, dest, second, count);
    }
} // namespace

void quenrix::ui::TraceBlend::fill (juce::Graphics& g, const TraceColumns& columns, juce::Colour colour)
{
    const auto faint = colour.withMultipliedAlpha (0.4f);

    for (int column = 0; column < columns.count; ++column)
    {
        const auto x = (float) (column + 300);

        forEachRectangle (columns.reachTop[column], columns.mainTop[column], columns.mainBottom[column], columns.reachBottom[column], [&] (bool full, float rowTop, float rowBottom)
                          {
                              g.setColour (full ? colour : faint);
                              g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x, rowTop, x + 1.0f, rowBottom)); });
    }
}

// Filling a rectangle per column and shade through the renderer costs a call and a few pixels for
// every row of every column: at display scales above 1 it cost several times the rest of the
// frame. Here each rectangle becomes runs of rows with one source in each display column it
// touches, and each row of the bitmap is blended once for all columns (twice where two columns
// share a display column at fractional scales). The sources and their order are the renderer's
// for a rectangle scaled to the display and clipped to the bitmap: its edges rounded to 1/256
// of a pixel, partly covered pixels scaled as a lone pixel or as part of a run, and the
// rectangles drawn column by column. Traces.BlendDrawsAsFill pins the pixels.
void quenrix::ui::TraceBlend::blend (const TraceColumns& columns, const juce::Image::BitmapData& bitmap, juce::Point<int> origin, float scale, juce::Colour colour)
{
    begin (columns, bitmap, origin, scale, colour);
    blendRowsBelow (bitmap, bitmap.height);
}

void quenrix::ui::TraceBlend::begin (const TraceColumns& columns, const juce::Image::BitmapData& bitmap, juce::Point<int> origin, float scale, juce::Colour colour)
{
    jassert (bitmap.pixelFormat == juce::Image::ARGB && bitmap.pixelStride == 4 && scale >= 1.0f);

    rows = bitmap.height;
    width = bitmap.width;
    nextRow = rows;
    repeats.clear(); // no row is said to repeat until the sources are known

    if (columns.count <= 0 || rows <= 0 || width <= 0)
        return;

    // At unit scale the context only moves what it draws; otherwise the rectangle's corners are
    // scaled, and its far edges are its near ones plus its size.
    collectRuns (columns, { scale, juce::exactlyEqual (scale, 1.0f), origin }, colour);
    splitRunsIntoPasses();
    orderByRow();
    markRepeatingRows();

    for (auto& row : kept)
        row.resize ((size_t) width);

    keptValid = false;
    nextRow = 0;
}

// Takes the columns and gives, in runs, the runs of every rectangle that draws them, in the
// order the rectangles are drawn: the full shade, then the faint (the colour at 0.4 of its alpha).
void quenrix::ui::TraceBlend::collectRuns (const TraceColumns& columns, const Placement& placement, juce::Colour colour)
{
    const std::uint32_t shades[] = { colour.getPixelARGB().getNativeARGB(), colour.withMultipliedAlpha (0.4f).getPixelARGB().getNativeARGB() };
    runs.clear();

    for (int column = 0; column < columns.count; ++column)
    {
        const auto x = (float) (column + 300);

        forEachRectangle (columns.reachTop[column], columns.mainTop[column], columns.mainBottom[column], columns.reachBottom[column], [&] (bool full, float rowTop, float rowBottom)
                          { addRectangleRuns (x, rowTop, rowBottom, shades[full ? 0 : 1], placement); });
    }
}

// Takes a rectangle one pixel wide from x, rowTop to x + 1, rowBottom, in one source, and adds
// the runs it fills on the bitmap: the renderer's edges at 1/256 pixel, a partly covered row or
// column scaled by its coverage, as a lone pixel or as part of a run.
void quenrix::ui::TraceBlend::addRectangleRuns (float x, float rowTop, float rowBottom, std::uint32_t source, const Placement& placement)
{
    const auto height = rowBottom - rowTop;

    if (! (height > 0.0f))
        return;

    auto left = x, right = x + 1.0f, top = rowTop, bottom = rowTop + height;

    if (! placement.unitScale)
    {
        const auto scale = placement.scale;
        const auto x0 = scale * left, x1 = scale * right, y0 = scale * top, y1 = scale * bottom;
        left = x0;
        right = x0 + (x1 - x0);
        top = y0;
        bottom = y0 + (y1 - y0);
    }

    const auto origin = placement.origin;
    const Edges across (juce::roundToInt (256.0f * left) - 256 * origin.x, juce::roundToInt (256.0f * right) - 256 * origin.x);
    const Edges down (juce::roundToInt (256.0f * top) - 256 * origin.y, juce::roundToInt (256.0f * bottom) - 256 * origin.y);

    if (down.totalEnd <= 0 || down.totalStart >= rows || across.totalEnd <= 0 || across.totalStart >= width)
        return;

    const auto lone = [source] (int alpha)
    { return scaled (source, (std::uint32_t) alpha); };
    const auto run = [source] (int alpha)
    { return scaled (source, (std::uint32_t) alpha + 1); };
    const auto topRow = down.startAlpha != 0 && down.totalStart >= 0;
    const auto bottomRow = down.endAlpha != 0 && down.last < rows;
    const auto firstFull = juce::jmax (0, down.first), endFull = juce::jmin (down.last, rows);

    if (across.last - across.first == 1 && across.startAlpha + across.endAlpha == 0)
    {
        if (topRow)
            addArea (across.first, across.first + 1, down.totalStart, down.totalStart + 1, lone (down.startAlpha));

        addArea (across.first, across.first + 1, firstFull, endFull, source);

        if (bottomRow)
            addArea (across.first, across.first + 1, down.last, down.last + 1, lone (down.endAlpha));

        return;
    }

    const auto leftColumn = across.startAlpha != 0 && across.totalStart >= 0;
    const auto rightColumn = across.endAlpha != 0 && across.last < width;
    const auto inner = juce::jmax (across.first, 0), innerEnd = juce::jmin (across.last, width);

    auto partRow = [&] (int row, int alpha)
    {
        if (leftColumn)
            addArea (across.totalStart, across.totalStart + 1, row, row + 1, lone ((alpha * across.startAlpha) >> 8));

        addArea (inner, innerEnd, row, row + 1, run (alpha));

        if (rightColumn)
            addArea (across.last, across.last + 1, row, row + 1, lone ((alpha * across.endAlpha) >> 8));
    };

    if (topRow)
        partRow (down.totalStart, down.startAlpha);

    if (const auto fullRows = endFull - firstFull; fullRows > 0)
    {
        const auto side = [&] (int alpha)
        { return fullRows == 1 ? lone (alpha) : run (alpha); };

        if (leftColumn)
            addArea (across.totalStart, across.totalStart + 1, firstFull, endFull, side (across.startAlpha));

        addArea (inner, innerEnd, firstFull, endFull, source);

        if (rightColumn)
            addArea (across.last, across.last + 1, firstFull, endFull, side (across.endAlpha));
    }

    if (bottomRow)
        partRow (down.last, down.endAlpha);
}

// Adds a run of rows firstRow to endRow in each display column from left to right, clipped to
// the bitmap; a zero source adds nothing.
void quenrix::ui::TraceBlend::addArea (int left, int right, int firstRow, int endRow, std::uint32_t source)
{
    firstRow = juce::jmax (firstRow, 0);
    endRow = juce::jmin (endRow, rows);

    if (source == 0 || firstRow >= endRow)
        return;

    for (auto column = juce::jmax (left, 0); column < juce::jmin (right, width); ++column)
        runs.push_back ({ column, firstRow, endRow, source });
}

// Takes the runs and gives the changes of the two row passes and the overlaps: the runs of each
// display column in drawing order (a counting sort), split where they meet or overlap, rows with
// one source to the first row pass, rows with two to both in order, rows with more to be blended
// one source after another afterwards.
void quenrix::ui::TraceBlend::splitRunsIntoPasses()
{
    const auto columnOf = [] (const Run& r)
    { return r.column; };
    sortByKey (runs, width, columnOf, runsPerColumn, runsByColumn);

    changes.clear();
    overlaps.clear();

    for (int column = 0; column < width; ++column)
    {
        const auto* first = runsByColumn.data() + runsPerColumn[(size_t) column];
        const auto count = runsPerColumn[(size_t) column + 1] - runsPerColumn[(size_t) column];

        if (count == 0)
            continue;

        cuts.clear();

        for (int k = 0; k < count; ++k)
        {
            cuts.push_back (first[k].firstRow);
            cuts.push_back (first[k].endRow);
        }

        std::sort (cuts.begin(), cuts.end());
        cuts.erase (std::unique (cuts.begin(), cuts.end()), cuts.end());

        for (size_t k = 0; k + 1 < cuts.size(); ++k)
        {
            Overlap piece { column, cuts[k], cuts[k + 1], 0, {} };

            for (int r = 0; r < count; ++r)
                if (first[r].firstRow <= piece.firstRow && piece.endRow <= first[r].endRow && piece.count < (int) std::size (piece.sources))
                    piece.sources[piece.count++] = first[r].source;

            if (piece.count > 2)
            {
                overlaps.push_back (piece);
                continue;
            }

            for (int pass = 0; pass < piece.count; ++pass)
            {
                changes.push_back ({ piece.firstRow, column, pass, piece.sources[pass] });
                changes.push_back ({ piece.endRow, column, pass, 0 });
            }
        }
    }
}

// Takes the changes and overlaps and gives them by row (the last changes at the row past the
// bottom), in the order they were made, with the passes' sources of every column cleared.
void quenrix::ui::TraceBlend::orderByRow()
{
    const auto rowOf = [] (const Change& change)
    { return change.row; };
    sortByKey (changes, rows + 1, rowOf, changesPerRow, changesByRow);

    for (int pass = 0; pass < 2; ++pass)
    {
        rowSources[pass].assign ((size_t) width, 0);
        activeColumns[pass].clear();
        activeAt[pass].assign ((size_t) width, -1);
    }

    const auto firstRowOf = [] (const Overlap& piece)
    { return piece.firstRow; };
    sortByKey (overlaps, rows, firstRowOf, overlapsPerRow, overlapsByRow);
    activeOverlaps.clear();
}

// Gives each row whether it repeats the row above: it does unless a source changes or an
// overlap begins or ends there.
void quenrix::ui::TraceBlend::markRepeatingRows()
{
    repeats.assign ((size_t) rows, 1);
    repeats[0] = 0;

    for (const auto& change : changes)
        if (change.row < rows)
            repeats[(size_t) change.row] = 0;

    for (const auto& piece : overlaps)
        for (const auto row : { piece.firstRow, piece.endRow })
            if (row < rows)
                repeats[(size_t) row] = 0;
}

void quenrix::ui::TraceBlend::blendRowsBelow (const juce::Image::BitmapData& bitmap, int endRow, const std::uint8_t* skipped)
{
    endRow = juce::jmin (endRow, bitmap.height);

    for (; nextRow < endRow; ++nextRow)
    {
        const auto row = nextRow;
        const auto changed = applyChanges (row);

        // What was kept stays valid over a skipped row, which has the sources of the row above.
        if (skipped != nullptr && skipped[row] != 0)
        {
            jassert (repeatsRowAbove (row));
            continue;
        }

        auto* line = reinterpret_cast<std::uint32_t*> (bitmap.getLinePointer (row));
        blendPasses (line, changed);
        blendOverlaps (line, row);
    }
}

// Takes a row and gives the two passes' sources for it, and whether any changed from the row
// above.
bool quenrix::ui::TraceBlend::applyChanges (int row)
{
    const auto changed = changesPerRow[(size_t) row] < changesPerRow[(size_t) row + 1];

    for (auto k = changesPerRow[(size_t) row]; k < changesPerRow[(size_t) row + 1]; ++k)
    {
        const auto& change = changesByRow[(size_t) k];
        auto& slot = rowSources[change.pass][(size_t) change.column];
        auto& list = activeColumns[change.pass];
        auto& at = activeAt[change.pass];

        if (slot == 0 && change.source != 0)
        {
            at[(size_t) change.column] = (int) list.size();
            list.push_back (change.column);
        }
        else if (slot != 0 && change.source == 0)
        {
            const auto gone = (size_t) std::exchange (at[(size_t) change.column], -1);
            list[gone] = list.back();
            list.pop_back();

            if (gone < list.size())
                at[(size_t) list[gone]] = (int) gone;
        }

        slot = change.source;
    }

    return changed;
}

// Blends the two passes' sources over a row of the bitmap's pixels, keeping what the next row
// may reuse where the first pass covers the row.
void quenrix::ui::TraceBlend::blendPasses (std::uint32_t* line, bool changed)
{
    std::uint32_t* const keptRows[] = { kept[0].data(), kept[1].data() };

    // A zero source leaves its pixel as it is, so a pass with few sources in a row blends just
    // those (the second pass's usually: where two rectangles meet in a display pixel).
    const bool few[] = { activeColumns[0].size() * 16 < (size_t) width, activeColumns[1].size() * 16 < (size_t) width };

    if (! few[0])
    {
        blendRow (simd, line, rowSources[0].data(), few[1] ? nullptr : rowSources[1].data(), width, keptRows, keptValid && ! changed);
        keptValid = true;
    }
    else
    {
        for (const auto column : activeColumns[0])
            blendSpan (simd, 0, line + column, &rowSources[0][(size_t) column], 1);

        if (! few[1])
            blendRow (simd, line, rowSources[1].data(), nullptr, width, keptRows, false);

        keptValid = false;
    }

    if (few[1])
        for (const auto column : activeColumns[1])
            blendSpan (simd, 0, line + column, &rowSources[1][(size_t) column], 1);
}

// Blends the pixels of a row with more sources, one after another; none of them has a source in
// the passes.
void quenrix::ui::TraceBlend::blendOverlaps (std::uint32_t* line, int row)
{
    for (auto k = overlapsPerRow[(size_t) row]; k < overlapsPerRow[(size_t) row + 1]; ++k)
        activeOverlaps.push_back (k);

    activeOverlaps.erase (std::remove_if (activeOverlaps.begin(), activeOverlaps.end(), [&] (int k)
                                          { return overlapsByRow[(size_t) k].endRow <= row; }),
                          activeOverlaps.end());

    for (const auto k : activeOverlaps)
    {
        const auto& piece = overlapsByRow[(size_t) k];

        for (int source = 0; source < piece.count; ++source)
            blendSpan (simd, 0, line + piece.column, &piece.sources[source], 1);
    }
}
