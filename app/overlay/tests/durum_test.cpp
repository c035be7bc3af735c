// The overlay's state line: the bytes the writer makes, and which lines the
// overlay reads and which it refuses.
#include "app/overlay/durum.hpp"

#include <gtest/gtest.h>

namespace norvale::overlay {
namespace {

TEST(OverlayStateLine, IsWrittenInOneExactForm) {
    struct Case {
        Durum durum;
        std::string line;
    };
    const Item odd{.outgoing = true, .name = "a\"b\\c\tç\x01/", .current = "x\by\fz\n\r\x7f", .done = 0, .total = 10};
    for (const Case& c : {
             Case{{.items = {}, .ses = true, .mikrofon = false}, "{\"items\":[],\"ses\":true,\"mikrofon\":false}\n"},
             Case{{.items = {odd}, .ses = false, .mikrofon = true},
                  R"({"items":[{"outgoing":true,"name":"a\"b\\c\tç\u0001/","current":"x\by\fz\n\r)"
                  "\x7f"
                  R"(","done":0,"total":10}],"ses":false,"mikrofon":true})"
                  "\n"},
             Case{{.items = {Item{.outgoing = false, .name = "a", .current = "", .done = UINT64_MAX, .total = 18},
                             Item{.outgoing = true, .name = "b", .current = "", .done = 0, .total = 0}}},
                  R"({"items":[{"outgoing":false,"name":"a","current":"","done":18446744073709551615,"total":18},)"
                  R"({"outgoing":true,"name":"b","current":"","done":0,"total":0}],"ses":false,"mikrofon":false})"
                  "\n"},
         }) {
        EXPECT_EQ(durum_line(c.durum), c.line);
        auto back = durum_from_line(std::string_view(c.line).substr(0, c.line.size() - 1));
        ASSERT_TRUE(back) << back.error().full_text();
        EXPECT_EQ(*back, c.durum);
    }
}

TEST(OverlayStateLine, BytesThatAreNotUtf8AreRepairedAndTheLineStaysReadable) {
    const Item broken{.outgoing = false, .name = "rapor\xff.txt", .current = "d/\xc3", .done = 0, .total = 0};
    const std::string line = durum_line(Durum{.items = {broken}, .ses = false, .mikrofon = false});
    EXPECT_NE(line.find("rapor\xef\xbf\xbd.txt"), std::string::npos) << line;
    auto back = durum_from_line(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(back) << back.error().full_text();
    EXPECT_EQ(back->items.at(0).current, "d/\xef\xbf\xbd");
}

TEST(OverlayStateLine, IsReadInAnyOrderAndFormButRefusedWholeForAnyFault) {
    const Item a{.outgoing = true, .name = "a", .current = "c", .done = 1, .total = 2};
    struct Case {
        std::string line;
        std::optional<Durum> read;
    };
    for (const Case& c : {
             Case{"{}", Durum{}},
             Case{"{}\r", Durum{}},
             Case{R"( { "mikrofon" : true , "ses":false, "yeni": {"x": [1, {"y": null}]} } )",
                  Durum{.items = {}, .ses = false, .mikrofon = true}},
             Case{R"({"items":[{"total":2,"done":1,"current":"c","name":"a","outgoing":true}]})",
                  Durum{.items = {a}, .ses = false, .mikrofon = false}},
             Case{R"([[[true,"a","c",1,2]],true])", Durum{.items = {a}, .ses = true, .mikrofon = false}},
             Case{R"({"ses":true,"ses":false})", std::nullopt},
             Case{R"({"items":[{"outgoing":true,"name":"a","done":1,"total":2}]})", std::nullopt},
             Case{R"({"ses":1})", std::nullopt},
             Case{R"({"items":[[true,"a","c",18446744073709551616,2]]})", std::nullopt},
             Case{R"({"items":[[true,"a","c",-1,2]]})", std::nullopt},
             Case{R"({"ses":true} x)", std::nullopt},
             Case{R"({"ses":true}{})", std::nullopt},
             Case{"", std::nullopt},
         }) {
        auto read = durum_from_line(c.line);
        EXPECT_EQ(read.has_value(), c.read.has_value()) << c.line;
        if (read && c.read) {
            EXPECT_EQ(*read, *c.read) << c.line;
        }
    }
}

}  // namespace
}  // namespace norvale::overlay
