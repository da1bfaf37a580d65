// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ClapHost.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <thread>

namespace quenrix::clap
{
    namespace
    {
        // Tells the thread-check extension which role the calling thread is playing. One thread
        // can act as both main and audio thread here: the flag is raised just around the calls
        // CLAP assigns to the audio thread and lowered right after them.
        thread_local bool inAudioThread = false;

        // An opened .clap: its entry initialised once, closed last.
        struct Library
        {
            void* handle = nullptr;
            // Set only once init has succeeded, so the destructor calls deinit for an initialised
            // entry and not for one that was refused.
            const clap_plugin_entry_t* entry = nullptr;
            const clap_plugin_factory_t* factory = nullptr;

            // deinit is code inside the library, so it has to run before dlclose unmaps it. After
            // a failed open just the handle may be set, and then only the handle is closed.
            ~Library()
            {
                if (entry != nullptr)
                    entry->deinit();

                if (handle != nullptr)
                    dlclose (handle);
            }

            // Returns false with error filled in at the first step that fails. What was opened up
            // to then stays in the members and is released by the destructor, so a failed Library
            // needs no cleanup by the caller.
            bool open (const std::string& path, std::string& error)
            {
                // RTLD_NOW makes missing symbols fail here, with a message, rather than at a first
                // call in the middle of processing. RTLD_LOCAL keeps the plug-in's symbols from
                // resolving those of other libraries loaded later.
                handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

                if (handle == nullptr)
                    return (error = "cannot open " + path + ": " + dlerror()), false;

                auto* e = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));

                if (e == nullptr || ! clap_version_is_compatible (e->clap_version))
                    return (error = path + " has no usable clap_entry"), false;

                if (! e->init (path.c_str()))
                    return (error = path + ": its clap_entry refused to initialise"), false;

                entry = e;
                factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));

                if (factory == nullptr || factory->get_plugin_count (factory) == 0)
                    return (error = path + " offers no plug-in"), false;

                return true;
            }
        };

        // Copies every string, because the descriptor's pointers lead into the plug-in library and
        // list() closes that library before its caller sees the result. A null string becomes an
        // empty one.
        Descriptor describe (const clap_plugin_descriptor_t& d)
        {
            const auto text = [] (const char* s)
            { return std::string (s != nullptr ? s : ""); };
            Descriptor result { text (d.id), text (d.name), text (d.vendor), text (d.url), text (d.version), text (d.description), {} };

            // The feature list is an array of C strings ended by a null pointer; the array itself
            // may be null too.
            for (auto* f = d.features; f != nullptr && *f != nullptr; ++f)
                result.features.emplace_back (*f);

            return result;
        }

        // Paths of the .clap files in search order: the CLAP_PATH folders from left to right, then
        // ~/.clap, then /usr/lib/clap. load() takes the first match, so this order decides which
        // of two files offering the same id wins. Subfolders are not searched.
        std::vector<std::string> clapFiles()
        {
            std::vector<std::string> folders;
            const auto* path = std::getenv ("CLAP_PATH");
            const auto* home = std::getenv ("HOME");

            for (std::string rest = path != nullptr ? path : ""; ! rest.empty();)
            {
                const auto colon = rest.find (':');
                folders.push_back (rest.substr (0, colon));
                // "a:b" gives "a" and leaves "b"; with no colon left, substr above takes the whole
                // rest and the empty string ends the loop. An empty part, as in "a::b", is pushed
                // as an empty folder name, which opendir refuses below.
                rest = colon == std::string::npos ? "" : rest.substr (colon + 1);
            }

            if (home != nullptr)
                folders.push_back (std::string (home) + "/.clap");

            folders.push_back ("/usr/lib/clap");
            std::vector<std::string> files;

            // A folder that does not exist or cannot be read is passed over without an error.
            for (const auto& folder : folders)
                if (auto* dir = opendir (folder.c_str()))
                {
                    std::vector<std::string> names;

                    while (auto* entry = readdir (dir))
                        if (const std::string name = entry->d_name; name.size() > 5 && name.ends_with (".clap"))
                            names.push_back (folder + "/" + name);

                    closedir (dir);
                    // readdir returns names in no particular order; sorting within the folder
                    // makes the search give the same result on each run.
                    std::sort (names.begin(), names.end());
                    files.insert (files.end(), names.begin(), names.end());
                }

            return files;
        }
    } // namespace

    struct Plugin::Impl
    {
        // Declared first and so destroyed last: the plug-in's code must still be mapped while
        // ~Impl calls into it and while the other members go.
        Library library;
        std::string path;
        // The plug-in is handed the address of this struct, and host_data points back to the Impl.
        // An Impl must therefore stay where it was allocated, which is why Plugin holds it by
        // pointer.
        clap_host_t host {};
        const clap_plugin_t* plugin = nullptr;
        const clap_plugin_params_t* params = nullptr;
        const clap_plugin_state_t* state = nullptr;
        Descriptor descriptor;
        std::vector<Parameter> parameters;
        // The thread that constructs the Impl, which is the one calling load(), counts as the main
        // thread from then on.
        std::thread::id mainThread = std::this_thread::get_id();
        bool activated = false, processing = false, offerTimers = true;
        uint32_t maxBlockSize = 0;
        int64_t steadyTime = 0;

        // queueValue() collects into queued while inFlight is what the plug-in reads during a
        // process or flush call. takeQueued() exchanges the two.
        std::vector<clap_event_param_value_t> queued, inFlight;
        std::vector<OutputEvent> sent;
        // Atomic because the plug-in raises it through the host's params extension, possibly from
        // another thread than the one that polls takeFlushRequest().
        std::atomic<bool> flushRequested { false };
        std::vector<std::pair<clap_id, uint32_t>> timers; // id, period
        clap_id nextTimer = 1;

        clap_input_events_t inEvents { this, &inSize, &inGet };
        clap_output_events_t outEvents { this, &tryPush };

        static uint32_t inSize (const clap_input_events_t* list) { return (uint32_t) static_cast<Impl*> (list->ctx)->inFlight.size(); }

        // The pointer leads into inFlight and holds until the next takeQueued(). An index past the
        // end gives null.
        static const clap_event_header_t* inGet (const clap_input_events_t* list, uint32_t index)
        {
            auto& events = static_cast<Impl*> (list->ctx)->inFlight;
            return index < events.size() ? &events[index].header : nullptr;
        }

        // Keeps parameter values and gesture begins and ends for outputEvents(). Other events are
        // dropped, yet still answered with true, since false would tell the plug-in that the list
        // could not take the event.
        static bool tryPush (const clap_output_events_t* list, const clap_event_header_t* e)
        {
            auto& self = *static_cast<Impl*> (list->ctx);

            if (e->space_id != CLAP_CORE_EVENT_SPACE_ID)
                return true;

            if (e->type == CLAP_EVENT_PARAM_VALUE)
                self.sent.push_back ({ e->type, reinterpret_cast<const clap_event_param_value_t*> (e)->param_id, reinterpret_cast<const clap_event_param_value_t*> (e)->value });
            else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END)
                self.sent.push_back ({ e->type, reinterpret_cast<const clap_event_param_gesture_t*> (e)->param_id, 0.0 });

            return true;
        }

        // Events in time order, as the plug-in may expect; equal times keep their order.
        void takeQueued()
        {
            // Swapping hands the buffers back and forth, so both vectors keep their capacity and,
            // once they have grown, later blocks need no allocation for events.
            inFlight.swap (queued);
            queued.clear();
            // An insertion sort: stable, and it allocates nothing while a block is being counted.
            for (size_t i = 1; i < inFlight.size(); ++i)
                for (auto k = i; k > 0 && inFlight[k].header.time < inFlight[k - 1].header.time; --k)
                    std::swap (inFlight[k], inFlight[k - 1]);
            // The output of the previous process or flush call ends here, so outputEvents() shows
            // that of the latest call alone.
            sent.clear();
        }

        static Impl& of (const clap_host_t* h) { return *static_cast<Impl*> (h->host_data); }

        // Undoes create() in reverse, as CLAP demands: stop processing, deactivate, destroy. The
        // two flags tell how far create() got, so a plug-in that failed halfway is taken down from
        // just that point.
        ~Impl()
        {
            if (plugin == nullptr)
                return;

            if (processing)
            {
                inAudioThread = true;
                plugin->stop_processing (plugin);
                inAudioThread = false;
            }

            if (activated)
                plugin->deactivate (plugin);

            plugin->destroy (plugin);
        }

        static const void* hostExtension (const clap_host_t*, const char* id);
        bool create (const std::string& pluginId, double sampleRate, uint32_t blockSize, std::string& error);
        void readParameters();
    };

    // The tables are static and shared by all instances; each callback finds its own Impl through
    // the host pointer it is given. An unsupported id gets null, which tells the plug-in to do
    // without that extension.
    const void* Plugin::Impl::hostExtension (const clap_host_t* h, const char* id)
    {
        static const clap_host_params_t params {
            [] (const clap_host_t*, clap_param_rescan_flags) {},
            [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [] (const clap_host_t* h)
            { of (h).flushRequested = true; },
        };
        static const clap_host_thread_check_t threadCheck {
            [] (const clap_host_t* h)
            { return std::this_thread::get_id() == of (h).mainThread && ! inAudioThread; },
            [] (const clap_host_t*)
            { return inAudioThread; },
        };
        static const clap_host_timer_support_t timerSupport {
            [] (const clap_host_t* h, uint32_t period, clap_id* id)
            {
            auto& self = of (h);
            *id = self.nextTimer++;
            self.timers.emplace_back (*id, period);
            return true;
            },
            [] (const clap_host_t* h, clap_id id)
            {
            auto& timers = of (h).timers;
            const auto before = timers.size();
            std::erase_if (timers, [id] (const auto& t)
                           { return t.first == id; });
            // The size shrinks only if the id was registered, so unregistering an unknown id
            // reports false.
            return timers.size() < before;
        },
            };

        if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
            return &params;
        if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0)
            return &threadCheck;
        // With offerTimers off the plug-in sees a host without timer support and has to cope as it
        // would in such a host.
        if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0 && of (h).offerTimers)
            return &timerSupport;

        return nullptr;
    }

    // Takes the plug-in from factory to processing: create, init, read its extensions and
    // parameters, activate, start. On failure it returns false and leaves the rest to ~Impl, which
    // also destroys a plug-in whose init failed.
    bool Plugin::Impl::create (const std::string& pluginId, double sampleRate, uint32_t blockSize, std::string& error)
    {
        const auto* f = library.factory;
        const clap_plugin_descriptor_t* chosen = nullptr;

        // An empty pluginId matches the first descriptor the factory gives; otherwise the id must
        // be equal in full.
        for (uint32_t i = 0; i < f->get_plugin_count (f) && chosen == nullptr; ++i)
            if (const auto* d = f->get_plugin_descriptor (f, i); d != nullptr && (pluginId.empty() || pluginId == d->id))
                chosen = d;

        if (chosen == nullptr)
            return (error = path + " has no plug-in " + pluginId), false;

        // Filled in before create_plugin, as the plug-in may call the host from its init on. Its
        // requests for a restart, for processing and for a main-thread callback are accepted and
        // do nothing.
        host = { CLAP_VERSION_INIT, this, "quenrix-clap-host", "Quenrix", "https://quenrix.example", "1.0.0", &hostExtension, [] (const clap_host_t*) {}, [] (const clap_host_t*) {}, [] (const clap_host_t*) {} };
        plugin = f->create_plugin (f, &host, chosen->id);

        if (plugin == nullptr || ! plugin->init (plugin))
            return (error = path + ": the plug-in " + chosen->id + " could not be created"), false;

        // The descriptor is copied and the extensions are asked for only after init has succeeded.
        // params and state stay null if the plug-in lacks them, and the methods using them check
        // for that.
        descriptor = describe (*plugin->desc);
        params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
        readParameters();

        // Promises blocks of 1 to blockSize samples. Activation is a main-thread call, so
        // inAudioThread is raised only after it, for start_processing.
        if (! plugin->activate (plugin, sampleRate, 1, blockSize))
            return (error = path + ": the plug-in would not activate"), false;

        // Set before start_processing, so that ~Impl still deactivates a plug-in that refuses to
        // start.
        activated = true;
        maxBlockSize = blockSize;
        inAudioThread = true;
        processing = plugin->start_processing (plugin);
        inAudioThread = false;

        if (! processing)
            return (error = path + ": the plug-in would not start processing"), false;

        return true;
    }

    // Without the params extension the list stays empty. It is filled once, from create(), and so
    // findParameter() can hand out pointers into it.
    void Plugin::Impl::readParameters()
    {
        for (uint32_t i = 0; params != nullptr && i < params->count (plugin); ++i)
        {
            clap_param_info_t info {};

            if (params->get_info (plugin, i, &info))
                parameters.push_back ({ info.id, info.flags, info.name, info.module, info.min_value, info.max_value, info.default_value });
        }
    }

    // fileOrId is taken as a path if it has a slash or ends in .clap, and pluginId then picks the
    // plug-in within it. Anything else is a plug-in id to search for, which replaces pluginId.
    // Returns null with error set on failure.
    std::unique_ptr<Plugin> Plugin::load (const std::string& fileOrId, double sampleRate, uint32_t maxBlockSize, std::string& error, const std::string& pluginId, bool offerTimers)
    {
        auto impl = std::make_unique<Impl>();
        auto path = fileOrId, id = pluginId;

        // Not a file: the first .clap on the search path whose factory offers that id.
        if (fileOrId.find ('/') == std::string::npos && ! fileOrId.ends_with (".clap"))
        {
            path.clear();

            for (const auto& candidate : clapFiles())
            {
                std::string ignored;

                // Opens and closes each candidate in turn. A file that does not load yields an
                // empty list and its error is dropped, so it does not end the search; the check
                // for an empty path keeps the first match.
                for (const auto& d : list (candidate, ignored))
                    if (d.id == fileOrId && path.empty())
                        path = candidate;
            }

            if (path.empty())
                return (error = "no .clap in CLAP_PATH, ~/.clap or /usr/lib/clap offers " + fileOrId), nullptr;

            id = fileOrId;
        }

        impl->path = path;
        // Must be set before create(), because the plug-in may ask for the timer extension as
        // early as its init.
        impl->offerTimers = offerTimers;

        if (! impl->library.open (path, error) || ! impl->create (id, sampleRate, maxBlockSize, error))
            return nullptr;

        return std::unique_ptr<Plugin> (new Plugin (std::move (impl)));
    }

    // Reads the descriptors without creating a plug-in. An empty result with error set means the
    // file could not be opened.
    std::vector<Descriptor> Plugin::list (const std::string& file, std::string& error)
    {
        Library library;
        std::vector<Descriptor> result;

        if (! library.open (file, error))
            return result;

        for (uint32_t i = 0; i < library.factory->get_plugin_count (library.factory); ++i)
            if (const auto* d = library.factory->get_plugin_descriptor (library.factory, i))
                result.push_back (describe (*d));

        return result;
    }

    Plugin::Plugin (std::unique_ptr<Impl> i)
        : impl (std::move (i))
    {
    }
    Plugin::~Plugin() = default;

    const Descriptor& Plugin::descriptor() const { return impl->descriptor; }
    const std::string& Plugin::file() const { return impl->path; }
    const std::vector<Parameter>& Plugin::parameters() const { return impl->parameters; }
    const std::vector<OutputEvent>& Plugin::outputEvents() const { return impl->sent; }
    const void* Plugin::rawPlugin() const { return impl->plugin; }
    const void* Plugin::extension (const char* id) const { return impl->plugin->get_extension (impl->plugin, id); }
    // Reads and clears the flag in one step, so a request arriving in between is not lost. Several
    // requests made before a call count as one.
    bool Plugin::takeFlushRequest() { return impl->flushRequested.exchange (false); }

    std::vector<Port> Plugin::ports (bool inputs) const
    {
        std::vector<Port> result;
        const auto* ext = static_cast<const clap_plugin_audio_ports_t*> (extension (CLAP_EXT_AUDIO_PORTS));

        for (uint32_t i = 0; ext != nullptr && i < ext->count (impl->plugin, inputs); ++i)
        {
            clap_audio_port_info_t info {};

            if (ext->get (impl->plugin, i, inputs, &info))
                result.push_back ({ info.id, info.channel_count, info.flags, info.in_place_pair, info.name, info.port_type != nullptr ? info.port_type : "" });
        }

        return result;
    }

    // nullopt means the plug-in has no latency extension, which differs from one that reports 0
    // samples.
    std::optional<uint32_t> Plugin::latency() const
    {
        const auto* ext = static_cast<const clap_plugin_latency_t*> (extension (CLAP_EXT_LATENCY));
        return ext != nullptr ? std::optional (ext->get (impl->plugin)) : std::nullopt;
    }

    // Compares names without regard to case; of several equal names the first wins. The pointer
    // belongs to this Plugin and is null if nothing matches.
    const Parameter* Plugin::findParameter (const std::string& name) const
    {
        const auto lower = [] (std::string s)
        {
            // The unsigned char parameter matters: tolower is undefined for negative values, which
            // a plain char holds for bytes above 127.
            std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c)
                            { return (char) std::tolower (c); });
            return s;
        };

        for (const auto& p : impl->parameters)
            if (lower (p.name) == lower (name))
                return &p;

        return nullptr;
    }

    std::optional<double> Plugin::value (uint32_t id) const
    {
        double v = 0.0;
        return impl->params != nullptr && impl->params->get_value (impl->plugin, id, &v) ? std::optional (v) : std::nullopt;
    }

    std::optional<std::string> Plugin::valueToText (uint32_t id, double v) const
    {
        char text[CLAP_NAME_SIZE] {};
        return impl->params != nullptr && impl->params->value_to_text (impl->plugin, id, v, text, sizeof (text)) ? std::optional<std::string> (text) : std::nullopt;
    }

    std::optional<double> Plugin::textToValue (uint32_t id, const std::string& text) const
    {
        double v = 0.0;
        return impl->params != nullptr && impl->params->text_to_value (impl->plugin, id, text.c_str(), &v) ? std::optional (v) : std::nullopt;
    }

    // Takes effect with the next process() or flush(). time is the sample offset within that
    // block; values may be queued in any order, as takeQueued() sorts them.
    void Plugin::queueValue (uint32_t id, double v, uint32_t time)
    {
        clap_event_param_value_t e {};
        e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        e.param_id = id;
        // -1 is CLAP's wildcard: the value applies to the parameter as a whole and not to a single
        // note, port, channel or key.
        e.note_id = e.port_index = e.channel = e.key = -1;
        e.value = v;
        impl->queued.push_back (e);
    }

    // Runs one block through one stereo input and one stereo output, so in and out must each hold
    // two channel pointers. Returns the plug-in's clap_process_status unchanged.
    int Plugin::process (const float* const* in, float* const* out, uint32_t numSamples)
    {
        auto& s = *impl;
        s.takeQueued();
        // CLAP's buffer struct has no const variant, hence the cast, also for the input.
        clap_audio_buffer_t input { const_cast<float**> (in), nullptr, 2, 0, 0 };
        clap_audio_buffer_t output { const_cast<float**> (out), nullptr, 2, 0, 0 };
        clap_process_t p {};
        p.steady_time = s.steadyTime;
        p.frames_count = numSamples;
        p.audio_inputs = &input;
        p.audio_outputs = &output;
        p.audio_inputs_count = p.audio_outputs_count = 1;
        p.in_events = &s.inEvents;
        p.out_events = &s.outEvents;

        inAudioThread = true;
        const auto status = s.plugin->process (s.plugin, &p);
        inAudioThread = false;
        // Counts the samples of earlier blocks: after blocks of 512 and 256 the third one starts
        // at 768.
        s.steadyTime += numSamples;
        return status;
    }

    // Delivers the queued values without any audio. Without the params extension they are
    // discarded, since takeQueued() has already emptied the queue.
    void Plugin::flush()
    {
        impl->takeQueued();

        if (impl->params != nullptr)
            impl->params->flush (impl->plugin, &impl->inEvents, &impl->outEvents);
    }

    void Plugin::setProcessing (bool shouldProcess)
    {
        auto& s = *impl;

        // Asking for the current state does nothing, so the plug-in sees starts and stops strictly
        // in turn.
        if (shouldProcess == s.processing)
            return;

        inAudioThread = true;

        // The plug-in may refuse to start; processing then stays false and a later call tries
        // again.
        if (shouldProcess)
            s.processing = s.plugin->start_processing (s.plugin);
        else
        {
            s.plugin->stop_processing (s.plugin);
            s.processing = false;
        }

        inAudioThread = false;
    }

    // Calls each registered timer once and leaves the pace to the caller; the periods are not
    // consulted.
    void Plugin::runTimers()
    {
        const auto* ext = static_cast<const clap_plugin_timer_support_t*> (extension (CLAP_EXT_TIMER_SUPPORT));

        // Walks a copy, since on_timer may register or unregister timers, and changing the vector
        // during the loop would invalidate its iterators.
        for (const auto timers = impl->timers; const auto& [id, period] : timers)
            if (ext != nullptr)
                ext->on_timer (impl->plugin, id);
    }

    // nullopt if the plug-in has no state extension or its save reports failure; an empty vector
    // is a successful save that wrote nothing.
    std::optional<std::vector<uint8_t>> Plugin::saveState()
    {
        struct Sink
        {
            std::vector<uint8_t> bytes;
        } sink;

        clap_ostream_t stream { &sink, [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
                                {
            auto& bytes = static_cast<Sink*> (s->ctx)->bytes;
            bytes.insert (bytes.end(), static_cast<const uint8_t*> (data), static_cast<const uint8_t*> (data) + size);
            // Each write is taken in full, so the plug-in never meets a partial write here.
            return (int64_t) size;
                               } };

        if (impl->state == nullptr || ! impl->state->save (impl->plugin, &stream))
            return std::nullopt;

        return sink.bytes;
    }

    // Feeds bytes to the plug-in's load. maxChunk limits what one read returns, with 0 for no
    // limit: 10 bytes with maxChunk 4 arrive as 4, 4 and 2. The read after that returns 0 for the
    // end, or -1, a read error, if failAtEnd is set.
    bool Plugin::loadState (const std::vector<uint8_t>& bytes, size_t maxChunk, bool failAtEnd)
    {
        struct Source
        {
            const std::vector<uint8_t>& bytes;
            size_t position, maxChunk;
            bool failAtEnd;
        } source { bytes, 0, maxChunk, failAtEnd };

        clap_istream_t stream { &source, [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
                                {
            auto& src = *static_cast<Source*> (s->ctx);
            auto n = std::min<uint64_t> (size, src.bytes.size() - src.position);

            if (src.maxChunk > 0)
                n = std::min<uint64_t> (n, src.maxChunk);

            if (n == 0 && src.failAtEnd)
                return -1;

            if (n > 0) // an empty state has no data pointer
                std::memcpy (buffer, src.bytes.data() + src.position, n);
            src.position += n;
            return (int64_t) n;
                               } };

        // The stream refers to locals and to the caller's bytes, so it is usable only during this
        // call.
        return impl->state != nullptr && impl->state->load (impl->plugin, &stream);
    }
} // namespace quenrix::clap
