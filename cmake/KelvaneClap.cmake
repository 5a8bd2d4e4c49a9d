# The CLAP format layer (clap/): our own wrapper around the processor, built once as the static
# library kelvane_clap (linked by the bundle, the tests and the fuzz target) on kelvane_core, and
# the bundle build/<config>/clap/QN Kelvane.clap, a shared object exporting `clap_entry` alone.
# The CLAP ABI headers come from Debian's dpf-source package, unpacked by scripts/bootstrap.sh;
# only its clap/ folder is used.
set(KELVANE_CLAP_HEADERS_DIR "${PROJECT_SOURCE_DIR}/.deps/dpf-source-1.7/usr/share/dpf/distrho/src"
    CACHE PATH "Folder holding the CLAP ABI headers as clap/*.h")
if(NOT EXISTS "${KELVANE_CLAP_HEADERS_DIR}/clap/entry.h")
    message(WARNING "CLAP headers not found in ${KELVANE_CLAP_HEADERS_DIR} (run scripts/bootstrap.sh): no CLAP bundle")
    return()
endif()

set(KELVANE_CLAP_EXPORTS "${PROJECT_SOURCE_DIR}/cmake/clap-exports.map")

file(GLOB KELVANE_CLAP_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/clap/*.cpp")
list(REMOVE_ITEM KELVANE_CLAP_SOURCES "${PROJECT_SOURCE_DIR}/clap/ClapEntry.cpp")
add_library(kelvane_clap STATIC ${KELVANE_CLAP_SOURCES})
target_include_directories(kelvane_clap SYSTEM PUBLIC "${KELVANE_CLAP_HEADERS_DIR}")
target_compile_definitions(kelvane_clap PRIVATE
    KELVANE_BUNDLE_ID="com.quendryaudio.kelvane" KELVANE_VERSION_STRING="${PROJECT_VERSION}")
target_link_libraries(kelvane_clap PUBLIC kelvane::core)
set_target_properties(kelvane_clap PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(kelvane_clap_bundle MODULE "${PROJECT_SOURCE_DIR}/clap/ClapEntry.cpp")
target_link_libraries(kelvane_clap_bundle PRIVATE kelvane_clap)
set_target_properties(kelvane_clap_bundle PROPERTIES
    PREFIX ""
    OUTPUT_NAME "QN Kelvane"
    SUFFIX ".clap"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/clap")
kelvane_keep_symbols_private(kelvane_clap kelvane_clap_bundle)
if(CMAKE_SYSTEM_NAME MATCHES "Linux|BSD")
    # Only the entry structure is exported; every symbol is bound at load (-z now), so a missing
    # one fails when the host loads the bundle, not in the middle of a session.
    target_link_options(kelvane_clap_bundle PRIVATE "LINKER:--version-script=${KELVANE_CLAP_EXPORTS}" "LINKER:-z,now")
    set_property(TARGET kelvane_clap_bundle APPEND PROPERTY LINK_DEPENDS "${KELVANE_CLAP_EXPORTS}")
endif()
