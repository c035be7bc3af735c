// The watcher on a private X server, with xclip playing the other
// application that copies and pastes.
#include "core/clipboard/watcher.hpp"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program.hpp"
#include "tests/support/threads.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::clipboard {
namespace {

using namespace std::chrono_literals;
using testing::ChildProgram;
using testing::eventually;
using Paths = std::vector<std::string>;

const std::filesystem::path xclip = "/usr/bin/xclip";
constexpr std::string_view thread_name = "norvale-clipboard";

// Another application's copy: xclip owns the clipboard with `data` in
// `target` until it is destroyed or loses the clipboard.
std::unique_ptr<ChildProgram> copy(std::string data, const std::string& target = "UTF8_STRING") {
    return std::make_unique<ChildProgram>(
        xclip, std::vector<std::string>{"-quiet", "-selection", "clipboard", "-t", target, "-i"},
        std::vector<testing::EnvChange>{}, std::move(data));
}

// Another application's paste; nothing when the clipboard gives nothing in `target`.
std::optional<std::string> paste(const std::string& target = "UTF8_STRING") {
    testing::ProgramResult result = testing::run_program(xclip, {"-selection", "clipboard", "-t", target, "-o"});
    if (result.status != 0) return std::nullopt;
    return result.out;
}

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    auto* answer =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t value = answer->atom;
    std::free(answer);
    return value;
}

xcb_window_t hidden_window(xcb_connection_t* c) {
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0, 1,
                      1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    return window;
}

// The type another application first finds when it asks for the clipboard's
// UTF8_STRING: "INCR" when the data comes in chunks.
std::string first_answer_type() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t window = hidden_window(c);
    const xcb_atom_t property = atom(c, "PROBE");
    xcb_convert_selection(c, window, atom(c, "CLIPBOARD"), atom(c, "UTF8_STRING"), property, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::string type;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const bool notified = (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
        std::free(event);
        if (!notified) continue;
        auto* value = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
        auto* name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, value->type), nullptr);
        type.assign(xcb_get_atom_name_name(name), static_cast<std::size_t>(xcb_get_atom_name_name_length(name)));
        std::free(name);
        std::free(value);
        break;
    }
    xcb_disconnect(c);
    return type;
}

// A file manager's copy: the files as a uri-list and their paths as text,
// offered at once until this object ends.
class FileManagerCopy {
public:
    FileManagerCopy(std::string uri_list, std::string text)
        : c_(xcb_connect(nullptr, nullptr)),
          window_(hidden_window(c_)),
          clipboard_(atom(c_, "CLIPBOARD")),
          targets_(atom(c_, "TARGETS")),
          formats_{{atom(c_, "text/uri-list"), std::move(uri_list)}, {atom(c_, "UTF8_STRING"), std::move(text)}} {
        xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        server_ = std::jthread([this](const std::stop_token& stop) { serve(stop); });
    }
    ~FileManagerCopy() {
        server_ = {};
        xcb_disconnect(c_);
    }
    FileManagerCopy(const FileManagerCopy&) = delete;
    FileManagerCopy& operator=(const FileManagerCopy&) = delete;

private:
    void serve(const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            pollfd ready{xcb_get_file_descriptor(c_), POLLIN, 0};
            (void)::poll(&ready, 1, 20);
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
                    answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                }
                std::free(event);
            }
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        xcb_atom_t property = request.property;
        if (request.target == targets_) {
            std::vector<xcb_atom_t> atoms = {targets_};
            for (const auto& format : formats_) atoms.push_back(format.first);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(atoms.size()), atoms.data());
        } else if (const auto format = formats_.find(request.target); format != formats_.end()) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                static_cast<std::uint32_t>(format->second.size()), format->second.data());
        } else {
            property = XCB_NONE;
        }
        std::array<char, 32> wire{};
        auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(wire.data());
        notify->response_type = XCB_SELECTION_NOTIFY;
        notify->time = request.time;
        notify->requestor = request.requestor;
        notify->selection = request.selection;
        notify->target = request.target;
        notify->property = property;
        xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, wire.data());
        xcb_flush(c_);
    }

    xcb_connection_t* c_;
    const xcb_window_t window_;
    const xcb_atom_t clipboard_;
    const xcb_atom_t targets_;
    const std::map<xcb_atom_t, std::string> formats_;
    std::jthread server_;
};

class ClipboardWatcher : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.running());
        auto [sender, receiver] = rt::mpsc::unbounded<ClipboardChange>();
        changes_.emplace(std::move(receiver));
        auto started = start_clipboard_watcher(std::move(sender));
        ASSERT_TRUE(started) << started.error().full_text();
        writer_ = std::move(*started);
        // A command is taken only after the thread has read what the
        // clipboard held at its start; from here on, changes are reported.
        writer_->set_clipboard_text("hazır");
        ASSERT_TRUE(eventually([] { return paste() == "hazır"; }));
    }

    std::optional<ClipboardChange> next_change(std::chrono::milliseconds limit = 10s) {
        auto change = changes_->recv_for(limit);
        if (!change) return std::nullopt;
        return std::move(*change);
    }
    std::optional<std::string> next_text() {
        std::optional<ClipboardChange> change = next_change();
        if (!change || !std::holds_alternative<clipboard_change::Text>(*change)) return std::nullopt;
        return std::get<clipboard_change::Text>(*change).text;
    }
    std::optional<Paths> next_files() {
        std::optional<ClipboardChange> change = next_change();
        if (!change || !std::holds_alternative<clipboard_change::Files>(*change)) return std::nullopt;
        return std::get<clipboard_change::Files>(*change).files;
    }
    // Nothing more within a few idle waits of the watcher.
    bool quiet() { return !changes_->recv_for(4 * idle_wait).has_value(); }

    testing::XvfbServer x_;
    std::optional<rt::mpsc::Receiver<ClipboardChange>> changes_;
    std::optional<ClipboardWriter> writer_;
};

TEST_F(ClipboardWatcher, TextCopiedByAnotherApplicationIsReportedOncePerChange) {
    auto first = copy("Merhaba dünya — 日本語 ✓");
    EXPECT_EQ(next_text(), "Merhaba dünya — 日本語 ✓");
    EXPECT_TRUE(quiet());

    // A new owner with the same text is no change; a different text is.
    first.reset();
    auto again = copy("Merhaba dünya — 日本語 ✓");
    EXPECT_TRUE(quiet());
    auto other = copy("ikinci");
    EXPECT_EQ(next_text(), "ikinci");

    // Bytes that are not UTF-8 arrive replaced.
    auto broken = copy(
        "a\xFF\xC3"
        "b");
    EXPECT_EQ(next_text(), std::string("a\uFFFD\uFFFDb"));
}

TEST_F(ClipboardWatcher, TextsAreReportedUpToTheirLimitAlsoInChunks) {
    // xclip hands texts this long over in INCR chunks.
    const std::string longest(longest_reported_text, 'a');
    auto fits = copy(longest);
    const std::optional<std::string> reported = next_text();
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->size(), longest.size());
    EXPECT_EQ(*reported, longest);

    auto too_long = copy(std::string(longest_reported_text, 'b') + "b");
    EXPECT_TRUE(quiet());
    auto short_again = copy("kısa");
    EXPECT_EQ(next_text(), "kısa");
    auto empty = copy("");
    EXPECT_TRUE(quiet());
}

TEST_F(ClipboardWatcher, OurTextIsPastedByOtherApplicationsAndNotReportedBack) {
    writer_->set_clipboard_text("Ñandú — 日本 ✓");
    ASSERT_TRUE(eventually([] { return paste() == "Ñandú — 日本 ✓"; }));
    const std::optional<std::string> targets = paste("TARGETS");
    ASSERT_TRUE(targets);
    EXPECT_NE(targets->find("TARGETS"), std::string::npos);
    EXPECT_NE(targets->find("UTF8_STRING"), std::string::npos);
    EXPECT_EQ(paste("text/uri-list"), std::nullopt);

    // Larger than one request: INCR chunks, paced by the pasting application.
    std::string large;
    for (int i = 0; large.size() < 1024 * 1024; ++i) large += "satır " + std::to_string(i) + " ğüşiöç\n";
    writer_->set_clipboard_text(large);
    ASSERT_TRUE(eventually([&] { return paste() == large; }));
    EXPECT_EQ(first_answer_type(), "INCR");
    EXPECT_EQ(paste(), large);
    EXPECT_TRUE(quiet());
}

TEST_F(ClipboardWatcher, FilesCopiedByAnotherApplicationAreReportedAsDecodedPaths) {
    const std::string list =
        "# copied\r\nfile:///home/ay%C5%9Fe/rapor%202024.pdf\r\nfile:///tmp/%E6%97%A5%E6%9C%AC\r\n";
    const Paths paths = {"/home/ayşe/rapor 2024.pdf", "/tmp/日本"};
    auto uris = copy(list, "text/uri-list");
    EXPECT_EQ(next_files(), paths);

    // The same files from a file manager taking over are no change.
    auto manager = copy("copy\nfile:///home/ay%C5%9Fe/rapor%202024.pdf\nfile:///tmp/%E6%97%A5%E6%9C%AC",
                        "x-special/gnome-copied-files");
    EXPECT_TRUE(quiet());

    // Text in between makes the same files new again.
    auto text = copy("ara");
    EXPECT_EQ(next_text(), "ara");
    auto cut = copy("cut\nfile:///home/ay%C5%9Fe/rapor%202024.pdf\nfile:///tmp/%E6%97%A5%E6%9C%AC",
                    "x-special/gnome-copied-files");
    EXPECT_EQ(next_files(), paths);

    // So does an owner that left the clipboard empty behind it.
    cut.reset();
    EXPECT_TRUE(quiet());
    auto again = copy(list, "text/uri-list");
    EXPECT_EQ(next_files(), paths);
}

TEST_F(ClipboardWatcher, TextBesideCopiedFilesIsNotLookedAt) {
    const FileManagerCopy files("file:///tmp/a\r\n", "/tmp/a");
    EXPECT_EQ(next_files(), Paths{"/tmp/a"});
    const FileManagerCopy same_files("file:///tmp/a\r\n", "another text");
    EXPECT_TRUE(quiet());
}

TEST_F(ClipboardWatcher, OurFilesAreOfferedInBothFileListFormsAndNotReportedBack) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("norvale-pano-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "klasör");
    std::ofstream(dir / "ayşe k.txt") << "x";

    writer_->set_clipboard_files({(dir / "ayşe k.txt").string(), (dir / "yok").string(), (dir / "klasör/").string()});
    const std::string base = "file://" + dir.string();
    const std::string list = base + "/ay%C5%9Fe%20k.txt\r\n" + base + "/klas%C3%B6r\r\n";
    ASSERT_TRUE(eventually([&] { return paste("text/uri-list") == list; }));
    EXPECT_EQ(paste("x-special/gnome-copied-files"), "copy\n" + base + "/ay%C5%9Fe%20k.txt\n" + base + "/klas%C3%B6r");
    const std::optional<std::string> targets = paste("TARGETS");
    ASSERT_TRUE(targets);
    EXPECT_NE(targets->find("x-special/gnome-copied-files"), std::string::npos);
    EXPECT_EQ(paste(), std::nullopt);
    EXPECT_TRUE(quiet());

    // A list none of which exists changes nothing.
    writer_->set_clipboard_files({(dir / "yok").string()});
    EXPECT_TRUE(quiet());
    EXPECT_EQ(paste("text/uri-list"), list);

    // The files written are remembered, so another application copying
    // them again is no change.
    auto same = copy(list, "text/uri-list");
    EXPECT_TRUE(quiet());
    std::filesystem::remove_all(dir);
}

TEST_F(ClipboardWatcher, EndsWhenEveryWriterIsGone) {
    std::optional<ClipboardWriter> copy_of_writer = writer_;
    writer_.reset();
    copy_of_writer->set_clipboard_text("kopya");
    ASSERT_TRUE(eventually([] { return paste() == "kopya"; }));

    // The thread ends with the last writer: its change channel closes, and
    // the clipboard it owned goes with it.
    copy_of_writer.reset();
    const auto change = changes_->recv_for(10s);
    ASSERT_FALSE(change);
    EXPECT_EQ(change.error(), rt::RecvError::closed);
    EXPECT_EQ(paste(), std::nullopt);
    EXPECT_EQ(testing::threads_named(thread_name), 0U);
}

TEST_F(ClipboardWatcher, EndsWhenItsSessionStopsListening) {
    EXPECT_EQ(testing::threads_named(thread_name), 1U);
    changes_.reset();
    EXPECT_TRUE(eventually([] { return testing::threads_named(thread_name) == 0; }));
    EXPECT_EQ(paste(), std::nullopt);
    // Writing to an ended watcher is dropped without notice.
    writer_->set_clipboard_text("kimse yok");
}

TEST(ClipboardWatcherStart, WithoutADesktopNoWatcherStarts) {
    const char* display = std::getenv("DISPLAY");
    const std::optional<std::string> saved = display ? std::optional<std::string>(display) : std::nullopt;
    ::unsetenv("DISPLAY");
    auto [sender, receiver] = rt::mpsc::unbounded<ClipboardChange>();
    EXPECT_FALSE(start_clipboard_watcher(std::move(sender)));
    EXPECT_EQ(receiver.try_recv().error(), rt::RecvError::closed);
    EXPECT_EQ(testing::threads_named(thread_name), 0U);
    if (saved) ::setenv("DISPLAY", saved->c_str(), 1);
}

}  // namespace
}  // namespace norvale::clipboard
