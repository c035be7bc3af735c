#include "proto/belge.hpp"

#include <algorithm>

#include "proto/labels.hpp"
#include "proto/wire.hpp"

namespace norvale::proto {

Result<BelgeIcerigi> erisim_belgesi_coz(std::span<const std::uint8_t> icerik) { return decode<BelgeIcerigi>(icerik); }

Bytes erisim_belgesi_imza_metni(std::span<const std::uint8_t> icerik) {
    const std::string_view label = labels::support_document;
    Bytes metin(label.size() + icerik.size());
    std::copy(label.begin(), label.end(), metin.begin());
    std::copy(icerik.begin(), icerik.end(), metin.begin() + static_cast<std::ptrdiff_t>(label.size()));
    return metin;
}

}  // namespace norvale::proto
