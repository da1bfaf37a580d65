// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Lv2Host.h"
#include "LilvLibrary.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/units/units.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <set>
#include <unordered_map>

namespace quenrix::lv2
{
    namespace
    {
        // URIDs for the host and the plug-in; the strings stay put, so unmap can return them.
        struct UridMap
        {
            // Forward lookup from URI to number. The reverse lookup is by position in uris, so an
            // entry must be added to both together.
            std::unordered_map<std::string, LV2_URID> ids;
            // A deque leaves its elements in place when it grows at the end. In a vector, growth
            // would move the strings and invalidate pointers already returned by unmapUrid.
            std::deque<std::string> uris;
            // Both C structs carry this object's address as their handle, so the map must not be
            // copied or moved once a plug-in or lilv has seen them.
            LV2_URID_Map map { this, &UridMap::mapUri };
            LV2_URID_Unmap unmap { this, &UridMap::unmapUrid };

            // Returns the known number of a URI, or appends it and uses the new size as its
            // number. The first URI gets 1, the second 2, and a repeat of the first gets 1 again;
            // 0 is left free because LV2 reserves it for no URID.
            LV2_URID operator() (const char* uri)
            {
                if (auto found = ids.find (uri); found != ids.end())
                    return found->second;

                uris.emplace_back (uri);
                const auto id = (LV2_URID) uris.size();
                ids.emplace (uri, id);
                return id;
            }

            static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
            {
                return (*static_cast<UridMap*> (handle)) (uri);
            }

            static const char* unmapUrid (LV2_URID_Unmap_Handle handle, LV2_URID id)
            {
                auto& self = *static_cast<UridMap*> (handle);
                // Numbers start at 1 and positions at 0, so id 3 is found at uris[2]. Zero and
                // numbers not yet handed out give null.
                return id > 0 && id <= self.uris.size() ? self.uris[id - 1].c_str() : nullptr;
            }
        };

        // Owns one lilv node and frees it at the end of the scope, early returns included. Wrap
        // only nodes the caller must free, not those lilv lends out, such as a plug-in's URI.
        // Copying is off because two owners would free the node twice.
        struct Node
        {
            LilvNode* node;
            explicit Node (LilvNode* n)
                : node (n)
            {
            }
            ~Node() { lilv().lilv_node_free (node); }
            Node (const Node&) = delete;
            Node& operator= (const Node&) = delete;
            operator const LilvNode*() const { return node; }
        };

        bool startsWith (const std::string& text, const char* prefix)
        {
            // Searching backwards from position 0 can only match at the start, so the rest of the
            // text is not scanned.
            return text.rfind (prefix, 0) == 0;
        }

    } // namespace

    // Holds the lilv world, the instance and the memory the instance is connected to. Features,
    // options and ports keep raw pointers into this object, so it has to stay at one address,
    // which load ensures by creating it on the heap.
    struct Plugin::Impl
    {
        // Created through the function table during construction, so openLilv must have succeeded
        // before an Impl is made.
        LilvWorld* world = lilv().lilv_world_new();
        const LilvPlugin* plugin = nullptr;
        LilvInstance* instance = nullptr;
        UridMap urids;

        // The options point at these fields rather than copying them, so they must live as long as
        // the instance. minBlock stays 0, which tells the plug-in that there is no lower limit to
        // rely on.
        int32_t maxBlock = 0, minBlock = 0;
        int64_t maxBlock64 = 0;
        BlockLength blockLength = BlockLength::int32;
        float rate = 0.0f;
        std::vector<LV2_Options_Option> options;
        LV2_Feature mapFeature { LV2_URID__map, &urids.map };
        LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmap };
        // The data pointer is filled in by open once the option list is complete.
        LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
        LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        std::vector<const LV2_Feature*> features;

        std::string uri, name;
        std::vector<Port> ports;
        // All three are indexed by LV2 port index, not by position in parameters. The instance
        // holds pointers to elements of controls, so that vector must not be resized after the
        // ports are connected.
        std::vector<float> controls, minimums, maximums;
        // Port indices in port order: the channel in[i] of process goes to port audioIn[i], and
        // likewise for the outputs.
        std::vector<uint32_t> audioIn, audioOut;
        std::vector<Parameter> parameters;

        // Atom sequences, 64-bit aligned as the atom extension asks: the input stays empty.
        std::vector<uint64_t> atomIn, atomOut;
        // -1 means that no such port has been found.
        int atomInPort = -1, atomOutPort = -1;

        LV2_URID chunkType = 0, sequenceType = 0;

        // The instance goes before the world, since the world owns the plug-in data it was made
        // from. When open failed before instantiation only the world is freed. A non-null instance
        // has also been activated, as open has no exit between the two steps, so deactivate has
        // its matching call.
        ~Impl()
        {
            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv().lilv_instance_free (instance);
            }

            lilv().lilv_world_free (world);
        }

        LV2_URID id (const char* u) { return urids (u); }

        bool open (const std::string& bundleOrUri, double sampleRate, int maxBlockSize, std::string& error)
        {
            chunkType = id (LV2_ATOM__Chunk);
            sequenceType = id (LV2_ATOM__Sequence);

            // These prefixes select a search of the installed plug-ins by URI; other text is taken
            // as a path on disk.
            if (startsWith (bundleOrUri, "http:") || startsWith (bundleOrUri, "https:") || startsWith (bundleOrUri, "urn:"))
            {
                lilv().lilv_world_load_all (world);
                Node wanted (lilv().lilv_new_uri (world, bundleOrUri.c_str()));
                plugin = lilv().lilv_plugins_get_by_uri (lilv().lilv_world_get_all_plugins (world), wanted);

                if (plugin == nullptr)
                {
                    error = "no LV2 plug-in " + bundleOrUri + " on the LV2 path";
                    return false;
                }
            }
            else
            {
                // With a null buffer realpath allocates the absolute path with malloc, hence the
                // std::free below. It returns null when the path does not exist.
                char* resolved = realpath (bundleOrUri.c_str(), nullptr);

                if (resolved == nullptr)
                {
                    error = "no plug-in bundle at " + bundleOrUri;
                    return false;
                }

                std::string path (resolved);
                std::free (resolved);
                Node bundle (lilv().lilv_new_file_uri (world, nullptr, (path + "/").c_str()));
                lilv().lilv_world_load_bundle (world, bundle);
                const auto* all = lilv().lilv_world_get_all_plugins (world);

                QUENRIX_LILV_FOREACH (plugins, i, all)
                {
                    const auto* candidate = lilv().lilv_plugins_get (all, i);

                    // A bundle may hold several plug-ins; the first one lilv lists for it is
                    // taken.
                    if (lilv().lilv_node_equals (lilv().lilv_plugin_get_bundle_uri (candidate), bundle))
                    {
                        plugin = candidate;
                        break;
                    }
                }

                if (plugin == nullptr)
                {
                    error = "no LV2 plug-in could be loaded from " + bundleOrUri;
                    return false;
                }
            }

            uri = lilv().lilv_node_as_uri (lilv().lilv_plugin_get_uri (plugin));

            // The name is a new node that must be freed, unlike the URI node above, which belongs
            // to the plug-in.
            if (LilvNode* n = lilv().lilv_plugin_get_name (plugin))
            {
                name = lilv().lilv_node_as_string (n);
                lilv().lilv_node_free (n);
            }

            // Required features are checked before instantiation, and the missing ones are
            // gathered so that a single error names them together.
            const std::set<std::string> supported { LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options, LV2_BUF_SIZE__boundedBlockLength };
            LilvNodes* required = lilv().lilv_plugin_get_required_features (plugin);
            std::string missing;

            QUENRIX_LILV_FOREACH (nodes, i, required)
            if (const std::string feature = lilv().lilv_node_as_uri (lilv().lilv_nodes_get (required, i)); supported.count (feature) == 0)
                missing += " " + feature;

            lilv().lilv_nodes_free (required);

            if (! missing.empty())
            {
                error = "the plug-in needs features this host lacks:" + missing;
                return false;
            }

            // The values are set before instantiation because the plug-in may read them through
            // the option pointers while it is being created.
            maxBlock = maxBlockSize;
            rate = (float) sampleRate;
            maxBlock64 = maxBlockSize;
            options = {
                { LV2_OPTIONS_INSTANCE, 0, id (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), id (LV2_ATOM__Int), &minBlock },
                { LV2_OPTIONS_INSTANCE, 0, id (LV2_PARAMETERS__sampleRate), sizeof (float), id (LV2_ATOM__Float), &rate },
            };

            // The int32 mode points at the 32-bit field. The other modes that send the option
            // declare eight bytes and so need maxBlock64 behind them; none leaves the maximum out.
            if (blockLength == BlockLength::int32)
                options.push_back ({ LV2_OPTIONS_INSTANCE, 0, id (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), id (LV2_ATOM__Int), &maxBlock });
            else if (blockLength != BlockLength::none)
                options.push_back ({ LV2_OPTIONS_INSTANCE, 0, id (LV2_BUF_SIZE__maxBlockLength), sizeof (int64_t), id (blockLength == BlockLength::int64 ? LV2_ATOM__Int : LV2_ATOM__Long), &maxBlock64 });

            // The zeroed entry ends the list. The data pointer is taken only after this last
            // push_back, since growth could move the array.
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
            optionsFeature.data = options.data();
            features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

            // This comes before instantiation because it sizes the buffers connected below and
            // turns down ports the host cannot serve while there is no instance to undo.
            if (! describePorts (error))
                return false;

            instance = lilv().lilv_plugin_instantiate (plugin, sampleRate, features.data());

            if (instance == nullptr)
            {
                error = "the plug-in " + uri + " could not be instantiated";
                return false;
            }

            // Control and atom buffers stay put for the life of the instance, so they are
            // connected once. Audio ports are left to process, which gets new pointers with each
            // block, and the remaining ports, which describePorts accepted only as optional, get
            // null.
            for (const auto& port : ports)
            {
                if (port.isControl)
                    lilv_instance_connect_port (instance, port.index, &controls[port.index]);
                else if ((int) port.index == atomInPort)
                    lilv_instance_connect_port (instance, port.index, atomIn.data());
                else if ((int) port.index == atomOutPort)
                    lilv_instance_connect_port (instance, port.index, atomOut.data());
                else if (! port.isAudio)
                    lilv_instance_connect_port (instance, port.index, nullptr);
            }

            lilv_instance_activate (instance);
            return true;
        }

        // An enabled port starts enabled; a port without designation is one of the controls.
        void describeControl (const LilvPort* p, const Port& port, float defaultValue)
        {
            Node designationPredicate (lilv().lilv_new_uri (world, LV2_CORE__designation));
            Node enabled (lilv().lilv_new_uri (world, LV2_CORE__enabled));

            // A port with any designation is kept out of parameters, though setParameter and
            // controlValue can still reach it through ports.
            if (LilvNodes* designation = lilv().lilv_port_get_value (plugin, p, designationPredicate))
            {
                // This overrides the declared default, so an enabled port whose default is 0 still
                // starts at 1.
                if (lilv().lilv_nodes_contains (designation, enabled))
                    controls[port.index] = 1.0f;
                lilv().lilv_nodes_free (designation);
                return;
            }

            Parameter parameter;
            parameter.symbol = port.symbol;
            parameter.label = port.name;
            parameter.index = port.index;
            parameter.minimum = minimums[port.index];
            parameter.maximum = maximums[port.index];
            // The declared default is passed on as it is, so it is NaN when the port declares
            // none, while the control itself then starts at 0.
            parameter.defaultValue = defaultValue;
            Node unitPredicate (lilv().lilv_new_uri (world, LV2_UNITS__unit));

            if (LilvNodes* units = lilv().lilv_port_get_value (plugin, p, unitPredicate))
            {
                // If a port lists several units, the last one read remains.
                QUENRIX_LILV_FOREACH (nodes, u, units)
                parameter.unit = lilv().lilv_node_as_string (lilv().lilv_nodes_get (units, u));
                lilv().lilv_nodes_free (units);
            }

            parameters.push_back (std::move (parameter));
        }

        bool describePorts (std::string& error)
        {
            Node audioClass (lilv().lilv_new_uri (world, LV2_CORE__AudioPort));
            Node controlClass (lilv().lilv_new_uri (world, LV2_CORE__ControlPort));
            Node atomClass (lilv().lilv_new_uri (world, LV2_ATOM__AtomPort));
            Node inputClass (lilv().lilv_new_uri (world, LV2_CORE__InputPort));
            Node optional (lilv().lilv_new_uri (world, LV2_CORE__connectionOptional));
            Node minimumSize (lilv().lilv_new_uri (world, "http://lv2plug.in/ns/ext/resize-port#minimumSize"));

            const auto count = lilv().lilv_plugin_get_num_ports (plugin);
            std::vector<float> defaults (count);
            minimums.assign (count, 0.0f);
            maximums.assign (count, 1.0f);
            // lilv writes one value per port into each array, so all three need count elements
            // beforehand. A value the plug-in does not declare comes back as NaN.
            lilv().lilv_plugin_get_port_ranges_float (plugin, minimums.data(), maximums.data(), defaults.data());
            controls.assign (count, 0.0f);
            size_t atomBytes = 8192;

            for (uint32_t i = 0; i < count; ++i)
            {
                const auto* p = lilv().lilv_plugin_get_port_by_index (plugin, i);
                Port port;
                port.index = i;
                port.symbol = lilv().lilv_node_as_string (lilv().lilv_port_get_symbol (plugin, p));

                if (LilvNode* n = lilv().lilv_port_get_name (plugin, p))
                {
                    port.name = lilv().lilv_node_as_string (n);
                    lilv().lilv_node_free (n);
                }

                port.isInput = lilv().lilv_port_is_a (plugin, p, inputClass);
                port.isAudio = lilv().lilv_port_is_a (plugin, p, audioClass);
                port.isControl = lilv().lilv_port_is_a (plugin, p, controlClass);
                port.isAtom = lilv().lilv_port_is_a (plugin, p, atomClass);

                // The order of the tests decides a port's role. Only the first atom input and the
                // first atom output get a buffer; a second atom input is accepted if it is marked
                // connectionOptional and otherwise makes loading fail. A control without a default
                // starts at 0, since NaN would reach the plug-in as its value.
                if (port.isAudio)
                    (port.isInput ? audioIn : audioOut).push_back (i);
                else if (port.isControl)
                    controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                else if (port.isAtom && port.isInput && atomInPort < 0)
                    atomInPort = (int) i;
                else if (port.isAtom && ! port.isInput && atomOutPort < 0)
                    atomOutPort = (int) i;
                else if (! lilv().lilv_port_has_property (plugin, p, optional))
                {
                    error = "the plug-in's port " + port.symbol + " is of a kind this host does not connect";
                    return false;
                }

                // Must follow the assignment of the default above, or the 1 that describeControl
                // writes for an enabled port would be overwritten.
                if (port.isControl && port.isInput)
                    describeControl (p, port, defaults[i]);

                // The largest minimum size among the atom ports is used for both buffers, with
                // 8192 bytes as the floor.
                if (port.isAtom)
                    if (LilvNodes* sizes = lilv().lilv_port_get_value (plugin, p, minimumSize))
                    {
                        QUENRIX_LILV_FOREACH (nodes, s, sizes)
                        atomBytes = std::max (atomBytes, (size_t) lilv().lilv_node_as_int (lilv().lilv_nodes_get (sizes, s)));
                        lilv().lilv_nodes_free (sizes);
                    }

                ports.push_back (std::move (port));
            }

            // The extra word covers the remainder of the division. 8192 bytes give 1025 words, or
            // 8200 bytes; a request for 8196 also gives 1025, which still holds it.
            atomIn.assign (atomBytes / 8 + 1, 0);
            atomOut.assign (atomBytes / 8 + 1, 0);
            return true;
        }

        // An empty input sequence, and the whole output buffer offered to the plug-in.
        void prepareSequences()
        {
            auto* in = reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data());
            // The size counts what follows the atom header, here just the 8-byte sequence body,
            // which means no events.
            in->atom = { sizeof (LV2_Atom_Sequence_Body), sequenceType };
            in->body = { 0, 0 };
            auto* out = reinterpret_cast<LV2_Atom*> (atomOut.data());
            // For an output the size states the room after the 8-byte header: 8200 bytes of buffer
            // leave 8192. The plug-in replaces size and type with those of what it wrote, so both
            // must be set again before the next run.
            out->size = (uint32_t) (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
            out->type = chunkType;
        }

        // Callback through which lilv reads the control inputs by symbol while saveState builds a
        // state. It returns a pointer into controls, not a copy, and for an unknown symbol null
        // with size and type 0.
        static const void* portValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
        {
            auto& impl = *static_cast<Impl*> (self);

            for (const auto& port : impl.ports)
                if (port.isControl && port.isInput && port.symbol == symbol)
                {
                    *size = sizeof (float);
                    *type = impl.id (LV2_ATOM__Float);
                    return &impl.controls[port.index];
                }

            *size = 0;
            *type = 0;
            return nullptr;
        }

        // Counterpart of portValue for restoreState. Values that are not a 4-byte atom Float are
        // ignored, as are unknown symbols, so those controls keep what they had. A stored value
        // reaches the plug-in at its next run.
        static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
        {
            auto& impl = *static_cast<Impl*> (self);

            if (size != sizeof (float) || type != impl.id (LV2_ATOM__Float))
                return;

            for (const auto& port : impl.ports)
                if (port.isControl && port.isInput && port.symbol == symbol)
                    impl.controls[port.index] = *static_cast<const float*> (value);
        }

        const LV2_State_Interface* stateInterface() const
        {
            // Null when the plug-in does not offer the state extension.
            return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        }
    };

    std::unique_ptr<Plugin> Plugin::load (const std::string& bundleOrUri, double sampleRate, int maxBlockSize, std::string& error, BlockLength blockLength)
    {
        if (! openLilv (error))
            return {};

        // Only after openLilv, because constructing Impl already calls lilv through the table.
        auto impl = std::make_unique<Impl>();

        // Must be set before open, which reads it when building the options.
        impl->blockLength = blockLength;

        // On failure the unique_ptr destroys the half-opened Impl, which frees the world.
        if (! impl->open (bundleOrUri, sampleRate, maxBlockSize, error))
            return {};

        return std::unique_ptr<Plugin> (new Plugin (std::move (impl)));
    }

    Plugin::Plugin (std::unique_ptr<Impl> i)
        : impl (std::move (i))
    {
    }
    // Defined here because deleting the unique_ptr needs the complete Impl type.
    Plugin::~Plugin() = default;

    const std::string& Plugin::uri() const { return impl->uri; }
    const std::string& Plugin::name() const { return impl->name; }
    const std::vector<Port>& Plugin::ports() const { return impl->ports; }
    const std::vector<Parameter>& Plugin::parameters() const { return impl->parameters; }
    int Plugin::numAudioInputs() const { return (int) impl->audioIn.size(); }
    int Plugin::numAudioOutputs() const { return (int) impl->audioOut.size(); }
    int Plugin::maxBlockSize() const { return impl->maxBlock; }
    bool Plugin::hasStateInterface() const { return impl->stateInterface() != nullptr; }

    // Reads the current value of a control input by its symbol. Output controls and unknown
    // symbols give an empty result.
    std::optional<float> Plugin::controlValue (const std::string& symbol) const
    {
        for (const auto& port : impl->ports)
            if (port.isControl && port.isInput && port.symbol == symbol)
                return impl->controls[port.index];

        return {};
    }

    // Matches a control input by symbol or by display name; the first matching port wins, so a
    // name equal to a later port's symbol hides that port. The value is stored without clamping to
    // the port's range and is seen at the next run.
    bool Plugin::setParameter (const std::string& key, float value)
    {
        for (const auto& port : impl->ports)
            if (port.isControl && port.isInput && (port.symbol == key || port.name == key))
            {
                impl->controls[port.index] = value;
                return true;
            }

        return false;
    }

    // in and out must hold at least numAudioInputs and numAudioOutputs pointers. numSamples is not
    // checked here, so the caller has to keep it between 0 and the maximum given to load.
    void Plugin::process (const float* const* in, float* const* out, int numSamples)
    {
        for (size_t i = 0; i < impl->audioIn.size(); ++i)
            lilv_instance_connect_port (impl->instance, impl->audioIn[i], const_cast<float*> (in[i]));

        for (size_t i = 0; i < impl->audioOut.size(); ++i)
            lilv_instance_connect_port (impl->instance, impl->audioOut[i], out[i]);

        // Needed before each run, since the previous one may have left its own atom header in the
        // output buffer.
        impl->prepareSequences();
        lilv_instance_run (impl->instance, (uint32_t) numSamples);
    }

    std::string Plugin::saveState()
    {
        // Combines the control values from portValue with what the plug-in saves through its state
        // interface, if it has one. The result is empty when no state can be made.
        LilvState* state = lilv().lilv_state_new_from_instance (impl->plugin, impl->instance, &impl->urids.map, nullptr, nullptr, nullptr, nullptr, &Impl::portValue, impl.get(), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, impl->features.data());

        if (state == nullptr)
            return {};

        // The same URID map must serve here and above, because the state holds numbers that only
        // this map can turn back into URIs.
        char* text = lilv().lilv_state_to_string (impl->world, &impl->urids.map, &impl->urids.unmap, state, "urn:quenrix:session-state", nullptr);
        std::string result = text != nullptr ? text : "";
        // The text is lilv's allocation and goes back through lilv's own free, after it has been
        // copied into result.
        lilv().lilv_free (text);
        lilv().lilv_state_free (state);
        return result;
    }

    // The reverse of saveState. False means that the text could not be read as a state; true says
    // only that the state was handed over, not that each value was accepted.
    bool Plugin::restoreState (const std::string& turtle)
    {
        LilvState* state = lilv().lilv_state_new_from_string (impl->world, &impl->urids.map, turtle.c_str());

        if (state == nullptr)
            return false;

        // lilv passes the port values to setPortValue and the rest to the plug-in's state
        // interface. The features are those from loading, still valid because Impl owns them.
        lilv().lilv_state_restore (state, impl->instance, &Impl::setPortValue, impl.get(), 0, impl->features.data());
        lilv().lilv_state_free (state);
        return true;
    }

} // namespace quenrix::lv2
