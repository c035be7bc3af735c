// The CPU of one frame of the file window (the UI pass and its UiFrame) at
// 1280 × 780 with 20,000 local and 20,000 remote entries and a search text
// in each pane, beside the same window with both folders empty, taking
// turns frame by frame in one run so both see the same machine load. The
// panes filter and sort their entries every frame. `added_ms_per_pane` is
// what the full folders add per pane (the goal is at most 2 ms) and
// `full_ms` the whole frame with them (at most 16.7 ms holds 60 fps).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>

#include "app/brand/brand.hpp"
#include "app/viewer_ui/file_rules.hpp"
#include "app/viewer_ui/files_window.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using norvale::viewer_ui::DosyalarUi;
constexpr ui_yazilim::Rect screen{0, 0, 1280, 780};
constexpr std::size_t entries = 20000;

// A name per entry, every tenth holding the searched word, in no order.
std::string name_of(std::size_t i) {
    const std::size_t mixed = (i * 7919) % entries;
    return fmt::format("{}{:05}.{}", mixed % 10 == 0 ? "Rapor-" : "dosya-", mixed, i % 3 == 0 ? "txt" : "bin");
}

DosyalarUi folder_of(std::size_t count) {
    DosyalarUi files;
    files.open = true;
    files.browse_allowed = true;
    files.local_folder = "/ev/indirilen";
    norvale::proto::host_msg::DirListing listing;
    listing.path = "/uzak/klasor";
    listing.writable = true;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = name_of(i);
        files.local_entries.push_back({.name = name,
                                       .folded = norvale::viewer_ui::folded_name(name),
                                       .path = "/ev/indirilen/" + name,
                                       .size = i * 37,
                                       .modified = 1700000000 + i,
                                       .is_dir = i % 50 == 0});
        listing.entries.push_back({name, i * 41, i % 40 == 0, 1700000000 + i});
    }
    files.remote_folded = norvale::viewer_ui::folded_names(listing);
    files.remote_listing = std::move(listing);
    files.local_search = "rapor";
    files.remote_search = "rapor";
    files.sort_key = 0;
    return files;
}

double timed_pass(qel_cizici::UiContext& context, norvale::kit::Ui& ui, DosyalarUi& files) {
    const auto start = Clock::now();
    (void)context.run_pass({screen, {}}, 1, [&] { (void)norvale::viewer_ui::dosyalar_window(ui, files); });
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_FileWindowFullBesideEmpty(benchmark::State& state) {
    qel_cizici::UiContext full_context;
    norvale::kit::Ui full_ui{full_context, *norvale::brand::BRAND, norvale::kit::tema_uygula(full_context)};
    qel_cizici::UiContext empty_context;
    norvale::kit::Ui empty_ui{empty_context, *norvale::brand::BRAND, norvale::kit::tema_uygula(empty_context)};
    DosyalarUi full = folder_of(entries);
    DosyalarUi empty = folder_of(0);
    for (int warm_up = 0; warm_up < 3; ++warm_up) {  // the fonts asked for are built
        timed_pass(full_context, full_ui, full);
        timed_pass(empty_context, empty_ui, empty);
    }
    double full_seconds = 0;
    double empty_seconds = 0;
    for (auto _ : state) {
        full_seconds += timed_pass(full_context, full_ui, full);
        empty_seconds += timed_pass(empty_context, empty_ui, empty);
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["full_ms"] = full_seconds / frames * 1e3;
    state.counters["empty_ms"] = empty_seconds / frames * 1e3;
    state.counters["added_ms_per_pane"] = (full_seconds - empty_seconds) / frames * 1e3 / 2;
}

}  // namespace

BENCHMARK(BM_FileWindowFullBesideEmpty)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
