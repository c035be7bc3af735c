#include <gtest/gtest.h>

#include "proto/belge.hpp"
#include "proto/labels.hpp"
#include "proto/wire.hpp"

namespace norvale::proto {
namespace {

// surum 1, kullanici "u", ad "A", rol 1, hedef "123", cihaz "AB", verilis 10, bitis 300, seri "s".
const Bytes payload = {0x01, 0x01, 'u', 0x01, 'A',  0x01, 0x03, '1',  '2',
                       '3',  0x02, 'A', 'B',  0x0A, 0xAC, 0x02, 0x01, 's'};

TEST(ErisimBelgesiTest, DecodesTheNineFieldsAndIgnoresTrailingBytes) {
    Bytes longer = payload;
    longer.push_back(0xFF);
    const Result<BelgeIcerigi> icerik = erisim_belgesi_coz(longer);
    ASSERT_TRUE(icerik.has_value()) << icerik.error().full_text();
    EXPECT_EQ(*icerik, (BelgeIcerigi{1, "u", "A", KurumRolu::Destek, "123", "AB", 10, 300, "s"}));
}

TEST(ErisimBelgesiTest, Refusals) {
    const std::string unexpected_end(decode_failure_text(DecodeFailure::UnexpectedEnd));
    EXPECT_EQ(erisim_belgesi_coz(Bytes(payload.begin(), payload.end() - 1)).error().full_text(), unexpected_end);
    EXPECT_EQ(erisim_belgesi_coz(Bytes{}).error().full_text(), unexpected_end);

    Bytes role3 = payload;
    role3[5] = 0x03;
    EXPECT_EQ(erisim_belgesi_coz(role3).error().full_text(), decode_failure_text(DecodeFailure::UnknownVariant));

    Bytes bad_name = payload;
    bad_name[4] = 0xC3;
    EXPECT_EQ(erisim_belgesi_coz(bad_name).error().full_text(), decode_failure_text(DecodeFailure::BadUtf8));

    const Bytes long_version = {0xFF, 0xFF, 0xFF, 0xFF, 0x10};
    EXPECT_EQ(erisim_belgesi_coz(long_version).error().full_text(), decode_failure_text(DecodeFailure::BadVarint));
}

TEST(ErisimBelgesiTest, AnyVersionDecodes) {
    Bytes version2 = payload;
    version2[0] = 0x02;
    EXPECT_EQ(erisim_belgesi_coz(version2).value().surum, 2u);
}

TEST(ErisimBelgesiTest, SignedTextIsTheLabelThenThePayload) {
    const Bytes label(labels::support_document.begin(), labels::support_document.end());
    EXPECT_EQ(erisim_belgesi_imza_metni({}), label);
    EXPECT_EQ(erisim_belgesi_imza_metni({}).size(), 26u);
    Bytes expected = label;
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(erisim_belgesi_imza_metni(payload), expected);
}

}  // namespace
}  // namespace norvale::proto
