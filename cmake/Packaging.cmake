# A Debian package of the product (cpack -G DEB): the VST3, LV2 and CLAP bundles, the standalone
# application, the render tool with its manual page and the licence notices.
set(KELVANE_STANDALONE_DIR "${CMAKE_BINARY_DIR}/kelvane_core_artefacts/${CMAKE_BUILD_TYPE}/Standalone")

install(DIRECTORY "${CMAKE_BINARY_DIR}/vst3/QN Kelvane.vst3" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${CMAKE_BINARY_DIR}/lv2/QN Kelvane.lv2" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
if(TARGET kelvane_clap_bundle)
    install(FILES "${CMAKE_BINARY_DIR}/clap/QN Kelvane.clap" DESTINATION lib/clap
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
install(PROGRAMS "${KELVANE_STANDALONE_DIR}/QN Kelvane" DESTINATION bin RENAME qn-kelvane)
install(TARGETS kelvane-render RUNTIME DESTINATION bin)
if(KELVANE_RENDER_MAN_PAGE)
    install(FILES "${KELVANE_RENDER_MAN_PAGE}" DESTINATION share/man/man1)
endif()
install(FILES
        "${PROJECT_SOURCE_DIR}/resources/fonts/OFL-IBMPlexMono.txt"
        "${PROJECT_SOURCE_DIR}/resources/fonts/OFL-Inter.txt"
        "${PROJECT_SOURCE_DIR}/resources/fonts/OFL-SpaceGrotesk.txt"
        "${PROJECT_SOURCE_DIR}/packaging/copyright"
    DESTINATION share/doc/qn-kelvane)
install(FILES "${KELVANE_JUCE_MODULES_DIR}/../../doc/juce-modules-source-data/copyright"
    DESTINATION share/doc/qn-kelvane RENAME JUCE-copyright OPTIONAL)

# Stripping (CPACK_STRIP_FILES below) reaches only files installed as targets; the bundles' shared
# objects and the standalone are installed as copies, so strip them here too.
install(CODE "set(_kelvane_strip \"${CMAKE_STRIP}\")")
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP AND _kelvane_strip)
        set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
        file(GLOB_RECURSE _kelvane_shared_objects "${_root}/lib/vst3/*.so" "${_root}/lib/lv2/*.so" "${_root}/lib/clap/*.clap")
        foreach(_binary IN LISTS _kelvane_shared_objects)
            execute_process(COMMAND "${_kelvane_strip}" --strip-unneeded "${_binary}" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
        execute_process(COMMAND "${_kelvane_strip}" "${_root}/bin/qn-kelvane" COMMAND_ERROR_IS_FATAL ANY)
    endif()
]])

# Packaging takes the targets as they are built; it never rebuilds the whole tree. What it installs
# from the build tree is built by one target, which scripts/build.sh builds, so `cpack` works right
# after it (tests/packaging/check-build-script.sh checks that nothing installed is left out).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(kelvane_product)
add_dependencies(kelvane_product kelvane_bundles kelvane_core_Standalone kelvane-render)
foreach(_part IN ITEMS kelvane_clap_bundle kelvane_render_man)
    if(TARGET ${_part})
        add_dependencies(kelvane_product ${_part})
    endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qn-kelvane)
set(CPACK_PACKAGE_VENDOR "Quendry Audio")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Cassette multitrack channel strip (VST3, LV2, CLAP, standalone)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quendry Audio")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Installed binaries without symbols: the debugging information stays in the build tree.
set(CPACK_STRIP_FILES ON)
include(CPack)
