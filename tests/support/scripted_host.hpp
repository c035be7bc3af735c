// Test support: a host played from a script against a real viewer over QUIC
// on 127.0.0.1, for the answers a real host never gives (an `Accepted`
// without or with a wrong key confirmation, an `AuthReply` nobody asked for,
// a version refusal, messages before its decision). It presents a
// certificate of its own, serves each connection with the next script and
// records what every viewer sent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "proto/belge.hpp"
#include "proto/session.hpp"
#include "proto/streams.hpp"
#include "quic/endpoint.hpp"
#include "rt/task_group.hpp"

namespace norvale::testing {

enum class HostConfirmation { right, wrong, absent };

namespace host_step {
// Written as it is.
struct Send {
    proto::HostMsg message;
};
// A real SPAKE2 reply on the script's password; when the viewer offered a
// password, its `AuthConfirm` is read next.
struct AuthReply {};
// `Accepted` with the host's key confirmation as chosen; `right` needs a
// password exchange before it, else no confirmation is sent.
struct Accept {
    HostConfirmation confirmation = HostConfirmation::right;
};
}  // namespace host_step
using HostStep = std::variant<host_step::Send, host_step::AuthReply, host_step::Accept>;

struct HostScript {
    std::string password;
    std::vector<HostStep> steps;
};

// What one viewer sent, as far as it came.
struct ViewerVisit {
    std::optional<proto::viewer_msg::Hello> hello;
    std::vector<proto::ViewerMsg> messages;  // after Hello, until the stream ended
    std::vector<std::uint8_t> stream_kinds;  // of its unidirectional streams, in order
    std::optional<proto::DeviceProof> device_proof;
    std::optional<proto::ErisimBelgesi> support_document;
};

namespace detail {
struct VisitLog;
}

class ScriptedHost {
public:
    // Listens on 127.0.0.1 on a port the system picks, with the certificate
    // kept in `certificate_dir` (made there on first use). The i-th
    // connection gets the i-th script; later ones are not accepted.
    static quic::Task<Result<std::shared_ptr<ScriptedHost>>> start(std::filesystem::path certificate_dir,
                                                                   std::vector<HostScript> scripts);
    ~ScriptedHost();

    std::uint16_t port() const { return port_; }
    // Of its certificate, as a viewer computes it.
    const std::string& fingerprint() const { return fingerprint_; }
    // A copy of what the viewers sent so far, one entry per connection.
    std::vector<ViewerVisit> visits() const;

private:
    ScriptedHost(quic::Endpoint endpoint, rt::Executor executor, std::string fingerprint);

    quic::Endpoint endpoint_;
    rt::TaskGroup tasks_;
    std::uint16_t port_ = 0;
    std::string fingerprint_;
    std::shared_ptr<detail::VisitLog> visits_;
};

}  // namespace norvale::testing
