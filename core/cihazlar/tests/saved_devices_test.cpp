#include "core/cihazlar/saved_devices.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/credentials.hpp"

namespace norvale::cihazlar {
namespace {

namespace fs = std::filesystem;

TEST(SavedPasswordName, IsThePrefixAndTheNormalisedTarget) {
    struct Case {
        std::string_view target;
        std::string_view name;
    };
    for (const auto& c : {
             Case{"123 456 789", "norvale:123456789"},
             Case{" 123456789\t", "norvale:123456789"},
             Case{"123-456-789", "norvale:123-456-789"},  // a hyphen is no blank: only the case rule applies
             Case{" Ofis-PC.Example:24318 ", "norvale:ofis-pc.example:24318"},
             Case{"İSTANBUL", "norvale:i̇stanbul"},
         }) {
        EXPECT_EQ(saved_password_name(c.target), c.name) << c.target;
    }
}

TEST(TargetLookups, FindATargetInTheLibraryAndTheAddressBookButNotTheEditedEntry) {
    std::vector<config::SavedDevice> devices(3);
    std::vector<proto::DefterKaydi> book(3);
    const std::pair<std::string, std::string> entries[] = {
        {"a1", " 123 456 789 "}, {"b2", "Ofis-PC"}, {"c3", "ofis-pc"}};
    for (std::size_t i = 0; i < 3; ++i) {
        devices[i].key = book[i].anahtar = entries[i].first;
        devices[i].target = book[i].hedef = entries[i].second;
    }
    struct Case {
        std::string_view target;
        std::optional<std::string_view> except;
        bool present;
    };
    for (const auto& c : {
             Case{"123456789", std::nullopt, true},
             Case{"123456789", "a1", false},  // the only match is the entry being edited
             Case{"123456789", "b2", true},
             Case{"123456789", "A1", true},  // keys compare byte for byte
             Case{"OFIS-pc", "b2", true},    // another entry has the same target
             Case{"  ofis-pc ", "", true},
             Case{"123-456-789", std::nullopt, false},
             Case{"192.168.1.20", std::nullopt, false},
         }) {
        const std::string label = std::string(c.target) + " except " + std::string(c.except.value_or("(none)"));
        EXPECT_EQ(cihazlarda_hedef_var(devices, c.target, c.except), c.present) << label;
        EXPECT_EQ(defterde_hedef_var(book, c.target, c.except), c.present) << label;
    }
    EXPECT_FALSE(cihazlarda_hedef_var({}, "123456789"));
    EXPECT_FALSE(defterde_hedef_var({}, ""));
}

// The items the store holds under a credential name, as any Secret Service
// client sees them, with whether each lies in the default collection.
std::vector<bool> stored_items(const std::string& name) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    EXPECT_NE(service, nullptr) << (error ? error->message : "");
    if (!service) return {};
    SecretCollection* fallback =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    const std::string fallback_path = fallback ? g_dbus_proxy_get_object_path(G_DBUS_PROXY(fallback)) : "";
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"),
                        const_cast<char*>("org.norvale.SavedDevicePassword"));
    g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(name.c_str()));
    GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    std::vector<bool> in_default;
    for (GList* at = items; at; at = at->next) {
        const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(at->data));
        in_default.push_back(!fallback_path.empty() && path.starts_with(fallback_path + "/"));
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    if (fallback) g_object_unref(fallback);
    g_object_unref(service);
    return in_default;
}

// Runs against the Secret Service of the session; scripts/test gives its D-Bus
// session a keyring of its own. Targets are this run's own, and removed after.
class SavedPassword : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "no D-Bus session, so no Secret Service (scripts/test starts both)";
        }
    }
    void TearDown() override {
        for (const auto& target : used_) delete_saved_password(target);
    }
    // A nine-digit ID and an address (in two spellings) that only this
    // process uses.
    std::string id() { return use(std::to_string(100000000 + ::getpid() % 900000000)); }
    std::string address() { return use("Test-" + std::to_string(::getpid()) + ".Example"); }
    std::string address_in_capitals() { return use(" TEST-" + std::to_string(::getpid()) + ".EXAMPLE "); }

private:
    std::string use(std::string target) {
        used_.push_back(target);
        return target;
    }
    std::vector<std::string> used_;
};

TEST_F(SavedPassword, IsStoredTrimmedReplacedAndDeleted) {
    const std::string target = id();
    EXPECT_FALSE(has_saved_password(target));
    ASSERT_TRUE(store_saved_password(target, " \t gizli söz\u00A0\n"));
    EXPECT_TRUE(has_saved_password(target));
    EXPECT_EQ(read_saved_password(target), "gizli söz");
    EXPECT_EQ(stored_items(saved_password_name(target)), std::vector<bool>{true});

    ASSERT_TRUE(store_saved_password(target, "ikinci"));
    EXPECT_EQ(read_saved_password(target), "ikinci");
    EXPECT_EQ(stored_items(saved_password_name(target)), std::vector<bool>{true});

    delete_saved_password(target);
    EXPECT_FALSE(has_saved_password(target));
    EXPECT_EQ(read_saved_password(target), std::nullopt);
    EXPECT_TRUE(stored_items(saved_password_name(target)).empty());
    delete_saved_password(target);  // nothing saved: no failure either
}

TEST_F(SavedPassword, ABlankPasswordRemovesTheSavedOne) {
    const std::string target = id();
    ASSERT_TRUE(store_saved_password(target, "eski"));
    ASSERT_TRUE(store_saved_password(target, " \u3000\t "));
    EXPECT_FALSE(has_saved_password(target));
    EXPECT_TRUE(stored_items(saved_password_name(target)).empty());
}

TEST_F(SavedPassword, EverySpellingOfATargetSharesOneCredential) {
    const std::string digits = id();
    const std::string grouped = digits.substr(0, 3) + " " + digits.substr(3, 3) + " " + digits.substr(6);
    const std::string hyphened = digits.substr(0, 3) + "-" + digits.substr(3, 3) + "-" + digits.substr(6);
    const std::string host = address();
    ASSERT_TRUE(store_saved_password(" " + grouped + " ", "rakamlar"));
    ASSERT_TRUE(store_saved_password(host, "adres"));
    struct Case {
        std::string target;
        std::optional<std::string> password;
    };
    for (const auto& c : {
             Case{digits, "rakamlar"},
             Case{grouped, "rakamlar"},
             Case{hyphened, std::nullopt},
             Case{host, "adres"},
             Case{address_in_capitals(), "adres"},
         }) {
        EXPECT_EQ(read_saved_password(c.target), c.password) << c.target;
    }
    delete_saved_password(grouped);
    EXPECT_FALSE(has_saved_password(digits));
    EXPECT_TRUE(has_saved_password(host));
}

TEST_F(SavedPassword, AnEmptyOrNonUtf8CredentialReadsAsNone) {
    const std::string target = id();
    for (const std::string_view stored : {std::string_view(""), std::string_view("\xff\xfe gizli")}) {
        ASSERT_TRUE(platform::write_credential(saved_password_name(target), stored));
        EXPECT_EQ(read_saved_password(target), std::nullopt);
        EXPECT_FALSE(has_saved_password(target));
    }
}

// Runs the probe for `target` and `password` with only the environment given,
// and returns what it printed.
std::string run_probe(std::vector<std::string> environment, std::string target, std::string password) {
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = NORVALE_SAVED_PASSWORD_PROBE;
    char* argv[] = {program.data(), target.data(), password.data(), nullptr};

    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string printed;
    char buffer[256];
    for (ssize_t n; rc == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, n);
    ::close(out[0]);
    int status = -1;
    if (rc == 0) ::waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0) << "the probe did not run to its end: " << std::strerror(rc);
    return printed;
}

TEST(SavedPasswordWithoutSecretService, StoreFailsWithTheTextAndNothingIsWritten) {
    const fs::path root = fs::temp_directory_path() / ("norvale-no-secrets-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home");
    // A bus socket nobody listens on any more, as after a crashed session bus.
    const fs::path socket_path = root / "bus";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    const std::string printed =
        run_probe({"DBUS_SESSION_BUS_ADDRESS=unix:path=" + socket_path.string(), "HOME=" + (root / "home").string()},
                  "123 456 789", " gizli ");
    const std::string prefix = "store: Kimlik Bilgisi Yöneticisi'ne yazılamadı: ";
    EXPECT_TRUE(printed.starts_with(prefix)) << printed;
    const std::size_t reason_end = printed.find('\n');
    EXPECT_GT(reason_end, prefix.size()) << "the system's reason is missing: " << printed;
    EXPECT_TRUE(printed.ends_with("\nread: nothing\nhas: no\ndeleted\n")) << printed;
    EXPECT_TRUE(fs::is_empty(root / "home")) << "something was written under HOME";
    fs::remove_all(root);
}

}  // namespace
}  // namespace norvale::cihazlar
