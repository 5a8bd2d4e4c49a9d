# What the plug-in binaries show to the process that loads them: their entry points and nothing
# else. A host maps many plug-ins into one process, and a symbol a module exports can be bound by
# the dynamic linker to another module's definition of the same name (or another module's to ours),
# so two copies of JUCE in one host would share singletons, message-thread locks and statics.
#
# - Hidden visibility for everything compiled into the modules: kelvane_juce_base (juce_core and
#   juce_audio_basics), kelvane_dsp, kelvane_core (the other JUCE modules and the product code) and
#   the wrappers. Inline functions and template instances included. The tools and tests link the
#   same static libraries, which hidden visibility does not hinder.
# - No GNU-unique symbols (-fno-gnu-unique, GCC): the dynamic linker merges those process-wide
#   whatever the visibility of the rest, and a module holding one can never be unloaded.
# - A linker version script per module as a second guard: whatever a compiler or a static library
#   would still export, only the named entry points stay global.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fno-gnu-unique KELVANE_HAS_NO_GNU_UNIQUE)

set(KELVANE_VST3_EXPORTS "${PROJECT_SOURCE_DIR}/cmake/vst3-exports.map")
set(KELVANE_LV2_EXPORTS "${PROJECT_SOURCE_DIR}/cmake/lv2-exports.map")

function(kelvane_keep_symbols_private)
    foreach(target IN LISTS ARGN)
        if(NOT TARGET ${target})
            continue()
        endif()
        set_target_properties(${target} PROPERTIES
            C_VISIBILITY_PRESET hidden
            CXX_VISIBILITY_PRESET hidden
            VISIBILITY_INLINES_HIDDEN ON)
        if(KELVANE_HAS_NO_GNU_UNIQUE)
            target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
        endif()
    endforeach()
endfunction()

# The modules' exported names, each from its own version script (ELF platforms).
function(kelvane_export_only_entry_points)
    if(NOT CMAKE_SYSTEM_NAME MATCHES "Linux|BSD")
        return()
    endif()
    foreach(pair IN ITEMS "kelvane_core_VST3|${KELVANE_VST3_EXPORTS}" "kelvane_core_LV2|${KELVANE_LV2_EXPORTS}")
        string(REPLACE "|" ";" pair "${pair}")
        list(GET pair 0 target)
        list(GET pair 1 script)
        if(TARGET ${target})
            target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
            set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
        endif()
    endforeach()
endfunction()

# Every symbol the modules import from shared libraries (the C and maths libraries included) is
# bound when the module is loaded (-z now, which sets BIND_NOW and FLAGS_1 NOW), so the dynamic
# linker's lazy binding never runs on the host's audio thread at the first call of a library
# function there. Each plug-in format's binary passes through here (checked by
# Packaging.BinariesBindSymbolsAtLoad).
function(kelvane_bind_symbols_at_load)
    if(NOT CMAKE_SYSTEM_NAME MATCHES "Linux|BSD")
        return()
    endif()
    foreach(target IN LISTS ARGN)
        if(TARGET ${target})
            target_link_options(${target} PRIVATE "LINKER:-z,now")
        endif()
    endforeach()
endfunction()
