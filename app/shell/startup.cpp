#include "app/shell/startup.hpp"

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "app/shell/dispatch.hpp"
#include "app/shell/options.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "core/config/settings_file.hpp"
#include "core/host/descriptors.hpp"
#include "qel-cizici/gunluk.hpp"

namespace norvale::app {
namespace {

std::optional<std::string_view> environment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

}  // namespace

std::string default_log_filter() {
    return fmt::format("info,{}=warn,{}=warn,{}=warn,{}=warn", log::library_target::quic, log::library_target::gpu,
                       log::library_target::window_system, log::library_target::gl_painter);
}

log::Filter choose_log_filter(std::optional<std::string_view> variable) {
    if (variable && text::is_valid_utf8(*variable)) {
        if (auto filter = log::Filter::parse_strict(*variable)) return std::move(*filter);
    }
    return log::Filter::parse(default_log_filter());
}

void install_logging(const std::filesystem::path& data_dir) {
    log::set_filter(choose_log_filter(environment(log_filter_variable)));
    const bool made = !data_dir.empty() && files::create_private_dirs(data_dir).has_value();
    if (!made || !log::open_file(data_dir / "norvale.log", log_size_limit)) {
        const auto no_color = environment("NO_COLOR");
        log::write_to_stdout(!no_color || no_color->empty());
    }
}

int run_program(int argc, const char* const* argv) {
    ignore_sigpipe();
    // The usual soft limit of 1,024 leaves a busy host little room for its
    // own files beside its sessions; nothing here waits with select(), the
    // one interface that breaks past it.
    host::raise_descriptor_limit();
    const config::DataDir home = config::data_dir();
    const auto data_dir = config::config_path(home).parent_path();
    install_logging(data_dir);
    qel_cizici::cizici_baslat({.uygulama_ismi = "Norvale",
                               .surum_metni = std::string(program_version),
                               .veri_dizini = data_dir.empty() ? std::filesystem::temp_directory_path() : data_dir});
    if (auto done = run(home, argc, argv); !done) qel_cizici::olumcul_hata_cik(done.error().full_text());
    return 0;
}

}  // namespace norvale::app
