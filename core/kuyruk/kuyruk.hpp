// A viewer session's transfer queue: the state its two tasks share, the
// slots in which the session hands the host's replies to waiting requests,
// the rules that change the state (plain functions over plain records), and
// the handle that starts the queue task and the transfer task.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/files/records.hpp"
#include "core/viewer/kuyruk_turleri.hpp"
#include "proto/session.hpp"
#include "quic/connection.hpp"
#include "quic/stream.hpp"
#include "rt/asio.hpp"
#include "rt/mpsc.hpp"
#include "rt/notify.hpp"
#include "rt/oneshot.hpp"
#include "rt/task_group.hpp"
#include "rt/time.hpp"

namespace norvale::kuyruk {

using ViewerMsgSender = rt::mpsc::UnboundedSender<proto::ViewerMsg>;

// The whole state of a queue, always read and written under its lock.
struct KuyrukDurumu {
    std::optional<std::uint64_t> soru;  // the item the user is being asked about
    std::vector<KuyrukOgesi> ogeler;    // in queue order
    double hiz = 0.0;                   // bytes per second, a moving average kept for the session
    bool duraklatildi = false;
    std::optional<Cakisma> cevap;    // the answer to the open question
    std::optional<Cakisma> hepsine;  // the answer to every later conflict
};

// A file that finished, for the session's file log.
struct DosyaKaydi {
    std::string ad;
    std::uint64_t boyut = 0;
    bool giden = false;
};

namespace olay {
struct Ozet {
    KuyrukOzeti ozet;
};
// Information for the user, not the outcome of a request: the window
// shows it as a toast and keeps no error for the folder.
struct Bildirim {
    std::string metin;  // untranslated
};
struct Kaydet {
    DosyaKaydi kayit;
};
}  // namespace olay
// What the queue's tasks tell the session.
using KuyrukOlayi = std::variant<olay::Ozet, olay::Bildirim, olay::Kaydet>;
using OlaySender = rt::mpsc::UnboundedSender<KuyrukOlayi>;
using OlayReceiver = rt::mpsc::Receiver<KuyrukOlayi>;

// Request ids to one-shot reply slots. A requester puts its slot in before
// it sends and takes it out when it is done, whatever the outcome; a second
// slot under one id replaces, and so closes, the first.
template <class T>
class BekleyenHarita {
public:
    rt::oneshot::Receiver<T> koy(std::uint64_t id) {
        auto [sender, receiver] = rt::oneshot::channel<T>();
        std::optional<rt::oneshot::Sender<T>> replaced;  // closed after the lock is released
        {
            std::lock_guard lock(kilit_);
            if (auto found = slots_.find(id); found != slots_.end()) replaced.emplace(std::move(found->second));
            slots_.insert_or_assign(id, std::move(sender));
        }
        return std::move(receiver);
    }
    // Hands `value` to the slot of `id` and removes it; false when no slot
    // waits under `id` (the value is then left to the caller).
    bool tamamla(std::uint64_t id, T& value) {
        std::optional<rt::oneshot::Sender<T>> slot;
        {
            std::lock_guard lock(kilit_);
            const auto found = slots_.find(id);
            if (found == slots_.end()) return false;
            slot.emplace(std::move(found->second));
            slots_.erase(found);
        }
        slot->send(std::move(value));  // a requester that gave up meanwhile drops it
        return true;
    }
    void al(std::uint64_t id) {
        std::optional<rt::oneshot::Sender<T>> taken;
        std::lock_guard lock(kilit_);
        if (auto found = slots_.find(id); found != slots_.end()) {
            taken.emplace(std::move(found->second));
            slots_.erase(found);
        }
    }
    bool bekliyor(std::uint64_t id) const {
        std::lock_guard lock(kilit_);
        return slots_.contains(id);
    }

private:
    mutable std::mutex kilit_;
    std::unordered_map<std::uint64_t, rt::oneshot::Sender<T>> slots_;
};

// A download stream the host opened, after its header.
struct IndirmeAkisi {
    files::DownloadHeader baslik;
    quic::RecvStream akis;
};

// The slots for the host's replies, completed by the session.
struct Bekleyenler {
    BekleyenHarita<proto::host_msg::DirListing> listeler;
    BekleyenHarita<proto::host_msg::RequestResult> yanitlar;  // answers uploads, refuses listings and downloads
    BekleyenHarita<IndirmeAkisi> indirmeler;
};

// How long the queue waits for the host; tests shorten them.
struct KuyrukSureleri {
    std::chrono::steady_clock::duration liste = std::chrono::seconds(30);           // a listing, or a download's stream
    std::chrono::steady_clock::duration yukleme_onayi = std::chrono::seconds(120);  // the answer to an upload
};

// Everything the queue task, the transfer task and the handle share.
struct KuyrukParcalari {
    KuyrukParcalari(ViewerMsgSender mesajlar, OlaySender olaylar, KuyrukSureleri sureler)
        : mesajlar(std::move(mesajlar)), olaylar(std::move(olaylar)), sureler(sureler) {}

    std::mutex kilit;
    KuyrukDurumu durum;  // under `kilit`, never across a wait
    // Wakes the one waiter, or is kept once for the next wait.
    rt::Notify degisim;
    // Stops the running transfer at its next chunk.
    std::shared_ptr<std::atomic<bool>> durdur = std::make_shared<std::atomic<bool>>(false);
    std::atomic<std::uint64_t> sonraki_id{1};
    std::atomic<bool> baglanti_kapandi{false};
    std::shared_ptr<Bekleyenler> bekleyenler = std::make_shared<Bekleyenler>();
    const ViewerMsgSender mesajlar;
    const OlaySender olaylar;
    const KuyrukSureleri sureler;
};
using Parcalar = std::shared_ptr<KuyrukParcalari>;

// What a request that waits for one kind of reply or a refusal gets: the
// reply, the refusal (each empty when its slot was closed), or nothing in time.
template <class T>
using Cevap = std::variant<std::optional<T>, std::optional<proto::host_msg::RequestResult>, std::monostate>;

// Puts a slot for `id` into the map `harita` and one into `yanitlar`, sends
// `istek` and waits for the first reply within the listing time; both slots
// are gone when it returns.
template <class T>
rt::awaitable<Cevap<T>> hosta_sor(Parcalar parcalar, BekleyenHarita<T> Bekleyenler::*harita, std::uint64_t id,
                                  proto::ViewerMsg istek) {
    Bekleyenler& bekleyenler = *parcalar->bekleyenler;
    auto yanit = (bekleyenler.*harita).koy(id);
    auto ret = bekleyenler.yanitlar.koy(id);
    parcalar->mesajlar.send(std::move(istek));
    auto answering = yanit.recv();
    auto refusing = ret.recv();
    auto timer = rt::sleep(parcalar->sureler.liste);
    Cevap<T> cevap = co_await rt::first_of(std::move(answering), std::move(refusing), std::move(timer));
    (bekleyenler.*harita).al(id);
    bekleyenler.yanitlar.al(id);
    co_return cevap;
}

// ---- The rules, over the plain state ----

// The snapshot the window gets; `eta` from kalan_sure.
KuyrukOzeti kuyruk_ozeti(const KuyrukDurumu& durum);
// Remaining seconds: present only while something is left and the rate is
// above one byte per second; rounded half away from zero, saturated.
std::optional<std::uint64_t> kalan_sure(std::uint64_t toplam, std::uint64_t aktarilan, double hiz);

// Records the item's progress and, once more than 0.3 s of the measurement
// interval `gecen` (seconds) have passed, folds its rate into `hiz`; true
// then, and the caller starts a new interval.
bool hiz_ornegi(KuyrukDurumu& durum, std::uint64_t id, std::uint64_t aktarilan, double gecen,
                std::uint64_t aralik_basinda);

// What a command asks of the queue after its state change.
struct KomutEtkisi {
    bool durdur = false;  // stop the running transfer
    bool sinyal = false;  // wake the transfer task or the open question
};
// Applies Duraklat, Kaldir, Yeniden, Temizle or Cevapla (the commands that
// change the state only). An answer makes the asked item running again, so
// that its removal stops it.
KomutEtkisi komutu_uygula(KuyrukDurumu& durum, const KuyrukKomutu& komut);

// Picks the next item, when the queue is neither paused nor asking: the
// first waiting one, now running; a copy of it.
std::optional<KuyrukOgesi> siradakini_sec(KuyrukDurumu& durum);

// How one item's run ended.
struct Sonuc {
    enum class Kind { bitti, atlandi, durdu, hata };
    Kind kind = Kind::bitti;
    std::string mesaj;  // the error's text
    static Sonuc hata(std::string metin) { return {Kind::hata, std::move(metin)}; }
};
// Writes the outcome into the item with `id`, when it is still there. A run
// stopped while the queue is no longer paused (it was resumed before the
// transfer noticed) leaves the item waiting, so that it runs again.
void sonucu_yaz(KuyrukDurumu& durum, std::uint64_t id, const Sonuc& sonuc);

// ---- The shared parts ----

// Takes the lock and builds the snapshot.
KuyrukOzeti kuyruk_ozeti(KuyrukParcalari& parcalar);
// Sends a fresh snapshot to the session; dropped when it has ended.
void yayinla(KuyrukParcalari& parcalar);
// Records progress and updates the rate (see hiz_ornegi) from the interval
// that began at `baslangic` with `aralik_basinda` bytes.
bool aktarim_hizi_guncelle(KuyrukParcalari& parcalar, std::uint64_t id, std::uint64_t aktarilan,
                           std::chrono::steady_clock::time_point baslangic, std::uint64_t aralik_basinda);
// A progress operation for a body that starts at `baslangic` bytes: it
// records progress, keeps the rate's measurement interval and publishes a
// snapshot with each rate sample (at least 0.3 s apart).
std::function<void(std::uint64_t)> ilerleme(Parcalar parcalar, std::uint64_t id, std::uint64_t baslangic);

// Asks the user what to do with an item whose target exists, unless an
// answer for all remaining files was given; returns Atla when the item is
// removed meanwhile.
rt::awaitable<Cakisma> cakismayi_sor(Parcalar parcalar, std::uint64_t id);

// The queue task: applies the window's commands in order until the command
// channel closes.
rt::awaitable<void> kuyruk_gorevi(Parcalar parcalar, rt::mpsc::Receiver<KuyrukKomutu> komutlar);

// The handle of a session's queue. Dropping it ends the queue's tasks.
class Kuyruk {
public:
    Kuyruk(Parcalar parcalar, rt::mpsc::UnboundedSender<KuyrukKomutu> komut, std::unique_ptr<rt::TaskGroup> gorevler)
        : parcalar_(std::move(parcalar)), komut_(std::move(komut)), gorevler_(std::move(gorevler)) {}

    // Never waits; dropped once the queue has ended.
    void komut(KuyrukKomutu komut) const { komut_.send(std::move(komut)); }
    const std::shared_ptr<Bekleyenler>& bekleyenler() const { return parcalar_->bekleyenler; }
    const Parcalar& parcalar() const { return parcalar_; }

private:
    Parcalar parcalar_;
    rt::mpsc::UnboundedSender<KuyrukKomutu> komut_;
    std::unique_ptr<rt::TaskGroup> gorevler_;
};

// Starts the queue task and the transfer task on `executor` for the
// session's connection; messages for the host go to `mesajlar`, events to
// `olaylar`.
Kuyruk kuyrugu_baslat(rt::Executor executor, quic::Connection baglanti, ViewerMsgSender mesajlar, OlaySender olaylar,
                      KuyrukSureleri sureler = {});

}  // namespace norvale::kuyruk
