#include "core/kurumsal/tests/real_server.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>
#include <variant>

#include "proto/frame.hpp"
#include "tests/support/server_child.hpp"

namespace norvale::kurum::testing {

using namespace std::chrono_literals;

RealServer::RealServer(const std::filesystem::path& program)
    : program_(program, {"--port", "0", "--data-dir", (folder_.path() / "server").string()}) {
    const auto listens = norvale::testing::server_listening(program_);
    if (!listens) throw std::runtime_error("norvale-server did not start: " + program_.out() + program_.err());
    address_ = "127.0.0.1:" + std::to_string(listens->port);
    fingerprint_ = listens->fingerprint;
}

config::Config RealServer::settings() const {
    config::Config settings;
    settings.server = address_;
    settings.server_fingerprint = fingerprint_;
    return settings;
}

quic::Task<Result<rendezvous::RendezvousConnection>> register_device(config::Config settings, std::string device_id) {
    auto connecting = rendezvous::rendezvous_connect(std::move(settings));
    auto link = co_await std::move(connecting);
    if (!link) co_return fail(std::move(link.error()));
    const proto::ClientMsg request = proto::client_msg::Register{.device_id = std::move(device_id),
                                                                 .secret = "gizli",
                                                                 .server_key = std::nullopt,
                                                                 .device_name = "masa",
                                                                 .os = "linux",
                                                                 .protocol = 6};
    auto writing = proto::write_client_msg(link->send, request);
    if (auto written = co_await std::move(writing); !written) co_return fail(std::move(written.error()));
    auto reading = proto::read_server_msg(link->recv);
    auto reply = co_await std::move(reading);
    if (!reply) co_return fail(std::move(reply.error()));
    if (!std::holds_alternative<proto::server_msg::Registered>(*reply)) co_return fail("not registered");
    co_return std::move(*link);
}

}  // namespace norvale::kurum::testing
