#include "app/shell/windows.hpp"

#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "app/main_ui/start.hpp"
#include "app/overlay/window.hpp"
#include "app/shell/options.hpp"
#include "app/shell/session_features.hpp"
#include "app/viewer_ui/window.hpp"
#include "base/log.hpp"
#include "core/config/targets.hpp"
#include "core/dil/dil.hpp"
#include "qel-cizici/kopru/calistir.hpp"

namespace norvale::app {
namespace {

// The support-access document for `--destek`. The institution sign-in is
// not part of this program yet, so there is never a session to ask with:
// the warning is logged and the window tells the user the host will be
// asked to approve. An address target would ask without a device ID.
bool support_document_for(const config::ConnectTarget& /*target*/) {
    log::warn("norvale_core::viewer", "destek erişim belgesi alınamadı", {{"reason", "Kurumsal oturum açık değil"}});
    return false;
}

}  // namespace

Result<void> run_overlay_window() {
    // The overlay reads no settings: it speaks the system's language.
    dil::dil_sec("");
    auto run = qel_cizici::cizici_ile_calistir(overlay::overlay_window_options(), [](qel_cizici::UiContext& ui) {
        return overlay::overlay_window_creator(ui, STDIN_FILENO);
    });
    if (!run) return fail(run.error().full_text());
    return {};
}

Result<void> run_viewer_window(std::unique_ptr<rt::Runtime> runtime, config::DataDir home, config::Config settings,
                               std::string target, std::optional<std::string> password, bool destek) {
    auto parsed = config::parse_target(target);
    const bool document_failed = destek && !support_document_for(parsed);
    auto pencere = viewer_ui::viewer_window_settings(parsed);
    auto creator = viewer_ui::viewer_window_creator({.runtime = std::move(runtime),
                                                     .home = std::move(home),
                                                     .settings = std::move(settings),
                                                     .target = std::move(parsed),
                                                     .password = password.value_or(std::string()),
                                                     .support_document = std::nullopt,
                                                     .support_document_failed = document_failed,
                                                     .services = viewer_services});
    auto run = qel_cizici::cizici_ile_calistir(std::move(pencere), std::move(creator));
    if (!run) return fail(run.error().full_text());
    return {};
}

Result<void> run_main_window(std::unique_ptr<rt::Runtime> runtime, const config::DataDir& home,
                             config::Config settings) {
    auto start_host = [home](rt::Executor executor, std::shared_ptr<config::ConfigPublisher> published) {
        auto parts = program_host_parts(home, executor);
        return host::start_host(std::move(executor), std::move(published), std::move(parts));
    };
    return main_ui::run_main_window(
        std::move(runtime), std::move(settings),
        {.home = home, .start_host = std::move(start_host), .version = std::string(program_version)});
}

}  // namespace norvale::app
