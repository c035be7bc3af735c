// The dialogs on zenity: started by its absolute path with one argument per
// value, its answer read from standard output one path a line.
#include "core/platform/file_dialogs.hpp"

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <set>
#include <string>

#include "base/log.hpp"
#include "base/unique_fd.hpp"
#include "core/platform/linux/system/process.hpp"

extern char** environ;

namespace norvale::platform {

namespace {

constexpr std::string_view log_target = "norvale_core::platform";
// Far more than any choice of files; a longer answer is refused whole.
constexpr std::size_t longest_answer = 1024 * 1024;
// zenity's exit status when the user cancels or closes the dialog.
constexpr int cancelled_status = 1;

// The dialogs showing now, so that they can be closed.
struct OpenDialogs {
    std::mutex lock;
    std::set<pid_t> ids;
};
OpenDialogs& open_dialogs() {
    static OpenDialogs dialogs;
    return dialogs;
}

// The dialog's environment: the caller's, with a locale the C library has
// when the caller's is missing there. GTK falls back to ASCII then and
// refuses every argument that is not, a title in Turkish say.
std::vector<std::string> dialog_environment() {
    std::vector<std::string> variables;
    for (char** at = environ; *at != nullptr; ++at) variables.emplace_back(*at);
    const locale_t users = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (users != static_cast<locale_t>(nullptr)) {
        ::freelocale(users);
        return variables;
    }
    std::erase_if(variables, [](const std::string& variable) {
        return variable.starts_with("LC_ALL=") || variable.starts_with("LC_CTYPE=");
    });
    variables.emplace_back("LC_ALL=C.UTF-8");
    return variables;
}

// Everything `from` writes until it closes, or none past `longest_answer`.
std::optional<std::string> read_all(int from) {
    std::string answer;
    char buffer[4096];
    bool too_long = false;
    while (true) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Read on to the end, so the dialog never waits on a full pipe.
        too_long = too_long || answer.size() + static_cast<std::size_t>(got) > longest_answer;
        if (!too_long) answer.append(buffer, static_cast<std::size_t>(got));
    }
    if (too_long) return std::nullopt;
    return answer;
}

// A started dialog and the read end of its standard output.
struct StartedDialog {
    pid_t id = 0;
    UniqueFd output;
};

std::optional<StartedDialog> start_zenity(std::vector<std::string> args) {
    const auto zenity = find_system_program("zenity");
    if (!zenity) {
        log::warn(log_target, "dosya penceresi açılamadı: zenity bulunamadı");
        return std::nullopt;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd read_end(ends[0]);
    const UniqueFd write_end(ends[1]);
    args.insert(args.begin(), zenity->string());
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
    // GTK's warnings about a dialog without a parent window are not ours.
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto pid = spawn_with(args, actions, dialog_environment());
    if (!pid) {
        log::warn(log_target, "dosya penceresi açılamadı", {{"hata", Error::from_os(pid.error(), "{}").full_text()}});
        return std::nullopt;
    }
    return StartedDialog{*pid, std::move(read_end)};
}

// zenity's answer to `args`, or none when it was cancelled or failed.
std::optional<std::string> ask_zenity(std::vector<std::string> args) {
    auto dialog = start_zenity(std::move(args));
    if (!dialog) return std::nullopt;
    auto& open = open_dialogs();
    {
        const std::lock_guard hold(open.lock);
        open.ids.insert(dialog->id);
    }
    auto answer = read_all(dialog->output.get());
    const auto status = wait_program(dialog->id);
    {
        const std::lock_guard hold(open.lock);
        open.ids.erase(dialog->id);
    }
    if (!status) {
        log::warn(log_target, "dosya penceresi bitmedi", {{"hata", status.error().full_text()}});
        return std::nullopt;
    }
    if (*status == cancelled_status) return std::nullopt;
    if (*status != 0 || !answer) {
        log::warn(log_target, "dosya penceresinin cevabı kullanılamadı", {{"durum", *status}});
        return std::nullopt;
    }
    return answer;
}

}  // namespace

void close_file_dialogs() {
    const std::lock_guard hold(open_dialogs().lock);
    // Not yet waited for while listed, so no other process has the id.
    for (const pid_t id : open_dialogs().ids) ::kill(id, SIGTERM);
}

std::vector<std::filesystem::path> existing_paths(std::string_view answer) {
    std::vector<std::filesystem::path> paths;
    while (!answer.empty()) {
        const auto end = answer.find('\n');
        const std::string_view line = answer.substr(0, end);
        answer.remove_prefix(end == std::string_view::npos ? answer.size() : end + 1);
        if (line.empty()) continue;
        std::filesystem::path path(line);
        std::error_code error;
        if (path.is_absolute() && std::filesystem::exists(path, error)) {
            paths.push_back(std::move(path));
        } else {
            log::warn(log_target, "dosya penceresinden gelen yol bulunamadı", {{"yol", line}});
        }
    }
    return paths;
}

std::vector<std::filesystem::path> pick_files(std::string_view title) {
    auto answer = ask_zenity({"--file-selection", "--multiple", "--separator", "\n", "--title", std::string(title)});
    if (!answer) return {};
    return existing_paths(*answer);
}

std::optional<std::filesystem::path> pick_folder(std::string_view title) {
    auto answer = ask_zenity({"--file-selection", "--directory", "--title", std::string(title)});
    if (!answer) return std::nullopt;
    auto paths = existing_paths(*answer);
    if (paths.size() != 1 || !std::filesystem::is_directory(paths.front())) return std::nullopt;
    return paths.front();
}

FileDialogs system_file_dialogs() { return {.pick_files = pick_files, .pick_folder = pick_folder}; }

}  // namespace norvale::platform
