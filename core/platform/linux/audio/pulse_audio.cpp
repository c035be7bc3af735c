#include "core/platform/linux/audio/pulse_audio.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/thread.hpp"
#include "core/dil/cevrilecek.hpp"
#include "core/platform/linux/audio/sample_format.hpp"
#include "rt/oneshot.hpp"

namespace norvale::platform::linux_audio {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view log_target = "norvale_core::platform::linux::ses";
// How long a device may take to answer: the caller's wait for a device
// thread, and every client's waits for its server.
constexpr auto answer_wait = 5s;
constexpr auto stop_poll = 50ms;
// The largest channel count handed on to the consumer.
constexpr std::uint8_t max_channels = 8;
// Playback runs at the session's own rate with at most two channels; the
// server converts to whatever the sink uses.
constexpr std::uint32_t playback_rate = 48000;
constexpr std::uint8_t playback_channels = 2;
// PulseAudio's own defaults buffer up to two seconds; a session wants its
// sound within tens of milliseconds.
constexpr pa_usec_t capture_fragment_us = 10'000;
constexpr pa_usec_t playback_target_us = 30'000;

Error pulse_error(pa_context* context) { return Error(pa_strerror(pa_context_errno(context))); }

class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

void signal_loop(void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

// A threaded main loop with a context connected to one server. Its waits
// for the server give up once the client is `answer_wait` old: the library
// allows each request 30 s, so a server that takes the connection and never
// answers would otherwise hold the waiting thread for minutes.
class PulseClient {
public:
    PulseClient() = default;
    PulseClient(const PulseClient&) = delete;
    PulseClient& operator=(const PulseClient&) = delete;
    ~PulseClient() {
        if (loop_ == nullptr) return;
        if (context_ != nullptr) {
            {
                const LoopLock lock(loop_);
                if (deadline_ != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(deadline_);
                pa_context_set_state_callback(context_, nullptr, nullptr);
                pa_context_disconnect(context_);
            }
            pa_threaded_mainloop_stop(loop_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_free(loop_);
    }

    static Result<std::unique_ptr<PulseClient>> connect(const std::optional<std::string>& server) {
        auto client = std::make_unique<PulseClient>();
        client->loop_ = pa_threaded_mainloop_new();
        if (client->loop_ == nullptr) return fail("PulseAudio ana döngüsü kurulamadı");
        client->context_ = pa_context_new(pa_threaded_mainloop_get_api(client->loop_), "norvale");
        if (client->context_ == nullptr) return fail("PulseAudio bağlamı kurulamadı");
        pa_context_set_state_callback(
            client->context_, [](pa_context*, void* loop) { signal_loop(loop); }, client->loop_);
        const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(answer_wait);
        client->deadline_ = pa_context_rttime_new(client->context_, pa_rtclock_now() + limit.count(),
                                                  &PulseClient::on_deadline, client.get());
        if (pa_context_connect(client->context_, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) <
            0) {
            return std::unexpected(pulse_error(client->context_));
        }
        if (pa_threaded_mainloop_start(client->loop_) < 0) return fail("PulseAudio ana döngüsü başlatılamadı");
        const LoopLock lock(client->loop_);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(client->context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) return std::unexpected(pulse_error(client->context_));
            if (auto waited = client->wait(); !waited) return std::unexpected(waited.error());
        }
        return client;
    }

    // With the loop locked: waits for the loop's next signal; "ses aygıtı
    // yanıt vermedi" once the client's time is up.
    Result<void> wait() {
        if (!expired_) pa_threaded_mainloop_wait(loop_);
        if (expired_) return fail("ses aygıtı yanıt vermedi");
        return {};
    }

    // With the loop locked: waits until `operation` has run its callbacks,
    // or cancels it when the time is up.
    Result<void> finish(pa_operation* operation) {
        if (operation == nullptr) return std::unexpected(pulse_error(context_));
        Result<void> waited;
        while (waited && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) waited = wait();
        if (!waited) pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return waited;
    }

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

private:
    // Runs on the loop's thread with the loop locked.
    static void on_deadline(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        auto& client = *static_cast<PulseClient*>(self);
        client.expired_ = true;
        signal_loop(client.loop_);
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* deadline_ = nullptr;
    bool expired_ = false;  // read and written with the loop locked
};

struct ServerDefaults {
    std::string sink;
    std::string source;
};

// A device to open: its PulseAudio name and the sample layout it uses.
struct Device {
    std::string name;
    pa_sample_spec spec{};
};

struct Lookup {
    pa_threaded_mainloop* loop = nullptr;
    std::optional<Device> device;
    bool monitor = false;  // a source that only mirrors a sink
};

// Called with the loop locked.
Result<ServerDefaults> server_defaults(PulseClient& client) {
    struct Query {
        pa_threaded_mainloop* loop;
        ServerDefaults defaults;
    } query{client.loop(), {}};
    auto answered = client.finish(pa_context_get_server_info(
        client.context(),
        [](pa_context*, const pa_server_info* info, void* data) {
            auto& q = *static_cast<Query*>(data);
            if (info != nullptr) {
                if (info->default_sink_name) q.defaults.sink = info->default_sink_name;
                if (info->default_source_name) q.defaults.source = info->default_source_name;
            }
            signal_loop(q.loop);
        },
        &query));
    if (!answered) return std::unexpected(answered.error());
    return query.defaults;
}

// The sink's monitor (`monitor` set) or the sink itself; nothing when the
// server has no such sink. Called with the loop locked.
Result<std::optional<Device>> sink_device(PulseClient& client, const std::string& name, bool monitor) {
    if (name.empty()) return std::nullopt;
    Lookup lookup{.loop = client.loop(), .device = std::nullopt, .monitor = monitor};
    auto answered = client.finish(pa_context_get_sink_info_by_name(
        client.context(), name.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto& l = *static_cast<Lookup*>(data);
            if (eol == 0 && info != nullptr) {
                l.device =
                    Device{.name = l.monitor ? info->monitor_source_name : info->name, .spec = info->sample_spec};
            }
            signal_loop(l.loop);
        },
        &lookup));
    if (!answered) return std::unexpected(answered.error());
    return lookup.device;
}

// The source when it is a real input, not a sink's monitor. Called with the
// loop locked.
Result<std::optional<Device>> input_device(PulseClient& client, const std::string& name) {
    if (name.empty()) return std::nullopt;
    Lookup lookup{.loop = client.loop(), .device = std::nullopt, .monitor = false};
    auto answered = client.finish(pa_context_get_source_info_by_name(
        client.context(), name.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto& l = *static_cast<Lookup*>(data);
            if (eol == 0 && info != nullptr) {
                l.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
                l.device = Device{.name = info->name, .spec = info->sample_spec};
            }
            signal_loop(l.loop);
        },
        &lookup));
    if (!answered) return std::unexpected(answered.error());
    if (lookup.monitor) return std::nullopt;
    return lookup.device;
}

// The default device that a capture of `source` opens, or playback without
// a source: "mikrofon yok" or "ses çıkış aygıtı yok" when the server has
// none. Called with the loop locked.
Result<Device> default_device(PulseClient& client, std::optional<SesKaynagi> source) {
    const auto defaults = server_defaults(client);
    if (!defaults) return std::unexpected(defaults.error());
    const bool mic = source == SesKaynagi::Mic;
    auto device = mic ? input_device(client, defaults->source)
                      : sink_device(client, defaults->sink, source == SesKaynagi::System);
    if (!device) return std::unexpected(device.error());
    if (!*device) return fail(mic ? "mikrofon yok" : "ses çıkış aygıtı yok");
    return std::move(**device);
}

Result<void> check_format(pa_sample_format_t format) {
    if (format == PA_SAMPLE_S16LE || format == PA_SAMPLE_FLOAT32LE) return {};
    return fail(fmt::format("desteklenmeyen ses biçimi: {}", pa_sample_format_to_string(format)));
}

std::uint8_t channels_passed_on(std::uint8_t device_channels) {
    return std::clamp<std::uint8_t>(device_channels, 1, max_channels);
}

// What a stream's callbacks share: the loop to wake and how to report a
// failure once the stream has run.
class StreamHandler {
public:
    StreamHandler(pa_threaded_mainloop* loop, std::string_view failure_text)
        : loop_(loop), failure_text_(failure_text) {}
    virtual ~StreamHandler() = default;
    StreamHandler(const StreamHandler&) = delete;
    StreamHandler& operator=(const StreamHandler&) = delete;

    void set_running() { running_ = true; }

    static void on_state(pa_stream* stream, void* self) {
        auto& handler = *static_cast<StreamHandler*>(self);
        if (handler.running_ && pa_stream_get_state(stream) == PA_STREAM_FAILED) {
            log::warn(log_target, fmt::format(fmt::runtime(handler.failure_text_),
                                              pa_strerror(pa_context_errno(pa_stream_get_context(stream)))));
        }
        signal_loop(handler.loop_);
    }

private:
    pa_threaded_mainloop* loop_;
    std::string_view failure_text_;
    bool running_ = false;
};

class CaptureHandler final : public StreamHandler {
public:
    CaptureHandler(pa_threaded_mainloop* loop, OnSamples on_samples, pa_sample_spec spec, std::uint8_t channels)
        : StreamHandler(loop, "ses yakalama hatası: {}"),
          on_samples_(std::move(on_samples)),
          spec_(spec),
          channels_(channels) {}

    static void on_read(pa_stream* stream, std::size_t, void* self) {
        auto& handler = *static_cast<CaptureHandler*>(self);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
            if (data != nullptr) handler.deliver(data, bytes);  // a hole carries no data
            pa_stream_drop(stream);
        }
    }

private:
    void deliver(const void* data, std::size_t bytes) {
        if (spec_.format == PA_SAMPLE_FLOAT32LE) {
            on_samples_(std::span(static_cast<const float*>(data), bytes / sizeof(float)), spec_.rate, channels_);
            return;
        }
        const std::size_t count = bytes / sizeof(std::int16_t);
        scratch_.resize(count);
        const auto* bytes_in = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < count; ++i) {
            std::int16_t sample = 0;
            std::memcpy(&sample, bytes_in + i * sizeof(sample), sizeof(sample));
            scratch_[i] = s16_to_float(sample);
        }
        on_samples_(scratch_, spec_.rate, channels_);
    }

    OnSamples on_samples_;
    pa_sample_spec spec_;
    std::uint8_t channels_;
    std::vector<float> scratch_;
};

class PlaybackHandler final : public StreamHandler {
public:
    PlaybackHandler(pa_threaded_mainloop* loop, FillSamples fill, pa_sample_spec spec)
        : StreamHandler(loop, "ses oynatma hatası: {}"), fill_(std::move(fill)), spec_(spec) {}

    static void on_write(pa_stream* stream, std::size_t wanted, void* self) {
        auto& handler = *static_cast<PlaybackHandler*>(self);
        void* data = nullptr;
        std::size_t bytes = wanted;
        if (pa_stream_begin_write(stream, &data, &bytes) < 0 || data == nullptr) return;
        bytes -= bytes % pa_frame_size(&handler.spec_);
        if (bytes == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        const std::size_t sound = std::min(bytes, handler.fill(data, bytes) * pa_sample_size(&handler.spec_));
        // When all the stream holds is silence written for want of sound,
        // the sound takes its place from the read index on instead of
        // waiting behind it: that silence was never part of the sound.
        const pa_buffer_attr* held = pa_stream_get_buffer_attr(stream);
        const bool only_wanting = held != nullptr && handler.wanting_ >= held->tlength;
        const pa_seek_mode_t seek = sound > 0 && only_wanting ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE;
        handler.wanting_ = sound == 0 ? handler.wanting_ + bytes : bytes - sound;
        pa_stream_write(stream, data, bytes, nullptr, 0, seek);
    }

private:
    // Fills `bytes` and gives how many samples from the front are sound.
    std::size_t fill(void* data, std::size_t bytes) {
        if (spec_.format == PA_SAMPLE_FLOAT32LE) {
            return fill_(std::span(static_cast<float*>(data), bytes / sizeof(float)));
        }
        const std::size_t count = bytes / sizeof(std::int16_t);
        scratch_.resize(count);
        const std::size_t sound = fill_(scratch_);
        auto* bytes_out = static_cast<unsigned char*>(data);
        for (std::size_t i = 0; i < count; ++i) {
            const std::int16_t sample = float_to_s16(scratch_[i]);
            std::memcpy(bytes_out + i * sizeof(sample), &sample, sizeof(sample));
        }
        return sound;
    }

    FillSamples fill_;
    pa_sample_spec spec_;
    std::vector<float> scratch_;
    // Bytes of silence written for want of sound since the last sound.
    std::size_t wanting_ = 0;
};

// A connected stream. Closing it stops the callbacks before the handler,
// and with it the caller's callable, is destroyed.
class OpenStream {
public:
    OpenStream(std::unique_ptr<StreamHandler> handler, std::unique_ptr<PulseClient> client)
        : handler_(std::move(handler)), client_(std::move(client)) {}
    OpenStream(const OpenStream&) = delete;
    OpenStream& operator=(const OpenStream&) = delete;
    ~OpenStream() {
        if (stream_ == nullptr) return;
        const LoopLock lock(client_->loop());
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    // Called with the loop locked; `connect` starts the stream.
    template <class Connect>
    Result<void> start(const pa_sample_spec& spec, Connect connect) {
        stream_ = pa_stream_new(client_->context(), "norvale", &spec, nullptr);
        if (stream_ == nullptr) return std::unexpected(pulse_error(client_->context()));
        pa_stream_set_state_callback(stream_, &StreamHandler::on_state, handler_.get());
        if (connect(stream_) < 0) return std::unexpected(pulse_error(client_->context()));
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) return std::unexpected(pulse_error(client_->context()));
            if (auto waited = client_->wait(); !waited) return std::unexpected(waited.error());
        }
        handler_->set_running();
        return {};
    }

    const PulseClient& client() const { return *client_; }

private:
    std::unique_ptr<StreamHandler> handler_;
    std::unique_ptr<PulseClient> client_;
    pa_stream* stream_ = nullptr;
};

struct Opened {
    std::unique_ptr<OpenStream> stream;
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
};

Result<Opened> open_capture(const std::optional<std::string>& server, SesKaynagi source, OnSamples on_samples) {
    auto client = PulseClient::connect(server);
    if (!client) return std::unexpected(client.error());
    Result<Device> device;
    {
        const LoopLock lock((*client)->loop());
        device = default_device(**client, source);
    }
    if (!device) return std::unexpected(device.error());
    if (auto format = check_format(device->spec.format); !format) return std::unexpected(format.error());
    const std::uint8_t channels = channels_passed_on(device->spec.channels);
    pa_sample_spec spec = device->spec;
    spec.channels = channels;
    pa_threaded_mainloop* loop = (*client)->loop();
    auto handler = std::make_unique<CaptureHandler>(loop, std::move(on_samples), spec, channels);
    CaptureHandler* reader = handler.get();
    auto stream = std::make_unique<OpenStream>(std::move(handler), std::move(*client));
    const LoopLock lock(loop);
    const pa_buffer_attr attributes{
        .maxlength = static_cast<std::uint32_t>(-1),
        .tlength = static_cast<std::uint32_t>(-1),
        .prebuf = static_cast<std::uint32_t>(-1),
        .minreq = static_cast<std::uint32_t>(-1),
        .fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(capture_fragment_us, &spec))};
    auto started = stream->start(spec, [&](pa_stream* s) {
        pa_stream_set_read_callback(s, &CaptureHandler::on_read, reader);
        return pa_stream_connect_record(s, device->name.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY);
    });
    if (!started) return std::unexpected(started.error());
    log::info(log_target, "ses yakalama açıldı",
              {{"kaynak", ses_kaynagi_adi(source)}, {"rate", device->spec.rate}, {"kanal", channels}});
    return Opened{.stream = std::move(stream), .rate = device->spec.rate, .channels = channels};
}

Result<Opened> open_playback(const std::optional<std::string>& server, FillSamples fill) {
    auto client = PulseClient::connect(server);
    if (!client) return std::unexpected(client.error());
    Result<Device> device;
    {
        const LoopLock lock((*client)->loop());
        device = default_device(**client, std::nullopt);
    }
    if (!device) return std::unexpected(device.error());
    if (auto format = check_format(device->spec.format); !format) return std::unexpected(format.error());
    const pa_sample_spec spec{.format = device->spec.format,
                              .rate = playback_rate,
                              .channels = std::min(channels_passed_on(device->spec.channels), playback_channels)};
    pa_threaded_mainloop* loop = (*client)->loop();
    auto handler = std::make_unique<PlaybackHandler>(loop, std::move(fill), spec);
    PlaybackHandler* writer = handler.get();
    auto stream = std::make_unique<OpenStream>(std::move(handler), std::move(*client));
    const LoopLock lock(loop);
    const pa_buffer_attr attributes{.maxlength = static_cast<std::uint32_t>(-1),
                                    .tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(playback_target_us, &spec)),
                                    .prebuf = static_cast<std::uint32_t>(-1),
                                    .minreq = static_cast<std::uint32_t>(-1),
                                    .fragsize = static_cast<std::uint32_t>(-1)};
    auto started = stream->start(spec, [&](pa_stream* s) {
        pa_stream_set_write_callback(s, &PlaybackHandler::on_write, writer);
        return pa_stream_connect_playback(s, device->name.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
                                          nullptr);
    });
    if (!started) return std::unexpected(started.error());
    log::info(log_target, "ses oynatma açıldı",
              {{"rate", device->spec.rate}, {"kanal", channels_passed_on(device->spec.channels)}});
    return Opened{.stream = std::move(stream), .rate = spec.rate, .channels = spec.channels};
}

struct Answer {
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
};

// Opens a stream on a device thread named `name` and waits for its answer.
// When the wait gives up, the handle is dropped here, so a device that opens
// late closes again at once instead of staying open unowned. A thread the
// system refuses is the error "ses aygıtı iş parçacığı başlatılamadı: {}".
template <class Open>
Result<Playback> start_on_device_thread(std::string_view name, Open open) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    SesTutamaci handle(stop);
    auto [answer, answered] = rt::oneshot::channel<Result<Answer>>();
    auto started =
        try_start_detached_thread(name, "ses aygıtı iş parçacığı başlatılamadı",
                                  [open = std::move(open), answer = std::move(answer), stop]() mutable {
                                      Result<Opened> opened = open();
                                      if (!opened) {
                                          answer.send(std::unexpected(opened.error()));
                                          return;
                                      }
                                      answer.send(Answer{.rate = opened->rate, .channels = opened->channels});
                                      while (!stop->load()) std::this_thread::sleep_for(stop_poll);
                                  });
    if (!started) return std::unexpected(started.error());
    auto reply = answered.recv_for(answer_wait);
    if (!reply) return fail("ses aygıtı yanıt vermedi");
    if (!*reply) return std::unexpected(reply->error());
    return Playback{.handle = std::move(handle), .rate = (*reply)->rate, .channels = (*reply)->channels};
}

class PulseAudioDevices final : public AudioDevices {
public:
    explicit PulseAudioDevices(std::optional<std::string> server) : server_(std::move(server)) {}

    Result<SesTutamaci> ses_yakalamayi_baslat(SesKaynagi source, OnSamples on_samples) override {
        auto started = start_on_device_thread("norvale-ses-yakala",
                                              [server = server_, source, on_samples = std::move(on_samples)]() mutable {
                                                  return open_capture(server, source, std::move(on_samples));
                                              });
        if (!started) return std::unexpected(started.error());
        return std::move(started->handle);
    }

    Result<Playback> ses_oynatmayi_baslat(FillSamples fill_samples) override {
        return start_on_device_thread("norvale-ses-oynat",
                                      [server = server_, fill = std::move(fill_samples)]() mutable {
                                          return open_playback(server, std::move(fill));
                                      });
    }

    SesAygitlari ses_aygiti_var_mi() override {
        SesAygitlari found;
        if (auto client = PulseClient::connect(server_)) {
            const LoopLock lock((*client)->loop());
            if (const auto defaults = server_defaults(**client)) {
                const auto output = sink_device(**client, defaults->sink, false);
                const auto input = input_device(**client, defaults->source);
                found.cikis = output && output->has_value();
                found.giris = input && input->has_value();
            }
        }
        found.sistem_sesi = found.cikis;
        if (!found.cikis) found.uyari = dil::cevrilecek("Bu bilgisayarda ses çıkış aygıtı bulunamadı.");
        return found;
    }

private:
    std::optional<std::string> server_;
};

}  // namespace

std::shared_ptr<AudioDevices> pulse_audio_devices(std::optional<std::string> server) {
    return std::make_shared<PulseAudioDevices>(std::move(server));
}

}  // namespace norvale::platform::linux_audio

namespace norvale::platform {

std::shared_ptr<AudioDevices> system_audio_devices() { return linux_audio::pulse_audio_devices(); }

}  // namespace norvale::platform
