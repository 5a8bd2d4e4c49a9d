# Checks that a name lookup the compiler is meant to refuse is refused: a fixed value of the model
# asked for by a name no row has does not build, while the same line with a real name does. Run by
# ctest:
#   cmake -DCXX=<compiler> -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch folder> -P CheckCompileGuards.cmake
cmake_minimum_required(VERSION 3.22)

file(MAKE_DIRECTORY "${WORK_DIR}")
set(failures "")

# Compiles `body` (inside a function, after the include) for syntax and constant evaluation only;
# `expected` is "builds" or "fails". A failure must name the lookup, so that a broken include or
# a typo in the snippet cannot pass for the guard.
function(check name body expected)
    set(file "${WORK_DIR}/${name}.cpp")
    file(WRITE "${file}" "#include \"state/ModelFixed.h\"\nvoid use()\n{\n    ${body}\n}\n")
    execute_process(COMMAND "${CXX}" -std=c++20 -fsyntax-only "-I${SOURCE_DIR}" "${file}"
                    RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
    if(expected STREQUAL "builds" AND NOT result EQUAL 0)
        list(APPEND failures "${name}: should build but does not:\n${errors}")
    elseif(expected STREQUAL "fails" AND result EQUAL 0)
        list(APPEND failures "${name}: builds, but must not")
    elseif(expected STREQUAL "fails" AND NOT errors MATCHES "fixedValue")
        list(APPEND failures "${name}: fails for another reason:\n${errors}")
    endif()
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

check(known-fixed-name "constexpr float first = kelvane::fixedValue (kelvane::kFixed[0].id); (void) first;" builds)
check(unknown-fixed-name "constexpr float speed = kelvane::fixedValue (\"Speed\"); (void) speed;" fails)
check(parameter-is-no-fixed-name "float gain = kelvane::fixedValue (\"inputGain\"); (void) gain;" fails)

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "${text}")
endif()
message(STATUS "compile guards: unknown fixed-value names do not build")
