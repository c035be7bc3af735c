// The rendezvous server connection's two message families: `ClientMsg`
// (client to server) and `ServerMsg` (server to client), with the socket
// addresses they carry. Variant index = wire index; fields in wire order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "proto/belge.hpp"
#include "proto/defter.hpp"

namespace norvale::proto {

struct SocketAddrV4 {
    std::array<std::uint8_t, 4> ip{};  // first octet of the dotted form first
    std::uint16_t port = 0;
    bool operator==(const SocketAddrV4&) const = default;
};
// Travels without flow information and scope id.
struct SocketAddrV6 {
    std::array<std::uint8_t, 16> ip{};  // network order
    std::uint16_t port = 0;
    bool operator==(const SocketAddrV6&) const = default;
};
using SocketAddress = std::variant<SocketAddrV4, SocketAddrV6>;

enum class GirisYontemi : std::uint32_t { Parola, Tarayici };
constexpr std::uint32_t wire_enum_size(GirisYontemi) { return 2; }

// The server-key field of the messages that carry one: the settings' key
// trimmed of white space, absent when nothing is left.
std::optional<std::string> server_key_field(std::string_view key);

namespace client_msg {
struct Register {
    std::string device_id;
    std::string secret;
    std::optional<std::string> server_key;
    std::string device_name;
    std::string os;
    std::uint32_t protocol = 0;
    bool operator==(const Register&) const = default;
};
struct Connect {
    std::string target;
    std::optional<std::string> server_key;
    std::string viewer_name;
    std::uint32_t protocol = 0;
    bool operator==(const Connect&) const = default;
};
struct Candidates {
    std::uint64_t session = 0;
    std::vector<SocketAddress> addresses;
    bool operator==(const Candidates&) const = default;
};
struct IncomingFailed {
    std::uint64_t session = 0;
    std::string error;
    bool operator==(const IncomingFailed&) const = default;
};
struct KeepAlive {
    bool operator==(const KeepAlive&) const = default;
};
struct SignIn {
    std::optional<std::string> server_key;
    bool tarayici = false;  // sign-in approved in the web browser
    std::string kullanici;
    std::string parola;
    std::string cihaz;  // this device's key fingerprint
    std::string cihaz_adi;
    bool operator==(const SignIn&) const = default;
};
struct SignInStart {
    std::string istek;
    bool operator==(const SignInStart&) const = default;
};
struct DocumentRequest {
    std::string jeton;  // session token
    std::string hedef;  // target device ID, digits only
    std::string cihaz;  // this device's key fingerprint
    bool operator==(const DocumentRequest&) const = default;
};
struct SpareRequest {
    std::string text;
    bool operator==(const SpareRequest&) const = default;
};
struct DefterPush {
    std::string jeton;
    std::uint64_t surum = 0;
    std::vector<DefterKaydi> kayitlar;
    std::vector<std::string> silinen;
    bool operator==(const DefterPush&) const = default;
};
struct OnlineQuery {
    std::optional<std::string> server_key;
    std::vector<std::string> cihazlar;
    bool operator==(const OnlineQuery&) const = default;
};
struct SignOut {
    std::string jeton;
    bool operator==(const SignOut&) const = default;
};
}  // namespace client_msg

using ClientMsg =
    std::variant<client_msg::Register, client_msg::Connect, client_msg::Candidates, client_msg::IncomingFailed,
                 client_msg::KeepAlive, client_msg::SignIn, client_msg::SignInStart, client_msg::DocumentRequest,
                 client_msg::SpareRequest, client_msg::DefterPush, client_msg::OnlineQuery, client_msg::SignOut>;
static_assert(std::variant_size_v<ClientMsg> == 12);

namespace server_msg {
struct Registered {
    std::string text;
    bool operator==(const Registered&) const = default;
};
struct ServerError {
    std::string text;
    bool operator==(const ServerError&) const = default;
};
struct IncomingRequest {
    std::uint64_t session = 0;
    std::string viewer_name;
    std::uint16_t relay_port = 0;  // on the server's IP address
    bool operator==(const IncomingRequest&) const = default;
};
struct ConnectAccepted {
    std::uint64_t session = 0;
    std::uint16_t relay_port = 0;
    bool operator==(const ConnectAccepted&) const = default;
};
struct ConnectFailed {
    std::string text;
    bool operator==(const ConnectFailed&) const = default;
};
struct PeerCandidates {
    std::uint64_t session = 0;
    std::optional<SocketAddress> public_address;
    std::vector<SocketAddress> addresses;
    bool operator==(const PeerCandidates&) const = default;
};
struct SpareReply {
    bool operator==(const SpareReply&) const = default;
};
struct SupportKey {
    Bytes public_key;                // 32-byte Ed25519 key of the institution
    std::vector<std::string> iptal;  // serials of revoked documents
    bool operator==(const SupportKey&) const = default;
};
struct SignedIn {
    bool basarili = false;
    std::string mesaj;  // the error when not `basarili`
    std::string jeton;
    std::string ad;
    std::string kullanici;
    KurumRolu rol = KurumRolu::Kullanici;
    std::vector<std::string> ekipler;
    std::vector<GirisYontemi> yontemler;
    std::uint64_t bitis = 0;  // Unix seconds
    bool operator==(const SignedIn&) const = default;
};
struct SignInPending {
    std::string adres;
    std::string kod;
    std::string istek;
    std::uint64_t sayi = 0;
    bool operator==(const SignInPending&) const = default;
};
struct DocumentReply {
    std::optional<ErisimBelgesi> belge;
    std::string mesaj;  // the reason when no document is issued
    bool operator==(const DocumentReply&) const = default;
};
struct DefterState {
    std::uint64_t surum = 0;
    std::vector<DefterKaydi> kayitlar;
    std::vector<std::string> silinen;
    bool operator==(const DefterState&) const = default;
};
struct DefterSyncReply {
    bool basarili = false;
    std::uint64_t surum = 0;
    bool cakisma = false;
    std::string mesaj;
    std::vector<DefterKaydi> kayitlar;
    bool operator==(const DefterSyncReply&) const = default;
};
struct OnlineList {
    std::vector<std::string> cevrimici;  // the asked devices that are online
    bool operator==(const OnlineList&) const = default;
};
}  // namespace server_msg

using ServerMsg = std::variant<server_msg::Registered, server_msg::ServerError, server_msg::IncomingRequest,
                               server_msg::ConnectAccepted, server_msg::ConnectFailed, server_msg::PeerCandidates,
                               server_msg::SpareReply, server_msg::SupportKey, server_msg::SignedIn,
                               server_msg::SignInPending, server_msg::DocumentReply, server_msg::DefterState,
                               server_msg::DefterSyncReply, server_msg::OnlineList>;
static_assert(std::variant_size_v<ServerMsg> == 14);

}  // namespace norvale::proto
