// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstdint>

// The renderer's blend of premultiplied ARGB sources over a display's pixels, bit for bit:
// blendPixel for one pixel, blendRow for a row of them (eight at a time, with GCC's vector
// types, built for AVX2 and for every processor), remembering between rows what repeats.
// TraceBlend draws the traces' rectangles with them.
namespace quenrix::ui::pixels
{
    // One premultiplied source over one pixel as the renderer blends it: each component becomes
    // the source's plus the pixel's times (256 - the source's alpha) / 256, rounded down and held
    // at 255. A zero source leaves the pixel as it is.
    inline std::uint32_t blendPixel (std::uint32_t source, std::uint32_t pixel)
    {
        const auto alpha = 256u - (source >> 24);
        const auto rb = (source & 0x00ff00ffu) + ((((pixel & 0x00ff00ffu) * alpha) >> 8) & 0x00ff00ffu);
        const auto ag = ((source >> 8) & 0x00ff00ffu) + (((((pixel >> 8) & 0x00ff00ffu) * alpha) >> 8) & 0x00ff00ffu);
        auto clamp = [] (std::uint32_t x)
        { return (x | (0x01000100u - ((x >> 8) & 0x00ff00ffu))) & 0x00ff00ffu; };
        return clamp (rb) | (clamp (ag) << 8);
    }

    // Blends a row of first-pass sources over a row of count pixels, then the second pass's where
    // given, each pixel as blendPixel blends it. kept[0] and kept[1] are rows as wide, which keep
    // for the next row the pixels each block came with and what they blended to; keptValid says
    // they were kept from the same sources over the row above.
    void blendRow (std::uint32_t* dest, const std::uint32_t* first, const std::uint32_t* second, int count, std::uint32_t* const kept[2], bool keptValid);
} // namespace quenrix::ui::pixels
