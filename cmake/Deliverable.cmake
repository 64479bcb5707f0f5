# One call declares a deliverable, one call its tests.
#
#   suite_library(<name> SHARED|STATIC SOURCES ... [PUBLIC_LINK ...] [LINK ...]
#                 [INCLUDE ...] [LABEL <deliverable>])
#   suite_shared_library(<name> SOURCES ... ENTRY ... [PUBLIC_LINK ...] [LINK ...] [INCLUDE ...])
#                     a shared library whose tests reach its internals (below)
#   suite_program(<name> SOURCES ... [LINK ...] [LABEL <deliverable>])
#   suite_tests(<deliverable> [NAME <executable>] SOURCES ... [LINK ...]
#               [ENVIRONMENT VAR=VALUE ...] [PREFIX <text>])
#   suite_fuzzer(<name> SOURCES ... [LINK ...] [INSTRUMENT ...])
#                     a libFuzzer target (with -DBUILD_FUZZERS=ON and clang; nothing otherwise)
#   suite_subdirs()   adds every subdirectory of the current one that holds a CMakeLists.txt
#
# Our own code builds with warnings as errors; generated or foreign code gets
# its own target without suite_warnings().

function(suite_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

function(suite_library name kind)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;PUBLIC_LINK;LINK;INCLUDE" ${ARGN})
    if(NOT kind MATCHES "^(SHARED|STATIC)$")
        message(FATAL_ERROR "suite_library(${name}): kind must be SHARED or STATIC")
    endif()
    add_library(${name} ${kind} ${ARG_SOURCES})
    suite_warnings(${name})
    if(ARG_INCLUDE)
        target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
    else()
        target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LINK} PRIVATE ${ARG_LINK})
    if(kind STREQUAL SHARED)
        set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN")
    endif()
endfunction()

# A shared library whose tests drive its classes and hidden functions directly.
# SOURCES are compiled once into the object library <name>_internals; the
# shared library <name> is ENTRY (units only the shipped library needs, such as
# its load and unload hooks; may be empty when the tests call the exports too)
# over those objects, and the tests link <name>_internals instead of <name>, so
# they run the very objects the library ships. Only tests link
# <name>_internals: a program or library that did would hold a second copy of
# the library's state.
function(suite_shared_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;ENTRY;PUBLIC_LINK;LINK;INCLUDE" ${ARGN})
    if(NOT ARG_INCLUDE)
        set(ARG_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(internals ${name}_internals)
    add_library(${internals} OBJECT ${ARG_SOURCES})
    suite_warnings(${internals})
    set_target_properties(${internals} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${internals} PUBLIC ${ARG_INCLUDE})
    # The tests see the library's private dependencies as the library does.
    target_link_libraries(${internals} PUBLIC ${ARG_PUBLIC_LINK} ${ARG_LINK})
    suite_library(${name} SHARED
        SOURCES ${ARG_ENTRY}
        INCLUDE ${ARG_INCLUDE}
        PUBLIC_LINK ${ARG_PUBLIC_LINK}
        LINK ${internals})
endfunction()

function(suite_program name)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LINK" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    suite_warnings(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LINK})
    set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN")
endfunction()

# Tests of a deliverable: one executable <deliverable>_tests (or NAME, for a
# second executable that must not load what the first loads), every test case
# a CTest test labelled with the deliverable (named PREFIX and the case: a second
# executable that runs cases of the first again, under another seam). Test support libraries (doubles,
# clip makers) are linked here and nowhere else.
function(suite_tests deliverable)
    if(NOT BUILD_TESTING)
        return()
    endif()
    cmake_parse_arguments(ARG "" "NAME;PREFIX" "SOURCES;LINK;ENVIRONMENT" ${ARGN})
    set(exe ${deliverable}_tests)
    if(ARG_NAME)
        set(exe ${ARG_NAME})
    endif()
    add_executable(${exe} ${ARG_SOURCES})
    suite_warnings(${exe})
    target_link_libraries(${exe} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock GTest::gtest_main
                                         Threads::Threads platform_base_testing)
    set_target_properties(${exe} PROPERTIES BUILD_RPATH "$ORIGIN")
    target_compile_definitions(${exe} PRIVATE
        SUITE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        SUITE_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared"
        SUITE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    # The discovery script passes only the first value of a list property on to
    # the tests, so the variables reach them through env(1) as the tests' launcher.
    if(ARG_ENVIRONMENT)
        set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR
                              "/usr/bin/env;${ARG_ENVIRONMENT}")
    endif()
    # A suite named <Name>Child holds the cases a parent test runs in a process of its own
    # (by --gtest_filter): they are not CTest's (listed there, they only skipped as passes).
    gtest_discover_tests(${exe}
        TEST_FILTER "-*Child.*"
        TEST_PREFIX "${ARG_PREFIX}"
        PROPERTIES LABELS ${deliverable}
        DISCOVERY_TIMEOUT 60)
    set_target_properties(${exe} PROPERTIES SUITE_TEST_PROGRAM ON)
    if(NOT TARGET tests_${deliverable})
        add_custom_target(tests_${deliverable})
        set_property(GLOBAL APPEND PROPERTY SUITE_TEST_LABELS ${deliverable})
    endif()
    add_dependencies(tests_${deliverable} ${exe})
endfunction()

# After every directory: each label's target tests_<label> (its test programs) also builds
# every program and shared library of the suite (not the benchmarks), which its tests may
# start or load by path; `scripts/test -L ...` builds only those targets. The labels are
# listed in <build>/test_labels.txt.
function(suite_label_targets)
    set(runtime)
    set(dirs ${CMAKE_SOURCE_DIR})
    while(dirs)
        list(POP_FRONT dirs dir)
        get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND dirs ${subdirs})
        if(dir MATCHES "^${CMAKE_SOURCE_DIR}/bench(/|$)")
            continue()
        endif()
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(t IN LISTS targets)
            get_target_property(type ${t} TYPE)
            get_target_property(test ${t} SUITE_TEST_PROGRAM)
            if((type STREQUAL EXECUTABLE AND NOT test) OR type STREQUAL SHARED_LIBRARY)
                list(APPEND runtime ${t})
            endif()
        endforeach()
    endwhile()
    get_property(labels GLOBAL PROPERTY SUITE_TEST_LABELS)
    foreach(label IN LISTS labels)
        if(runtime)
            add_dependencies(tests_${label} ${runtime})
        endif()
    endforeach()
    list(JOIN labels "\n" text)
    file(WRITE ${CMAKE_BINARY_DIR}/test_labels.txt "${text}\n")
endfunction()

# A fuzz target. With BUILD_FUZZERS the whole tree builds with one sanitizer set
# (address,undefined, set in the top CMakeLists.txt); here the fuzzer gets libFuzzer and
# the libraries named by INSTRUMENT (the code it explores) its coverage instrumentation,
# once whichever fuzzers name them. LINK: what the fuzzer links.
function(suite_fuzzer name)
    if(NOT BUILD_FUZZERS)
        return()
    endif()
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "BUILD_FUZZERS needs clang (CXX=clang++)")
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LINK;INSTRUMENT" ${ARGN})
    foreach(lib IN LISTS ARG_INSTRUMENT)
        get_target_property(done ${lib} SUITE_FUZZ_INSTRUMENTED)
        if(NOT done)
            target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
            set_target_properties(${lib} PROPERTIES SUITE_FUZZ_INSTRUMENTED ON)
        endif()
    endforeach()
    add_executable(${name} ${ARG_SOURCES})
    suite_warnings(${name})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LINK})
    add_dependencies(fuzzers ${name})
endfunction()

macro(suite_subdirs)
    file(GLOB _suite_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT _suite_children)
    foreach(_child IN LISTS _suite_children)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
            add_subdirectory(${_child})
        endif()
    endforeach()
endmacro()
