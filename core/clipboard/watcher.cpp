#include "core/clipboard/watcher.hpp"

#include <filesystem>
#include <optional>
#include <utility>

#include "base/log.hpp"
#include "base/overloaded.hpp"
#include "base/thread.hpp"

namespace norvale::clipboard {
namespace {

using detail::ClipboardCommand;
namespace command = detail::clipboard_command;

constexpr std::string_view log_target = "norvale_core::clipboard";

bool same_paths(const std::vector<ClipboardEntry>& a, const std::vector<ClipboardEntry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Compared component by component, so "/a//b/" names what "/a/b" does.
        if (std::filesystem::path(a[i]) != std::filesystem::path(b[i])) return false;
    }
    return true;
}

// The watcher's memory of the last text and file list it saw or wrote, and
// what it does with a command or a change of the clipboard. Every clipboard
// failure is silent: a failed read counts as no text or no files, a failed
// write changes nothing.
class Watcher {
public:
    Watcher(platform::PlatformClipboard& clipboard, ClipboardChangeSender changes)
        : clipboard_(clipboard), changes_(std::move(changes)), files_(read_files()), text_(read_text()) {}

    void handle(ClipboardCommand command) {
        std::visit(Overloaded{
                       [&](command::WriteText& write) { write_text(std::move(write.text)); },
                       [&](const command::WriteFiles& write) { write_files(write.files); },
                   },
                   command);
    }

    // Reads the clipboard after it changed and reports what is new.
    void clipboard_changed() {
        std::vector<ClipboardEntry> files = read_files();
        if (!files.empty()) {
            // Text beside files is not looked at.
            if (same_paths(files, files_)) return;
            files_ = files;
            text_ = read_text();
            log::debug(log_target, "panoda yeni dosyalar", {{"n", files.size()}});
            (void)changes_.send(clipboard_change::Files{std::move(files)});
            return;
        }
        files_.clear();
        std::optional<std::string> text = read_text();
        if (!text || text == text_) return;
        text_ = text;
        if (!text->empty() && text->size() <= longest_reported_text) {
            (void)changes_.send(clipboard_change::Text{std::move(*text)});
        }
    }

    bool session_gone() const { return changes_.receiver_gone(); }

private:
    void write_text(std::string text) {
        if (!clipboard_.write_text(text)) return;
        text_ = std::move(text);
        // So that copying the same files again is reported.
        files_.clear();
    }

    void write_files(const std::vector<ClipboardEntry>& files) {
        if (!clipboard_.write_files(files)) return;
        // What the clipboard holds now, so that neither the files nor the
        // text put beside them are reported back.
        Result<std::vector<std::string>> written = clipboard_.read_files();
        files_ = written ? std::move(*written) : files;
        text_ = read_text();
    }

    std::vector<ClipboardEntry> read_files() {
        Result<std::vector<std::string>> files = clipboard_.read_files();
        return files ? std::move(*files) : std::vector<ClipboardEntry>{};
    }

    // A text longer than reported comes cut, which changes nothing: it is
    // remembered and not reported either way.
    std::optional<std::string> read_text() {
        Result<std::string> text = clipboard_.read_text(longest_reported_text);
        if (!text) return std::nullopt;
        return std::move(*text);
    }

    platform::PlatformClipboard& clipboard_;
    const ClipboardChangeSender changes_;
    std::vector<ClipboardEntry> files_;
    std::optional<std::string> text_;
};

void clipboard_thread(rt::mpsc::Receiver<ClipboardCommand> commands, ClipboardChangeSender changes,
                      std::unique_ptr<platform::PlatformClipboard> clipboard) {
    Watcher watcher(*clipboard, std::move(changes));
    for (;;) {
        switch (const platform::ClipboardWait woke = clipboard->wait(idle_wait)) {
            case platform::ClipboardWait::changed: watcher.clipboard_changed(); break;
            case platform::ClipboardWait::woken:
            case platform::ClipboardWait::closed:
                for (;;) {
                    std::expected<ClipboardCommand, rt::RecvError> command = commands.try_recv();
                    if (!command) {
                        if (command.error() == rt::RecvError::closed) return;
                        break;
                    }
                    watcher.handle(std::move(*command));
                }
                if (woke == platform::ClipboardWait::closed) return;
                break;
            case platform::ClipboardWait::timed_out:
                if (watcher.session_gone()) return;
                break;
        }
    }
}

}  // namespace

void ClipboardWriter::set_clipboard_text(std::string text) const { send(command::WriteText{std::move(text)}); }

void ClipboardWriter::set_clipboard_files(std::vector<ClipboardEntry> files) const {
    send(command::WriteFiles{std::move(files)});
}

void ClipboardWriter::send(ClipboardCommand command) const {
    if (commands_.send(std::move(command))) wake_->wake();
}

Result<ClipboardWriter> start_clipboard_watcher(ClipboardChangeSender changes) {
    Result<std::unique_ptr<platform::PlatformClipboard>> clipboard = platform::open_clipboard();
    if (!clipboard) return std::unexpected(clipboard.error());
    std::shared_ptr<platform::ClipboardWake> wake = (*clipboard)->wake_handle();
    if (!wake) return fail("pano uyandırıcısı açılamadı");
    auto [commands, receiver] = rt::mpsc::unbounded<ClipboardCommand>();
    start_detached_thread(
        "norvale-clipboard", "pano iş parçacığı",
        [receiver = std::move(receiver), changes = std::move(changes), clipboard = std::move(*clipboard)]() mutable {
            clipboard_thread(std::move(receiver), std::move(changes), std::move(clipboard));
        });
    return ClipboardWriter(std::move(wake), std::move(commands));
}

}  // namespace norvale::clipboard
