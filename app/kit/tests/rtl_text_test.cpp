// Right-to-left text made ready for a left-to-right layout: Arabic and
// Persian words in their joined forms, then reversed with brackets mirrored.
#include "app/kit/rtl_text.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"

namespace norvale::kit {
namespace {

std::string utf8(std::u32string_view code_points) {
    std::string out;
    for (const char32_t c : code_points) text::append_utf8(out, c);
    return out;
}

TEST(RtlText, ArabicAndPersianLettersTakeTheFormsTheirNeighboursCallFor) {
    struct Case {
        std::u32string word, shaped;
    };
    for (const Case& c : {
             Case{U"\u0633\u0644\u0627\u0645", U"\uFEB3\uFEFC\uFEE1"},        // salam: lam-alef after a join
             Case{U"\u0644\u0627", U"\uFEFB"},                                // la alone
             Case{U"\u0645\u062D\u0645\u062F", U"\uFEE3\uFEA4\uFEE4\uFEAA"},  // initial, medial, final
             Case{U"\u06A9\u062A\u0627\u0628", U"\uFB90\uFE98\uFE8E\uFE8F"},  // Persian keheh; alef breaks
             Case{U"\u067E\u062F\u0631", U"\uFB58\uFEAA\uFEAD"},              // peh, dal, reh
             Case{U"\u0627\u0644\u0644\u0647", U"\uFE8D\uFEDF\uFEE0\uFEEA"},  // lam before lam
             Case{U"\u0628\u0650\u062A", U"\uFE91\u0650\uFE96"},              // a mark lets the join through
             Case{U"\u0621\u0628", U"\uFE80\uFE8F"},                          // hamza joins nothing
             Case{U"\u0628 \u0628", U"\uFE8F \uFE8F"},                        // a blank ends the word
             Case{U"\u0644\u0623\u0646", U"\uFEF7\uFEE5"},                    // lam with hamza-alef
             Case{U"ab\u0628", U"ab\uFE8F"},                                  // Latin joins nothing
         }) {
        EXPECT_EQ(utf8(shape_arabic(c.word)), utf8(c.shaped)) << utf8(c.word);
    }
}

TEST(RtlText, ATextWithARightToLeftLetterIsReversedWithItsBracketsMirrored) {
    // The translation holds its left-to-right runs already reversed, as the
    // dictionaries make them; drawn left to right they read in order again.
    EXPECT_EQ(display_order("\u0628: 7-CP (987 654 321)"), "(123 456 789) PC-7 :\uFE8F");
    EXPECT_EQ(display_order("\u0633\u0644\u0627\u0645 \u00ABx\u00BB"), "\u00ABx\u00BB \uFEE1\uFEFC\uFEB3");
    for (const std::string_view same : {"Merhaba (1) [2]", "Привет", "", "a\xff"}) {
        EXPECT_EQ(display_order(same), same);
    }
}

}  // namespace
}  // namespace norvale::kit
