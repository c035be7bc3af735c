# Builds the decoder fuzzers in a clang build of their own and runs each for a
# bounded number of inputs, starting from the golden encodings.
# Arguments (-D): SOURCE_DIR (repository root), BUILD_DIR, CXX, CC, SEEDS_TOOL, RUNS.
foreach(var SOURCE_DIR BUILD_DIR CXX CC SEEDS_TOOL RUNS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_fuzzers.cmake needs -D${var}=...")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

# libstdc++ 12 offers std::expected only when the compiler announces C++20
# concepts in full; clang 16 implements what it needs but announces less.
set(flags "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -U__cpp_concepts -D__cpp_concepts=202002L")
if(NOT EXISTS ${BUILD_DIR}/build.ninja)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G Ninja -DNORVALE_FUZZ=ON
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC}
      "-DCMAKE_CXX_FLAGS=${flags}")
endif()
run(${CMAKE_COMMAND} --build ${BUILD_DIR} --target proto_fuzzers -- -j4)

set(corpus ${BUILD_DIR}/corpus)
file(REMOVE_RECURSE ${corpus})
run(${SEEDS_TOOL} ${corpus}/seeds)
include(${CMAKE_CURRENT_LIST_DIR}/families.cmake)
foreach(family ${NORVALE_FUZZ_FAMILIES})
  # New inputs go to the first, fresh directory; the seeds stay as written.
  file(MAKE_DIRECTORY ${corpus}/found/${family})
  run(${BUILD_DIR}/proto/fuzz/proto_fuzz_${family} -runs=${RUNS} -seed=1 -max_len=4096
      ${corpus}/found/${family} ${corpus}/seeds/${family})
endforeach()
