# Helpers that give every target of the project the same flags and test setup.
include(GoogleTest)

set(NORVALE_WARNINGS -Wall -Wextra -Wpedantic)
# g++ 12 takes the sized operator delete of Asio's coroutine frames, which
# hands the frame back to Asio's own recycling allocator, for a mismatch with
# the operator new that made it; which translation units it reports depends
# on inlining alone. g++ 13 no longer reports it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND NORVALE_WARNINGS -Wno-mismatched-new-delete)
  # At -O3 g++ 12 follows libstdc++'s string and algorithm internals into
  # impossible sizes and reports them as overflows, overlaps and
  # uninitialised members (known false reports of that compiler series);
  # the other build types keep these warnings.
  foreach(flag restrict stringop-overread stringop-overflow array-bounds maybe-uninitialized)
    list(APPEND NORVALE_WARNINGS $<$<CONFIG:Release>:-Wno-${flag}>)
  endforeach()
endif()
if(NORVALE_WARNINGS_AS_ERRORS)
  list(APPEND NORVALE_WARNINGS -Werror)
endif()
if(NORVALE_TSAN)
  add_compile_options(-fsanitize=thread -g)
  add_link_options(-fsanitize=thread)
  # ThreadSanitizer does not model standalone fences, and Asio 1.81 has two:
  # its fenced blocks, which only back up the mutex that already orders every
  # handler hand-over, and the acquire fence of its reference count, which
  # made ThreadSanitizer report the release of a shared executor as a race.
  # These builds leave the fenced blocks out and count references with
  # Boost's acquire-release atomic instead; no report from our own code is
  # suppressed (tsan-suppressions.txt names only uninstrumented libraries).
  # Set for every target, since all translation units that see Asio must agree.
  add_compile_definitions(BOOST_ASIO_DISABLE_FENCED_BLOCK BOOST_ASIO_DISABLE_STD_ATOMIC)
endif()

# norvale_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library whose headers are included as "<folder>/<file>.hpp" from the
# repository root.
function(norvale_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  # The headers need C++23, also in a parent project that includes norvale.
  target_compile_features(${name} PUBLIC cxx_std_23)
  target_compile_options(${name} PRIVATE ${NORVALE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# norvale_test(<name> SOURCES ... [DEPS ...] [LABELS ...])
# A GoogleTest executable; its cases are listed when CTest runs, not at build
# time. Cases labelled pulseaudio run one at a time.
function(norvale_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${NORVALE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} norvale_test_main)
  set(properties TIMEOUT 300)
  if(NORVALE_TSAN)
    list(APPEND properties ENVIRONMENT
      "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan-suppressions.txt")
  endif()
  # Every test with sound shares the one null sink of the test session: what
  # one plays, another's capture of the system sound would hear.
  if("pulseaudio" IN_LIST ARG_LABELS)
    list(APPEND properties RESOURCE_LOCK system_sound)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
  # Labels go on after discovery: the discovered cases' properties are
  # flattened into name-value pairs, which leaves only the first of several
  # labels.
  if(ARG_LABELS)
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${labels_file}"
      "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS [==[${ARG_LABELS}]==])\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
endfunction()

# norvale_benchmark(<name> SOURCES ... [DEPS ...]): built always, run on demand.
function(norvale_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${NORVALE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark norvale_bench_context)
endfunction()
