#include "app/shell/unbuilt.hpp"

#include <string_view>

#include <fmt/format.h>

#include "app/shell/console.hpp"

namespace norvale::app {
namespace {

Result<void> window_not_built(std::string_view window) {
    print_line(fmt::format("{} henüz yapılmadı", window));
    return {};
}

}  // namespace

Result<void> run_overlay_window() { return window_not_built("Kopyalama uyarı penceresi"); }

Result<void> run_viewer_window(std::unique_ptr<rt::Runtime>, config::Config, std::string, std::optional<std::string>,
                               bool) {
    return window_not_built("İzleyici penceresi");
}

Result<void> run_main_window(std::unique_ptr<rt::Runtime>, config::Config) { return window_not_built("Ana pencere"); }

}  // namespace norvale::app
