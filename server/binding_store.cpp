#include "server/binding_store.hpp"

#include <algorithm>
#include <utility>

#include "base/log.hpp"

namespace norvale::server {
namespace {

constexpr std::string_view log_target = "server::bindings";

}  // namespace

Result<std::unique_ptr<BindingStore>> BindingStore::open(const std::filesystem::path& dir, const Options& options,
                                                         Day today) {
    BindingBook book(options.limits);
    const auto loaded = load_bindings(dir, today, book);
    if (!loaded) return std::unexpected(loaded.error());
    return std::unique_ptr<BindingStore>(new BindingStore(dir, options, *loaded, std::move(book)));
}

BindingStore::BindingStore(std::filesystem::path dir, const Options& options, const LoadedBindings& loaded,
                           BindingBook book)
    : dir_(std::move(dir)), options_(options), loaded_(loaded), journal_(dir_, loaded), book_(std::move(book)) {}

void BindingStore::log_loaded() const {
    if (loaded_.unusable_ids > 0) {
        log::warn(log_target, "biçimi artık geçerli olmayan cihaz kimlikleri yüklenmedi",
                  {{"count", loaded_.unusable_ids}});
    }
    if (loaded_.torn_bytes > 0) {
        log::warn(log_target, "cihaz kayıt günlüğünün yarım kalmış sonu atıldı", {{"bytes", loaded_.torn_bytes}});
    }
    log::info(log_target, "cihaz kayıtları yüklendi", {{"count", size()}, {"journal", loaded_.journal_records}});
}

Result<void> BindingStore::claim(std::string_view device_id, std::string_view secret,
                                 const boost::asio::ip::address& source, Clock::time_point now, Day today) {
    std::optional<Binding> binding;
    {
        const std::lock_guard book(book_mutex_);
        auto claimed = book_.claim(device_id, secret, source, now, today);
        if (!claimed) return std::unexpected(claimed.error());
        if (!*claimed) return {};
        binding = **claimed;
    }
    // The files lock is held from the append to the settling, so that a
    // fold sees each binding either in the journal it empties and in the
    // book, or in neither.
    const std::lock_guard files(files_mutex_);
    const auto stored = journal_.append(std::span(&*binding, 1));
    {
        const std::lock_guard book(book_mutex_);
        book_.settle(*binding, stored.has_value());
    }
    if (!stored) {
        log::error(log_target, "yeni cihaz kimliği saklanamadı; yeni kimlikler bir kayıt başarılana dek reddedilecek",
                   {{"id", device_id}, {"error", stored.error().full_text()}});
        return fail(std::string(not_stored_text));
    }
    return {};
}

void BindingStore::hold(std::string_view device_id) {
    const auto id = canonical_device_id(device_id);
    if (!id) return;
    const std::lock_guard book(book_mutex_);
    book_.hold(*id);
}

void BindingStore::release(std::string_view device_id, Day today) {
    const auto id = canonical_device_id(device_id);
    if (!id) return;
    const std::lock_guard book(book_mutex_);
    book_.release(*id, today);
}

void BindingStore::maintain(Clock::time_point now, Day today) {
    const std::lock_guard files(files_mutex_);
    std::vector<Binding> used;
    {
        const std::lock_guard book(book_mutex_);
        used = book_.take_used();
        if (expired_on_ != today) {
            expired_on_ = today;
            const std::size_t dropped = book_.expire(today);
            dropped_since_fold_ += dropped;
            if (dropped > 0)
                log::info(log_target, "uzun süre kullanılmayan cihaz kimlikleri serbest bırakıldı",
                          {{"count", dropped}});
        }
    }
    if (auto journaled = journal_.append(used); !journaled) {
        // The uses stay in the book; the fold this failure calls for stores them.
        log::error(log_target, "cihaz kayıt günlüğü yazılamadı", {{"error", journaled.error().full_text()}});
        const std::lock_guard book(book_mutex_);
        book_.saved(false);
    }
    if (fold_due(now)) fold(now);
}

bool BindingStore::fold_due(Clock::time_point now) const {
    if (fold_failed_at_ && now - *fold_failed_at_ < options_.fold_retry) return false;
    const std::lock_guard book(book_mutex_);
    if (book_.saving_failed()) return true;
    return dropped_since_fold_ > 0 || journal_.records() >= std::max(options_.fold_after, book_.size() / 4);
}

void BindingStore::fold(Clock::time_point now) {
    std::vector<Binding> all;
    {
        const std::lock_guard book(book_mutex_);
        all = book_.all();
    }
    // Sorted outside the book's lock: registrations wait only for the copy.
    std::ranges::sort(all, {}, &Binding::id);
    auto saved = save_bindings(dir_, all);
    if (saved) saved = journal_.clear();
    {
        const std::lock_guard book(book_mutex_);
        book_.saved(saved.has_value());
    }
    if (!saved) {
        log::error(log_target, "cihaz kayıtları yazılamadı", {{"error", saved.error().full_text()}});
        fold_failed_at_ = now;
        return;
    }
    fold_failed_at_.reset();
    dropped_since_fold_ = 0;
    log::info(log_target, "cihaz kayıt günlüğü devices.json'a işlendi", {{"count", all.size()}});
}

std::optional<Binding> BindingStore::find(DeviceNumber id) const {
    const std::lock_guard book(book_mutex_);
    return book_.find(id);
}

std::size_t BindingStore::size() const {
    const std::lock_guard book(book_mutex_);
    return book_.size();
}

}  // namespace norvale::server
