# Sanitizer and fuzzing builds. Every target of the tree, JUCE included, is compiled with the same
# flags, so a build folder configured with one of these options is entirely instrumented:
#   -DKELVANE_SANITIZE=address   AddressSanitizer + UndefinedBehaviorSanitizer
#   -DKELVANE_SANITIZE=thread    ThreadSanitizer
#   -DKELVANE_FUZZ=ON            libFuzzer targets (clang only; coverage instrumentation everywhere,
#                                best combined with KELVANE_SANITIZE=address)
set(KELVANE_SANITIZE "" CACHE STRING "Sanitizer build: empty, address (with undefined) or thread")
set_property(CACHE KELVANE_SANITIZE PROPERTY STRINGS "" address thread)
option(KELVANE_FUZZ "Build the libFuzzer targets (clang)" OFF)

if(KELVANE_SANITIZE STREQUAL "address")
    # Undefined behaviour stops the program, so a test that triggers it fails.
    set(_kelvane_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(KELVANE_SANITIZE STREQUAL "thread")
    set(_kelvane_sanitize_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(KELVANE_SANITIZE)
    message(FATAL_ERROR "KELVANE_SANITIZE must be empty, address or thread (got '${KELVANE_SANITIZE}')")
endif()

if(_kelvane_sanitize_flags)
    add_compile_options(${_kelvane_sanitize_flags} -g)
    add_link_options(${_kelvane_sanitize_flags})
endif()

if(KELVANE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "KELVANE_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# JUCE links its plug-in modules with --no-undefined; in a sanitizer build the runtime lives in the
# executable that loads the module, so the module's references to it stay open until it is loaded.
function(kelvane_sanitize_plugin_modules)
    if(_kelvane_sanitize_flags OR KELVANE_FUZZ)
        foreach(target IN ITEMS kelvane_core_VST3 kelvane_core_LV2)
            if(TARGET ${target})
                target_link_options(${target} PRIVATE "-Wl,-z,undefs")
            endif()
        endforeach()
    endif()
endfunction()
