#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "proto/keys.hpp"
#include "proto/perms.hpp"

namespace norvale::proto {
namespace {

// The flags in declaration order, the order of session_perm_names.
std::array<bool*, 8> flags_of(SessionPerms& perms) {
    return {&perms.view,        &perms.input,     &perms.clipboard, &perms.file_send,
            &perms.file_browse, &perms.audio_out, &perms.audio_in,  &perms.restart};
}

TEST(IzinTest, ReadsEachFlagByItsFieldName) {
    for (std::size_t i = 0; i < session_perm_names.size(); ++i) {
        SessionPerms perms;
        *flags_of(perms)[i] = true;
        for (std::size_t j = 0; j < session_perm_names.size(); ++j) {
            EXPECT_EQ(izin_oku(perms, session_perm_names[j]), i == j) << session_perm_names[j];
        }
    }
}

TEST(IzinTest, UnknownNamesReadFalseAndWriteNothing) {
    SessionPerms all{true, true, true, true, true, true, true, true};
    for (const char* name : {"View", "viewx", "", "FILE_BROWSE", "file_browse "}) {
        EXPECT_FALSE(izin_oku(all, name)) << name;
        SessionPerms perms;
        izin_yaz(perms, name, true);
        EXPECT_EQ(perms, SessionPerms{}) << name;
    }
}

// Every name writes its own flag, "view" included, and no other.
TEST(IzinTest, WritesEachFlagByItsFieldName) {
    for (std::size_t i = 0; i < session_perm_names.size(); ++i) {
        SessionPerms set;
        izin_yaz(set, session_perm_names[i], true);
        SessionPerms expected_set;
        *flags_of(expected_set)[i] = true;
        EXPECT_EQ(set, expected_set) << session_perm_names[i];

        SessionPerms cleared{true, true, true, true, true, true, true, true};
        izin_yaz(cleared, session_perm_names[i], false);
        SessionPerms expected_cleared{true, true, true, true, true, true, true, true};
        *flags_of(expected_cleared)[i] = false;
        EXPECT_EQ(cleared, expected_cleared) << session_perm_names[i];
    }
}

TEST(TusTablosuTest, EntriesByCode) {
    struct Case {
        std::uint32_t code;
        TusGirdisi entry;
    };
    const Case cases[] = {
        {0, {TusTuru::ScanCode, false, 0x1E}},      // A
        {25, {TusTuru::ScanCode, false, 0x2C}},     // Z
        {26, {TusTuru::ScanCode, false, 0x0B}},     // 0
        {35, {TusTuru::ScanCode, false, 0x0A}},     // 9
        {46, {TusTuru::ScanCode, false, 0x57}},     // F11
        {55, {TusTuru::ScanCode, false, 0x6B}},     // F20
        {56, {TusTuru::ScanCode, false, 0x01}},     // Escape
        {61, {TusTuru::ScanCode, true, 0x52}},      // Insert
        {70, {TusTuru::ScanCode, true, 0x50}},      // arrow down
        {81, {TusTuru::ScanCode, false, 0x35}},     // slash
        {82, {TusTuru::ScanCode, false, 0x56}},     // ISO extra key
        {84, {TusTuru::ScanCode, false, 0x2A}},     // left Shift
        {86, {TusTuru::ScanCode, false, 0x1D}},     // left Ctrl
        {87, {TusTuru::ScanCode, true, 0x1D}},      // right Ctrl
        {89, {TusTuru::ScanCode, true, 0x38}},      // right Alt
        {92, {TusTuru::ScanCode, true, 0x5D}},      // Menu
        {93, {TusTuru::VirtualKey, false, 0x2C}},   // Print Screen
        {94, {TusTuru::ScanCode, false, 0x46}},     // Scroll Lock
        {95, {TusTuru::VirtualKey, false, 0x13}},   // Pause
        {96, {TusTuru::ScanCode, false, 0x45}},     // Num Lock
        {100, {TusTuru::VirtualKey, false, 0xB2}},  // media stop
    };
    for (const Case& c : cases) EXPECT_EQ(tus_tablosu(static_cast<KeyCode>(c.code)), c.entry) << c.code;
}

TEST(TusTablosuTest, EveryCodeHasAKeyAndScanCodesAreDistinct) {
    bool seen[2][0x80] = {};
    for (std::uint32_t code = 0; code < wire_enum_size(KeyCode{}); ++code) {
        const TusGirdisi entry = tus_tablosu(static_cast<KeyCode>(code));
        ASSERT_NE(entry.tur, TusTuru::Yok) << code;
        if (entry.tur != TusTuru::ScanCode) continue;
        ASSERT_LT(entry.kod, 0x80) << code;
        EXPECT_FALSE(seen[entry.genisletilmis][entry.kod]) << "scan code used twice, code " << code;
        seen[entry.genisletilmis][entry.kod] = true;
    }
}

}  // namespace
}  // namespace norvale::proto
