// SPDX-License-Identifier: AGPL-3.0-or-later
// The CLAP wrapper. clap_entry hands the host a factory of one plug-in; each plug-in the factory
// creates is an Instance that owns one QuenrixAudioProcessor. A host's call lands in a static
// function of the plug-in's table or of one of its extensions, which finds the Instance through
// plugin_data and translates the call: activate is prepareToPlay; process copies the host's input
// to its output, cuts the block at each parameter event and hands every piece, in the host's own
// buffers, to processBlock; a parameter event sets the parameter as the VST3 does
// (setValueNotifyingHost with the normalised value, which snaps it to the 0.01 grid); state is
// getStateInformation and setStateInformation; gui puts the editor in the host's X11 window
// (ClapEditor.h). Knob drags in the editor come back from an AudioProcessorListener on the
// message thread, through a lock-free queue, as gesture and value events of the next process or
// flush. JUCE's message loop runs on its own thread unless an open window has the host drive it.

#include "clap/ClapPlugin.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/plugin-factory.h>

#include <array>
#include <cmath>
#include <cstring>

namespace
{
    using namespace quenrix::clapwrap;

    // Marks the calling thread as handing the host's values over, for as long as it lives.
    struct SettingScope
    {
        // The slot holds a thread and not a plain flag, so a knob moved on another thread during
        // the scope still counts as the user's edit. Relaxed order is enough: a thread only looks
        // for its own id, and it sees its own stores in order.
        explicit SettingScope (std::atomic<std::thread::id>& s)
            : slot (s)
        {
            slot.store (std::this_thread::get_id(), std::memory_order_relaxed);
        }
        // A default-constructed id belongs to no running thread, so afterwards the slot matches
        // nobody.
        ~SettingScope() { slot.store ({}, std::memory_order_relaxed); }
        std::atomic<std::thread::id>& slot;
    };

    constexpr const char* pluginId = "com.quenrix.transient-designer";

    // The size test matters because callers cast the header to clap_event_param_value_t: a shorter
    // event would be read past its end. Null is allowed and gives false.
    bool isValueEvent (const clap_event_header_t* header)
    {
        return header != nullptr && header->space_id == CLAP_CORE_EVENT_SPACE_ID && header->type == CLAP_EVENT_PARAM_VALUE
               && header->size >= sizeof (clap_event_param_value_t);
    }

    // The VST3's parameter id (its hash of the parameter's id), so that both formats number the
    // parameters alike. The CLAP host tests pin the three numbers.
    clap_id clapIdOf (const char* parameterId) { return (clap_id) (juce::String (parameterId).hashCode() & 0x7fffffff); }
} // namespace

namespace quenrix::clapwrap
{
    Instance::Instance (const clap_host_t* h)
        : host (h)
    {
        withMessageThread ([this]
                           { processor = std::make_unique<QuenrixAudioProcessor>(); });

        // parameters and ids follow the order of parameterIds, so one index serves all three
        // arrays. The queued editor events carry this index, not the processor's own.
        for (size_t i = 0; i < parameterIds.size(); ++i)
        {
            for (auto* p : processor->getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == parameterIds[i])
                    parameters[i] = ranged;

            // The rest of the wrapper dereferences parameters[i] without a test, so every entry of
            // parameterIds has to name a parameter of the processor.
            jassert (parameters[i] != nullptr);
            ids[i] = clapIdOf (parameterIds[i]);
        }

        // Listening starts last, since the callbacks search parameters and need it filled.
        processor->addListener (this);
    }

    Instance::~Instance()
    {
        // The editor was built on a reference to the processor, so it has to go first. The
        // listener is then removed while the processor still exists.
        closeEditor (*this);
        withMessageThread ([this]
                           {
            processor->removeListener (this);
            processor.reset(); });
    }

    bool Instance::init()
    {
        // The extensions are fetched here and not in the constructor because CLAP forbids
        // get_extension before the plug-in's init.
        hostParams = static_cast<const clap_host_params_t*> (host->get_extension (host, CLAP_EXT_PARAMS));
        threadCheck = static_cast<const clap_host_thread_check_t*> (host->get_extension (host, CLAP_EXT_THREAD_CHECK));
        hostTimers = static_cast<const clap_host_timer_support_t*> (host->get_extension (host, CLAP_EXT_TIMER_SUPPORT));

        // An extension table that lacks a function used here is treated as absent, so later code
        // tests only the table's pointer before a call. The next two tests do the same for theirs.
        if (hostTimers != nullptr && (hostTimers->register_timer == nullptr || hostTimers->unregister_timer == nullptr))
            hostTimers = nullptr;

        if (threadCheck != nullptr && (threadCheck->is_main_thread == nullptr || threadCheck->is_audio_thread == nullptr))
            threadCheck = nullptr;

        if (hostParams != nullptr && hostParams->request_flush == nullptr)
            hostParams = nullptr;

        QUENRIX_CLAP_MAIN_THREAD (*this);
        return true;
    }

    bool Instance::activate (double sampleRate, uint32_t maxFrames)
    {
        QUENRIX_CLAP_MAIN_THREAD (*this);

        // The negated comparison also refuses NaN. A maxFrames above the largest int would turn
        // negative in the casts below.
        if (! (sampleRate > 0.0) || maxFrames == 0 || maxFrames > (uint32_t) std::numeric_limits<int>::max())
            return false;

        // The layout is fixed at two channels in and two out, matching the ports described to the
        // host and the two channels process passes on. It is set before prepareToPlay so that the
        // processor already has it there.
        processor->setPlayConfigDetails (2, 2, sampleRate, (int) maxFrames);
        processor->prepareToPlay (sampleRate, (int) maxFrames);
        return true;
    }

    bool Instance::isHostSetting() const
    {
        // There are two slots because parameter events and a state load can run at the same time
        // on different threads. With a single slot, one would erase the other's mark and its
        // changes would be queued as the user's edits.
        const auto me = std::this_thread::get_id();
        return settingEvents.load (std::memory_order_relaxed) == me || settingState.load (std::memory_order_relaxed) == me;
    }

    // Gives the position in parameters and ids, or -1 for an id that is not ours; callers test for
    // the negative before indexing.
    int Instance::indexOf (clap_id id) const
    {
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id)
                return (int) i;

        return -1;
    }

    // A value from the host: NaN keeps the previous value, anything else is clamped to the range.
    void Instance::applyValue (const clap_event_param_value_t& e)
    {
        const auto index = indexOf (e.param_id);

        if (index < 0 || std::isnan (e.value))
            return;

        auto& parameter = *parameters[(size_t) index];
        const auto& range = parameter.getNormalisableRange();
        // The host sends plain values and JUCE stores 0 to 1. On a range of 0 to 100, 25 becomes
        // 0.25, and 150 is first clamped to 100 and becomes 1.
        const auto normalised = range.convertTo0to1 (juce::jlimit (range.start, range.end, (float) e.value));

        // Automation that repeats the present value stops here and notifies no listener.
        if (juce::approximatelyEqual (parameter.getValue(), normalised))
            return;

        // setValueNotifyingHost calls the listeners on this same thread. While the scope lives,
        // audioProcessorParameterChanged recognises the change as the host's and does not queue
        // it, which would send the host its own value back.
        const SettingScope setting (settingEvents);
        parameter.setValueNotifyingHost (normalised);
    }

    // Applies the parameter events from next on whose time is before upTo.
    void Instance::applyEvents (const clap_input_events_t* in, uint32_t upTo, uint32_t& next, uint32_t count)
    {
        // next belongs to the caller and keeps its place between calls, so each event is applied
        // once. Stopping at the first later event relies on the list being sorted by time, as CLAP
        // requires.
        for (; next < count; ++next)
        {
            const auto* header = in->get (in, next);

            if (header == nullptr)
                continue;

            if (header->time >= upTo)
                return;

            if (isValueEvent (header))
                applyValue (*reinterpret_cast<const clap_event_param_value_t*> (header));
        }
    }

    clap_process_status Instance::process (const clap_process_t& p)
    {
        QUENRIX_CLAP_AUDIO_THREAD (*this);
        // Sent before the buffers are checked, so the user's edits go out even if the block is
        // then refused. They all carry time 0, the start of the block.
        sendEditorEvents (p.out_events);

        const auto frames = p.frames_count;
        // Without an output port an empty buffer takes its place, and the test below refuses it
        // for having 0 channels.
        const auto& output = p.audio_outputs_count > 0 ? p.audio_outputs[0] : clap_audio_buffer_t {};

        if (output.channel_count < 2 || output.data32 == nullptr || output.data32[0] == nullptr || output.data32[1] == nullptr)
            return CLAP_PROCESS_ERROR;

        // An absent input, or one with fewer than two channels, is played as silence and is not an
        // error.
        const auto hasInput = p.audio_inputs_count > 0 && p.audio_inputs[0].channel_count >= 2 && p.audio_inputs[0].data32 != nullptr;

        for (uint32_t channel = 0; channel < 2; ++channel)
        {
            // With the input present, a single null channel is still silenced on its own. When the
            // host processes in place the pointers are equal and nothing is copied; memmove also
            // allows buffers that partly overlap.
            const float* in = hasInput ? p.audio_inputs[0].data32[channel] : nullptr;

            if (in == nullptr)
                std::memset (output.data32[channel], 0, frames * sizeof (float));
            else if (in != output.data32[channel])
                std::memmove (output.data32[channel], in, frames * sizeof (float));
        }

        // With no event list the count is 0, and that alone keeps the code below from touching the
        // null pointer.
        const auto count = p.in_events != nullptr ? p.in_events->size (p.in_events) : 0u;
        uint32_t next = 0, start = 0;

        // The block is cut where an event falls; each piece reads the parameters once.
        while (start < frames)
        {
            // start + 1 takes in the events that fall exactly on start. With 512 frames and one
            // value event at 100, the first pass applies nothing and runs frames 0 to 99; the
            // second applies the event and runs 100 to 511.
            applyEvents (p.in_events, start + 1, next, count);
            // The search begins at next, the first event not yet applied. The lower limit start +
            // 1 makes each piece at least one frame long, so the loop advances even if an event's
            // time is out of order; the upper limit keeps a late time inside the block.
            auto end = frames;

            // Only a parameter's value cuts the block; other events pass by.
            for (auto k = next; k < count && end == frames; ++k)
                if (const auto* header = p.in_events->get (p.in_events, k); isValueEvent (header))
                    end = juce::jlimit (start + 1, frames, header->time);

            // piece only refers to the host's output memory, so the processor shapes the samples
            // where the host will read them and nothing is copied back.
            float* channels[2] = { output.data32[0] + start, output.data32[1] + start };
            piece.setDataToReferTo (channels, 2, (int) (end - start));
            processor->processBlock (piece, midi);
            start = end;
        }

        // Events timed at or past the end of the block, and all events of a block of 0 frames, are
        // applied now so that their values hold for the next block.
        if (count > next)
            applyEvents (p.in_events, std::numeric_limits<uint32_t>::max(), next, count);

        return CLAP_PROCESS_CONTINUE;
    }

    //==============================================================================
    // The user's edits, from the message thread to the host.
    void Instance::queue (EditorEvent e)
    {
        // A full queue drops the edit: the host reads the value again at the next one.
        if (editorFifo.getFreeSpace() > 0)
        {
            // One slot is asked for, and it lies in whichever of the two ranges is not empty. The
            // scope publishes it to the reader when it is destroyed, after the event has been
            // stored.
            const auto scope = editorFifo.write (1);
            editorEvents[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = e;
        }

        // While the host is processing, the next process call empties the queue. Otherwise no
        // block may come, so the host is asked for a flush, which empties it through
        // sendEditorEvents.
        if (hostParams != nullptr && ! processing.load (std::memory_order_relaxed))
            hostParams->request_flush (host);
    }

    // Turns the index JUCE gives its listeners into a position in parameters. A parameter outside
    // the array gives -1 and its callbacks are ignored.
    static int ourIndex (const std::array<juce::RangedAudioParameter*, 3>& parameters, int processorIndex)
    {
        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i]->getParameterIndex() == processorIndex)
                return (int) i;

        return -1;
    }

    void Instance::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
    {
        // The listener receives a normalised value, while the host expects a plain one: 0.25 on a
        // range of 0 to 100 is queued as 25.
        if (const auto i = ourIndex (parameters, index); i >= 0 && ! isHostSetting())
            queue ({ EditorEvent::value, (uint16_t) i, (double) parameters[(size_t) i]->convertFrom0to1 (newValue) });
    }

    void Instance::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
    {
        // No test of isHostSetting is needed for gestures: setting a value on the host's behalf
        // does not begin or end one. The 0.0 is a filler, as only value events have their number
        // read.
        if (const auto i = ourIndex (parameters, index); i >= 0)
            queue ({ EditorEvent::begin, (uint16_t) i, 0.0 });
    }

    void Instance::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
    {
        if (const auto i = ourIndex (parameters, index); i >= 0)
            queue ({ EditorEvent::end, (uint16_t) i, 0.0 });
    }

    void Instance::sendEditorEvents (const clap_output_events_t* out)
    {
        // The count is taken once: an edit queued after this point waits for the next call.
        const auto ready = editorFifo.getNumReady();

        if (ready == 0)
            return;

        // The queue allows one reader at a time. Its readers are process and the params flush,
        // which CLAP does not let a host run concurrently. Leaving the function frees the slots
        // that were read.
        const auto scope = editorFifo.read (ready);

        scope.forEach ([&] (int slot)
                       {
            const auto& e = editorEvents[(size_t) slot];
            const auto id = ids[e.index];

            // Without an output list the events are still consumed, so they are dropped and do not
            // pile up.
            if (out == nullptr)
                return;

            if (e.kind == EditorEvent::value)
            {
                clap_event_param_value_t v {};
                // The fields are size, time, event space, type and flags; the time is 0 and no
                // flag is set.
                v.header = { sizeof (v), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                v.param_id = id;
                v.cookie = parameters[e.index];
                // In CLAP, -1 is the wildcard: the value is for the whole plug-in and not for one
                // note, port, channel or key.
                v.note_id = v.port_index = v.channel = v.key = -1;
                v.value = e.plainValue;
                out->try_push (out, &v.header);
            }
            else
            {
                clap_event_param_gesture_t g {};
                const auto type = e.kind == EditorEvent::begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
                g.header = { sizeof (g), 0, CLAP_CORE_EVENT_SPACE_ID, (uint16_t) type, 0 };
                g.param_id = id;
                out->try_push (out, &g.header);
            } });
    }

} // namespace quenrix::clapwrap

namespace
{
    //==============================================================================
    // clap.params
    const clap_plugin_params_t params {
        [] (const clap_plugin_t*) -> uint32_t
        { return (uint32_t) parameterIds.size(); },

        [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
        {
        auto& s = self (p);
        QUENRIX_CLAP_MAIN_THREAD (s);

        if (index >= parameterIds.size() || info == nullptr)
            return false;

        auto& parameter = *s.parameters[index];
        const auto& range = parameter.getNormalisableRange();
        *info = {};
        info->id = s.ids[index];
        info->flags = CLAP_PARAM_IS_AUTOMATABLE;
        // Handed out for the host to send back with its events, but applyValue looks parameters up
        // by id and does not read it.
        info->cookie = &parameter;
        parameter.getName (CLAP_NAME_SIZE).copyToUTF8 (info->name, sizeof (info->name));
        // The host is given the plain range, so every value that crosses this interface is plain
        // and is converted on the way in and out.
        info->min_value = range.start;
        info->max_value = range.end;
        info->default_value = parameter.convertFrom0to1 (parameter.getDefaultValue());
        return true;
        },

        [] (const clap_plugin_t* p, clap_id id, double* value)
        {
        auto& s = self (p);
        const auto index = s.indexOf (id);

        if (index < 0 || value == nullptr)
            return false;

        // getValue is normalised; the host wants the plain value.
        auto& parameter = *s.parameters[(size_t) index];
        *value = parameter.convertFrom0to1 (parameter.getValue());
        return true;
    },

        // Both texts as the VST3's: the parameter's own getText and getValueForText.
        [] (const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size)
    {
        auto& s = self (p);
        const auto index = s.indexOf (id);

        // A size of 0 leaves no room even for the terminating zero, and NaN has no place in the
        // range.
        if (index < 0 || display == nullptr || size == 0 || std::isnan (value))
            return false;

        auto& parameter = *s.parameters[(size_t) index];
        const auto& range = parameter.getNormalisableRange();
        // The value is clamped as in applyValue, so the text shown for 150 on a range of 0 to 100
        // is that of 100, the value the parameter would really take.
        const auto normalised = range.convertTo0to1 (juce::jlimit (range.start, range.end, (float) value));
        parameter.getText (normalised, 128).copyToUTF8 (display, size);
        return true;
        },

        [] (const clap_plugin_t* p, clap_id id, const char* display, double* value)
    {
        auto& s = self (p);
        const auto index = s.indexOf (id);

        if (index < 0 || display == nullptr || value == nullptr)
            return false;

        auto& parameter = *s.parameters[(size_t) index];
        *value = parameter.getNormalisableRange().convertFrom0to1 (parameter.getValueForText (juce::String::fromUTF8 (display)));
        return true;
        },

        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
    {
        auto& s = self (p);
        uint32_t next = 0;

        // There is no block to place events in, so the largest limit lets them be applied at once
        // whatever their times. The user's queued edits go out afterwards.
        if (in != nullptr)
            s.applyEvents (in, std::numeric_limits<uint32_t>::max(), next, in->size (in));

        s.sendEditorEvents (out);
        },
        };

    //==============================================================================
    // clap.state: the processor's own chunk, the bytes the VST3 keeps.
    bool saveState (const clap_plugin_t* p, const clap_ostream_t* stream)
    {
        auto& s = self (p);
        QUENRIX_CLAP_MAIN_THREAD (s);

        if (stream == nullptr)
            return false;

        juce::MemoryBlock chunk;
        // Only the gathering of the chunk runs inside withMessageThread; the host's stream is
        // written after it has returned.
        withMessageThread ([&]
                           { s.processor->getStateInformation (chunk); });

        // A stream may accept fewer bytes than it is offered. If a chunk of 10000 bytes is taken
        // 4096 at a time, done goes 4096, 8192, 10000.
        for (size_t done = 0; done < chunk.getSize();)
        {
            const auto written = stream->write (stream, static_cast<const char*> (chunk.getData()) + done, chunk.getSize() - done);

            // Zero counts as a failure as well: done would not move and the loop would never end.
            if (written <= 0)
                return false;

            done += (size_t) written;
        }

        return true;
    }

    // Reads all of the stream first: a stream that fails on the way changes nothing.
    bool loadState (const clap_plugin_t* p, const clap_istream_t* stream)
    {
        auto& s = self (p);
        QUENRIX_CLAP_MAIN_THREAD (s);
        constexpr size_t largest = 16 << 20; // far beyond any state of ours
        juce::MemoryOutputStream chunk;
        char buffer[4096];

        if (stream == nullptr)
            return false;

        for (;;)
        {
            const auto read = stream->read (stream, buffer, sizeof (buffer));

            // The negative result is tested first, so the cast to size_t only sees real counts.
            // The limit is checked before the bytes are added, which also keeps the total well
            // inside the int passed to setStateInformation.
            if (read < 0 || chunk.getDataSize() + (size_t) read > largest)
                return false;

            // In a CLAP stream 0 means the end, while a short read does not, so reading goes on
            // until 0 comes.
            if (read == 0)
                break;

            chunk.write (buffer, (size_t) read);
        }

        withMessageThread ([&]
                           {
            // Made inside the lambda so that it records whichever thread actually runs it, as the
            // parameter callbacks of the new state arrive on that thread.
            const SettingScope setting (s.settingState);
            s.processor->setStateInformation (chunk.getData(), (int) chunk.getDataSize()); });
        return true;
    }

    const clap_plugin_state_t state { saveState, loadState };

    //==============================================================================
    // clap.audio-ports: one stereo main input, one stereo main output, processed in place.
    const clap_plugin_audio_ports_t audioPorts {
        [] (const clap_plugin_t*, bool) -> uint32_t
        { return 1; },

        [] (const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info)
        {
        if (index != 0 || info == nullptr)
            return false;

        *info = {};
        info->id = 0;
        // At most one byte less than the field is copied, and info was zeroed above, so the name
        // always ends in a zero.
        std::strncpy (info->name, isInput ? "Input" : "Output", sizeof (info->name) - 1);
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        // Names port 0 of the other direction as the partner, so the host may use one buffer for
        // both; process then finds equal pointers and skips its copy.
        info->in_place_pair = 0;
        return true;
        },
        };

    const clap_plugin_latency_t latency { [] (const clap_plugin_t*) -> uint32_t
                                          { return 0; } };

    // The host's timer drives JUCE's message loop while a window is open (ClapGui.cpp).
    const clap_plugin_timer_support_t timerSupport { onTimer };

    //==============================================================================
    const void* getExtension (const clap_plugin_t*, const char* id)
    {
        if (id == nullptr)
            return nullptr;

        // The array is rebuilt on each call, but the addresses in it are of constants that live as
        // long as the library, so the host may keep the one it gets. An unknown id gives null,
        // CLAP's answer for an extension that is not supported.
        const std::pair<const char*, const void*> extensions[] = {
            { CLAP_EXT_PARAMS, &params },
            { CLAP_EXT_STATE, &state },
            { CLAP_EXT_AUDIO_PORTS, &audioPorts },
            { CLAP_EXT_LATENCY, &latency },
            { CLAP_EXT_GUI, &gui },
            { CLAP_EXT_TIMER_SUPPORT, &timerSupport },
        };

        for (const auto& [name, extension] : extensions)
            if (std::strcmp (id, name) == 0)
                return extension;

        return nullptr;
    }

    // The closing null is how the host finds the end of the list.
    const char* features[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_TRANSIENT_SHAPER, CLAP_PLUGIN_FEATURE_STEREO, nullptr };

    const clap_plugin_descriptor_t descriptor {
        CLAP_VERSION_INIT,
        pluginId,
        JucePlugin_Name,
        JucePlugin_Manufacturer,
        JucePlugin_ManufacturerWebsite,
        "",
        "",
        JucePlugin_VersionString,
        JucePlugin_Desc,
        features,
    };

    // Each lambda captures nothing, so that it converts to the plain C function pointer the table
    // needs; the Instance is reached through plugin_data alone.
    clap_plugin_t pluginTable (Instance* instance)
    {
        clap_plugin_t t {};
        t.desc = &descriptor;
        t.plugin_data = instance;
        t.init = [] (const clap_plugin_t* p)
        { return self (p).init(); };
        // The table p points to is a member of the Instance, so p is gone too once this returns.
        t.destroy = [] (const clap_plugin_t* p)
        { delete &self (p); };
        // The smallest block size is ignored: process cuts blocks at parameter events anyway, down
        // to a single frame.
        t.activate = [] (const clap_plugin_t* p, double rate, uint32_t, uint32_t maxFrames)
        { return self (p).activate (rate, maxFrames); };
        t.deactivate = [] (const clap_plugin_t* p)
        { self (p).processor->releaseResources(); };
        t.start_processing = [] (const clap_plugin_t* p)
        {
            // queue reads this flag to decide whether the host has to be asked for a flush.
            self (p).processing.store (true, std::memory_order_relaxed);
            return true;
        };
        t.stop_processing = [] (const clap_plugin_t* p)
        { self (p).processing.store (false, std::memory_order_relaxed); };
        t.reset = [] (const clap_plugin_t* p)
        { self (p).processor->reset(); };
        t.process = [] (const clap_plugin_t* p, const clap_process_t* process)
        {
            return process != nullptr ? self (p).process (*process) : CLAP_PROCESS_ERROR;
        };
        t.get_extension = getExtension;
        t.on_main_thread = [] (const clap_plugin_t*) {};
        return t;
    }

    //==============================================================================
    const clap_plugin_factory_t factory {
        [] (const clap_plugin_factory_t*) -> uint32_t
        { return 1; },
        [] (const clap_plugin_factory_t*, uint32_t index)
        { return index == 0 ? &descriptor : nullptr; },
        [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t*
        {
        // Both pointers are tested before strcmp and the version check read through them. A null
        // result tells the host that nothing was created.
        if (host == nullptr || id == nullptr || std::strcmp (id, pluginId) != 0 || ! clap_version_is_compatible (host->clap_version))
            return nullptr;

        auto* instance = new Instance (host);
        // The table is stored inside the Instance, so the returned pointer stays valid until the
        // host calls destroy, which frees both. The host's extensions are not looked up before
        // init.
        instance->plugin = pluginTable (instance);
        return &instance->plugin;
        },
        };
} // namespace

// The host finds this symbol by its exact name in the loaded library, hence extern "C" and the
// export. Loading and unloading need no work of their own, as each Instance builds and frees what
// it uses.
extern "C" JUCE_API const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    [] (const char*)
    { return true; },
    [] {},
    [] (const char* id) -> const void*
    { return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr; },
};
