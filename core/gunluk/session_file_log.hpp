// What one session keeps for its session-log record, on either end: the
// files it transferred and the features it used.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/gunluk/gunluk.hpp"

namespace norvale::gunluk {

// The features a session can use besides viewing, in the order the record
// lists them.
enum class Feature : std::size_t { input, clipboard, file_send, file_browse, audio_out, audio_in };
inline constexpr std::size_t feature_count = 6;

// At most this many files are kept per session.
inline constexpr std::size_t max_logged_files = 200;

// Shared by the session's driver and every task of the session.
class SessionFileLog {
public:
    // Marks stay set once set; any thread.
    void mark_used(Feature feature) { used_[static_cast<std::size_t>(feature)].store(true, std::memory_order_relaxed); }

private:
    friend void file_log_record(SessionFileLog& log, std::string_view name, std::uint64_t size, bool outgoing);
    friend std::vector<DosyaKaydi> file_log_snapshot(const SessionFileLog& log);
    friend std::vector<std::string> session_feature_names(const SessionFileLog& log);

    mutable std::mutex files_lock_;
    std::vector<DosyaKaydi> files_;
    std::array<std::atomic<bool>, feature_count> used_{};
};

// Keeps the file when fewer than max_logged_files are kept, else drops it.
void file_log_record(SessionFileLog& log, std::string_view name, std::uint64_t size, bool outgoing);
// A copy of the kept files, in the order recorded.
std::vector<DosyaKaydi> file_log_snapshot(const SessionFileLog& log);
// "ekran" first, then the used features' names in Feature order: "denetim",
// "pano", "dosya gönderme", "dosya tarayıcısı", "ses", "mikrofon" (stored
// untranslated).
std::vector<std::string> session_feature_names(const SessionFileLog& log);

// Fills in what a session's record learns at its end: `sure` from
// `baslangic` to now (0 when the clock went back), the features used, the
// files transferred and the end text as `sonuc`.
void complete_record(Kayit& record, const SessionFileLog& log, std::string end_text);

}  // namespace norvale::gunluk
