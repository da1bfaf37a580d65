// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"
#include "wrap/EmbeddedEditor.h"

#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin.h>

#include <array>
#include <thread>

// One plug-in instance of the CLAP wrapper (ClapPlugin.cpp says how a call reaches the
// processor), shared with the window's extension in ClapGui.cpp.
namespace quenrix::clapwrap
{
    constexpr std::array<const char*, 3> parameterIds { "attack", "sustain", "mix" };

    // One edit of the user's, queued from the message thread to process or flush.
    struct EditorEvent
    {
        enum Kind : uint16_t
        {
            begin,
            value,
            end
        } kind = value;
        uint16_t index = 0;
        double plainValue = 0.0;
    };

    struct Instance final : private juce::AudioProcessorListener
    {
        explicit Instance (const clap_host_t* h);
        ~Instance() override;

        bool init();
        bool activate (double sampleRate, uint32_t maxFrames);
        clap_process_status process (const clap_process_t& p);
        void applyEvents (const clap_input_events_t* in, uint32_t upTo, uint32_t& next, uint32_t count);
        void applyValue (const clap_event_param_value_t& e);
        void sendEditorEvents (const clap_output_events_t* out);
        int indexOf (clap_id id) const;

        bool isMainThread() const { return threadCheck == nullptr || threadCheck->is_main_thread (host); }
        bool isAudioThread() const { return threadCheck == nullptr || threadCheck->is_audio_thread (host); }

        clap_plugin_t plugin {};
        const clap_host_t* host = nullptr;
        const clap_host_params_t* hostParams = nullptr;
        const clap_host_thread_check_t* threadCheck = nullptr;

        quenrix::wrap::PluginMessageThread messageThread;
        std::unique_ptr<QuenrixAudioProcessor> processor;
        std::array<juce::RangedAudioParameter*, 3> parameters {};
        std::array<clap_id, 3> ids {};
        juce::AudioBuffer<float> piece; // refers to the host's buffers, never owns memory
        juce::MidiBuffer midi;
        std::atomic<bool> processing { false };

        // The thread that is handing the host's values to the parameters (events in process or
        // flush, which never overlap; a restored state), so that the listener does not send them
        // back as the user's edits. Not thread_local: its first use in a loaded library allocates.
        std::atomic<std::thread::id> settingEvents {}, settingState {};
        bool isHostSetting() const;

        std::array<EditorEvent, 512> editorEvents;
        juce::AbstractFifo editorFifo { (int) editorEvents.size() };

        // The window (ClapGui.cpp): made at set_parent, at the host's scale.
        std::unique_ptr<quenrix::wrap::EmbeddedEditor> editor;
        const clap_host_timer_support_t* hostTimers = nullptr;
        clap_id timer = CLAP_INVALID_ID;
        float scale = 1.0f;
        bool guiCreated = false;

    private:
        void queue (EditorEvent e);
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    };

    inline Instance& self (const clap_plugin_t* p) { return *static_cast<Instance*> (p->plugin_data); }

// The host's thread check, asserted in debug builds where the host offers it.
#define QUENRIX_CLAP_MAIN_THREAD(instance) jassert ((instance).isMainThread())
#define QUENRIX_CLAP_AUDIO_THREAD(instance) jassert ((instance).isAudioThread())

    // Runs f with the message thread held: the processor's timers and listeners belong to it.
    template <typename F>
    void withMessageThread (F&& f)
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        {
            f();
            return;
        }

        const juce::MessageManagerLock lock;
        f();
    }

    // clap.gui, in ClapGui.cpp.
    extern const clap_plugin_gui_t gui;
    void onTimer (const clap_plugin_t* plugin, clap_id timer);
    void closeEditor (Instance& instance);
} // namespace quenrix::clapwrap
