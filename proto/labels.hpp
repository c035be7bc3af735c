// The fixed ASCII labels that both ends of every connection must share byte
// for byte: digests, signatures, key exchange and relay datagrams depend on
// them, so a value here never changes once released (stored password digests
// and issued support documents would stop matching).
#pragma once

#include <string_view>

namespace norvale::proto::labels {

// SHA-256 over this label and the trimmed password is the stored and
// exchanged form of every password.
inline constexpr std::string_view password_digest = "norvale-parola";

// Prefix of every message signed with a device key.
inline constexpr std::string_view device_signature = "norvale-cihaz-imza";

// Identity mixed into the key that the password exchange derives.
inline constexpr std::string_view spake2_identity = "norvale-spake2-v01";

// TLS keying-material exporter label of the session authentication.
inline constexpr std::string_view tls_exporter = "EXPORTER-norvale-auth";

// Key-confirmation role labels; they differ so that one side's tag is never
// valid for the other.
inline constexpr std::string_view viewer_role = "viewer";
inline constexpr std::string_view host_role = "host";

// Prefix of the text that the institution server signs for a support-access
// document.
inline constexpr std::string_view support_document = "norvale-erisim-belgesi-v01";

// The two letters after the leading zero byte of every relay datagram.
inline constexpr std::string_view relay_tag = "NV";

namespace detail {
constexpr bool is_printable_ascii(std::string_view s) {
    for (char c : s) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}
constexpr bool is_ascii_letters(std::string_view s) {
    for (char c : s) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}
}  // namespace detail

static_assert(password_digest.size() == 14 && detail::is_printable_ascii(password_digest));
static_assert(device_signature.size() == 18 && detail::is_printable_ascii(device_signature));
static_assert(spake2_identity.size() == 18 && detail::is_printable_ascii(spake2_identity));
static_assert(tls_exporter.size() == 21 && tls_exporter.starts_with("EXPORTER-") &&
              detail::is_printable_ascii(tls_exporter));
static_assert(viewer_role.size() == 6 && detail::is_ascii_letters(viewer_role));
static_assert(host_role.size() == 4 && detail::is_ascii_letters(host_role));
static_assert(viewer_role != host_role);
static_assert(support_document.size() == 26 && detail::is_printable_ascii(support_document));
static_assert(relay_tag.size() == 2 && detail::is_ascii_letters(relay_tag));

}  // namespace norvale::proto::labels
