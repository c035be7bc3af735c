# Builds the decoder fuzzers in a clang build of their own and runs each for a
# bounded number of inputs, starting from the golden encodings.
# Arguments (-D): SOURCE_DIR (repository root), BUILD_DIR, CXX, CC, SEEDS_TOOL, RUNS.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/fuzz_tree.cmake)
fuzz_require(SOURCE_DIR BUILD_DIR CXX CC SEEDS_TOOL RUNS)

fuzz_build(${SOURCE_DIR} ${BUILD_DIR} ${CXX} ${CC} proto_fuzzers)

set(corpus ${BUILD_DIR}/corpus)
file(REMOVE_RECURSE ${corpus})
fuzz_run(${SEEDS_TOOL} ${corpus}/seeds)
include(${CMAKE_CURRENT_LIST_DIR}/families.cmake)
foreach(family ${NORVALE_FUZZ_FAMILIES})
  # New inputs go to the first, fresh directory; the seeds stay as written.
  file(MAKE_DIRECTORY ${corpus}/found/${family})
  fuzz_run(${BUILD_DIR}/proto/fuzz/proto_fuzz_${family} -runs=${RUNS} -seed=1 -max_len=4096
           ${corpus}/found/${family} ${corpus}/seeds/${family})
endforeach()
