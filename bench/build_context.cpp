// Linked into every benchmark: the report's context names the build type and
// warns when the code was compiled without optimisation. The figures come from
// the libraries as this build compiled them, so a Debug build's figures say
// nothing about Norvale's speed.
#include <benchmark/benchmark.h>

#include <string>

namespace {

const bool recorded = [] {
    std::string build_type = NORVALE_BUILD_TYPE;
    if (build_type.empty()) build_type = "(none)";
#ifndef __OPTIMIZE__
    build_type += ", ***WARNING*** not optimised: figures are not meaningful";
#endif
    benchmark::AddCustomContext("Norvale build type", build_type);
    return true;
}();

}  // namespace
