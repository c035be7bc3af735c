// The overlay's reader over a real pipe: which lines become the state shown,
// and what ends the window.
#include "app/overlay/reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.hpp"

namespace norvale::overlay {
namespace {

// Every state the reader published for `input`, in order, and whether it
// ended; the writer end closes after `input`.
struct Seen {
    std::vector<Durum> states;
    bool ended = false;
};
Seen read_all(const std::string& input) {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    std::thread writer([fd = ends[1], &input] {
        EXPECT_TRUE(files::write_all(fd, input));
        ::close(fd);
    });
    OverlayShared shared;
    Seen seen;
    read_state_lines(ends[0], shared, [&] {
        std::lock_guard hold(shared.lock);
        if (shared.ended) {
            seen.ended = true;
        } else {
            seen.states.push_back(shared.durum);
        }
    });
    writer.join();
    ::close(ends[0]);
    return seen;
}

TEST(OverlayReader, TakesEachValidLineSkipsTheRestAndEndsAtTheEndOfInput) {
    const Durum ses{.items = {}, .ses = true, .mikrofon = false};
    const Durum mikrofon{.items = {}, .ses = false, .mikrofon = true};
    struct Case {
        std::string name;
        std::string input;
        std::vector<Durum> states;
    };
    const std::string too_long = "{\"ses\":true," + std::string(max_line_bytes, ' ') + "\"mikrofon\":true}\n";
    for (const Case& c : {
             Case{"each line whole", "{\"ses\":true}\n{\"mikrofon\":true}\r\n", {ses, mikrofon}},
             Case{"a refused line changes nothing", "{\"ses\":true}\n{\"ses\":true,\"ses\":true}\nnot json\n\n", {ses}},
             Case{"a last line without its line feed", "{\"ses\":true}\n{\"mikrofon\":true}", {ses, mikrofon}},
             Case{"a line over 1 MiB is skipped to its line feed", too_long + "{\"ses\":true}\n", {ses}},
             Case{"a line that is not UTF-8 ends the input", "{\"ses\":true}\n\xff\n{\"mikrofon\":true}\n", {ses}},
             Case{"nothing at all", "", {}},
         }) {
        const Seen seen = read_all(c.input);
        EXPECT_EQ(seen.states, c.states) << c.name;
        EXPECT_TRUE(seen.ended) << c.name;
    }
}

}  // namespace
}  // namespace norvale::overlay
