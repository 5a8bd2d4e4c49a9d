# Finds JUCE 8: either KELVANE_JUCE_DIR (a JUCE checkout or install holding modules/ and the CMake
# helpers) or the copy that scripts/bootstrap.sh unpacks into .deps/.
set(KELVANE_JUCE_DIR "" CACHE PATH "A JUCE 8 checkout or install to build against (empty: the bootstrapped copy)")

if(KELVANE_JUCE_DIR)
    file(GLOB_RECURSE _kelvane_juce_utils "${KELVANE_JUCE_DIR}/JUCEUtils.cmake")
    file(GLOB_RECURSE _kelvane_juce_core_header "${KELVANE_JUCE_DIR}/juce_core/juce_core.h")
else()
    set(_kelvane_deps "${PROJECT_SOURCE_DIR}/.deps/juce-8.0.6")
    set(_kelvane_juce_utils "${_kelvane_deps}/usr/lib/x86_64-linux-gnu/cmake/JUCE-8.0.6/JUCEUtils.cmake")
    set(_kelvane_juce_core_header "${_kelvane_deps}/usr/share/juce/modules/juce_core/juce_core.h")
endif()
list(GET _kelvane_juce_utils 0 _kelvane_juce_utils)
list(GET _kelvane_juce_core_header 0 _kelvane_juce_core_header)
if(NOT EXISTS "${_kelvane_juce_utils}" OR NOT EXISTS "${_kelvane_juce_core_header}")
    message(FATAL_ERROR "JUCE 8 not found: run scripts/bootstrap.sh or set KELVANE_JUCE_DIR")
endif()
get_filename_component(KELVANE_JUCE_CMAKE_DIR "${_kelvane_juce_utils}" DIRECTORY)
get_filename_component(_kelvane_core_dir "${_kelvane_juce_core_header}" DIRECTORY)
get_filename_component(KELVANE_JUCE_MODULES_DIR "${_kelvane_core_dir}" DIRECTORY)

# The packaged juceaide binary may not run on this system; nothing here needs it (resources are
# embedded by tools/embed), but JUCE's helpers expect the target to exist.
if(NOT TARGET juce::juceaide)
    add_executable(juce::juceaide IMPORTED GLOBAL)
    set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION "${CMAKE_COMMAND}")
endif()

include("${KELVANE_JUCE_CMAKE_DIR}/JUCEModuleSupport.cmake")
include("${KELVANE_JUCE_CMAKE_DIR}/JUCEUtils.cmake")

foreach(_module IN ITEMS juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
                         juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors
                         juce_audio_utils juce_audio_plugin_client)
    if(NOT TARGET juce::${_module})
        juce_add_module("${KELVANE_JUCE_MODULES_DIR}/${_module}" ALIAS_NAMESPACE juce)
    endif()
endforeach()
