// Test support: the two ends of a session with file transfer, for the
// queue's session tests and the transfer benchmark. The host's features
// answer file requests with the real host file services; the viewer's carry
// the real queue.
#pragma once

#include <memory>
#include <utility>

#include "core/files/host_files.hpp"
#include "core/host/session_services.hpp"
#include "core/kuyruk/viewer_kuyruk.hpp"
#include "core/viewer/features.hpp"
#include "rt/runtime.hpp"

namespace norvale::kuyruk::testing {

// A host session whose file requests the real host file services answer.
class HostFilesFeatures : public host::SessionFeatures {
public:
    HostFilesFeatures(rt::Executor executor, host::SessionContext context)
        : SessionFeatures(context), files_(std::move(executor), context) {}
    void file_request(proto::ViewerMsg request) override { files_.file_request(std::move(request)); }
    void file_list_stream(quic::RecvStream stream) override { files_.receive_file_list(std::move(stream)); }
    void upload_stream(quic::RecvStream stream) override { files_.receive_upload(std::move(stream)); }

private:
    files::HostSessionFiles files_;
};

// Starts `Features` for every session, on the runtime that `runtime` holds
// once the host runs.
template <class Features>
class HostServices : public host::SessionServices {
public:
    explicit HostServices(const std::unique_ptr<rt::Runtime>& runtime) : runtime_(runtime) {}
    std::shared_ptr<host::SessionFeatures> start(host::SessionContext context) const override {
        return std::make_shared<Features>(runtime_->executor(), std::move(context));
    }

private:
    const std::unique_ptr<rt::Runtime>& runtime_;
};

// ---- The viewer's side ----

// A viewer session with the transfer queue in its seam.
class QueueFeatures : public viewer::SessionFeatures {
public:
    QueueFeatures(viewer::SessionContext context, const rt::Executor& executor, KuyrukSureleri sureler)
        : SessionFeatures(context), queue_(executor, context, sureler) {}
    void queue_command(KuyrukKomutu command) override { queue_.queue_command(std::move(command)); }
    bool offer_listing(const proto::host_msg::DirListing& listing) override { return queue_.offer_listing(listing); }
    bool offer_request_result(const proto::host_msg::RequestResult& result) override {
        return queue_.offer_request_result(result);
    }
    void download_stream(quic::RecvStream stream) override { queue_.download_stream(std::move(stream)); }

private:
    ViewerSessionQueue queue_;
};

// Viewer services whose sessions carry the queue, with `sureler`; there is no ID road.
class QueueViewerServices : public viewer::ViewerServices {
public:
    QueueViewerServices(rt::Executor executor, KuyrukSureleri sureler)
        : executor_(std::move(executor)), sureler_(sureler) {}
    quic::Task<Result<viewer::Route>> reach_by_id(config::Config, config::ConnectTarget,
                                                  viewer::EventSink) const override {
        co_return fail("no ID road here");
    }
    std::shared_ptr<viewer::SessionFeatures> start(viewer::SessionContext context) const override {
        return std::make_shared<QueueFeatures>(std::move(context), executor_, sureler_);
    }

private:
    rt::Executor executor_;
    KuyrukSureleri sureler_;
};

}  // namespace norvale::kuyruk::testing
