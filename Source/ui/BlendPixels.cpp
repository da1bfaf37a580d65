// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BlendPixels.h"
#include "../dsp/TargetClones.h"

#include <cstring>

namespace
{
    // Eight pixels, a block of a row, and the same bytes as sixteen halves of pixels.
    using Pixels = std::uint32_t __attribute__ ((vector_size (32)));
    using Halves = std::uint16_t __attribute__ ((vector_size (32)));

    // Vectors go by reference: a 32-byte vector by value would take AVX's way of passing it.
    [[gnu::always_inline]] inline void load (Pixels& e, const std::uint32_t* p) { std::memcpy (&e, p, sizeof (e)); }
    [[gnu::always_inline]] inline void store (std::uint32_t* p, const Pixels& e) { std::memcpy (p, &e, sizeof (e)); }

    // True where no bit of the eight pixels is set: the two halves of the vector are folded onto
    // each other in its registers before a word leaves them (a word at a time costs twice that).
    [[gnu::always_inline]] inline bool isBlank (const Pixels& e)
    {
        using Words = unsigned long long __attribute__ ((vector_size (32)));
        const auto words = (Words) e;
        const auto folded = __builtin_shufflevector (words, words, 0, 1) | __builtin_shufflevector (words, words, 2, 3);
        return (folded[0] | folded[1]) == 0;
    }

    // Whether a is b and c is e, in one test.
    [[gnu::always_inline]] inline bool bothSame (const Pixels& a, const Pixels& b, const Pixels& c, const Pixels& e)
    {
        const Pixels differences = (a ^ b) | (c ^ e);
        return isBlank (differences);
    }

    // Whether each of a and b is eight pixels of one value.
    [[gnu::always_inline]] inline bool bothOneValue (const Pixels& a, const Pixels& b)
    {
        const Pixels firstA = Pixels {} + a[0], firstB = Pixels {} + b[0];
        return bothSame (a, firstA, b, firstB);
    }

    // The red and blue (or alpha and green) halves of eight pixels, each a component in the low
    // byte of a half, blended as blendPixel blends them: a component times at most 256 fits in
    // a half, so each product stays in its own. A sum (at most 510) above 255 has all its bits
    // set by the comparison, which holds the low byte at 255; the high byte is left for the
    // caller to clear.
    [[gnu::always_inline]] inline void blendHalves (const Pixels& source, const Pixels& pixel, const Halves& alphas, Halves& blended)
    {
        using Shorts = std::int16_t __attribute__ ((vector_size (32)));
        const auto sum = (Halves) (source & 0x00ff00ffu) + (((Halves) (pixel & 0x00ff00ffu) * alphas) >> 8);
        blended = sum | (Halves) ((Shorts) sum > 255);
    }

    // blendPixel, on eight pixels at once.
    [[gnu::always_inline]] inline void blendEight (const Pixels& source, const Pixels& pixel, Pixels& result)
    {
        const Pixels alpha = 256u - (source >> 24);
        const auto alphas = (Halves) (alpha | (alpha << 16));
        const Pixels sourceAg = source >> 8, pixelAg = pixel >> 8;
        Halves rb, ag;
        blendHalves (source, pixel, alphas, rb);
        blendHalves (sourceAg, pixelAg, alphas, ag);
        result = (Pixels) ((rb & 0x00ff) | (ag << 8));
    }

    // Blends the first pass's sources, then the second's where given, over a row of pixels eight
    // at a time, and returns how many pixels it blended. The blend is most of what a frame's
    // traces cost at the larger display scales, hence the vectors and the clones.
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
    // after its sources changed; BandsBlendAsFill pins the pixels of banded blending.
    QUENRIX_AVX2_AND_DEFAULT int blendBlocks (std::uint32_t* dest, const std::uint32_t* first, const std::uint32_t* second, int count, std::uint32_t* const kept[2], bool keptValid)
    {
        auto i = 0;
        Pixels keptSources {}, keptPixels {}, keptResult {};

        for (; i + 8 <= count; i += 8)
        {
            Pixels d, s, result;
            load (d, dest + i);

            if (keptValid)
            {
                Pixels cameWith;
                load (cameWith, kept[0] + i);

                if (isBlank (d ^ cameWith))
                {
                    std::memcpy (dest + i, kept[1] + i, sizeof (Pixels));
                    continue;
                }
            }

            load (s, first + i);
            result = d;

            if (! isBlank (s))
            {
                // The kept sources are eight of one value, and so are sources equal to them.
                if (bothSame (s, keptSources, d, keptPixels))
                {
                    result = keptResult;
                }
                else
                {
                    blendEight (s, d, result);

                    if (bothOneValue (s, d))
                    {
                        keptSources = s;
                        keptPixels = d;
                        keptResult = result;
                    }
                }
            }

            if (second != nullptr)
            {
                Pixels s2;
                load (s2, second + i);

                if (! isBlank (s2))
                {
                    const Pixels under = result;
                    blendEight (s2, under, result);
                }
            }

            store (dest + i, result);
            store (kept[0] + i, d);
            store (kept[1] + i, result);
        }

        return i;
    }
} // namespace

void quenrix::ui::pixels::blendRow (std::uint32_t* dest, const std::uint32_t* first, const std::uint32_t* second, int count, std::uint32_t* const kept[2], bool keptValid)
{
    const auto blocks = blendBlocks (dest, first, second, count, kept, keptValid);

    for (auto i = blocks; i < count; ++i)
        dest[i] = blendPixel (first[i], dest[i]);

    if (second != nullptr)
        for (auto i = blocks; i < count; ++i)
            dest[i] = blendPixel (second[i], dest[i]);
}
