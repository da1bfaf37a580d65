// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quenrix::ui
{
    // Asks the system to back a large software image's pixels with large memory pages where it
    // can (Linux's transparent huge pages, when set to "madvise", as Debian has them). Before the
    // image is first drawn into: the first frame after opening at scale 3 composes a picture of
    // about 24 MB, and on a virtual machine the page faults of that memory's 6000 small pages
    // cost more than the composing itself. Nothing changes where the system cannot.
    void preferLargePages (juce::Image&);
} // namespace quenrix::ui
