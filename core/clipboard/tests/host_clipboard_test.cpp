// The host's clipboard task on a real runtime and real channels: what each
// change of the host's clipboard sends the viewer and keeps for its request,
// by permission and protocol.
#include "core/clipboard/host_clipboard.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rt/runtime.hpp"
#include "rt/task.hpp"

namespace norvale::clipboard {
namespace {

namespace hm = proto::host_msg;
using Paths = std::vector<std::filesystem::path>;

proto::SessionPerms with_clipboard(bool on) {
    proto::SessionPerms perms{true, true, true, true, true, true, true, true};
    perms.clipboard = on;
    return perms;
}

class HostClipboardTask : public ::testing::Test {
protected:
    // Runs the task of one session phase over `changes` until the channel
    // is drained and closed; gives what it sent the viewer.
    std::vector<proto::HostMsg> phase(std::vector<ClipboardChange> changes, bool clipboard_allowed,
                                      std::uint32_t protocol = proto::protocol_version) {
        perms_->set(with_clipboard(clipboard_allowed));
        auto [sender, receiver] = rt::mpsc::unbounded<ClipboardChange>();
        for (ClipboardChange& change : changes) (void)sender.send(std::move(change));
        { const ClipboardChangeSender closed = std::move(sender); }
        auto [messages, sent] = rt::mpsc::unbounded<proto::HostMsg>();
        const auto ended =
            runtime_.block_on(host_clipboard_task(std::move(receiver), perms_, copied_, std::move(messages), protocol));
        EXPECT_TRUE(ended.has_value());
        std::vector<proto::HostMsg> out;
        while (auto message = sent.try_recv()) out.push_back(std::move(*message));
        return out;
    }

    rt::Runtime runtime_{{.worker_threads = 1, .blocking_threads = 1}};
    std::shared_ptr<host::SharedPerms> perms_ = std::make_shared<host::SharedPerms>(with_clipboard(true));
    std::shared_ptr<CopiedFiles> copied_ = std::make_shared<CopiedFiles>();
};

// Copied files are kept whole and announced by the last components of the
// first five that have one (a root contributes none, but counts); a change while the permission is off
// is lost and leaves the kept list; text goes out and forgets the list.
TEST_F(HostClipboardTask, ChangesReachTheViewerWhileThePermissionAllows) {
    const Paths copied{"/home/ayse/rapor.pdf", "/", "/home/ayse/Fotoğraflar/", "/tmp/x/.."};
    const std::vector<ClipboardEntry> entries(copied.begin(), copied.end());
    EXPECT_EQ(phase({clipboard_change::Files{entries}}, true),
              (std::vector<proto::HostMsg>{hm::ClipboardFilesOffer{{"rapor.pdf", "Fotoğraflar"}, 4}}));
    EXPECT_EQ(copied_->get(), copied);

    const std::vector<ClipboardEntry> seven{"/a/1", "/", "/a/2", "/a/3", "/a/4", "/a/5", "/a/6"};
    EXPECT_EQ(phase({clipboard_change::Files{seven}}, true),
              (std::vector<proto::HostMsg>{hm::ClipboardFilesOffer{{"1", "2", "3", "4", "5"}, 7}}))
        << "at most five names";
    EXPECT_EQ(phase({clipboard_change::Files{entries}}, true).size(), 1u);

    EXPECT_EQ(phase({clipboard_change::Text{"gizli"}, clipboard_change::Files{{"/home/ayse/b"}}}, false),
              std::vector<proto::HostMsg>{});
    EXPECT_EQ(copied_->get(), copied) << "kept while the permission is off";

    EXPECT_EQ(phase({clipboard_change::Text{"açık metin"}}, true),
              (std::vector<proto::HostMsg>{hm::ClipboardText{"açık metin"}}));
    EXPECT_EQ(copied_->get(), std::nullopt) << "text after files";
}

// A viewer of protocol 1 gets text only: files are neither announced nor kept.
TEST_F(HostClipboardTask, AnOldViewerHearsOfTextOnly) {
    EXPECT_EQ(phase({clipboard_change::Files{{"/home/a"}}, clipboard_change::Text{"metin"}}, true, 1),
              (std::vector<proto::HostMsg>{hm::ClipboardText{"metin"}}));
    EXPECT_EQ(copied_->get(), std::nullopt);
}

}  // namespace
}  // namespace norvale::clipboard
