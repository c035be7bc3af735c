#include "app/shell/dispatch.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "app/shell/console.hpp"
#include "app/shell/headless.hpp"
#include "app/shell/options.hpp"
#include "app/shell/single_instance.hpp"
#include "app/shell/test_connect.hpp"
#include "app/shell/windows.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/config/helpers.hpp"
#include "core/config/settings_file.hpp"
#include "core/dagitim/dosya.hpp"
#include "core/dil/dil.hpp"
#include "core/platform/system.hpp"
#include "proto/metin.hpp"
#include "qel-cizici/dusme.hpp"
#include "qel-cizici/gunluk.hpp"

namespace norvale::app {
namespace {

constexpr std::string_view log_target = "norvale";

// A password given as "-" is read from standard input, so that it need not
// stand in the process's argument list, where other users can read it.
constexpr std::string_view password_from_stdin = "-";

[[noreturn]] void end_in_parser(const ParseEnd& end) {
    std::fputs(end.out.c_str(), stdout);
    std::fputs(end.err.c_str(), stderr);
    std::fflush(nullptr);
    std::exit(end.exit_status);
}

Result<std::optional<std::string>> test_connect_password(const std::optional<std::string>& value) {
    if (value != password_from_stdin) return value;
    return read_password_line(STDIN_FILENO);
}

Result<void> run_main_mode(std::unique_ptr<rt::Runtime> runtime, const config::DataDir& home, config::Config settings) {
    auto guard = tek_ornek_kilidi_al(qel_cizici::yeniden_baslatildi_mi());
    if (guard.tur == KilitSonucu::Tur::ZatenCalisiyor) {
        log::info(log_target, "zaten çalışıyor: açık pencere öne getiriliyor");
        platform::raise_window(brand::BRAND->product_name);
        return {};
    }
    auto outcome = run_main_window(std::move(runtime), home, std::move(settings));
    guard.kilit.reset();  // held for the whole life of the main window
    return outcome;
}

Result<void> run_service_action(const Args& args) {
    if (args.hizmet_durum) {
        print_line(platform::service_status().text);
    } else if (args.hizmet_kur) {
        if (auto done = platform::install_service(); !done) return done;
        print_line("Gözetimsiz erişim hizmeti kuruldu.");
    } else {
        if (auto done = platform::uninstall_service(); !done) return done;
        print_line("Gözetimsiz erişim hizmeti kaldırıldı.");
    }
    return {};
}

// --sessiz-kurulum: the file is read once, and the digest stored is of the
// bytes applied, so that the next start sees this content as applied.
Result<void> run_silent_deployment(const config::DataDir& home, const std::string& typed_path,
                                   config::Config& settings) {
    auto read = dagitim::dagitim_dosyasini_oku(typed_path);
    if (!read) return fail(read.error());
    const auto lines = dagitim::dagitimi_uygula(read->dagitim, settings);
    settings.deployment_hash = read->ozet;
    if (auto saved = config::save_config(home, settings); !saved) return saved;
    print_line(fmt::format("Kurum ayarları uygulandı: {}", typed_path));
    for (const auto& line : lines) print_line(fmt::format("  · {}", line));
    if (!read->dagitim.hizmet_kur.value_or(false)) return {};
    if (auto installed = platform::install_service(); !installed) {
        print_error_line(fmt::format("Hizmet kurulamadı: {}", installed.error().full_text()));
        return installed;
    }
    print_line("  · gözetimsiz erişim hizmeti kuruldu");
    return {};
}

}  // namespace

void apply_deployment_file_at_start(const config::DataDir& home, config::Config& settings,
                                    const std::filesystem::path& pkexec) {
    const auto applied = dagitim::dagitim_dosyasini_uygula(home, settings);
    if (!applied) return;
    log::info(log_target,
              fmt::format("kurum kurulum dosyası: {} ({} ayar)", applied->yol.string(), applied->satirlar.size()));
    // An installed service, running or stopped, is left as it is.
    if (!applied->hizmet_kur || platform::service_status().installed) return;
    if (auto installed = platform::run_service_helper("kur", pkexec); !installed) {
        log::warn(log_target, fmt::format("kurulum dosyası hizmet kurmak istedi ama kurulamadı: {}",
                                          installed.error().full_text()));
    }
}

bool apply_brand_defaults(config::Config& settings, const brand::Brand& brand) {
    const bool brand_names_server = !brand.default_server.empty();
    if (brand_names_server &&
        (settings.server != brand.default_server || settings.server_key != brand.default_server_key ||
         settings.server_fingerprint != brand.default_server_fingerprint)) {
        settings.server = brand.default_server;
        settings.server_key = brand.default_server_key;
        settings.server_fingerprint = brand.default_server_fingerprint;
        settings.brand_defaults_applied = true;
        return true;
    }
    if (settings.brand_defaults_applied) return false;
    settings.brand_defaults_applied = true;
    return true;
}

bool apply_set_password(config::Config& settings, const std::optional<std::string>& value) {
    if (!value) return false;
    settings.permanent_password_key = value->empty() ? std::string() : config::password_key(*value);
    return true;
}

Result<std::optional<std::string>> read_password_line(int fd) {
    std::string line;
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(Error::from_errno("parola standart girişten okunamadı: {}"));
        if (n == 0) break;
        line += byte;
        if (byte == '\n') break;
    }
    // These bytes are gone from the pipe: a relaunched child gets them anew.
    if (fd == STDIN_FILENO) qel_cizici::okunan_girdiyi_kaydet(line);
    if (!text::is_valid_utf8(line)) return fail("parola standart girişten okunamadı: geçerli UTF-8 değil");
    const auto password = text::trim_space(line);
    if (password.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::string(password));
}

Result<std::unique_ptr<rt::Runtime>> build_runtime() {
    try {
        return std::make_unique<rt::Runtime>(rt::RuntimeOptions{.worker_threads = 4});
    } catch (const std::system_error& error) {
        return fail(Error::from_os(error.code().value(), "çalışma zamanı kurulamadı: {}"));
    }
}

namespace {

// The roles that run on the runtime: the viewer, the diagnostic connection,
// the host without window and the main mode.
Result<void> run_session_role(const Args& args, const config::DataDir& home, std::unique_ptr<rt::Runtime> runtime,
                              config::Config settings) {
    if (args.connect) {
        std::optional<std::string> password;
        if (args.password_stdin) {
            auto line = read_password_line(STDIN_FILENO);
            if (!line) return fail(line.error());
            password = std::move(*line);
        }
        return run_viewer_window(std::move(runtime), home, std::move(settings), *args.connect, std::move(password),
                                 args.destek);
    }
    if (args.test_connect) {
        auto password = test_connect_password(args.password);
        // The diagnostic connection always ends with success: a password it
        // could not read is its one line of output.
        if (!password) {
            print_line(password.error().full_text());
            return {};
        }
        run_test_connect(std::move(runtime), home, std::move(settings), *args.test_connect, std::move(*password),
                         args.seconds, args.send_file);
        return {};
    }
    if (args.headless) return run_headless(std::move(runtime), home, std::move(settings));
    return run_main_mode(std::move(runtime), home, std::move(settings));
}

}  // namespace

Result<void> run(const config::DataDir& home, int argc, const char* const* argv) {
    // GnuTLS sets its process-wide cryptography up itself when it is loaded,
    // so the TLS layer needs nothing installed here.
    const auto parsed = parse_args(argc, argv);
    if (!parsed.args) end_in_parser(parsed.end);
    const Args& args = *parsed.args;

    // The overlay process reads no settings and builds no runtime.
    if (args.dosya_uyari) return run_overlay_window();

    auto loaded = config::load_config(home);
    if (!loaded) return fail(loaded.error());
    config::Config settings = std::move(*loaded);
    dil::dil_sec(settings.language);

    bool save = apply_brand_defaults(settings, *brand::BRAND);
    save = apply_set_password(settings, args.set_password) || save;
    if (save) {
        if (auto saved = config::save_config(home, settings); !saved) return saved;
    }
    if (args.set_password) print_line(fmt::format("Yapılandırma kaydedildi: {}", config::config_path(home).string()));

    if (args.parola_ozeti) {
        print_line(config::password_key(*args.parola_ozeti));
        return {};
    }
    if (args.print_id) {
        print_line(proto::cihaz_id_bicimle(settings.id));
        return {};
    }
    if (args.sessiz_kurulum) return run_silent_deployment(home, *args.sessiz_kurulum, settings);
    apply_deployment_file_at_start(home, settings);
    if (args.hizmet_durum || args.hizmet_kur || args.hizmet_kaldir) return run_service_action(args);

    auto runtime = build_runtime();
    if (!runtime) return fail(runtime.error());

    return run_session_role(args, home, std::move(*runtime), std::move(settings));
}

}  // namespace norvale::app
