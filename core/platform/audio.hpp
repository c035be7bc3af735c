// The computer's sound devices as a session sees them: capturing the system
// sound or the microphone, playing on the default output, and which of them
// exist. Samples cross this interface as interleaved 32-bit floats.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/error.hpp"

namespace norvale::platform {

// The sound a capture takes. The values travel in the audio datagrams, and
// the enumerators keep the names the log gives them.
enum class SesKaynagi : std::uint8_t {
    // NOLINTBEGIN(readability-identifier-naming)
    System = 0,  // whatever the default output device plays
    Mic = 1,     // the default input device
    // NOLINTEND(readability-identifier-naming)
};

// "System" or "Mic", as the log writes them.
constexpr const char* ses_kaynagi_adi(SesKaynagi source) { return source == SesKaynagi::System ? "System" : "Mic"; }

// Called on the device layer's delivery thread once per delivered buffer,
// never after its stream is closed: interleaved samples, their rate (Hz)
// and channel count (1 to 8).
using OnSamples =
    std::move_only_function<void(std::span<const float> samples, std::uint32_t rate, std::uint8_t channels)>;
// Called on the delivery thread; must fill every sample it is given and
// says how many of them, from the front, are sound: the rest is silence for
// want of any. Sound that follows such silence filling everything the
// device holds takes the silence's place instead of playing after it.
using FillSamples = std::move_only_function<std::size_t(std::span<float> out)>;

// A running capture or playback. Releasing it stops the stream within 50 ms
// and destroys its callable; it has no other operation.
class SesTutamaci {
public:
    explicit SesTutamaci(std::shared_ptr<std::atomic<bool>> stop) : stop_(std::move(stop)) {}
    SesTutamaci(SesTutamaci&&) noexcept = default;
    SesTutamaci& operator=(SesTutamaci&& other) noexcept {
        release();
        stop_ = std::move(other.stop_);
        return *this;
    }
    ~SesTutamaci() { release(); }

private:
    void release() {
        if (stop_) stop_->store(true);
        stop_.reset();
    }
    std::shared_ptr<std::atomic<bool>> stop_;
};

// A started playback: its handle, the device's rate (Hz) and channel count
// (1 to 8).
struct Playback {
    SesTutamaci handle;
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
};

// Which default devices the computer has; nothing is opened to find out.
struct SesAygitlari {
    // "Bu bilgisayarda ses çıkış aygıtı bulunamadı." without an output device.
    std::optional<std::string> uyari;
    bool cikis = false;        // a default output device exists
    bool giris = false;        // a default input device exists
    bool sistem_sesi = false;  // the system sound can be captured
};

class AudioDevices {
public:
    virtual ~AudioDevices() = default;

    // Opens the source's device on a thread of its own and waits at most 5 s
    // for it. Errors: "mikrofon yok", "ses çıkış aygıtı yok", "desteklenmeyen
    // ses biçimi: {}", "ses aygıtı yanıt vermedi" or the device layer's text;
    // `on_samples` is destroyed on failure.
    virtual Result<SesTutamaci> ses_yakalamayi_baslat(SesKaynagi source, OnSamples on_samples) = 0;
    // Opens the default output device the same way; "ses çıkış aygıtı yok"
    // without one.
    virtual Result<Playback> ses_oynatmayi_baslat(FillSamples fill_samples) = 0;
    // Blocks the calling thread for the device layer's answer, at most 5 s;
    // a device layer that does not answer in time has no devices.
    virtual SesAygitlari ses_aygiti_var_mi() = 0;
};

// This computer's sound devices, through its system's sound layer.
std::shared_ptr<AudioDevices> system_audio_devices();

}  // namespace norvale::platform
