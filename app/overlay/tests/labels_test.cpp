// The texts of a copy row: which file and way, and how far.
#include "app/overlay/labels.hpp"

#include <gtest/gtest.h>

namespace norvale::overlay {
namespace {

TEST(OverlayCopyTexts, NameTheFileTheWayAndTheCopyWhenTheyDiffer) {
    struct Case {
        bool outgoing;
        std::string name, current, file, direction;
    };
    for (const Case& c : {
             Case{true, "rapor.pdf", "", "rapor.pdf", "Bu bilgisayardan karşı tarafa"},
             Case{false, "Belgeler", "Belgeler/2026/a.txt", "a.txt", "Karşı taraftan bu bilgisayara · Belgeler"},
             Case{false, "a.txt", "x/a.txt", "a.txt", "Karşı taraftan bu bilgisayara"},
             Case{true, "k", "d\\e.txt", "d\\e.txt", "Bu bilgisayardan karşı tarafa · k"},
             Case{true, "k/", "", "", "Bu bilgisayardan karşı tarafa · k/"},
         }) {
        const auto labels = copy_item_labels(c.outgoing, c.name, c.current);
        EXPECT_EQ(labels.file, c.file) << c.name << " " << c.current;
        EXPECT_EQ(labels.direction, c.direction) << c.name << " " << c.current;
    }
}

TEST(OverlayCopyTexts, ProgressInDecimalMegabytesThenGigabytes) {
    struct Case {
        std::uint64_t done, total;
        std::string text;
    };
    for (const Case& c : {
             Case{0, 0, "%0  ·  0.0 MB / 0.0 MB"},
             Case{999, 1000, "%100  ·  0.0 MB / 0.0 MB"},
             Case{1'260'000, 5'000'000, "%25  ·  1.3 MB / 5.0 MB"},
             Case{999'999'999, 1'000'000'000, "%100  ·  1000.0 MB / 1.00 GB"},
             Case{1'234'567'890, 4'000'000'000, "%31  ·  1.23 GB / 4.00 GB"},
             Case{5, 0, "%500  ·  0.0 MB / 0.0 MB"},
         }) {
        EXPECT_EQ(copy_progress_text(c.done, c.total), c.text) << c.done << "/" << c.total;
    }
}

}  // namespace
}  // namespace norvale::overlay
