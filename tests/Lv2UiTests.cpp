// SPDX-License-Identifier: AGPL-3.0-or-later
// The LV2 UI as a host drives it, in process (the wrapper's own sources are linked in, so the
// test can reach the editor's knobs): a host window on a virtual X display, the plug-in and its
// UI made through their descriptors with instance-access, the message loop driven by idle.
// A knob set or a value typed is written to the port inside a touch gesture; a port event moves
// the knob and is not written back; a value the audio thread takes from a port reaches the knob.

#include "EditorTestAccess.h"
#include "lv2/Lv2Instance.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

// Last: Xlib's macros (None, Bool...) would break the headers above.
#include <X11/Xlib.h>

namespace
{
    Display* display = nullptr;

    // What the UI told the host, in order: ("write", port, value), ("touch", port, 1 or 0), ("resize", w, h).
    struct Call
    {
        std::string what;
        uint32_t a;
        float b;
        bool operator== (const Call&) const = default;
    };

    std::ostream& operator<< (std::ostream& out, const Call& c) { return out << c.what << "(" << c.a << ", " << c.b << ")"; }

    struct HostFixture : ::testing::Test
    {
        std::vector<Call> calls;
        std::array<float, quenrix::lv2::numPorts> controls { 0, 0, 0, 0, 0, 0, 0, 1, 0 };
        std::array<std::vector<float>, 4> audio;
        Window parent = 0;
        LV2_Handle plugin = nullptr;
        LV2UI_Handle ui = nullptr;
        const LV2UI_Descriptor* uiDescriptor = lv2ui_descriptor (0);
        LV2UI_Touch touch { this, [] (LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
                            { static_cast<HostFixture*> (h)->calls.push_back ({ "touch", port, grabbed ? 1.0f : 0.0f }); } };
        LV2UI_Resize resize { this, [] (LV2UI_Feature_Handle h, int w, int height)
                              { static_cast<HostFixture*> (h)->calls.push_back ({ "resize", (uint32_t) w, (float) height }); return 0; } };

        // without: a required feature left out (the UI must then refuse to open).
        void open (float scale = 1.0f, bool withScale = false, const char* without = nullptr)
        {
            parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1000, 1000, 0, 0, 0);
            XMapWindow (display, parent);
            XFlush (display);
            const auto* descriptor = lv2_descriptor (0);
            plugin = descriptor->instantiate (descriptor, 48000.0, "", nullptr);
            ASSERT_NE (plugin, nullptr);

            for (uint32_t i = 0; i < 4; ++i)
            {
                audio[i].assign (512, 0.0f);
                descriptor->connect_port (plugin, i, audio[i].data());
            }

            for (uint32_t i = 4; i < quenrix::lv2::numPorts; ++i)
                descriptor->connect_port (plugin, i, &controls[i]);

            descriptor->activate (plugin);
            static LV2_URID_Map map { nullptr, [] (LV2_URID_Map_Handle, const char* uri) -> LV2_URID
                                      {
                                          static std::vector<std::string> uris;
                                          for (size_t i = 0; i < uris.size(); ++i)
                                              if (uris[i] == uri)
                                                  return (LV2_URID) i + 1;
                                          uris.emplace_back (uri);
                                          return (LV2_URID) uris.size(); } };
            LV2_Options_Option options[] = { { LV2_OPTIONS_INSTANCE, 0, map.map (nullptr, LV2_UI__scaleFactor), sizeof (float), map.map (nullptr, LV2_ATOM__Float), &scale },
                                             {} };
            const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, plugin }, parentFeature { LV2_UI__parent, (void*) parent },
                idle { LV2_UI__idleInterface, nullptr }, touchFeature { LV2_UI__touch, &touch }, resizeFeature { LV2_UI__resize, &resize },
                mapFeature { LV2_URID__map, &map }, optionsFeature { LV2_OPTIONS__options, options };
            std::vector<const LV2_Feature*> features { &instanceAccess, &parentFeature, &idle, &touchFeature, &resizeFeature, &mapFeature };
            if (withScale)
                features.push_back (&optionsFeature);
            if (without != nullptr)
                features.erase (std::remove_if (features.begin(), features.end(), [without] (auto* f)
                                                { return std::strcmp (f->URI, without) == 0; }),
                                features.end());
            features.push_back (nullptr);

            // As hosts' toolkits do, X errors are reported and passed over (JUCE asks for
            // window-manager properties that a bare virtual display lacks).
            XSetErrorHandler ([] (Display*, XErrorEvent*)
                              { return 0; });
            LV2UI_Widget widget = nullptr;
            ui = uiDescriptor->instantiate (uiDescriptor, QUENRIX_LV2_URI, "", write, this, &widget, features.data());

            if (without != nullptr)
                return;

            ASSERT_NE (ui, nullptr);
            EXPECT_NE (widget, nullptr);
            idleOnce();
        }

        void TearDown() override
        {
            if (ui != nullptr)
                uiDescriptor->cleanup (ui);
            if (plugin != nullptr)
                lv2_descriptor (0)->cleanup (plugin);
            if (parent != 0)
                XDestroyWindow (display, parent);
        }

        static void write (LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
        {
            ASSERT_EQ (size, sizeof (float));
            ASSERT_EQ (format, 0u);
            static_cast<HostFixture*> (c)->calls.push_back ({ "write", port, *static_cast<const float*> (buffer) });
        }

        void idleOnce()
        {
            const auto* idle = static_cast<const LV2UI_Idle_Interface*> (uiDescriptor->extension_data (LV2_UI__idleInterface));
            ASSERT_NE (idle, nullptr);
            EXPECT_EQ (idle->idle (ui), 0);
        }

        QuenrixAudioProcessorEditor& editor()
        {
            auto* e = static_cast<quenrix::lv2::Instance*> (plugin)->getProcessor().getActiveEditor();
            return *dynamic_cast<QuenrixAudioProcessorEditor*> (e != nullptr ? e : findEditor());
        }

        juce::Component* findEditor() const
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                for (auto* child : juce::Desktop::getInstance().getComponent (i)->getChildren())
                    if (dynamic_cast<QuenrixAudioProcessorEditor*> (child) != nullptr)
                        return child;
            return nullptr;
        }
    };

    juce::MouseEvent mouseAt (juce::Slider& slider, juce::Point<float> at, juce::Point<float> down, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider, now, down, now, 1, dragged };
    }

    // The mouse pressed on the knob, moved up and right in steps, and let go.
    void drag (juce::Slider& slider)
    {
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        slider.mouseDown (mouseAt (slider, centre, centre, false));

        for (int step = 1; step <= 10; ++step)
            slider.mouseDrag (mouseAt (slider, centre + juce::Point<float> (4.0f, -4.0f) * (float) step, centre, true));

        slider.mouseUp (mouseAt (slider, centre + juce::Point<float> (40.0f, -40.0f), centre, true));
    }

    juce::Label* valueBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }
} // namespace

// The host is asked for the editor's size at the host's scale.
TEST_F (HostFixture, AsksForTheEditorsSizeAtTheHostsScale)
{
    for (const auto& [scale, withScale, expected] : { std::tuple { 1.0f, false, 1000 }, { 1.5f, true, 1500 } })
    {
        SCOPED_TRACE (scale);
        calls.clear();
        open (scale, withScale);
        ASSERT_FALSE (calls.empty());
        EXPECT_EQ (calls.back(), (Call { "resize", (uint32_t) expected, (float) expected }));
        TearDown();
        ui = nullptr;
        plugin = nullptr;
        parent = 0;
    }
}

// Without instance-access, a parent window or the idle interface the UI does not open, and the
// plug-in goes on.
TEST_F (HostFixture, RefusesToOpenWithoutWhatItNeeds)
{
    for (const auto* feature : { LV2_INSTANCE_ACCESS_URI, LV2_UI__parent, LV2_UI__idleInterface })
    {
        SCOPED_TRACE (feature);
        open (1.0f, false, feature);
        EXPECT_EQ (ui, nullptr);
        lv2_descriptor (0)->run (plugin, 512);
        TearDown();
        ui = nullptr;
        plugin = nullptr;
        parent = 0;
    }
}

// Each knob and read-out goes to its port inside a gesture; the host's port events move the
// knob without being written back.
TEST_F (HostFixture, KnobsAndPortsMoveEachOther)
{
    open();

    for (int i = 0; i < 3; ++i)
    {
        const auto port = (uint32_t) quenrix::lv2::controlPorts[(size_t) i].first;
        auto& slider = EditorTestAccess::slider (editor(), i);
        SCOPED_TRACE (quenrix::lv2::controlPorts[(size_t) i].second);

        calls.clear();
        const float fromHost = 40.0f;
        uiDescriptor->port_event (ui, port, sizeof (float), 0, &fromHost);
        idleOnce();
        EXPECT_DOUBLE_EQ (slider.getValue(), 40.0);
        EXPECT_TRUE (calls.empty()) << calls.front();

        // A drag: each value on the way is written, between a touch and its release.
        drag (slider);
        ASSERT_GE (calls.size(), 3u);
        EXPECT_EQ (calls.front(), (Call { "touch", port, 1.0f }));
        EXPECT_EQ (calls.back(), (Call { "touch", port, 0.0f }));
        EXPECT_GT (slider.getValue(), 40.0);
        EXPECT_EQ (calls[calls.size() - 2], (Call { "write", port, (float) slider.getValue() }));

        for (size_t c = 1; c + 1 < calls.size(); ++c)
            EXPECT_EQ (calls[c].what + std::to_string (calls[c].a), "write" + std::to_string (port));

        calls.clear();
        auto* box = valueBoxOf (slider);
        ASSERT_NE (box, nullptr);
        box->setText ("150", juce::sendNotificationSync);
        EXPECT_EQ (calls, (std::vector<Call> { { "touch", port, 1.0f }, { "write", port, 100.0f }, { "touch", port, 0.0f } }));

        // A bad port event never reaches the knob.
        calls.clear();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        uiDescriptor->port_event (ui, port, sizeof (float), 0, &nan);
        idleOnce();
        EXPECT_DOUBLE_EQ (slider.getValue(), 100.0);
        EXPECT_TRUE (calls.empty()) << calls.front();
    }
}

// A value the audio thread takes from a port (automation the host sends no event for) reaches
// the knob at the next idle, and is not written back.
TEST_F (HostFixture, ValuesFromTheAudioThreadReachTheKnobs)
{
    open();
    calls.clear();
    controls[quenrix::lv2::sustainPort] = 66.0f;
    std::thread audioThread ([this]
                             { lv2_descriptor (0)->run (plugin, 512); });
    audioThread.join();
    idleOnce();
    EXPECT_DOUBLE_EQ (EditorTestAccess::slider (editor(), 1).getValue(), 66.0);
    EXPECT_TRUE (calls.empty()) << calls.front();
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "quenrix_lv2_ui_tests: no X display\n");
        return 2;
    }

    const auto result = RUN_ALL_TESTS();
    XCloseDisplay (display);
    return result;
}
