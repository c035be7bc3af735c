#include "tests/support/scripted_viewer.hpp"

#include <boost/asio/ip/udp.hpp>

#include <utility>
#include <variant>

#include "core/cihazlar/cihaz_anahtari.hpp"
#include "core/net/session_auth.hpp"
#include "core/net/transport.hpp"
#include "proto/frame.hpp"
#include "proto/streams.hpp"

namespace norvale::testing {
namespace {

constexpr std::string_view session_alpn = "quendal-session/1";

HostAnswers ended_by(HostAnswers answers, Error error) {
    answers.failure = std::move(error);
    return answers;
}

}  // namespace

quic::Task<Result<ScriptedViewer>> ScriptedViewer::connect(std::uint16_t port, std::string_view source) {
    const auto executor = co_await boost::asio::this_coro::executor;
    const boost::asio::ip::udp::endpoint from(boost::asio::ip::make_address_v4(source), 0);
    boost::asio::ip::udp::socket socket(executor, from);
    auto endpoint = quic::Endpoint::create(std::move(socket));
    if (!endpoint) co_return std::unexpected(endpoint.error());
    auto config = net::client_crypto_config(session_alpn, std::nullopt);
    if (!config) co_return std::unexpected(config.error());
    const boost::asio::ip::udp::endpoint host(boost::asio::ip::make_address_v4("127.0.0.1"), port);
    auto connecting = endpoint->connect(*config, host, "norvale-host");
    auto connection = co_await std::move(connecting);
    if (!connection) co_return std::unexpected(connection.error());
    co_return ScriptedViewer(std::move(*endpoint), std::move(*connection));
}

quic::Task<Result<void>> ScriptedViewer::open_control() {
    if (control_) co_return Result<void>{};
    auto opened = co_await connection_.open_bi();
    if (!opened) co_return std::unexpected(opened.error());
    control_ = std::move(*opened);
    co_return Result<void>{};
}

quic::Task<Result<void>> ScriptedViewer::send_proof(DeviceProofPlan plan, const std::string& name,
                                                    proto::SessionPerms requested) {
    auto proof = net::make_device_proof(exporter_, name, requested);
    if (!proof) co_return fail("bu cihazın anahtarı yok");
    if (plan == DeviceProofPlan::bad_signature) proof->signature = cihazlar::cihaz_imzala(proof->signature);
    const auto kind =
        plan == DeviceProofPlan::wrong_kind ? proto::StreamKind::FileList : proto::StreamKind::DeviceProof;
    auto frame = proto::frame_message(*proof);
    if (!frame) co_return std::unexpected(frame.error());
    frame->insert(frame->begin(), static_cast<std::uint8_t>(kind));
    auto stream = co_await connection_.open_uni();
    if (!stream) co_return std::unexpected(stream.error());
    if (auto written = co_await stream->write_all(*frame); !written) co_return written;
    co_return co_await stream->finish();
}

quic::Task<HostAnswers> ScriptedViewer::handshake(ViewerScript script) {
    HostAnswers answers;
    if (auto opened = co_await open_control(); !opened) co_return ended_by(std::move(answers), opened.error());
    auto exporter = co_await net::tls_exporter(connection_);
    if (!exporter) co_return ended_by(std::move(answers), exporter.error());
    exporter_ = std::move(*exporter);

    if (script.protocol >= proto::protocol_permissions && script.proof != DeviceProofPlan::none) {
        if (auto sent = co_await send_proof(script.proof, script.name, script.requested); !sent) {
            co_return ended_by(std::move(answers), sent.error());
        }
    }
    net::ViewerPasswordProof password(script.password);
    proto::AuthStart auth = password.auth_start();
    if (script.spake_message) auth = proto::Spake{*script.spake_message};
    const proto::ViewerMsg hello =
        proto::viewer_msg::Hello{script.protocol, script.name, proto::Platform::Windows, auth};
    if (auto sent = co_await send(hello); !sent) co_return ended_by(std::move(answers), sent.error());

    for (;;) {
        auto message = co_await read();
        if (!message) co_return ended_by(std::move(answers), message.error());
        answers.messages.push_back(*message);
        if (const auto* reply = std::get_if<proto::host_msg::AuthReply>(&*message)) {
            auto confirm = password.answer(*reply, exporter_);
            if (!confirm) co_return ended_by(std::move(answers), confirm.error());
            if (!script.confirms) continue;
            if (auto sent = co_await send(*confirm); !sent) co_return ended_by(std::move(answers), sent.error());
        } else if (const auto* accepted = std::get_if<proto::host_msg::Accepted>(&*message)) {
            answers.accepted = *accepted;
            answers.host_proved = !script.password.empty() && password.check_accepted(*accepted, exporter_).has_value();
            co_return std::move(answers);
        } else if (const auto* denied = std::get_if<proto::host_msg::Denied>(&*message)) {
            answers.denied = denied->reason;
            co_return std::move(answers);
        }
    }
}

quic::Task<Result<proto::HostMsg>> ScriptedViewer::read() {
    if (!control_) co_return fail("denetim akışı açık değil");
    co_return co_await proto::read_host_msg(control_->recv);
}

quic::Task<Result<void>> ScriptedViewer::send(proto::ViewerMsg message) {
    if (auto opened = co_await open_control(); !opened) co_return opened;
    co_return co_await proto::write_viewer_msg(control_->send, message);
}

quic::Task<Result<void>> ScriptedViewer::send_raw(std::vector<std::uint8_t> bytes) {
    if (auto opened = co_await open_control(); !opened) co_return opened;
    co_return co_await control_->send.write_all(bytes);
}

}  // namespace norvale::testing
