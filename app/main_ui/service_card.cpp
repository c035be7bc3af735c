#include "app/main_ui/service_card.hpp"

#include <imgui.h>

#include "app/main_ui/services.hpp"
#include "app/main_ui/setting_row.hpp"
#include "core/dil/dil.hpp"
#include "core/platform/system.hpp"
#include "rt/task.hpp"

namespace norvale::main_ui {
namespace {

template <class Answer>
rt::awaitable<void> read_status(rt::mpsc::UnboundedSender<Answer> answers) {
    auto job = [] {
        platform::ServiceStatus status = platform::service_status();
        return ServiceState{std::move(status.text), status.installed};
    };
    auto reading = rt::run_blocking(std::move(job));
    auto status = co_await std::move(reading);
    answers.send(status ? std::move(*status) : ServiceState{"Hizmet denetlenemedi", false});
    request_main_repaint();
}

template <class Answer>
rt::awaitable<void> run_helper_off_frame(rt::mpsc::UnboundedSender<Answer> answers, ServiceVerb verb,
                                         std::filesystem::path pkexec) {
    auto job = [verb, pkexec] { return platform::run_service_helper(helper_verb(verb), pkexec); };
    auto running = rt::run_blocking(std::move(job));
    auto result = co_await std::move(running);
    answers.send(HelperDone{verb, std::move(result)});
    request_main_repaint();
}

}  // namespace

std::string_view helper_verb(ServiceVerb verb) { return verb == ServiceVerb::install ? "kur" : "kaldir"; }

ServiceOutcome service_outcome(ServiceVerb verb, const Result<void>& result) {
    const bool install = verb == ServiceVerb::install;
    if (!result) {
        const std::string_view failed =
            install ? dil::cevir("Hizmet kurulamadı: {}") : dil::cevir("Hizmet kaldırılamadı: {}");
        return {dil::bicimle(failed, {dil::cevir_ileti(result.error().full_text())}), std::nullopt};
    }
    return {std::string(install ? dil::cevir("Hizmet kurulumu başlatıldı") : dil::cevir("Hizmet kaldırılıyor")),
            install};
}

ServiceWatch::ServiceWatch() : ServiceWatch(std::filesystem::path(platform::default_pkexec)) {}

ServiceWatch::ServiceWatch(std::filesystem::path pkexec)
    : ServiceWatch(std::move(pkexec), rt::mpsc::unbounded<Answer>()) {}

ServiceWatch::ServiceWatch(std::filesystem::path pkexec,
                           std::pair<rt::mpsc::UnboundedSender<Answer>, rt::mpsc::Receiver<Answer>> channel)
    : pkexec_(std::move(pkexec)), answers_tx_(std::move(channel.first)), answers_(std::move(channel.second)) {}

std::vector<HelperDone> ServiceWatch::poll(const rt::Executor& executor, Clock::time_point now) {
    std::vector<HelperDone> ended;
    for (auto answer = answers_.try_recv(); answer; answer = answers_.try_recv()) {
        if (auto* status = std::get_if<ServiceState>(&*answer)) {
            status_ = std::move(*status);
            asking_ = false;
        } else {
            ended.push_back(std::get<HelperDone>(std::move(*answer)));
            helper_running_ = false;
            asked_at_.reset();  // the state has just changed: ask at once
        }
    }
    if (!asking_ && (!asked_at_ || now - *asked_at_ >= service_query_interval)) {
        asking_ = true;
        asked_at_ = now;
        (void)rt::spawn(executor, read_status(answers_tx_));  // runs detached
    }
    return ended;
}

void ServiceWatch::run_helper(const rt::Executor& executor, ServiceVerb verb) {
    if (helper_running_) return;
    helper_running_ = true;
    (void)rt::spawn(executor, run_helper_off_frame(answers_tx_, verb, pkexec_));  // runs detached
}

std::optional<ServiceVerb> service_card(kit::Ui& ui, const ServiceWatch& watch) {
    const brand::Brand& b = ui.brand();
    const auto& status = watch.status();
    // Before the first answer the state is not known yet, and nothing is offered.
    const std::string label =
        dil::bicimle(dil::cevir("Durum: {}"), {status ? std::string(dil::cevir(status->text)) : std::string("…")});
    std::optional<ServiceVerb> asked;
    const SettingRow row{
        label,
        dil::cevir("SYSTEM olarak çalışan “Norvale Hizmeti”: oturum açma, kilit ve yönetici onayı (UAC) ekranları "
                   "görüntülenip denetlenebilir, gerçek Ctrl+Alt+Del gönderilir, kullanıcı oturumu kapalıyken de "
                   "bağlanılır ve “yeniden başlat ve yeniden bağlan” çalışır. İsteğe bağlıdır; kaldırma temizdir."),
        [&] {
            if (!status) return;
            ImGui::BeginDisabled(watch.helper_running());
            if (status->installed) {
                if (kit::filled_button(ui, b.primary, b.primary_text, dil::cevir("Kaldır")))
                    asked = ServiceVerb::remove;
            } else if (kit::outlined_button(ui, b.panel, b.text, dil::cevir("Hizmeti kur"), {120, 34})) {
                asked = ServiceVerb::install;
            }
            ImGui::EndDisabled();
        }};
    setting_rows(ui, std::span(&row, 1));
    return asked;
}

}  // namespace norvale::main_ui
