#include "core/files/browser.hpp"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "proto/wire_texts.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::files {
namespace {

namespace fs = std::filesystem;

// A browse root under the test's folder, holding the data directory two
// levels down, and a folder outside it.
class Browser : public norvale::testing::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        kok_ = temp_root / "kok";
        dis_ = temp_root / "dis";
        data_ = kok_ / "ev" / "veri";
        fs::create_directories(data_);
        fs::create_directories(dis_);
        home_dir = config::DataDir(data_);
        ::setenv("XDG_DATA_HOME", (temp_root / "paylasim").c_str(), 1);
        settings_.browse_roots = {kok_.string()};
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        ::setenv("HOME", home_before_.c_str(), 1);
        TempHome::TearDown();
    }
    std::string refusal(std::string_view path) {
        auto resolved = resolve_browse_path(home_dir, settings_, path);
        return resolved ? "kabul: " + resolved->string() : resolved.error().full_text();
    }
    template <class R>
    static std::string text_of(const R& result) {
        return result ? std::string("başarılı") : result.error().full_text();
    }

    const std::string home_before_ = std::getenv("HOME") ? std::getenv("HOME") : "/";
    fs::path kok_;
    fs::path dis_;
    fs::path data_;
    config::Config settings_;
};

TEST_F(Browser, ResolvingRefusesWhatLiesOutsideTheRoots) {
    fs::create_directories(kok_ / "proje" / "bin");
    fs::create_directory_symlink(dis_, kok_ / "kacis");
    fs::create_directory_symlink(kok_ / "proje", kok_ / "kisayol");
    const struct {
        std::string path;
        std::string answer;
    } cases[] = {
        {"  ", "Yol belirtilmedi"},
        {(kok_ / "proje" / ".." / "proje").string(), "Geçersiz yol"},
        {(kok_ / "yok").string(), std::string(proto::not_found_text)},
        {dis_.string(), "Bu klasöre erişim yok"},
        {"/etc", "Bu klasöre erişim yok"},
        {(kok_ / "kacis").string(), "Bu klasöre erişim yok"},
        {(kok_ / "proje" / "bin").string(), "Sistem klasörleri kapalı"},
        {data_.string(), "Bu klasör uygulamanın kendi ayarlarını tutar; açılamaz"},
        {(data_ / ".").string(), "Bu klasör uygulamanın kendi ayarlarını tutar; açılamaz"},
        {(kok_ / "kisayol").string(), "kabul: " + (kok_ / "proje").string()},
        {" " + kok_.string() + "\\proje ", "kabul: " + (kok_ / "proje").string()},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.path), c.answer) << c.path;

    settings_.browse_system = true;
    EXPECT_EQ(refusal((kok_ / "proje" / "bin").string()), "kabul: " + (kok_ / "proje" / "bin").string());
    settings_.browse_system = false;
    settings_.browse_roots = {(temp_root / "yok").string()};
    EXPECT_EQ(refusal(kok_.string()), "Bu bilgisayarda göz atılabilecek klasör tanımlı değil");
}

TEST_F(Browser, SystemFolders) {
    for (const char* path : {"/usr", "/usr/share", "/home/u/windows/x", "/srv/kaynak/bin", "/var", "/var/log",
                             "/run/user", "/lib64", "/snap/x", "/home/u/Program Files"}) {
        EXPECT_TRUE(is_system_folder(path)) << path;
    }
    for (const char* path : {"/", "/home/u", "/home/u/binler", "/run/media/u/disk", "/tmp/var", "/home/u/library2"}) {
        EXPECT_FALSE(is_system_folder(path)) << path;
    }
}

TEST_F(Browser, RootList) {
    ::setenv("HOME", (temp_root / "profil").c_str(), 1);
    fs::create_directories(temp_root / "profil");
    settings_.browse_roots = {};
    EXPECT_EQ(browse_root_list(settings_),
              (std::vector<proto::RootEntry>{{(temp_root / "profil").string(), "Ana klasör"}}));
    settings_.browse_roots = {" " + kok_.string() + "/ ", (temp_root / "yok").string(), "", kok_.string() + "/./"};
    EXPECT_EQ(browse_root_list(settings_), (std::vector<proto::RootEntry>{{kok_.string(), "kok"}}));
    settings_.browse_system = true;
    const auto with_drives = browse_root_list(settings_);
    ASSERT_GE(with_drives.size(), 2u);
    EXPECT_EQ(with_drives[1], (proto::RootEntry{"/", "/"}));
}

TEST_F(Browser, ListingSortsAndHidesLinksSystemFoldersAndTheDataDirectory) {
    put(kok_ / "beta", "bb");
    put(kok_ / "Alfa", "a");
    fs::create_directories(kok_ / "zeta");
    fs::create_directories(kok_ / "bin");
    fs::create_symlink(kok_ / "beta", kok_ / "bag");
    const auto listing = browse_list(home_dir, settings_, kok_.string());
    ASSERT_TRUE(listing.has_value()) << listing.error().full_text();
    std::vector<std::string> names;
    for (const auto& entry : listing->entries) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ev", "zeta", "Alfa", "beta"}));
    EXPECT_EQ(listing->entries[3].size, 2u);
    EXPECT_EQ(listing->entries[1].size, 0u);
    EXPECT_GT(listing->entries[3].modified, 0u);
    EXPECT_EQ(listing->path, kok_.string());
    EXPECT_EQ(listing->parent, "");  // the root's parent lies outside
    EXPECT_TRUE(listing->writable);
    EXPECT_EQ(listing->roots.size(), 1u);

    // The data directory itself is not listed in its parent.
    const auto home = browse_list(home_dir, settings_, (kok_ / "ev").string());
    ASSERT_TRUE(home.has_value());
    EXPECT_TRUE(home->entries.empty());
    EXPECT_EQ(home->parent, kok_.string());

    const auto roots = browse_list(home_dir, settings_, "");
    ASSERT_TRUE(roots.has_value());
    EXPECT_TRUE(roots->path.empty() && roots->entries.empty() && !roots->writable);
    EXPECT_EQ(roots->roots.size(), 1u);
    EXPECT_EQ(text_of(browse_list(home_dir, settings_, (kok_ / "beta").string())), "Bu bir klasör değil");
}

TEST_F(Browser, ItemNames) {
    EXPECT_TRUE(is_valid_item_name(std::string(255, 'a')));
    EXPECT_TRUE(is_valid_item_name("  yeni klasör "));
    for (const std::string& name : {std::string(256, 'a'), std::string("."), std::string(".."), std::string("a:b"),
                                    std::string("a|b"), std::string("a\tb"),
                                    std::string("a\xC2\x85"
                                                "b"),
                                    std::string(" "), std::string("a/b")}) {
        EXPECT_FALSE(is_valid_item_name(name)) << name;
    }
}

TEST_F(Browser, NewFolderRenameAndTrash) {
    EXPECT_EQ(*browse_create_folder(home_dir, settings_, kok_.string(), "  yeni "), (kok_ / "yeni").string());
    EXPECT_TRUE(fs::is_directory(kok_ / "yeni"));
    EXPECT_EQ(text_of(browse_create_folder(home_dir, settings_, kok_.string(), "yeni")), "Bu adda bir öğe zaten var");
    EXPECT_EQ(text_of(browse_create_folder(home_dir, settings_, kok_.string(), "a:b")), "Geçersiz klasör adı");
    EXPECT_EQ(text_of(browse_create_folder(home_dir, settings_, dis_.string(), "x")), "Bu klasöre erişim yok");

    put(kok_ / "rapor.txt", "r");
    EXPECT_EQ(*browse_rename(home_dir, settings_, (kok_ / "yeni").string(), "eski"), (kok_ / "eski").string());
    EXPECT_EQ(text_of(browse_rename(home_dir, settings_, (kok_ / "eski").string(), "rapor.txt")),
              "Bu adda bir öğe zaten var");
    EXPECT_EQ(text_of(browse_rename(home_dir, settings_, (kok_ / "eski").string(), "..")), "Geçersiz ad");
    EXPECT_EQ(text_of(browse_rename(home_dir, settings_, kok_.string(), "baska")), "Bu öğenin adı değiştirilemez");
    // The folder that holds the data directory is neither renamed nor trashed.
    const std::string data_text = "Bu klasör uygulamanın kendi ayarlarını tutar; açılamaz";
    EXPECT_EQ(text_of(browse_rename(home_dir, settings_, (kok_ / "ev").string(), "baska")), data_text);
    EXPECT_EQ(text_of(browse_delete(home_dir, settings_, (kok_ / "ev").string())), data_text);
    EXPECT_TRUE(fs::is_directory(data_));

    EXPECT_EQ(text_of(browse_delete(home_dir, settings_, kok_.string())), "Kök klasör silinemez");
    ASSERT_EQ(text_of(browse_delete(home_dir, settings_, (kok_ / "rapor.txt").string())), "başarılı");
    EXPECT_FALSE(fs::exists(kok_ / "rapor.txt"));
    EXPECT_TRUE(fs::exists(temp_root / "paylasim" / "Trash" / "files" / "rapor.txt"));
    const auto missing = browse_delete(home_dir, settings_, (kok_ / "rapor.txt").string());
    EXPECT_EQ(text_of(missing), proto::not_found_text);

    settings_.browse_roots = {"/"};
    settings_.browse_system = true;
    EXPECT_EQ(text_of(browse_rename(home_dir, settings_, "/", "x")), "Kök klasörün adı değiştirilemez");
}

TEST_F(Browser, UploadTargets) {
    const std::string folder = kok_.string();
    for (const char* name : {"alt/../x.txt", "C:x.txt", "a\tb", "", "/", "./"}) {
        EXPECT_EQ(text_of(browse_upload_target(home_dir, settings_, folder, name, WriteMode::write)),
                  "Geçersiz dosya adı")
            << name;
    }
    const auto nested = browse_upload_target(home_dir, settings_, folder, "alt\\yeni/x.txt", WriteMode::write);
    ASSERT_TRUE(nested.has_value()) << nested.error().full_text();
    EXPECT_EQ((*nested)->target, kok_ / "alt" / "yeni" / "x.txt");
    EXPECT_EQ((*nested)->partial, kok_ / "alt" / "yeni" / "x.txt.norvale-parca");
    EXPECT_TRUE(fs::is_directory(kok_ / "alt" / "yeni"));

    put(kok_ / "rapor.pdf", "r");
    EXPECT_FALSE(browse_upload_target(home_dir, settings_, folder, "rapor.pdf", WriteMode::skip_existing)->has_value());
    EXPECT_EQ((*browse_upload_target(home_dir, settings_, folder, "rapor.pdf", WriteMode::write))->target,
              kok_ / "rapor.pdf");
    // Two uploads that keep both never share the numbered name.
    EXPECT_EQ((*browse_upload_target(home_dir, settings_, folder, "rapor.pdf", WriteMode::keep_both))->target,
              kok_ / "rapor (1).pdf");
    EXPECT_EQ((*browse_upload_target(home_dir, settings_, folder, "rapor.pdf", WriteMode::keep_both))->target,
              kok_ / "rapor (2).pdf");
}

// A hostile viewer's upload names: through a link to outside, into the data
// directory, onto a folder outside the roots; nothing is created outside.
TEST_F(Browser, UploadTargetsStayInTheirFolder) {
    fs::create_directory_symlink(dis_, kok_ / "kacis");
    const struct {
        std::string folder;
        std::string name;
        std::string answer;
    } cases[] = {
        {kok_.string(), "kacis/yeni/x.txt", "Geçersiz dosya yolu"},
        {kok_.string(), "ev/veri/config.json", "Bu klasör uygulamanın kendi ayarlarını tutar; açılamaz"},
        {kok_.string(), "ev/veri/alt/x", "Bu klasör uygulamanın kendi ayarlarını tutar; açılamaz"},
        {kok_.string(), "ev", "Bu klasör uygulamanın kendi ayarlarını tutar; açılamaz"},
        {(kok_ / "kacis").string(), "x.txt", "Bu klasöre erişim yok"},
        {data_.string(), "x.txt", "Bu klasör uygulamanın kendi ayarlarını tutar; açılamaz"},
        {"/", "x.txt", "Bu klasöre erişim yok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_of(browse_upload_target(home_dir, settings_, c.folder, c.name, WriteMode::write)), c.answer)
            << c.name;
    }
    EXPECT_TRUE(fs::is_empty(dis_));
    EXPECT_FALSE(fs::exists(data_ / "alt"));
    if (::geteuid() != 0) {  // the superuser writes anywhere
        fs::create_directories(kok_ / "salt-okunur");
        fs::permissions(kok_ / "salt-okunur", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(
            text_of(browse_upload_target(home_dir, settings_, (kok_ / "salt-okunur").string(), "x", WriteMode::write)),
            "Bu klasöre yazılamıyor");
    }
}

}  // namespace
}  // namespace norvale::files
