#include "app/shell/options.hpp"

#include <array>
#include <charconv>
#include <sstream>
#include <string_view>

#include <CLI/CLI.hpp>

#include "base/text.hpp"

namespace norvale::app {
namespace {

constexpr std::string_view group = "Args";

// The options that take a value; every other `--name` is a switch.
constexpr std::array<std::string_view, 8> value_options{"--connect",        "--set-password", "--test-connect",
                                                        "--password",       "--seconds",      "--send-file",
                                                        "--sessiz-kurulum", "--parola-ozeti"};

bool takes_value(std::string_view name) {
    for (const auto option : value_options) {
        if (option == name) return true;
    }
    return false;
}

// "--name=value" becomes "--name" "value", so that an empty value joined by
// "=" is a value like any other and a switch given a value is refused as a
// stray argument. A word that is the value of the option before it stays
// whole, even when it looks like an option.
std::vector<std::string> split_joined_values(int argc, const char* const* argv) {
    std::vector<std::string> words;
    bool value_next = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (value_next || !word.starts_with("--") || word == "--") {
            words.emplace_back(word);
            value_next = false;
            continue;
        }
        const auto eq = word.find('=');
        if (eq == std::string_view::npos) {
            words.emplace_back(word);
            value_next = takes_value(word);
            continue;
        }
        words.emplace_back(word.substr(0, eq));
        words.emplace_back(word.substr(eq + 1));
    }
    return words;
}

const CLI::Validator utf8_text(
    [](const std::string& value) { return text::is_valid_utf8(value) ? std::string() : "geçerli UTF-8 değil"; }, "",
    "utf8");

// Decimal digits only: no sign, no other base, nothing above 2^64 - 1.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

const CLI::Validator decimal_seconds(
    [](const std::string& value) {
        return parse_decimal_u64(value) ? std::string() : "0 ile 18446744073709551615 arası bir tam sayı olmalı";
    },
    "", "decimal");

std::string failure_text(const CLI::App*, const CLI::Error& error) {
    return std::string(error.what()) + "\nUsage: " + std::string(program_name) +
           " [OPTIONS]\nRun with --help for more information.\n";
}

void add_text(CLI::App& app, const char* name, std::optional<std::string>& field, const char* shown, const char* help) {
    app.add_option(name, field, help)->type_name(shown)->check(utf8_text)->group(std::string(group));
}
void add_switch(CLI::App& app, const char* name, bool& field, const char* help) {
    app.add_flag(name, field, help)->group(std::string(group));
}

// The options of the roles that connect or host.
void add_session_options(CLI::App& app, Args& args, std::string& seconds) {
    // An empty group keeps the option out of the help listing.
    app.add_flag("--dosya-uyari", args.dosya_uyari, "(iç kullanım) Dosya kopyalama uyarı penceresi")->group("");
    add_text(app, "--connect", args.connect, "CONNECT", "Uzak cihaza bağlan (9 haneli ID veya IP[:port])");
    add_switch(app, "--password-stdin", args.password_stdin, "Parolayı standart girişten oku (--connect ile)");
    add_switch(app, "--destek", args.destek,
               "Kurum desteğiyle bağlan (--connect ile): sunucudan kısa ömürlü erişim belgesi alınır, host "
               "\"kurum desteğine izin ver\" açıksa ekranda onay istenmez. Rol gerekir");
    add_switch(app, "--headless", args.headless, "Arayüz olmadan host olarak çalış");
    add_text(app, "--set-password", args.set_password, "SET_PASSWORD",
             "Kalıcı (gözetimsiz erişim) parolasını ayarla ve kaydet");
    add_switch(app, "--print-id", args.print_id, "Bu cihazın ID'sini yazdır ve çık");
    add_text(app, "--test-connect", args.test_connect, "HEDEF",
             "Teşhis: arayüzsüz bağlan, N saniye görüntü al ve istatistik yazdır");
    add_text(app, "--password", args.password, "PASSWORD", "--test-connect için parola");
    app.add_option("--seconds", seconds, "--test-connect süresi (sn)")
        ->type_name("SECONDS")
        ->check(decimal_seconds)
        ->group(std::string(group));
    app.add_option("--send-file", args.send_file, "--test-connect sırasında bu dosyaları gönder")
        ->type_name("SEND_FILE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group(std::string(group));
}

// The options that install, report on or remove what the program sets up.
void add_installation_options(CLI::App& app, Args& args) {
    add_switch(app, "--hizmet-kur", args.hizmet_kur,
               "Gözetimsiz erişim hizmetini kur (Windows hizmeti / macOS LaunchDaemon). Yönetici izni ister");
    add_switch(app, "--hizmet-kaldir", args.hizmet_kaldir, "Gözetimsiz erişim hizmetini kaldır");
    add_switch(app, "--hizmet-durum", args.hizmet_durum, "Hizmetin durumunu yazdır ve çık");
    app.add_option("--sessiz-kurulum", args.sessiz_kurulum,
                   "Toplu dağıtım: kurum kurulum dosyasını uygula ve çık (arayüz açılmaz). Dosya biçimi: "
                   "core/dagitim/dagitim.hpp (örnek: packaging/norvale-kurulum.ornek.json)")
        ->type_name("DOSYA")
        ->group(std::string(group));
    add_text(app, "--parola-ozeti", args.parola_ozeti, "PAROLA",
             "Kurulum dosyasına yazılacak kalıcı parola özetini yazdır ve çık");
}

}  // namespace

Parsed parse_args(int argc, const char* const* argv) {
    Args args;
    std::string seconds = "10";
    CLI::App app("Norvale uzak masaüstü", std::string(program_name));
    app.set_version_flag("-V,--version", std::string(program_name) + " " + std::string(program_version));
    app.failure_message(failure_text);

    add_session_options(app, args, seconds);
    add_installation_options(app, args);

    auto words = split_joined_values(argc, argv);
    // CLI11 takes the words last to first.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = app.exit(error, out, err);
        return Parsed{std::nullopt, ParseEnd{status == 0 ? 0 : 2, out.str(), err.str()}};
    }
    args.seconds = *parse_decimal_u64(seconds);
    return Parsed{std::move(args), {}};
}

}  // namespace norvale::app
