#include "core/cihazlar/cihaz_anahtari.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <sodium.h>

#include <gtest/gtest.h>

#include "proto/labels.hpp"
#include "tests/support/temp_home.hpp"

extern char** environ;

namespace norvale::cihazlar {
namespace {

namespace fs = std::filesystem;

using DeviceKey = norvale::testing::TempHome;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const auto b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

// Runs argv and returns its standard output.
std::string run(const std::vector<std::string>& argv) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    return text;
}

std::array<std::uint8_t, 32> test_seed() {
    std::array<std::uint8_t, 32> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return seed;
}

// An independent reader: Debian's Python cryptography (on OpenSSL 3.0, which
// reads only version 1 documents) loads the document turned into version 1
// by dropping the public key, derives the public key, which must be the one
// our document carries, and signs with the key.
TEST_F(DeviceKey, DocumentIsPkcs8V2ThatAnotherReaderAccepts) {
    const auto seed = test_seed();
    const auto doc = anahtar_belgesi_yap(seed);
    ASSERT_EQ(doc.size(), key_document_size);
    const auto key = anahtar_belgesi_coz(doc);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->seed, seed);
    // The layout of the table: header, seed, the [1] tag and the public key.
    const std::vector<std::uint8_t> head = {0x30, 0x51, 0x02, 0x01, 0x01, 0x30, 0x05, 0x06,
                                            0x03, 0x2B, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), doc.begin()));
    EXPECT_TRUE(std::equal(seed.begin(), seed.end(), doc.begin() + 16));
    EXPECT_EQ(hex({doc.data() + 48, 3}), "812100");
    EXPECT_TRUE(std::equal(key->public_key.begin(), key->public_key.end(), doc.begin() + 51));

    std::vector<std::uint8_t> v1(doc.begin(), doc.begin() + 48);
    v1[1] = 0x2e;  // 46 bytes without the public key
    v1[4] = 0x00;  // version 1
    const auto path = temp_root / "device-v1.der";
    put(path, std::string(v1.begin(), v1.end()));
    const std::string message = "dışa aktarılan değer";
    const std::string script = R"(
import sys
from cryptography.hazmat.primitives import serialization as s
k = s.load_der_private_key(open(sys.argv[1], "rb").read(), None)
print(k.public_key().public_bytes(s.Encoding.Raw, s.PublicFormat.Raw).hex())
print(k.sign(sys.argv[2].encode() + sys.argv[3].encode()).hex())
)";
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::istringstream lines(
        run({python, "-c", script, path.string(), std::string(proto::labels::device_signature), message}));
    std::string pk, signature;
    lines >> pk >> signature;
    EXPECT_EQ(pk, hex(key->public_key));
    std::vector<std::uint8_t> sig_bytes;
    for (std::size_t i = 0; i + 1 < signature.size(); i += 2) {
        sig_bytes.push_back(static_cast<std::uint8_t>(std::stoi(signature.substr(i, 2), nullptr, 16)));
    }
    EXPECT_TRUE(cihaz_imzasini_dogrula(key->public_key, sig_bytes, bytes_of(message)));
}

TEST_F(DeviceKey, SetUpCreatesTheFileOnceAndKeepsIt) {
    const auto path = home_path / "device.key";
    const auto first = anahtari_hazirla(path);
    ASSERT_TRUE(first.has_value()) << first.error().full_text();
    EXPECT_EQ(fs::file_size(path), key_document_size);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const auto second = anahtari_hazirla(path);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->public_key, first->public_key);
    EXPECT_FALSE(fs::exists(home_path / "device.key.bozuk"));
}

TEST_F(DeviceKey, InvalidDocumentsAreKeptAsideAndReplaced) {
    const auto good = anahtar_belgesi_yap(test_seed());
    std::vector<std::uint8_t> v1 = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                    0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
    v1.insert(v1.end(), good.begin() + 16, good.begin() + 48);
    // The last byte of the public key flipped.
    std::vector<std::uint8_t> wrong_public(good.begin(), good.end() - 1);
    wrong_public.push_back(static_cast<std::uint8_t>(good.back() ^ 1));
    auto version_zero = good;
    version_zero[4] = 0;
    const auto path = home_path / "device.key";
    for (const auto& bad : {v1, wrong_public, version_zero, bytes_of("not a key"), std::vector<std::uint8_t>{}}) {
        EXPECT_FALSE(anahtar_belgesi_coz(bad).has_value());
        put(path, std::string(bad.begin(), bad.end()));
        const auto key = anahtari_hazirla(path);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(slurp(home_path / "device.key.bozuk"), std::string(bad.begin(), bad.end()));
        const auto now = slurp(path);
        EXPECT_EQ(anahtar_belgesi_coz(bytes_of(now))->public_key, key->public_key);
    }
}

TEST_F(DeviceKey, ReadErrorsAndUnwritableFoldersNeverReplaceTheKey) {
    fs::create_directories(home_path / "device.key");  // cannot be read as a file
    const auto unreadable = anahtari_hazirla(home_path / "device.key");
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().os_code(), EISDIR);
    EXPECT_TRUE(fs::is_directory(home_path / "device.key"));

    put(temp_root / "blocker", "x");
    EXPECT_FALSE(anahtari_hazirla(temp_root / "blocker" / "device.key").has_value());
}

TEST(DeviceSignature, VerifiesOnlyWhatTheKeySignedWithThePrefix) {
    const auto key = anahtar_belgesi_coz(anahtar_belgesi_yap(test_seed()));
    ASSERT_TRUE(key.has_value());
    const auto message = bytes_of("0123456789abcdef0123456789abcdef");
    // The bare message, signed without the prefix, must not verify.
    std::array<std::uint8_t, 64> sk{};
    std::array<std::uint8_t, 32> pk{};
    ::crypto_sign_seed_keypair(pk.data(), sk.data(), key->seed.data());
    std::vector<std::uint8_t> bare(64);
    ::crypto_sign_detached(bare.data(), nullptr, message.data(), message.size(), sk.data());
    EXPECT_FALSE(cihaz_imzasini_dogrula(key->public_key, bare, message));
    std::vector<std::uint8_t> prefixed(proto::labels::device_signature.begin(), proto::labels::device_signature.end());
    prefixed.insert(prefixed.end(), message.begin(), message.end());
    std::vector<std::uint8_t> good(64);
    ::crypto_sign_detached(good.data(), nullptr, prefixed.data(), prefixed.size(), sk.data());
    EXPECT_TRUE(cihaz_imzasini_dogrula(key->public_key, good, message));
    const std::vector<std::uint8_t> short_key(key->public_key.begin(), key->public_key.end() - 1);
    std::vector<std::uint8_t> long_key(key->public_key.begin(), key->public_key.end());
    long_key.push_back(0);
    EXPECT_FALSE(cihaz_imzasini_dogrula(short_key, good, message));
    EXPECT_FALSE(cihaz_imzasini_dogrula(long_key, good, message));
    EXPECT_FALSE(cihaz_imzasini_dogrula(key->public_key, {}, message));
    good[10] ^= 1;
    EXPECT_FALSE(cihaz_imzasini_dogrula(key->public_key, good, message));
}

TEST(Fingerprints, AreShortSha256Texts) {
    // SHA-256("abc") = ba7816bf8f01cfea...
    const std::vector<std::vector<std::uint8_t>> chain = {bytes_of("abc"), bytes_of("other")};
    EXPECT_EQ(sertifika_parmak_izi(chain), "BA78-16BF-8F01-CFEA");
    EXPECT_EQ(sertifika_parmak_izi({}), std::nullopt);
    EXPECT_TRUE(std::regex_match(parmak_izi_metni(bytes_of("x")), std::regex("[0-9A-F]{4}(-[0-9A-F]{4}){3}")));
}

// One key per folder: the same each time an object is made from the folder,
// another for another folder, and empty results without a usable folder.
TEST_F(DeviceKey, EachFolderKeepsItsOwnKeyAndAnUnusableOneHasNone) {
    const auto summary = [](const CihazKimligi& device) {
        const auto signature = device.imzala(bytes_of("m"));
        EXPECT_EQ(cihaz_imzasini_dogrula(device.acik_anahtar(), signature, bytes_of("m")), !signature.empty());
        return device.parmak_izi() + " " + std::to_string(device.acik_anahtar().size()) + " " +
               std::to_string(signature.size());
    };
    const std::string first = summary(CihazKimligi(home_dir));
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{4}(-[0-9A-F]{4}){3} 32 64"))) << first;
    EXPECT_EQ(summary(CihazKimligi(home_dir)), first);
    const std::string other = summary(CihazKimligi(config::DataDir(temp_root / "other")));
    EXPECT_TRUE(std::regex_match(other, std::regex("[0-9A-F]{4}(-[0-9A-F]{4}){3} 32 64"))) << other;
    EXPECT_NE(other, first);
    put(temp_root / "blocker", "x");
    EXPECT_EQ(summary(CihazKimligi(config::DataDir(temp_root / "blocker" / "data"))), " 0 0");
}

}  // namespace
}  // namespace norvale::cihazlar
