// Test support: a viewer played from a script against a real host over QUIC
// on 127.0.0.1. It speaks the session's control stream with the protocol's
// own codec and the real password and device proofs, and can break them on
// purpose (wrong password, bad signature, wrong stream kind, no confirmation,
// raw bytes such as an oversized frame).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "proto/session.hpp"
#include "quic/connection.hpp"
#include "quic/endpoint.hpp"

namespace norvale::testing {

enum class DeviceProofPlan { none, valid, bad_signature, wrong_kind };

inline constexpr proto::SessionPerms every_perm{true, true, true, true, true, true, true, true};

struct ViewerScript {
    std::uint32_t protocol = proto::protocol_version;
    std::string name = "test-izleyici";
    std::string password;  // blank: the viewer offers no password
    DeviceProofPlan proof = DeviceProofPlan::valid;
    proto::SessionPerms requested = every_perm;
    bool confirms = true;                       // false: never answers the host's AuthReply
    std::optional<proto::Bytes> spake_message;  // sent in place of the real SPAKE2 message
};

// What the host wrote up to `Accepted` or `Denied`, or until the stream
// failed.
struct HostAnswers {
    std::vector<proto::HostMsg> messages;
    std::optional<proto::host_msg::Accepted> accepted;
    std::optional<std::string> denied;  // the Denied text
    std::optional<Error> failure;       // the stream ended or failed first
    // With a password: the host's confirmation in `Accepted` checked out.
    bool host_proved = false;
};

// The address a scripted viewer sends from unless told otherwise.
inline constexpr std::string_view loopback_source = "127.0.0.1";

class ScriptedViewer {
public:
    // A client endpoint of its own on `source`, connected to
    // 127.0.0.1:`port`; another address of 127.0.0.0/8 plays another machine.
    static quic::Task<Result<ScriptedViewer>> connect(std::uint16_t port, std::string_view source = loopback_source);

    quic::Connection& connection() { return connection_; }

    // Opens the control stream (the host sees it with the first bytes).
    quic::Task<Result<void>> open_control();
    // Runs the script: device proof stream, `Hello`, the password exchange,
    // until the host admits or refuses. Opens the control stream when needed.
    quic::Task<HostAnswers> handshake(ViewerScript script);

    quic::Task<Result<proto::HostMsg>> read();
    quic::Task<Result<void>> send(proto::ViewerMsg message);
    // Writes `bytes` as they are on the control stream.
    quic::Task<Result<void>> send_raw(std::vector<std::uint8_t> bytes);

private:
    ScriptedViewer(quic::Endpoint endpoint, quic::Connection connection)
        : endpoint_(std::move(endpoint)), connection_(std::move(connection)) {}

    quic::Task<Result<void>> send_proof(DeviceProofPlan plan, const std::string& name, proto::SessionPerms requested);

    quic::Endpoint endpoint_;
    quic::Connection connection_;
    std::optional<quic::BiStream> control_;
    std::vector<std::uint8_t> exporter_;
};

}  // namespace norvale::testing
