# One INTERFACE target with every JUCE setting and compiler flag the product's code shares.
add_library(kelvane_settings INTERFACE)
target_compile_features(kelvane_settings INTERFACE cxx_std_20)
target_compile_definitions(kelvane_settings INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
# FLAC files (the render tool) go through JUCE's FLAC format with the system's libFLAC; JUCE's
# Debian packaging ships no copy of the codec's sources.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KELVANE_FLAC REQUIRED IMPORTED_TARGET flac)
target_link_libraries(kelvane_settings INTERFACE PkgConfig::KELVANE_FLAC)
# The compiler never fuses multiply-adds on its own: the baseline build must give the stored
# reference bit for bit, and the wider builds place their fused operations by hand (dsp/Lane2.h).
target_compile_options(kelvane_settings INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-ffp-contract=off>)

# Warnings for the project's own sources (JUCE's module sources are not held to them).
add_library(kelvane_warnings INTERFACE)
target_compile_options(kelvane_warnings INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall -Wextra -Wno-unused-parameter>)

# The second compiler's check (scripts/test.sh builds the engine and its tests with clang in
# build/clang): stricter warnings on the project's own sources, as errors.
option(KELVANE_STRICT_WARNINGS "Build the project's own sources with extra warnings as errors" OFF)
if(KELVANE_STRICT_WARNINGS)
    target_compile_options(kelvane_warnings INTERFACE
        $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wshadow -Wextra-semi -Wunreachable-code -Wconversion -Werror>)
endif()
