#include "core/clipboard/host_clipboard.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <variant>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/overloaded.hpp"
#include "base/text.hpp"
#include "proto/session.hpp"
#include "rt/task.hpp"

namespace norvale::clipboard {
namespace {

namespace hm = proto::host_msg;

// The offer names the first few items, so that a copy of thousands of files
// still makes a short message; the count says how many there are.
constexpr std::size_t offered_names = 5;

hm::ClipboardFilesOffer offer_of(const std::vector<ClipboardEntry>& files) {
    hm::ClipboardFilesOffer offer{.names = {}, .count = static_cast<std::uint32_t>(files.size())};
    for (const ClipboardEntry& file : files) {
        if (offer.names.size() == offered_names) break;
        if (auto name = files::last_component(file)) offer.names.push_back(text::decode_lossy(*name));
    }
    return offer;
}

}  // namespace

rt::awaitable<void> host_clipboard_task(rt::mpsc::Receiver<ClipboardChange> changes,
                                        std::shared_ptr<host::SharedPerms> perms, std::shared_ptr<CopiedFiles> copied,
                                        host::HostMsgSender messages, std::uint32_t protocol) {
    for (;;) {
        auto receiving = changes.recv();
        std::optional<ClipboardChange> change = co_await std::move(receiving);
        if (!change) co_return;
        if (!perms->get().clipboard) continue;
        std::visit(Overloaded{
                       [&](clipboard_change::Text& text) {
                           copied->set(std::nullopt);
                           messages.send(hm::ClipboardText{std::move(text.text)});
                       },
                       [&](clipboard_change::Files& files) {
                           if (protocol < proto::protocol_clipboard_files_offer) return;
                           // Stored before it is announced, so the viewer's request finds it.
                           copied->set(std::vector<std::filesystem::path>(files.files.begin(), files.files.end()));
                           messages.send(offer_of(files.files));
                       },
                   },
                   *change);
    }
}

HostClipboard::HostClipboard(const rt::Executor& executor, const host::SessionContext& context) {
    auto [sender, changes] = rt::mpsc::unbounded<ClipboardChange>();
    if (context.shared->current_config().clipboard_sync) {
        auto started = start_clipboard_watcher(std::move(sender));
        if (started) {
            writer_.emplace(std::move(*started));
        } else {
            log::warn("clipboard", "pano izlenemiyor", {{"error", started.error().full_text()}});
        }
    } else {
        // Closed from the start: the task ends at its first wait.
        const ClipboardChangeSender dropped = std::move(sender);
    }
    (void)rt::spawn(
        executor, host_clipboard_task(std::move(changes), context.perms, copied_, context.messages, context.protocol));
}

void HostClipboard::set_text(std::string text) const {
    if (writer_) writer_->set_clipboard_text(std::move(text));
}

std::function<void(std::vector<std::filesystem::path>)> HostClipboard::pasted_files_sink() const {
    return [writer = writer_](std::vector<std::filesystem::path> roots) {
        if (writer) writer->set_clipboard_files(std::vector<ClipboardEntry>(roots.begin(), roots.end()));
    };
}

}  // namespace norvale::clipboard
