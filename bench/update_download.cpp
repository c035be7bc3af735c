// Throughput of one 256 MiB update package fetched by `paketi_indir` from a
// local HTTPS server (streamed to disk, hashed with SHA-256 on the way,
// flushed), beside the same work done by two programs in the same run:
// `curl -o` of the same file from the same server followed by `sha256sum` of
// the copy. The ratio is printed beside its goal of 0.8.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/kurulum/download.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using namespace norvale;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::uint64_t package_size = 256ULL << 20;
constexpr double goal_of_curl_sha256sum = 0.8;

void write_package(const fs::path& path) {
    std::vector<char> chunk(4 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 167 + i / 8191) & 0xFF);
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t written = 0; written < package_size; written += chunk.size()) {
        chunk[0] = static_cast<char>(written >> 22);
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
}

// Runs `program` to its end; its seconds and standard output, or nothing when it failed.
std::optional<std::pair<double, std::string>> run_timed(const char* program, std::vector<std::string> args) {
    const auto started = Clock::now();
    testing::ChildProgram child(program, std::move(args));
    if (child.wait(5min) != 0) return std::nullopt;
    return std::pair{std::chrono::duration<double>(Clock::now() - started).count(), child.out()};
}

void update_download(benchmark::State& state) {
    testing::TempDir dir("update-download");
    const auto package = dir.path() / "Norvale.exe";
    write_package(package);
    testing::TestWebServer server;
    server.serve("/Norvale.exe", {.file = package});
    const auto copy = dir.path() / "copy";
    for (auto _ : state) {
        const auto curl = run_timed("/usr/bin/curl", {"-sSf", "--cacert", server.ca_bundle().string(), "-o",
                                                      copy.string(), server.https_url("/Norvale.exe")});
        const auto sha = run_timed("/usr/bin/sha256sum", {copy.string()});
        if (!curl || !sha) return state.SkipWithError("curl or sha256sum failed");
        const kurulum::Paket paket{server.https_url("/Norvale.exe"), package_size, sha->second.substr(0, 64)};
        const auto started = Clock::now();
        const auto fetched = kurulum::paketi_indir({"Norvale/0.3.1", server.ca_bundle()}, paket,
                                                   dir.path() / "Norvale.exe.yeni", {"0.4", {}});
        const double ours = std::chrono::duration<double>(Clock::now() - started).count();
        if (!fetched) return state.SkipWithError(fetched.error().full_text().c_str());
        const double reference = curl->first + sha->first;
        const double mib = static_cast<double>(package_size) / (1 << 20);
        state.SetIterationTime(ours);
        state.counters["paketi_indir_MiB_per_s"] = mib / ours;
        state.counters["curl_sha256sum_MiB_per_s"] = mib / reference;
        state.counters["of_curl_sha256sum"] = reference / ours;
        state.counters["of_curl_sha256sum_goal"] = goal_of_curl_sha256sum;
    }
}
BENCHMARK(update_download)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
