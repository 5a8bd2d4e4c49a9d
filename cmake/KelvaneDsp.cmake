# The engine (dsp/) as a static library of its own, built before the core that links it.
#
# kelvane_juce_base: JUCE's juce_core and juce_audio_basics modules, compiled once. The engine's
# automatic-gain ramps are juce::SmoothedValue, so its headers include juce_audio_basics, and every
# file that includes a JUCE module header needs juce_core's compiled code to link (juce_core.h
# plants a static object whose constructor lives there). The two modules' sources therefore move
# out of JUCE's interface targets into this library: kelvane_core gets them through kelvane_dsp,
# and no target compiles them a second time.
#
# kelvane_dsp: every source of dsp/. It links kelvane_juce_base and nothing else, so the engine's
# tests link it alone, and an include of a higher JUCE module or of product code from dsp/ fails
# there to link.
set(_kelvane_juce_base_modules juce_core juce_audio_basics)

add_library(kelvane_juce_base STATIC)
foreach(_module IN LISTS _kelvane_juce_base_modules)
    get_target_property(_module_sources ${_module} INTERFACE_SOURCES)
    if(_module_sources)
        target_sources(kelvane_juce_base PRIVATE ${_module_sources})
    endif()
    set_property(TARGET ${_module} PROPERTY INTERFACE_SOURCES "")
endforeach()
target_link_libraries(kelvane_juce_base
    PUBLIC
        juce::juce_audio_basics
        kelvane_settings
        juce::juce_recommended_config_flags)
# Linked into the plug-in modules, which are shared objects.
set_target_properties(kelvane_juce_base PROPERTIES POSITION_INDEPENDENT_CODE TRUE)

file(GLOB KELVANE_DSP_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/dsp/*.cpp")
add_library(kelvane_dsp STATIC ${KELVANE_DSP_SOURCES})
target_include_directories(kelvane_dsp PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(kelvane_dsp PUBLIC kelvane_juce_base PRIVATE kelvane_warnings)
set_target_properties(kelvane_dsp PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
# Both are linked into the plug-in modules: none of their symbols may leave them.
kelvane_keep_symbols_private(kelvane_juce_base kelvane_dsp)
