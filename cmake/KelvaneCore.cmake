# kelvane_core: JUCE's plug-in shared-code library, holding the JUCE modules and all product code
# above the engine, which it links (kelvane_dsp, with JUCE's two base modules: cmake/KelvaneDsp.cmake).
# The VST3 wrapper, the render tool, the tests and the benchmarks all link this one library, so
# JUCE is compiled once per configuration.
juce_add_plugin(kelvane_core
    PRODUCT_NAME "QN Kelvane"
    COMPANY_NAME "Quendry Audio"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    BUNDLE_ID "com.quendryaudio.kelvane"
    VERSION "${PROJECT_VERSION}"
    PLUGIN_MANUFACTURER_CODE Qndr
    PLUGIN_CODE Kvln
    FORMATS VST3 LV2 Standalone
    # Format identities are fixed for good: hosts store them in saved projects.
    LV2URI "urn:quendryaudio:kelvane"  # also KELVANE_LV2_URI below
    VST3_CATEGORIES Fx Distortion
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Some JUCE distributions check the LV2 URI before JUCE's generated header defines it; define it
# for the LV2 wrapper up front, with the same text.
set(KELVANE_LV2_URI "urn:quendryaudio:kelvane")
if(TARGET kelvane_core_LV2)
    target_compile_definitions(kelvane_core_LV2 PRIVATE "JucePlugin_LV2URI=\"${KELVANE_LV2_URI}\"")
endif()

# On Linux the wrappers' message thread is the product's (formats/PluginMessageThread.h), which does
# not connect to the display before an editor exists: the wrappers find formats/juce/... ahead of
# the framework's header of the same name.
foreach(format_target IN ITEMS kelvane_core_VST3 kelvane_core_LV2 kelvane_core_Standalone)
    if(TARGET ${format_target})
        target_include_directories(${format_target} BEFORE PRIVATE "${PROJECT_SOURCE_DIR}/formats/juce")
    endif()
endforeach()

# Hidden visibility and no GNU-unique symbols for the library, the wrappers and the libraries below
# them, and each module exports its entry points alone (cmake/KelvaneSymbols.cmake). The tools and
# tests link the static library, so hidden symbols stay reachable from them. The binaries bind
# their library symbols when loaded, not lazily on the audio thread.
kelvane_keep_symbols_private(kelvane_core kelvane_core_VST3 kelvane_core_LV2 kelvane_core_Standalone)
kelvane_export_only_entry_points()
kelvane_bind_symbols_at_load(kelvane_core_VST3 kelvane_core_LV2 kelvane_core_Standalone)

file(GLOB_RECURSE KELVANE_PRODUCT_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/plugin/*.cpp" "${PROJECT_SOURCE_DIR}/state/*.cpp"
    "${PROJECT_SOURCE_DIR}/presets/*.cpp" "${PROJECT_SOURCE_DIR}/editor/*.cpp"
    "${PROJECT_SOURCE_DIR}/qn/*.cpp")
target_sources(kelvane_core PRIVATE ${KELVANE_PRODUCT_SOURCES})
set_source_files_properties(${KELVANE_PRODUCT_SOURCES} PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall;-Wextra;-Wno-unused-parameter>")
target_include_directories(kelvane_core PUBLIC "${PROJECT_SOURCE_DIR}")

target_link_libraries(kelvane_core
    PRIVATE
        juce::juce_audio_utils
        juce::juce_gui_extra
    PUBLIC
        kelvane_dsp
        kelvane_settings
        juce::juce_recommended_config_flags)

# Generated resource tables (pictures and fonts), when present.
if(COMMAND kelvane_add_resources)
    kelvane_add_resources(kelvane_core)
endif()

# What a tool or test needs to compile against the library: the same include paths and the same
# JUCE definitions (module availability, settings, plug-in identity), without compiling JUCE again.
add_library(kelvane_core_usage INTERFACE)
target_include_directories(kelvane_core_usage INTERFACE $<TARGET_PROPERTY:kelvane_core,INCLUDE_DIRECTORIES>)
target_compile_definitions(kelvane_core_usage INTERFACE $<TARGET_PROPERTY:kelvane_core,COMPILE_DEFINITIONS>)
target_link_libraries(kelvane_core_usage INTERFACE kelvane_core kelvane_warnings)
add_library(kelvane::core ALIAS kelvane_core_usage)

# The bundles at fixed places of the build tree (build/<config>/vst3, build/<config>/lv2), refreshed
# on every build so they always match the wrappers just linked.
add_custom_target(kelvane_bundles ALL
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${CMAKE_BINARY_DIR}/vst3/QN Kelvane.vst3" "${CMAKE_BINARY_DIR}/lv2/QN Kelvane.lv2"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "$<GENEX_EVAL:$<TARGET_PROPERTY:kelvane_core_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>" "${CMAKE_BINARY_DIR}/vst3/QN Kelvane.vst3"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "$<GENEX_EVAL:$<TARGET_PROPERTY:kelvane_core_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>" "${CMAKE_BINARY_DIR}/lv2/QN Kelvane.lv2"
    DEPENDS kelvane_core_VST3 kelvane_core_LV2
    VERBATIM)
