// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <lilv/lilv.h>

#include <string>

// lilv, opened at run time: the render tool links no LV2 library, so it starts and renders a
// VST3 on a system without lilv, and opens liblilv the first time it is asked to load an LV2.
// Where the library is missing, open() says so in one line that names it. The LV2 host calls
// lilv's exported functions through this table; the ones lilv.h defines inline need no lookup.
namespace quenrix::lv2
{
// Every exported lilv function the host calls.
#define QUENRIX_LILV_FUNCTIONS(X)         \
    X (lilv_free)                         \
    X (lilv_instance_free)                \
    X (lilv_new_file_uri)                 \
    X (lilv_new_uri)                      \
    X (lilv_node_as_float)                \
    X (lilv_node_as_int)                  \
    X (lilv_node_as_string)               \
    X (lilv_node_as_uri)                  \
    X (lilv_node_equals)                  \
    X (lilv_node_free)                    \
    X (lilv_node_is_float)                \
    X (lilv_node_is_int)                  \
    X (lilv_nodes_begin)                  \
    X (lilv_nodes_contains)               \
    X (lilv_nodes_free)                   \
    X (lilv_nodes_get)                    \
    X (lilv_nodes_is_end)                 \
    X (lilv_nodes_next)                   \
    X (lilv_plugin_get_bundle_uri)        \
    X (lilv_plugin_get_name)              \
    X (lilv_plugin_get_num_ports)         \
    X (lilv_plugin_get_port_by_index)     \
    X (lilv_plugin_get_port_ranges_float) \
    X (lilv_plugin_get_required_features) \
    X (lilv_plugin_get_uri)               \
    X (lilv_plugin_instantiate)           \
    X (lilv_plugins_begin)                \
    X (lilv_plugins_get)                  \
    X (lilv_plugins_get_by_uri)           \
    X (lilv_plugins_is_end)               \
    X (lilv_plugins_next)                 \
    X (lilv_port_get_name)                \
    X (lilv_port_get_symbol)              \
    X (lilv_port_get_value)               \
    X (lilv_port_has_property)            \
    X (lilv_port_is_a)                    \
    X (lilv_state_free)                   \
    X (lilv_state_new_from_instance)      \
    X (lilv_state_new_from_string)        \
    X (lilv_state_restore)                \
    X (lilv_state_to_string)              \
    X (lilv_world_find_nodes)             \
    X (lilv_world_free)                   \
    X (lilv_world_get)                    \
    X (lilv_world_get_all_plugins)        \
    X (lilv_world_load_all)               \
    X (lilv_world_load_bundle)            \
    X (lilv_world_new)

    struct LilvFunctions
    {
#define QUENRIX_LILV_POINTER(name) decltype (&::name) name = nullptr;
        QUENRIX_LILV_FUNCTIONS (QUENRIX_LILV_POINTER)
#undef QUENRIX_LILV_POINTER
    };

    // lilv's LILV_FOREACH, through the table.
#define QUENRIX_LILV_FOREACH(colltype, iter, collection)               \
    for (LilvIter* iter = lilv().lilv_##colltype##_begin (collection); \
         ! lilv().lilv_##colltype##_is_end (collection, iter);         \
         (iter) = lilv().lilv_##colltype##_next (collection, iter))

    // The shared library's name, as the dynamic loader looks it up.
    inline constexpr const char* lilvLibraryName = "liblilv-0.so.0";

    // Opens lilv once per process and finds its functions. False, with error set to one line
    // naming the library, where it or one of its functions is missing.
    bool openLilv (std::string& error);

    // The table openLilv() filled; only valid after it returned true.
    const LilvFunctions& lilv();
} // namespace quenrix::lv2
