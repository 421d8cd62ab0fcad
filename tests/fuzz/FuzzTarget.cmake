# quintaro_fuzz_target(NAME SOURCES... LIBRARIES...): one fuzz target, beside the tests of the
# unit it feeds, with its seed corpus in corpus/NAME/ next to its source (and words of the format
# for the fuzzer in corpus/NAME.dict, where it has them).
#
# With QUINTARO_FUZZ (clang), it is a libFuzzer program "fuzz_NAME" that scripts/fuzz.sh runs.
# Otherwise it is built with a small driver that runs every file of its corpus once, as the ctest
# entry "fuzz.NAME" (label unit): the seeds and every input that once broke something stay
# checked in every build, the sanitizer builds included.
function(quintaro_fuzz_target name)
    cmake_parse_arguments(FUZZ "" "" "SOURCES;LIBRARIES" ${ARGN})
    set(target fuzz_${name})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    if(QUINTARO_FUZZ)
        add_executable(${target} ${FUZZ_SOURCES})
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)
        set_target_properties(${target} PROPERTIES
            RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
        add_dependencies(fuzz_targets ${target})
        # What scripts/fuzz.sh runs: each target with its seed corpus.
        set_property(GLOBAL APPEND PROPERTY QUINTARO_FUZZ_LIST "${name} ${corpus}")
    else()
        add_executable(${target} ${FUZZ_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
        add_test(NAME fuzz.${name} COMMAND ${target} ${corpus})
        set_tests_properties(fuzz.${name} PROPERTIES LABELS "unit;fuzz" TIMEOUT 60)
    endif()
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE ${FUZZ_LIBRARIES})
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()
