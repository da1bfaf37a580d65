// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DirectPixels.h"

#include <cmath>

namespace
{
    using Renderer = juce::LowLevelGraphicsSoftwareRenderer;
    using State = juce::RenderingHelpers::SoftwareRendererSavedState;
    using RectangleListClip = juce::RenderingHelpers::ClipRegions::RectangleListRegion<State>;

    // The renderer keeps its current state (target image, transform, clip) in a protected member;
    // a pointer to that member, formed in a derived class, reads it from any renderer. The class
    // is never made.
    struct StateAccess : Renderer
    {
        static const State& of (Renderer& renderer) { return *(renderer.*(&StateAccess::stack)); }
    };

    bool isWhole (float v) { return juce::exactlyEqual (v, std::round (v)); }
} // namespace

std::optional<quenrix::ui::DirectPixels> quenrix::ui::findDirectPixels (juce::Graphics& g, juce::Rectangle<int> area, float scale)
{
    auto* renderer = dynamic_cast<Renderer*> (&g.getInternalContext());

    if (renderer == nullptr)
        return {};

    const auto& state = StateAccess::of (*renderer);
    const auto* clip = dynamic_cast<const RectangleListClip*> (state.clip.get());

    if (clip == nullptr || state.image.getFormat() != juce::Image::ARGB)
        return {};

    // The device pixels of the area as the context clips to it: at unit scale moved by the
    // offset, else its corners through the transform, rounded out.
    juce::Point<int> offset;
    juce::Rectangle<int> device;
    const auto& t = state.transform;

    if (t.isOnlyTranslated)
    {
        if (! juce::exactlyEqual (scale, 1.0f))
            return {};

        offset = t.offset;
        device = area + offset;
    }
    else
    {
        const auto& m = t.complexTransform;

        if (! juce::exactlyEqual (m.mat00, scale) || ! juce::exactlyEqual (m.mat11, scale) || ! juce::exactlyEqual (m.mat01, 0.0f)
            || ! juce::exactlyEqual (m.mat10, 0.0f) || ! isWhole (m.mat02) || ! isWhole (m.mat12) || std::abs (m.mat02) > 65536.0f
            || std::abs (m.mat12) > 65536.0f)
            return {};

        offset = { (int) m.mat02, (int) m.mat12 };
        device = area.transformedBy (m);
    }

    if (device.isEmpty() || ! clip->clip.containsRectangle (device) || ! state.image.getBounds().contains (device))
        return {};

    return DirectPixels { state.image, device, device.getPosition() - offset };
}
