# Resource tables compiled into kelvane_core: BinaryData (the editor's pictures in resources/images/)
# and QNCommonFontsData (the strip kit's fonts in resources/fonts/). The project's own generator
# (tools/embed, standard C++ only) writes them into the build tree at build time; each table's
# header is includable as "<Table>.h" by product code and tests.

# The files of each table in table order. Files found in the folder but not listed follow in
# alphabetical order; listed files that are missing are left out.
set(KELVANE_IMAGE_ORDER
    pannello_kelvane.jpg pot_red.jpg pot_red_a.png pot_orange.jpg pot_orange_a.png fader_cap.png
    switch_small_off.png switch_small_on.png switch_drive_clean.png switch_drive_hot.png
    switch_auto_off.png switch_auto_on.png switch_bypass_off.png switch_bypass_on.png)
set(KELVANE_FONT_ORDER
    IBMPlexMono-Regular.ttf IBMPlexMono-SemiBold.ttf Inter-Regular.ttf SpaceGrotesk-Bold.ttf)

# The generator must be a program for the build machine: point this at one built separately, or
# leave it empty to build it here (with the project's compiler, or in a cross build with the build
# machine's own, as a project of its own in <build>/host-tools/embed).
set(KELVANE_EMBED_TOOL "" CACHE FILEPATH "A prebuilt kelvane-embed for the build machine (empty: build it)")

set(_kelvane_resources_source_dir "${CMAKE_CURRENT_LIST_DIR}/..")
get_filename_component(_kelvane_resources_source_dir "${_kelvane_resources_source_dir}" ABSOLUTE)

# Ordered list of the files matching `patterns` in `dir`: those named in `order` first, then the rest.
function(_kelvane_resource_files out dir order)
    set(patterns ${ARGN})
    set(globs "")
    foreach(pattern IN LISTS patterns)
        list(APPEND globs "${dir}/${pattern}")
    endforeach()
    file(GLOB found LIST_DIRECTORIES false CONFIGURE_DEPENDS ${globs})
    list(REMOVE_DUPLICATES found)
    list(SORT found)

    set(result "")
    foreach(name IN LISTS order)
        if("${dir}/${name}" IN_LIST found)
            list(APPEND result "${dir}/${name}")
            list(REMOVE_ITEM found "${dir}/${name}")
        endif()
    endforeach()
    foreach(file IN LISTS found)
        get_filename_component(name "${file}" NAME)
        if(NOT name MATCHES "^\\.")
            list(APPEND result "${file}")
        endif()
    endforeach()
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Adds the table `namespace` built from `files` (in that order) to `target`.
function(_kelvane_add_resource_table target namespace generated_dir tool)
    set(files ${ARGN})
    set(header "${generated_dir}/${namespace}.h")
    set(table_source "${generated_dir}/${namespace}.cpp")
    set(sources "${table_source}")

    set(index 0)
    foreach(file IN LISTS files)
        set(data_source "${generated_dir}/${namespace}_${index}.cpp")
        get_filename_component(name "${file}" NAME)
        add_custom_command(
            OUTPUT "${data_source}"
            COMMAND "${tool}" data ${namespace} ${index} "${file}" "${data_source}"
            DEPENDS "${file}" "${tool}"
            COMMENT "Embedding ${name} in ${namespace}"
            VERBATIM)
        list(APPEND sources "${data_source}")
        math(EXPR index "${index} + 1")
    endforeach()

    add_custom_command(
        OUTPUT "${header}" "${table_source}"
        COMMAND "${tool}" table ${namespace} "${header}" "${table_source}" ${files}
        DEPENDS ${files} "${tool}"
        COMMENT "Generating the ${namespace} resource table"
        VERBATIM)

    target_sources(${target} PRIVATE ${sources} "${header}")
endfunction()

function(kelvane_add_resources target)
    if(KELVANE_EMBED_TOOL)
        set(tool "${KELVANE_EMBED_TOOL}")
    elseif(CMAKE_CROSSCOMPILING)
        # Configured without the toolchain file, so the build machine's default compiler builds it;
        # built on every build (a no-op when nothing changed), before the tables are generated.
        set(host_dir "${CMAKE_BINARY_DIR}/host-tools/embed")
        set(tool "${host_dir}/kelvane-embed")
        if(NOT TARGET kelvane_embed_host)
            include(ExternalProject)
            ExternalProject_Add(kelvane_embed_host
                SOURCE_DIR "${_kelvane_resources_source_dir}/tools/embed"
                BINARY_DIR "${host_dir}"
                CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
                INSTALL_COMMAND ""
                BUILD_ALWAYS ON
                BUILD_BYPRODUCTS "${tool}")
        endif()
        add_dependencies(${target} kelvane_embed_host)
    else()
        if(NOT TARGET kelvane-embed)
            add_executable(kelvane-embed "${_kelvane_resources_source_dir}/tools/embed/EmbedMain.cpp")
            target_compile_features(kelvane-embed PRIVATE cxx_std_17)
            if(TARGET kelvane_warnings)
                target_link_libraries(kelvane-embed PRIVATE kelvane_warnings)
            endif()
        endif()
        # A target name in COMMAND and DEPENDS: its path, built first, and a rerun when it changes.
        set(tool kelvane-embed)
    endif()

    set(generated_dir "${CMAKE_BINARY_DIR}/generated/resources")
    file(MAKE_DIRECTORY "${generated_dir}")

    _kelvane_resource_files(images "${_kelvane_resources_source_dir}/resources/images" "${KELVANE_IMAGE_ORDER}"
        "*.png" "*.jpg" "*.jpeg" "*.PNG" "*.JPG" "*.JPEG" "*.gif" "*.svg" "*.webp")
    _kelvane_resource_files(fonts "${_kelvane_resources_source_dir}/resources/fonts" "${KELVANE_FONT_ORDER}"
        "*.ttf" "*.otf")

    _kelvane_add_resource_table(${target} BinaryData "${generated_dir}" "${tool}" ${images})
    _kelvane_add_resource_table(${target} QNCommonFontsData "${generated_dir}" "${tool}" ${fonts})

    target_include_directories(${target} PUBLIC "${generated_dir}")
endfunction()
