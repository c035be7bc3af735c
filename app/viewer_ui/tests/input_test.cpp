// The input walk over plain events and the key table.
#include "app/viewer_ui/input.hpp"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <map>

#include "app/viewer_ui/rules.hpp"

namespace norvale::viewer_ui {
namespace {

namespace command = viewer::viewer_command;
namespace input = proto::input;
using qel_cizici::ButtonEvent;
using qel_cizici::FocusEvent;
using qel_cizici::KeyEvent;
using qel_cizici::PointerButton;
using qel_cizici::PointerMoved;
using qel_cizici::WheelEvent;

const Clock::time_point t0{std::chrono::hours(1)};

// A picture of 200 × 100 points at (100, 50): its centre is (200, 100).
ViewerUi connected() {
    auto ui = make_viewer_ui(config::parse_target("1.2.3.4"), "", std::nullopt, config::Config{}, "/d");
    ui.state = state::Connected{};
    ui.picture_rect = PictureRect{100, 50, 200, 100};
    return ui;
}

std::vector<proto::InputEvent> inputs(const std::vector<viewer::ViewerCommand>& commands) {
    std::vector<proto::InputEvent> sent;
    for (const auto& c : commands) sent.push_back(std::get<command::Input>(c).event);
    return sent;
}

KeyEvent key(SDL_Scancode code, bool pressed) { return {static_cast<std::uint16_t>(code), pressed, {}}; }

struct WalkCase {
    std::string name;
    std::function<void(ViewerUi&)> before;
    std::vector<qel_cizici::InputEvent> events;
    InputFrame frame;
    std::vector<proto::InputEvent> sent;
};

TEST(ViewerInputWalk, EventsBecomeTheRemotesInputInOrder) {
    const auto none = [](ViewerUi&) {};
    const InputFrame plain{.widget_focused = false, .window_focused = true, .pointer = Point{150, 75}};
    const std::vector<WalkCase> cases{
        {"three moves give the last",
         none,
         {PointerMoved{110, 60}, PointerMoved{120, 70}, PointerMoved{200, 100}},
         plain,
         {input::PointerMove{0.5F, 0.5F}}},
        {"an unchanged position gives none",
         [](ViewerUi& ui) {
             ui.last_move = NormalisedPoint{0.5F, 0.5F};
         },
         {PointerMoved{200, 100}},
         plain,
         {}},
        {"a move before a press goes first, even unchanged",
         [](ViewerUi& ui) {
             ui.last_move = NormalisedPoint{0.5F, 0.5F};
         },
         {PointerMoved{200, 100}, ButtonEvent{PointerButton::primary, true, {}}},
         plain,
         {input::PointerMove{0.5F, 0.5F}, input::Button{proto::PointerButton::Left, true, 0.5F, 0.5F}}},
        {"a press in the letterbox sends nothing",
         none,
         {PointerMoved{50, 100}, ButtonEvent{PointerButton::primary, true, {}}},
         plain,
         {}},
        {"a drag out is released at the clamped edge",
         none,
         {ButtonEvent{PointerButton::secondary, true, {}}, PointerMoved{400, 100},
          ButtonEvent{PointerButton::secondary, false, {}}},
         plain,
         {input::Button{proto::PointerButton::Right, true, 0.25F, 0.25F}, input::PointerMove{1, 0.5F},
          input::Button{proto::PointerButton::Right, false, 1, 0.5F}}},
        {"a release without a press is dropped", none, {ButtonEvent{PointerButton::middle, false, {}}}, plain, {}},
        {"a wheel notch is forty units",
         none,
         {WheelEvent{0, qel_cizici::lines_per_notch, {}}},
         plain,
         {input::Scroll{0, 40}}},
        {"the wheel outside the picture is not sent", none, {PointerMoved{10, 10}, WheelEvent{0, 5, {}}}, plain, {}},
        {"a held key repeats and is released once",
         none,
         {key(SDL_SCANCODE_A, true), key(SDL_SCANCODE_A, true), key(SDL_SCANCODE_A, false), key(SDL_SCANCODE_A, false)},
         plain,
         {input::Key{proto::KeyCode::A, true}, input::Key{proto::KeyCode::A, true},
          input::Key{proto::KeyCode::A, false}}},
        {"keys without a code are never sent",
         none,
         {key(SDL_SCANCODE_F21, true), key(SDL_SCANCODE_MUTE, true)},
         plain,
         {}},
        {"with the swap Ctrl is Super and Super is Ctrl",
         [](ViewerUi& ui) { ui.swap_active = true; },
         {key(SDL_SCANCODE_LCTRL, true), key(SDL_SCANCODE_LGUI, true)},
         plain,
         {input::Key{proto::KeyCode::MetaLeft, true}, input::Key{proto::KeyCode::ControlLeft, true}}},
        {"a focused field keeps new presses but not the release of a sent one",
         [](ViewerUi& ui) { ui.pressed_keys.insert(static_cast<std::uint8_t>(proto::KeyCode::ShiftLeft)); },
         {key(SDL_SCANCODE_B, true), key(SDL_SCANCODE_LSHIFT, false)},
         {.widget_focused = true, .window_focused = true, .pointer = Point{150, 75}},
         {input::Key{proto::KeyCode::ShiftLeft, false}}},
        {"Alt+Tab and Ctrl+Tab are the local system's, Alt itself is sent",
         none,
         {key(SDL_SCANCODE_LALT, true), KeyEvent{SDL_SCANCODE_TAB, true, {.alt = true}},
          KeyEvent{SDL_SCANCODE_TAB, false, {.alt = true}}, KeyEvent{SDL_SCANCODE_TAB, true, {.ctrl = true}},
          KeyEvent{SDL_SCANCODE_TAB, false, {.ctrl = true}}, key(SDL_SCANCODE_LALT, false)},
         plain,
         {input::Key{proto::KeyCode::AltLeft, true}, input::Key{proto::KeyCode::AltLeft, false}}},
        {"a window without focus releases what is held",
         [](ViewerUi& ui) { ui.held_buttons = {0}; },
         {},
         {.widget_focused = false, .window_focused = false, .pointer = std::nullopt},
         {input::ReleaseHeld{}}},
    };
    for (const auto& c : cases) {
        auto ui = connected();
        c.before(ui);
        EXPECT_EQ(inputs(forward_input(ui, c.events, c.frame, t0)), c.sent) << c.name;
    }
}

TEST(ViewerInputWalk, LosingFocusReleasesAllAndFetchesAnnouncedRemoteFiles) {
    auto ui = connected();
    ui.pressed_keys = {84};
    ui.remote_clipboard_files = viewer::viewer_event::RemoteClipboardList{{"a.txt", "b.txt"}, 3};
    const auto sent = forward_input(ui, {FocusEvent{false}}, {}, t0);
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(std::get<command::Input>(sent[0]).event, proto::InputEvent{input::ReleaseHeld{}});
    EXPECT_TRUE(std::holds_alternative<command::RequestClipboardFiles>(sent[1]));
    EXPECT_TRUE(ui.pressed_keys.empty());
    EXPECT_FALSE(ui.remote_clipboard_files);
    ASSERT_EQ(ui.toasts.size(), 1U);
    EXPECT_EQ(ui.toasts[0].text, "Uzak panodaki dosyalar alınıyor: a.txt ve 2 dosya daha");
    // Without announced files only the release goes.
    EXPECT_EQ(forward_input(ui, {FocusEvent{false}}, {}, t0).size(), 1U);
}

TEST(ViewerInputHook, TabGoesToTheRemoteOnlyWhileConnectedAndNoFieldIsFocused) {
    const auto tab = key(SDL_SCANCODE_TAB, true);
    KeyEvent shift_tab = tab;
    shift_tab.modifiers.shift = true;
    KeyEvent alt_tab = tab;
    alt_tab.modifiers.alt = true;
    const std::vector<qel_cizici::InputEvent> events{tab, shift_tab, alt_tab, key(SDL_SCANCODE_A, true)};
    const auto no_clipboard = [] { return std::optional<std::string>(); };
    auto ui = connected();
    qel_cizici::RawInput raw{.screen_rect = std::nullopt, .events = events, .close_requested = false};
    intercept_raw_input(ui, false, raw, no_clipboard);
    EXPECT_EQ(raw.events, (std::vector<qel_cizici::InputEvent>{alt_tab, key(SDL_SCANCODE_A, true)}));
    EXPECT_EQ(ui.intercepted_events, (std::vector<qel_cizici::InputEvent>{tab, shift_tab}));
    // The intercepted keys are forwarded by the next input step.
    EXPECT_EQ(
        inputs(forward_input(ui, {}, {}, t0)),
        (std::vector<proto::InputEvent>{input::Key{proto::KeyCode::Tab, true}, input::Key{proto::KeyCode::Tab, true}}));
    raw.events = events;
    intercept_raw_input(ui, true, raw, no_clipboard);
    EXPECT_EQ(raw.events, events);
}

TEST(ViewerInputHook, AFocusedFieldGetsCopyCutAndAPasteWithoutCarriageReturns) {
    auto ui = connected();
    KeyEvent ctrl_v = key(SDL_SCANCODE_V, true);
    ctrl_v.modifiers.ctrl = true;
    KeyEvent ctrl_c = key(SDL_SCANCODE_C, true);
    ctrl_c.modifiers.ctrl = true;
    qel_cizici::RawInput raw{.screen_rect = std::nullopt, .events = {ctrl_v, ctrl_c}, .close_requested = false};
    intercept_raw_input(ui, true, raw, [] { return std::optional<std::string>("a\r\nb"); });
    EXPECT_EQ(raw.events,
              (std::vector<qel_cizici::InputEvent>{qel_cizici::PasteEvent{"a\nb"}, qel_cizici::CopyEvent{}}));
}

TEST(ViewerDrops, DroppedFilesGoToAWritableOpenFolderOrAreSentAndAreRefusedElsewhere) {
    const std::vector<std::string> two{"/tmp/a", "/tmp/b"};
    auto ui = connected();
    auto sent = drop_files(ui, two, t0);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(std::get<command::SendFiles>(sent[0]).files, two);
    EXPECT_EQ(ui.toasts.back().text, "2 öğe gönderiliyor…");

    ui.files.open = true;
    ui.files.browse_allowed = true;
    proto::host_msg::DirListing roots;
    ui.files.remote_listing = roots;
    EXPECT_TRUE(drop_files(ui, two, t0).empty());
    EXPECT_EQ(ui.toasts.back().text, "Bu klasöre yazılamıyor; önce yazılabilir bir klasör açın");
    ui.files.remote_listing->path = "/home/a";
    EXPECT_TRUE(drop_files(ui, two, t0).empty());  // not writable
    ui.files.remote_listing->writable = true;
    sent = drop_files(ui, two, t0);
    ASSERT_EQ(sent.size(), 1U);
    const auto upload = std::get<kuyruk::komut::Gonder>(std::get<command::Queue>(sent[0]).command);
    EXPECT_EQ(upload.yollar, two);
    EXPECT_EQ(upload.hedef, "/home/a");
    EXPECT_EQ(ui.toasts.back().text, "2 öğe uzak klasöre yükleniyor…");
    EXPECT_TRUE(drop_files(ui, {}, t0).empty());
}

TEST(ViewerKeys, EveryRemoteCodeHasExactlyOnePhysicalKeyAndTheUnsentKeysNone) {
    std::map<proto::KeyCode, std::vector<int>> reached;
    for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
        if (auto key = remote_key(static_cast<std::uint16_t>(code))) reached[*key].push_back(code);
    }
    EXPECT_EQ(reached.size(), 101U);
    for (const auto& [key, codes] : reached) EXPECT_EQ(codes.size(), 1U) << static_cast<int>(key);
    for (const SDL_Scancode unsent :
         {SDL_SCANCODE_COPY,      SDL_SCANCODE_CUT,      SDL_SCANCODE_PASTE,        SDL_SCANCODE_F21,
          SDL_SCANCODE_F24,       SDL_SCANCODE_AC_BACK,  SDL_SCANCODE_AC_FORWARD,   SDL_SCANCODE_AC_REFRESH,
          SDL_SCANCODE_AC_SEARCH, SDL_SCANCODE_AC_HOME,  SDL_SCANCODE_AC_BOOKMARKS, SDL_SCANCODE_AC_STOP,
          SDL_SCANCODE_MUTE,      SDL_SCANCODE_VOLUMEUP, SDL_SCANCODE_VOLUMEDOWN,   SDL_SCANCODE_MAIL,
          SDL_SCANCODE_APP1,      SDL_SCANCODE_APP2,     SDL_SCANCODE_EJECT,        SDL_SCANCODE_HELP,
          SDL_SCANCODE_POWER,     SDL_SCANCODE_SLEEP,    SDL_SCANCODE_CLEAR}) {
        EXPECT_FALSE(remote_key(static_cast<std::uint16_t>(unsent))) << unsent;
    }
    EXPECT_EQ(remote_key(SDL_SCANCODE_0), proto::KeyCode::Digit0);
    EXPECT_EQ(remote_key(SDL_SCANCODE_1), proto::KeyCode::Digit1);
    EXPECT_EQ(remote_key(SDL_SCANCODE_F20), proto::KeyCode::F20);
}

}  // namespace
}  // namespace norvale::viewer_ui
