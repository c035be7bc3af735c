#include "app/kurulum/status_text.hpp"

#include "base/overloaded.hpp"
#include "core/dil/dil.hpp"

namespace norvale::kurulum {

std::optional<std::string> update_status_text(const update::UpdateStatus& status) {
    using dil::bicimle;
    using dil::cevir;
    return std::visit(Overloaded{
                          [](const update::Idle&) -> std::optional<std::string> { return std::nullopt; },
                          [](const update::Downloading& d) -> std::optional<std::string> {
                              if (d.total_bytes == 0) return bicimle(cevir("Sürüm {} indiriliyor…"), {d.version});
                              // Downloads are at most 2,000,000,001 bytes, so × 100 stays far inside 64 bits.
                              const std::string percent = std::to_string(d.received_bytes * 100 / d.total_bytes);
                              return bicimle(cevir("Sürüm {} indiriliyor… %{}"), {d.version, percent});
                          },
                          [](const update::Installing& i) -> std::optional<std::string> {
                              return bicimle(cevir("Sürüm {} kuruluyor…"), {i.version});
                          },
                          [](const update::Installed& i) -> std::optional<std::string> {
                              return bicimle(cevir("Sürüm {} kuruldu. Yeniden başlatınca açılır."), {i.version});
                          },
                          [](const update::AutoUpdateFailed& f) -> std::optional<std::string> {
                              return bicimle(
                                  cevir("Otomatik güncelleme yapılamadı: {}. İndirme sayfasından güncelleyin."),
                                  {f.message});
                          },
                          [](const update::InstallFailed& f) -> std::optional<std::string> {
                              return bicimle(cevir("Güncelleme kurulamadı: {}"), {f.message});
                          },
                      },
                      status);
}

}  // namespace norvale::kurulum
