// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

// What a window on an X display does with a component's repaints, for tests and benchmarks that
// paint the editor the way the display does without opening a window.
namespace testing_support
{
    // Holds a component as the window would, and gathers the areas it asks to repaint. Like the
    // plug-in wrappers' and the standalone app's windows, it is opaque and paints black where its
    // content leaves it to.
    class RepaintRecorder : public juce::Component
    {
    public:
        explicit RepaintRecorder (juce::Component& content)
        {
            setBounds (content.getLocalBounds());
            setOpaque (true);
            addAndMakeVisible (content);
            setVisible (true);
            setCachedComponentImage (new Gatherer (*this));
        }

        ~RepaintRecorder() override { removeAllChildren(); }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        // The areas asked for since the last call, in the component's own coordinates.
        juce::RectangleList<int> takeRegion() { return std::exchange (region, {}); }

    private:
        struct Gatherer : public juce::CachedComponentImage
        {
            explicit Gatherer (RepaintRecorder& o)
                : owner (o)
            {
            }

            void paint (juce::Graphics&) override {}
            bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }
            void releaseResources() override {}

            bool invalidate (const juce::Rectangle<int>& area) override
            {
                owner.region.add (area);
                return false;
            }

            RepaintRecorder& owner;
        };

        juce::RectangleList<int> region;
    };

    // Paints a region of a window into its image as the X11 peer does: each area scaled to the
    // display's pixels and rounded out, cleared unless the window is opaque, then the window
    // painted through a context clipped to the lot.
    inline void paintAsPeer (juce::Component& window, juce::Image& image, float scale, const juce::RectangleList<int>& region)
    {
        juce::RectangleList<int> device;

        for (const auto& area : region)
            device.add (area.getIntersection (window.getLocalBounds()) * (double) scale);

        if (! window.isOpaque())
            for (const auto& area : device)
                image.clear (area);

        juce::LowLevelGraphicsSoftwareRenderer context (image, {}, device);
        context.addTransform (juce::AffineTransform::scale (scale));
        juce::Graphics g (context);
        window.paintEntireComponent (g, true);
    }

    inline void paintAsPeer (juce::Component& window, juce::Image& image, float scale)
    {
        paintAsPeer (window, image, scale, juce::RectangleList<int> (window.getLocalBounds()));
    }
} // namespace testing_support
