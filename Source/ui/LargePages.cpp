// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LargePages.h"

#if JUCE_LINUX
    #include <sys/mman.h>
#endif

#include <cstdint>

void quenrix::ui::preferLargePages ([[maybe_unused]] juce::Image& image)
{
#if JUCE_LINUX && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t largePage = 2 * 1024 * 1024;

    if (! image.isValid() || (std::uintptr_t) image.getWidth() * (std::uintptr_t) image.getHeight() * 4 < 4 * largePage)
        return;

    // A software image's pixels are one block; only the whole large pages inside it are advised.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto first = reinterpret_cast<std::uintptr_t> (pixels.data);
    const auto end = first + (std::uintptr_t) pixels.lineStride * (std::uintptr_t) pixels.height;
    const auto from = (first + largePage - 1) & ~(largePage - 1), to = end & ~(largePage - 1);

    if (to > from)
        madvise (reinterpret_cast<void*> (from), to - from, MADV_HUGEPAGE);
#endif
}
