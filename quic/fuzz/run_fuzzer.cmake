# Builds the datagram fuzzer in a clang build of its own, writes its seeds
# and runs it for SECONDS seconds.
# Arguments (-D): SOURCE_DIR (repository root), BUILD_DIR, CXX, CC, SECONDS.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/fuzz_tree.cmake)
fuzz_require(SOURCE_DIR BUILD_DIR CXX CC SECONDS)

fuzz_build(${SOURCE_DIR} ${BUILD_DIR} ${CXX} ${CC} quic_fuzzers)
set(corpus ${BUILD_DIR}/quic-corpus)
file(REMOVE_RECURSE ${corpus})
fuzz_run(${BUILD_DIR}/quic/fuzz/quic_fuzz_seeds ${corpus}/seeds)
# New inputs go to the first, fresh folder; the seeds stay as written. An
# input that fails is kept beside the corpus.
file(MAKE_DIRECTORY ${corpus}/found)
fuzz_run(${BUILD_DIR}/quic/fuzz/quic_fuzz_datagrams -max_total_time=${SECONDS} -seed=1 -max_len=8192 -timeout=10
         -artifact_prefix=${BUILD_DIR}/quic-fuzz- ${corpus}/found ${corpus}/seeds)
