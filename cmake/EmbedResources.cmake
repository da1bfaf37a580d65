# SPDX-License-Identifier: AGPL-3.0-or-later
# Compiles files into the BinaryData namespace as temp_binary_data_<n> with a
# temp_binary_data_<n>Size constant, in the order given. The bytes are pulled in by the
# assembler (.incbin), so a large picture costs no compile time; each is followed by a
# zero byte that is not counted in its size.
function(quenrix_embed_resources target)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    set(header "#pragma once\n\nnamespace BinaryData\n{\n")
    set(source "#include \"BinaryData.h\"\n\n")
    set(index 0)
    foreach(file IN LISTS ARGN)
        file(SIZE "${file}" size)
        set(name "temp_binary_data_${index}")
        set(symbol "quenrix_resource_${index}")
        # Re-run the configuration when a resource changes, so its size stays right.
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
        string(APPEND header "    extern const char* ${name};\n    const int ${name}Size = ${size};\n\n")
        string(APPEND source
            "__asm__ (\".section .rodata\\n\"\n"
            "         \".balign 16\\n\"\n"
            "         \".global ${symbol}\\n\"\n"
            "         \".hidden ${symbol}\\n\"\n"
            "         \"${symbol}:\\n\"\n"
            "         \".incbin \\\"${file}\\\"\\n\"\n"
            "         \".byte 0\\n\"\n"
            "         \".previous\\n\");\n"
            "extern \"C\" const char ${symbol}[];\n"
            "const char* BinaryData::${name} = ${symbol};\n\n")
        list(APPEND inputs "${file}")
        math(EXPR index "${index} + 1")
    endforeach()
    string(APPEND header "}\n")
    file(CONFIGURE OUTPUT "${dir}/BinaryData.h" CONTENT "${header}")
    file(CONFIGURE OUTPUT "${dir}/BinaryData.cpp" CONTENT "${source}")
    add_library(${target} STATIC "${dir}/BinaryData.cpp")
    set_source_files_properties("${dir}/BinaryData.cpp" PROPERTIES OBJECT_DEPENDS "${inputs}")
    target_include_directories(${target} INTERFACE "${dir}")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
