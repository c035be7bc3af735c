// The label that names a session opened with an institution's support-access
// document, as both ends show it and the session log keeps it.
#pragma once

#include <string>

#include "proto/belge.hpp"

namespace norvale::kurum {

// "Kurum desteği: {} ({})" (translated) filled with the staff member's name
// and the Turkish display name of the role ("Yönetici", "Destek personeli",
// "Kullanıcı"), which stays untranslated.
std::string kurum_destegi_metni(const proto::BelgeIcerigi& belge);

}  // namespace norvale::kurum
