// The session-history CSV export and the duration and date texts shown with it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/gunluk/gunluk.hpp"

namespace norvale::gunluk {

// The CSV document (UTF-8 with a byte-order mark, ";"-separated, one line
// per record in the given order, every line ended by a line feed).
std::string gunlugu_csv_yap(std::span<const Kayit> list);

// "59 sn", "1 dk 0 sn", "25 sa 1 dk".
std::string sure_metni(std::uint64_t seconds);

// "2023-11-14 22:13" in UTC; empty for 0.
std::string tarih_metni(std::uint64_t unix_seconds);

}  // namespace norvale::gunluk
