#include "proto/wire_texts.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace norvale::proto {
namespace {

template <class Kind>
using Cases = std::vector<std::pair<std::string, Kind>>;

template <class Recognise, class Kind>
void expect_recognised(Recognise recognise, const Cases<Kind>& cases) {
    for (const auto& [text, kind] : cases) EXPECT_EQ(recognise(text), kind) << text;
}

// Each text the receiving end acts on is recognised as its own kind, and
// nothing near it is: a prefix, a longer text or another refusal.
TEST(WireTexts, RecognisersTellEachTextFromItsNeighbours) {
    using R = std::optional<RequestRefusal>;
    expect_recognised(request_refusal, Cases<R>{{std::string(not_found_text), RequestRefusal::NotFound},
                                                {std::string(skipped_text), RequestRefusal::Skipped},
                                                {std::string(partial_mismatch_text), RequestRefusal::PartialMismatch},
                                                {"Atlandı.", std::nullopt},
                                                {std::string(not_found_text) + ": x", std::nullopt},
                                                {"Klasör okunamadı", std::nullopt}});
    using G = std::optional<RegistrationRefusal>;
    expect_recognised(registration_refusal, Cases<G>{{std::string(id_taken_text), RegistrationRefusal::IdTaken},
                                                     {std::string(empty_secret_text), RegistrationRefusal::EmptySecret},
                                                     {std::string(server_key_text), RegistrationRefusal::ServerKey},
                                                     {"sertifika anahtarı oluşturulamadı", std::nullopt},
                                                     {"bu adresten kayıtlı cihaz sayısı sınırda", std::nullopt}});
    expect_recognised(is_version_refusal, Cases<bool>{{std::string(version_refusal_text), true},
                                                      {"Sürüm uyumsuz; protokol 2 de desteklenmiyor", true},
                                                      {"Uzak kullanıcı bağlantıyı reddetti", false}});
}

}  // namespace
}  // namespace norvale::proto
