# Our warning set, applied to every target we build.
function(pelmora_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

# A GoogleTest program, linked against the libraries it tests and registered with CTest.
# Usage: pelmora_add_test(NAME [OWN_MAIN] SOURCES a.cpp b.cpp LIBRARIES track [LABELS huge])
# OWN_MAIN: the sources bring their own main() (the GUI tests start Qt there).
# LABELS: CTest labels for every test of the program (tools/run-tests picks stages by them).
function(pelmora_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "OWN_MAIN" "" "SOURCES;LIBRARIES;ENVIRONMENT;LABELS")
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock)
    if(NOT ARG_OWN_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    pelmora_warnings(${name})
    # Only the properties given: an empty value would take the next one's name for its own.
    set(properties "")
    if(ARG_ENVIRONMENT)
        list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    set(properties_keyword "")
    if(properties)
        set(properties_keyword PROPERTIES)
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        ${properties_keyword} ${properties}
        DISCOVERY_TIMEOUT 60)
endfunction()
