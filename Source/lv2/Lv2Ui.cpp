// SPDX-License-Identifier: AGPL-3.0-or-later
// The LV2 UI's entry point: the processor's editor (reached through instance-access) opened in
// the host's window by wrap/EmbeddedEditor, and the three knobs tied to the control ports. A
// drag or a typed value goes to the host with the write function (a drag is a ui:touch gesture
// where the host offers it); a port event from the host sets the parameter, which moves the
// knob at once and is not written back.
#include "Lv2Instance.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstring>

namespace quenrix::lv2
{
    namespace
    {
        // Null means either that the feature is absent or that it carries no data; callers that
        // need the pointer treat both alike.
        const void* featureData (const LV2_Feature* const* features, const char* uri)
        {
            for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
                if (std::strcmp ((*f)->URI, uri) == 0)
                    return (*f)->data;

            return nullptr;
        }

        // Some features carry no data (ui:idleInterface): only whether the host offers them.
        bool hasFeature (const LV2_Feature* const* features, const char* uri)
        {
            for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
                if (std::strcmp ((*f)->URI, uri) == 0)
                    return true;

            return false;
        }

        // A factor above 0 and up to 8 is taken as it is, so 1.5 stays 1.5; 0, 12 or no option
        // gives 1.
        float scaleFrom (const LV2_Feature* const* features)
        {
            const auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));
            const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
            const auto scale = numericOption (options, map, LV2_UI__scaleFactor);
            return scale.has_value() && *scale > 0.0 && *scale <= 8.0 ? (float) *scale : 1.0f;
        }

        // Ties the editor to the ports in both directions. shown holds the last value of each knob
        // that passed either way, and fromHost marks a change that came in from the host, so that
        // neither direction echoes the other.
        class Ui final : private juce::AudioProcessorListener
        {
        public:
            Ui (Instance& plugin, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, const LV2_Feature* const* features)
                : processor (plugin.getProcessor())
                , write (writeIn)
                , controller (controllerIn)
                , resize (static_cast<const LV2UI_Resize*> (featureData (features, LV2_UI__resize)))
                , touch (static_cast<const LV2UI_Touch*> (featureData (features, LV2_UI__touch)))
                , map (static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map)))
                , editor (processor, (unsigned long) reinterpret_cast<uintptr_t> (featureData (features, LV2_UI__parent)), scaleFrom (features))
            {
                // In the parameter's own units, as the ports have them, so later values can be
                // compared directly.
                for (size_t i = 0; i < controlPorts.size(); ++i)
                    shown[i] = processor.parameters.getParameter (controlPorts[i].second)->convertFrom0to1 (processor.parameters.getParameter (controlPorts[i].second)->getValue());

                editor.onResizeRequest = [this] (int w, int h)
                {
                    if (resize != nullptr && resize->ui_resize != nullptr)
                        resize->ui_resize (resize->handle, w, h);
                };
                // The host has not yet been told the size the editor opened with, so the first
                // request is made by hand.
                editor.onResizeRequest (editor.getSize().getWidth(), editor.getSize().getHeight());
                // Registered last, so that no callback finds the object half built.
                processor.addListener (this);
            }

            // This runs before the members are destroyed, so the processor, which outlives the UI,
            // no longer calls into it while the editor is torn down.
            ~Ui() override { processor.removeListener (this); }

            // The window is a number, which LV2 expects carried in the widget pointer.
            LV2UI_Widget widget() const { return reinterpret_cast<LV2UI_Widget> ((uintptr_t) editor.nativeWindow()); }

            // Format 0 is a plain float, the only kind taken. Events for ports without a knob,
            // such as enabled or latency, are ignored.
            void portEvent (uint32_t index, uint32_t size, uint32_t format, const void* buffer)
            {
                const auto slot = slotOfPort (index);

                if (slot < 0 || format != 0 || size != sizeof (float) || buffer == nullptr)
                    return;

                // A non-finite value falls back to the one already shown.
                const auto value = Instance::cleanControl (*static_cast<const float*> (buffer), shown[(size_t) slot]);
                auto* parameter = processor.parameters.getParameter (controlPorts[(size_t) slot].second);
                shown[(size_t) slot] = value;
                // The parameter's listeners are called inside setValueNotifyingHost(), so the flag
                // has to cover that call: audioProcessorParameterChanged() then returns without
                // writing the value back. The flag is restored on leaving the scope.
                const juce::ScopedValueSetter<bool> fromHostScope (fromHost, true);
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            }

            // Runs the editor's waiting messages; nothing in it moves unless the host keeps
            // calling this. 0 tells the host that the UI is still open.
            int idle()
            {
                editor.dispatchPendingMessages();
                return 0;
            }

            int resizeFromHost (int width, int height)
            {
                editor.setSize (width, height);
                return 0;
            }

            // Fills in the scale factor and leaves entries with other keys untouched. Without the
            // host's map no key can be recognised, so it reports an error.
            uint32_t getOptions (LV2_Options_Option* options)
            {
                if (map == nullptr)
                    return LV2_OPTIONS_ERR_UNKNOWN;

                const auto key = map->map (map->handle, LV2_UI__scaleFactor);

                for (auto* o = options; o != nullptr && o->key != 0; ++o)
                    if (o->key == key)
                    {
                        o->type = map->map (map->handle, LV2_ATOM__Float);
                        o->size = sizeof (float);
                        // The host gets a pointer to the member, not a copy: it is valid only
                        // while this UI lives, and its value follows later setOptions() calls.
                        o->value = &scale;
                    }

                return LV2_OPTIONS_SUCCESS;
            }

            uint32_t setOptions (const LV2_Options_Option* options)
            {
                for (auto* o = options; o != nullptr && o->key != 0; ++o)
                {
                    // numericOption() returns the first match in an array, so each option is put
                    // in an array of its own, ended by an empty entry. If the scale comes twice,
                    // as 1.5 and then 2, both are applied in turn and 2 remains.
                    const LV2_Options_Option one[] = { *o, {} };

                    // The same range as in scaleFrom(), but a value outside it leaves the current
                    // scale alone instead of giving 1. Without a map nothing is found, so nothing
                    // changes.
                    if (const auto value = numericOption (one, map, LV2_UI__scaleFactor); value.has_value() && *value > 0.0 && *value <= 8.0)
                    {
                        scale = (float) *value;
                        editor.setScale (scale);
                    }
                }

                return LV2_OPTIONS_SUCCESS;
            }

        private:
            // Gives the index shared by controlPorts and shown, or -1 for a port without a knob.
            int slotOfPort (uint32_t index) const
            {
                for (size_t i = 0; i < controlPorts.size(); ++i)
                    if (controlPorts[i].first == index)
                        return (int) i;

                return -1;
            }

            // The port of a processor parameter index, or -1.
            int portOfParameter (int parameterIndex, size_t& slot) const
            {
                const auto& all = processor.getParameters();

                if (! juce::isPositiveAndBelow (parameterIndex, all.size()))
                    return -1;

                const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (all[parameterIndex]);

                // Matched by ID, so the processor's parameter order need not follow the port
                // order. slot is meaningful only when a port is returned: after a failed search it
                // is past the end, so callers test the port first.
                for (slot = 0; ranged != nullptr && slot < controlPorts.size(); ++slot)
                    if (ranged->paramID == controlPorts[slot].second)
                        return (int) controlPorts[slot].first;

                return -1;
            }

            // Only the editor's own changes on the message thread go to the host: the audio
            // thread's come from the ports, the host's own port events are already the host's.
            bool fromEditor() const { return ! fromHost && juce::MessageManager::existsAndIsCurrentThread(); }

            void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override
            {
                size_t slot = 0;
                // fromEditor() is asked first, so a call from the audio thread returns before it
                // touches shown, which has no lock.
                const auto port = fromEditor() ? portOfParameter (parameterIndex, slot) : -1;

                if (port < 0)
                    return;

                // newValue is normalised to 0..1, while the port takes the parameter's own units.
                const auto value = processor.parameters.getParameter (controlPorts[slot].second)->convertFrom0to1 (newValue);

                // A change that leaves the value as last shown is not sent again.
                if (juce::exactlyEqual (value, shown[slot]))
                    return;

                shown[slot] = value;
                write (controller, (uint32_t) port, sizeof (float), 0, &value);
            }

            // Gestures pass the same test as values, so the host sees a grab only for a knob moved
            // in this editor. Without the touch feature they are dropped and values are still
            // written.
            void gesture (int parameterIndex, bool grabbed)
            {
                size_t slot = 0;

                if (const auto port = fromEditor() && touch != nullptr ? portOfParameter (parameterIndex, slot) : -1; port >= 0)
                    touch->touch (touch->handle, (uint32_t) port, grabbed);
            }

            void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { gesture (index, true); }
            void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { gesture (index, false); }
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

            QuenrixAudioProcessor& processor;
            LV2UI_Write_Function write;
            LV2UI_Controller controller;
            const LV2UI_Resize* resize;
            const LV2UI_Touch* touch;
            const LV2_URID_Map* map;
            // Indexed as controlPorts.
            std::array<float, 3> shown {};
            float scale = 1.0f;
            // Set only by portEvent(), for the length of its parameter change.
            bool fromHost = false;
            // Declared last, so it is built after the members above and destroyed before them; its
            // resize callback uses resize.
            wrap::EmbeddedEditor editor;
        };

        Ui& uiOf (LV2UI_Handle handle) { return *static_cast<Ui*> (handle); }

        LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
        {
            // Instance access hands over the plug-in's own handle, which is the Instance pointer
            // that the plug-in's instantiate() returned.
            auto* plugin = static_cast<Instance*> (const_cast<void*> (featureData (features, LV2_INSTANCE_ACCESS_URI)));

            // The host's idle drives the editor's messages on the host's UI thread, which alone
            // may call the write function: without it the UI cannot work.
            if (plugin == nullptr || featureData (features, LV2_UI__parent) == nullptr || ! hasFeature (features, LV2_UI__idleInterface) || write == nullptr)
                return nullptr;

            auto ui = std::make_unique<Ui> (*plugin, write, controller, features);
            *widget = ui->widget();
            // From here the host owns the UI, until the descriptor's cleanup deletes it.
            return ui.release();
        }

        const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle h)
                                                   { return uiOf (h).idle(); } };
        // This is the host-to-editor direction; the resize feature used in the constructor is the
        // other. Its handle is null because the function expects the UI's handle as its first
        // argument.
        const LV2UI_Resize resizeInterface { nullptr, [] (LV2UI_Feature_Handle h, int w, int height)
                                             { return uiOf (h).resizeFromHost (w, height); } };
        // The handle type is the plug-in's, but what arrives here is the UI's handle, hence
        // uiOf().
        const LV2_Options_Interface optionsInterface {
            [] (LV2_Handle h, LV2_Options_Option* o)
            { return uiOf (h).getOptions (o); },
            [] (LV2_Handle h, const LV2_Options_Option* o)
            { return uiOf (h).setOptions (o); },
        };

        const LV2UI_Descriptor descriptor {
            QUENRIX_LV2_URI ":UI",
            instantiate,
            [] (LV2UI_Handle h)
            { delete &uiOf (h); },
            [] (LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
            { uiOf (h).portEvent (port, size, format, buffer); },
            [] (const char* uri) -> const void*
            {
            // The interfaces are constants shared by all UIs, each call finding its UI by the
            // handle. An unknown URI gets null, which tells the host that the extension is not
            // supported.
            if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
                return &idleInterface;
            if (std::strcmp (uri, LV2_UI__resize) == 0)
                return &resizeInterface;
            if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
                return &optionsInterface;
            return nullptr;
            },
            };
    } // namespace
} // namespace quenrix::lv2

// As with the plug-in's descriptor, null after index 0 ends the host's search.
extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &quenrix::lv2::descriptor : nullptr;
}
