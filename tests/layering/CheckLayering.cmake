# Checks that each folder of the product includes only its own headers and those of the folders it
# builds on, so that no circle between folders can come back. Run by ctest:
#   cmake -DSOURCE_DIR=<checkout> -P CheckLayering.cmake
# A folder's entry lists the project folders it may include; the engine's also limits JUCE to the
# one module its library sees.
cmake_minimum_required(VERSION 3.22)

set(project_folders dsp state presets plugin editor qn clap formats)

set(allowed_dsp dsp)
set(allowed_state state)
set(allowed_presets presets state)
# The processor's createEditor is defined with the editor (editor/EditorFactory.cpp), so the
# processor never includes the editor.
set(allowed_plugin plugin presets state dsp)
set(allowed_editor editor qn plugin presets state dsp)
# The CLAP format layer wraps the processor from above; it reaches the editor through the
# processor's createEditor only (and keeps the kit's fonts loaded per instance). Its CLAP ABI
# headers come as <clap/...>, beside its own files.
set(allowed_clap clap plugin presets state dsp qn formats)
# What the format wrappers share on Linux (the plug-in message thread) sees only the framework.
set(allowed_formats formats)
# The strip kit talks to its owner through std::function members only.
set(allowed_qn qn)

set(juce_modules_dsp juce_audio_basics)

set(failures "")
foreach(folder IN LISTS project_folders)
    file(GLOB files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][A-Za-z0-9_]+/")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([A-Za-z0-9_]+)/.*" "\\1" target "${line}")
            file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
            if(target IN_LIST project_folders AND NOT target IN_LIST allowed_${folder})
                list(APPEND failures "${name}: ${folder}/ may not include ${target}/ (${line})")
            elseif(DEFINED juce_modules_${folder} AND target MATCHES "^juce_" AND NOT target IN_LIST juce_modules_${folder})
                list(APPEND failures "${name}: ${folder}/ sees JUCE through ${juce_modules_${folder}} only (${line})")
            endif()
        endforeach()
    endforeach()
endforeach()

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "${text}")
endif()
message(STATUS "layering: every include stays within the folders each folder builds on")
