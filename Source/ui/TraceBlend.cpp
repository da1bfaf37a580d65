// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TraceBlend.h"
#include "BlendPixels.h"

#include <algorithm>
#include <utility>

namespace
{
    using quenrix::ui::pixels::blendPixel;
    using quenrix::ui::pixels::blendRow;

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
        blendRow (line, rowSources[0].data(), few[1] ? nullptr : rowSources[1].data(), width, keptRows, keptValid && ! changed);
        keptValid = true;
    }
    else
    {
        for (const auto column : activeColumns[0])
            line[column] = blendPixel (rowSources[0][(size_t) column], line[column]);

        if (! few[1])
            blendRow (line, rowSources[1].data(), nullptr, width, keptRows, false);

        keptValid = false;
    }

    if (few[1])
        for (const auto column : activeColumns[1])
            line[column] = blendPixel (rowSources[1][(size_t) column], line[column]);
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
            line[piece.column] = blendPixel (piece.sources[source], line[piece.column]);
    }
}
