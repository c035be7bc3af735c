#include "core/files/file_list.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/dil/dil.hpp"
#include "core/files/body.hpp"
#include "core/files/errors.hpp"
#include "core/files/file_io.hpp"
#include "core/files/fs_helpers.hpp"
#include "core/files/pump.hpp"
#include "core/files/records.hpp"
#include "proto/frame.hpp"
#include "proto/metin.hpp"
#include "rt/runtime.hpp"

namespace norvale::files {
namespace {

using namespace std::chrono_literals;
using detail::SharedFile;
using detail::TransferFile;

constexpr auto progress_interval = 200ms;
// A list of copied files (for pasting) carries at most this many bytes in all.
constexpr std::uint64_t clipboard_size_limit = 0x100000000;
constexpr const char* clipboard_too_large =
    dil::cevrilecek("Panodaki dosyalar çok büyük ({} MB); 'Dosya gönder' kullanın");

std::string label_of(const std::vector<std::string>& roots) {
    if (roots.size() == 1) return roots.front();
    return dil::bicimle(dil::cevir("{} öğe"), {std::to_string(roots.size())});
}

std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes / 1000000); }

// The sum of the announced sizes, saturating instead of wrapping round.
std::uint64_t announced_total(const std::vector<proto::FileListEntry>& entries) {
    std::uint64_t total = 0;
    for (const proto::FileListEntry& entry : entries) {
        total = entry.size > UINT64_MAX - total ? UINT64_MAX : total + entry.size;
    }
    return total;
}

// The size of the largest of `entries` (0 for none): what a list's
// transfer buffers need to hold at most.
template <class Entries>
std::uint64_t largest_size(const Entries& entries) {
    std::uint64_t largest = 0;
    for (const auto& entry : entries) largest = std::max(largest, entry.size);
    return largest;
}

// Reports where a transfer stands, at most every 200 ms between the
// reports it always makes.
class ListReporter {
public:
    ListReporter(ListProgressReport report, ListProgress start)
        : report_(std::move(report)),
          state_(std::move(start)),
          throttle_(progress_interval, [this](std::uint64_t done) {
              state_.done = done;
              tell();
          }) {}
    ListReporter(const ListReporter&) = delete;
    ListReporter& operator=(const ListReporter&) = delete;

    void entry(std::string path, std::uint64_t done) {
        state_.path = std::move(path);
        state_.done = done;
        tell();
    }
    void moved(std::uint64_t done) { throttle_.report(done); }
    void finish() { entry("", state_.total); }

private:
    void tell() const {
        if (report_) report_(state_);
    }

    ListProgressReport report_;
    ListProgress state_;
    detail::Throttle throttle_;
};

// ---- Sending ----

Result<proto::ClipboardFileList> plan_list(const WalkResult& walked, proto::FileListKind kind, std::uint64_t id) {
    if (walked.entries.empty()) return fail("gönderilecek dosya yok");
    if (kind == proto::FileListKind::ClipboardFiles && walked.total > clipboard_size_limit) {
        return fail(dil::bicimle(dil::cevir(clipboard_too_large), {megabytes(walked.total)}));
    }
    proto::ClipboardFileList list{.id = id, .kind = kind, .roots = walked.roots, .entries = {}};
    for (const WalkEntry& entry : walked.entries) list.entries.push_back({entry.relative, entry.size, entry.folder});
    return list;
}

// A list's bytes carry no digest; its progress counts across the list.
detail::PumpOptions pump_options(std::uint64_t& done, ListReporter& reporter) {
    return {.hash = false, .stop = nullptr, .moved = [&done, &reporter](std::size_t moved) {
                done += moved;
                reporter.moved(done);
            }};
}

rt::awaitable<Result<void>> send_entry(quic::SendStream& stream, SharedFile file, const WalkEntry& entry,
                                       std::uint64_t& done, ListReporter& reporter) {
    auto opening = rt::run_blocking([file, source = *entry.source]() -> Result<void> {
        auto opened = detail::open_to_read(source);
        if (!opened) return std::unexpected(opened.error());
        file->fd = std::move(*opened);
        return {};
    });
    if (auto opened = co_await std::move(opening); !opened) co_return opened;
    std::string shrunk = dil::yer_tutuculari_doldur("dosya okunurken kısaldı: {}", {path_text(*entry.source)});
    auto sending = detail::send_from_file(stream, file, entry.size, pump_options(done, reporter), std::move(shrunk));
    if (auto sent = co_await std::move(sending); !sent) co_return sent;
    auto closing = rt::run_blocking([file] { file->fd.reset(); });
    (void)co_await std::move(closing);
    co_return Result<void>{};
}

rt::awaitable<Result<void>> send_entries(quic::SendStream& stream, const WalkResult& walked, ListReporter& reporter) {
    std::uint64_t done = 0;
    const SharedFile file = std::make_shared<TransferFile>(largest_size(walked.entries));
    for (const WalkEntry& entry : walked.entries) {
        if (!entry.source) continue;
        reporter.entry(entry.relative, done);
        auto sending = send_entry(stream, file, entry, done, reporter);
        if (auto sent = co_await std::move(sending); !sent) co_return sent;
    }
    auto finishing = stream.finish();
    if (auto finished = co_await std::move(finishing); !finished) co_return finished;
    // Whether the peer took everything in or stopped the stream, the list is sent.
    auto receiving = stream.wait_received();
    (void)co_await std::move(receiving);
    reporter.finish();
    co_return Result<void>{};
}

// ---- Receiving ----

// Where each root's entries go. Two roots of one name (items of one name
// copied from two folders) get a target each: a root's entries follow its
// own entry in the list, so an entry belongs to the latest root of its name
// whose own entry has come.
class RootTargets {
public:
    void add(const std::string& name, std::filesystem::path target) {
        roots_[name].targets.push_back(std::move(target));
    }
    // The target of the root named `parts[0]` that the entry belongs to; none
    // for an unknown root.
    const std::filesystem::path* target_of(const std::vector<std::string>& parts) {
        const auto found = roots_.find(parts.front());
        if (found == roots_.end()) return nullptr;
        Root& root = found->second;
        if (parts.size() == 1 && root.seen < root.targets.size()) return &root.targets[root.seen++];
        return &root.targets[root.seen == 0 ? 0 : root.seen - 1];
    }

private:
    struct Root {
        std::vector<std::filesystem::path> targets;  // in list order
        std::size_t seen = 0;                        // own entries met so far
    };
    std::map<std::string, Root> roots_;
};

struct ListTargets {
    RootTargets by_root;
    std::vector<std::filesystem::path> roots;  // in list order
    // Files made under their final names but not yet written to their end:
    // removed when the list fails, so that none is left cut off.
    std::set<std::filesystem::path> unfinished;
};

// The base folder, checked against the announced sizes and made.
Result<std::filesystem::path> prepare_base(const proto::ClipboardFileList& list, std::uint64_t total) {
    std::filesystem::path base = download_dir();
    if (list.kind == proto::FileListKind::ClipboardFiles) {
        if (total > clipboard_size_limit) {
            return fail(dil::yer_tutuculari_doldur(clipboard_too_large, {megabytes(total)}));
        }
        std::array<char, 17> hex{};
        std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(list.id));
        base = base / "Pano" / hex.data();
    }
    std::error_code failure;
    std::filesystem::create_directories(base, failure);
    if (failure) return std::unexpected(os_error(failure.value()));
    if (auto room = ensure_free_space(base, total); !room) return std::unexpected(room.error());
    return base;
}

// Each root gets a name of its own in the base folder, claimed at once so
// that a second root of the same name, or a second list, takes the next
// number instead of writing into it.
Result<ListTargets> claim_roots(const proto::ClipboardFileList& list, const std::filesystem::path& base) {
    ListTargets targets;
    std::vector<std::string> names;
    for (const std::string& root : list.roots) {
        const auto parts = proto::guvenli_yol_parcalari(root);
        if (!parts) return fail(std::string(text_invalid_name));
        if (parts->size() != 1) return fail(std::string(text_invalid_root));
        names.push_back(parts->front());
    }
    // Each root's own entry: the n-th root of a name has the n-th entry of it.
    std::map<std::string, std::deque<const proto::FileListEntry*>> own_entries;
    for (const proto::FileListEntry& entry : list.entries) {
        const auto parts = proto::guvenli_yol_parcalari(entry.path);
        if (parts && parts->size() == 1) own_entries[parts->front()].push_back(&entry);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::deque<const proto::FileListEntry*>& owns = own_entries[names[i]];
        const proto::FileListEntry* own = owns.empty() ? nullptr : owns.front();
        if (!owns.empty()) owns.pop_front();
        std::filesystem::path target = base / names[i];
        if (own == nullptr) {
            target = free_target_path(target);  // nothing is written for it
        } else {
            auto claimed = claim_free_path(target, own->folder ? Claim::folder : Claim::file);
            if (!claimed) return std::unexpected(claimed.error());
            target = std::move(*claimed);
            if (!own->folder) targets.unfinished.insert(target);
        }
        targets.by_root.add(names[i], target);
        targets.roots.push_back(std::move(target));
    }
    return targets;
}

std::filesystem::path entry_target(const std::filesystem::path& root, const std::vector<std::string>& parts) {
    std::filesystem::path target = root;
    for (std::size_t i = 1; i < parts.size(); ++i) target /= parts[i];
    return target;
}

// Makes the folders of an entry (its root's included) below the base folder
// and opens a file entry's target afresh, links followed nowhere.
Result<void> prepare_entry(const SharedFile& file, const std::filesystem::path& root,
                           const std::vector<std::string>& parts, bool folder) {
    std::vector<std::string> folders{root.filename().native()};
    folders.insert(folders.end(), parts.begin() + 1, parts.end());
    if (!folder) folders.pop_back();
    if (auto made = make_dirs_below(root.parent_path(), folders); !made) return made;
    if (folder) return {};
    const std::filesystem::path target = entry_target(root, parts);
    file->fd.reset(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file->fd.get() < 0) return std::unexpected(Error::from_errno("{}"));
    return {};
}

rt::awaitable<Result<void>> copy_entry(quic::RecvStream& stream, SharedFile file, std::uint64_t size,
                                       std::uint64_t& done, ListReporter& reporter) {
    auto copying = detail::receive_into_file(stream, file, 0, size, pump_options(done, reporter), err_transfer_cut_lc);
    if (auto copied = co_await std::move(copying); !copied) co_return copied;
    auto closing = rt::run_blocking([file] { file->fd.reset(); });
    (void)co_await std::move(closing);
    co_return Result<void>{};
}

rt::awaitable<Result<void>> write_entries(quic::RecvStream& stream, const proto::ClipboardFileList& list,
                                          ListTargets& targets, ListReporter& reporter) {
    std::uint64_t done = 0;
    const SharedFile file = std::make_shared<TransferFile>(largest_size(list.entries));
    for (const proto::FileListEntry& entry : list.entries) {
        const auto parts = proto::guvenli_yol_parcalari(entry.path);
        if (!parts) co_return std::unexpected(err_invalid_path(entry.path));
        const std::filesystem::path* root = targets.by_root.target_of(*parts);
        if (root == nullptr) co_return std::unexpected(err_unknown_root(parts->front()));
        const std::filesystem::path target = entry_target(*root, *parts);
        if (!entry.folder) targets.unfinished.insert(target);
        auto preparing = rt::run_blocking([file, root = *root, parts = *parts, folder = entry.folder] {
            return prepare_entry(file, root, parts, folder);
        });
        if (auto prepared = co_await std::move(preparing); !prepared) co_return prepared;
        if (entry.folder) continue;
        reporter.entry(entry.path, done);
        auto copying = copy_entry(stream, file, entry.size, done, reporter);
        if (auto copied = co_await std::move(copying); !copied) co_return copied;
        targets.unfinished.erase(target);
    }
    reporter.finish();
    co_return Result<void>{};
}

}  // namespace

rt::awaitable<Result<void>> send_file_list(quic::Connection connection, std::vector<std::filesystem::path> paths,
                                           proto::FileListKind kind, std::uint64_t id, ListProgressReport progress) {
    auto walking = rt::run_blocking([paths = std::move(paths)] { return walk_files(paths); });
    Result<WalkResult> walked = co_await std::move(walking);
    if (!walked) co_return std::unexpected(walked.error());
    Result<proto::ClipboardFileList> list = plan_list(*walked, kind, id);
    if (!list) co_return std::unexpected(list.error());

    auto opening = open_file_stream(connection, proto::StreamKind::FileList);
    Result<quic::SendStream> stream = co_await std::move(opening);
    if (!stream) co_return std::unexpected(stream.error());
    auto framing = proto::write_clipboard_file_list(*stream, *list);
    Result<void> sent = co_await std::move(framing);
    if (sent) {
        ListReporter reporter(std::move(progress), {label_of(list->roots), "", id, 0, walked->total});
        auto sending = send_entries(*stream, *walked, reporter);
        sent = co_await std::move(sending);
    }
    if (!sent) {
        auto resetting = stream->reset(stop_code_other);
        (void)co_await std::move(resetting);
    }
    co_return sent;
}

rt::awaitable<Result<std::vector<std::filesystem::path>>> receive_file_list(quic::RecvStream& stream,
                                                                            proto::ClipboardFileList list,
                                                                            ListProgressReport progress) {
    const std::uint64_t total = announced_total(list.entries);
    auto preparing = rt::run_blocking([list, total]() -> Result<ListTargets> {
        auto base = prepare_base(list, total);
        if (!base) return std::unexpected(base.error());
        return claim_roots(list, *base);
    });
    Result<ListTargets> targets = co_await std::move(preparing);
    if (!targets) co_return std::unexpected(targets.error());
    ListReporter reporter(std::move(progress), {label_of(list.roots), "", list.id, 0, total});
    auto writing = write_entries(stream, list, *targets, reporter);
    if (auto written = co_await std::move(writing); !written) {
        auto removing = rt::run_blocking([unfinished = targets->unfinished] {
            for (const std::filesystem::path& path : unfinished) ::unlink(path.c_str());
        });
        (void)co_await std::move(removing);
        co_return std::unexpected(written.error());
    }
    co_return std::move(targets->roots);
}

}  // namespace norvale::files
