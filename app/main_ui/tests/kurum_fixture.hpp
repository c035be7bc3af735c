// What the main window's institution tests share: a private data directory
// in Turkish, and a shared-book record made from its key and target.
#pragma once

#include <string>
#include <utility>

#include "core/dil/dil.hpp"
#include "proto/defter.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::main_ui::testing {

class KurumTest : public norvale::testing::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        dil::dil_sec("tr");
    }
};

inline proto::DefterKaydi record(std::string key, std::string target) {
    proto::DefterKaydi kayit;
    kayit.anahtar = std::move(key);
    kayit.ad = "PC";
    kayit.hedef = std::move(target);
    return kayit;
}

}  // namespace norvale::main_ui::testing
