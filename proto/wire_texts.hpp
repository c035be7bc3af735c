// The texts that are a message's only content where the receiving end acts
// on which one it got: each is defined here once, for the end that sends it
// and the end that recognises it, and only the recognisers here compare it.
// Every other wire text is for people and is never compared. The ones the
// viewer shows are marked for the dictionaries like any other text.
#pragma once

#include <optional>
#include <string_view>

#include "core/dil/cevrilecek.hpp"

namespace norvale::proto {

// host_msg::Denied for a viewer whose protocol the host does not speak; the
// viewer translates it whole. Hosts of every release open it with the lead
// and some end it their own way, so the lead is what the viewer looks for.
inline constexpr std::string_view version_refusal_lead = "Sürüm uyumsuz";
inline constexpr std::string_view version_refusal_text = dil::cevrilecek("Sürüm uyumsuz; lütfen Norvale'ı güncelleyin");
static_assert(version_refusal_text.starts_with(version_refusal_lead));

// True when a host's refusal reason turns down this viewer's version.
bool is_version_refusal(std::string_view reason);

// The failed host_msg::RequestResult answers a viewer's file queue acts on.
enum class RequestRefusal {
    NotFound,         // the folder or file asked for does not exist
    Skipped,          // the upload was not stored: the user chose to skip an existing file
    PartialMismatch,  // a download's partial file is longer than the file itself
};
inline constexpr std::string_view not_found_text = dil::cevrilecek("Klasör ya da dosya bulunamadı");
inline constexpr std::string_view skipped_text = dil::cevrilecek("Atlandı");
inline constexpr std::string_view partial_mismatch_text =
    dil::cevrilecek("Yarım kalan indirme bu dosyaya uymuyor; baştan başlatın");

// Which of those a failed answer's whole text is; nothing for any other.
std::optional<RequestRefusal> request_refusal(std::string_view text);

// The server_msg::ServerError answers to a `Register` that tell the host its
// identity itself is refused, so trying again soon is pointless.
enum class RegistrationRefusal {
    IdTaken,      // another device's key owns the ID
    EmptySecret,  // the device sent no key
    ServerKey,    // the server key is missing or wrong
};
inline constexpr std::string_view id_taken_text = "bu cihaz kimliği başka bir cihaza kayıtlı";
inline constexpr std::string_view empty_secret_text = "cihazın gizli anahtarı boş olamaz";
inline constexpr std::string_view server_key_text = "sunucu anahtarı geçersiz";

// Which of those a refusal's whole text is; nothing for any other.
std::optional<RegistrationRefusal> registration_refusal(std::string_view text);

}  // namespace norvale::proto
