#include "core/gunluk/session_file_log.hpp"

#include <utility>

#include "core/config/helpers.hpp"

namespace norvale::gunluk {
namespace {
constexpr std::array<std::string_view, feature_count> feature_record_names = {
    "denetim", "pano", "dosya gönderme", "dosya tarayıcısı", "ses", "mikrofon"};
}  // namespace

void file_log_record(SessionFileLog& log, std::string_view name, std::uint64_t size, bool outgoing) {
    std::lock_guard lock(log.files_lock_);
    if (log.files_.size() >= max_logged_files) return;
    log.files_.push_back(DosyaKaydi{std::string(name), size, outgoing});
}

std::vector<DosyaKaydi> file_log_snapshot(const SessionFileLog& log) {
    std::lock_guard lock(log.files_lock_);
    return log.files_;
}

std::vector<std::string> session_feature_names(const SessionFileLog& log) {
    std::vector<std::string> names{"ekran"};
    for (std::size_t i = 0; i < feature_count; ++i) {
        if (log.used_[i].load(std::memory_order_relaxed)) names.emplace_back(feature_record_names[i]);
    }
    return names;
}

void complete_record(Kayit& record, const SessionFileLog& log, std::string end_text) {
    const std::uint64_t now = config::unix_now();
    record.sure = now > record.baslangic ? now - record.baslangic : 0;
    record.ozellikler = session_feature_names(log);
    record.dosyalar = file_log_snapshot(log);
    record.sonuc = std::move(end_text);
}

}  // namespace norvale::gunluk
