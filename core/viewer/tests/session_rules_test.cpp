// The viewer session's rules in memory: each table feeds window commands,
// local clipboard changes and host messages in order and compares what
// each step sends to the host, shows in the window and asks of the
// features.
#include "core/viewer/session_rules.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/overloaded.hpp"
#include "core/dil/dil.hpp"
#include "core/viewer/tests/described_events.hpp"

namespace norvale::viewer {
namespace {

namespace hm = proto::host_msg;
namespace vm = proto::viewer_msg;
namespace vc = viewer_command;
namespace fx = session_effect;
namespace clipboard_change = platform::clipboard_change;
using proto::KeyCode;
using testing::describe;

// The process clock at every host message of these tables.
constexpr std::uint64_t now_us = 1'000'000;
// The transfer ids the rules draw, in order.
constexpr std::uint64_t first_transfer_id = 101;

// The features' report of a failed paste upload.
struct UploadFails {};
using Input = std::variant<ViewerCommand, ClipboardChange, proto::HostMsg, UploadFails>;

std::string key_name(KeyCode key) {
    switch (key) {
        case KeyCode::ControlLeft: return "ControlLeft";
        case KeyCode::ControlRight: return "ControlRight";
        case KeyCode::MetaLeft: return "MetaLeft";
        case KeyCode::MetaRight: return "MetaRight";
        default: return fmt::format("key {}", static_cast<int>(key));
    }
}

// Every effect but messages and events, as one line.
std::string describe_call(const SessionEffect& effect) {
    return std::visit(
        Overloaded{
            [](const fx::Used& e) {
                constexpr std::array<std::string_view, gunluk::feature_count> names = {
                    "input", "clipboard", "file_send", "file_browse", "audio_out", "audio_in"};
                return fmt::format("used {}", names.at(static_cast<std::size_t>(e.feature)));
            },
            [](const fx::SetClipboardText& e) { return "clipboard " + e.text; },
            [](const fx::SendFiles& e) {
                return fmt::format("{} {} as {}", e.send ? "send" : "paste", fmt::join(e.files, ","), e.transfer_id);
            },
            [](const fx::QueueCommand& e) {
                const auto* pause = std::get_if<kuyruk::komut::Duraklat>(&e.command);
                return pause ? fmt::format("queue pause {}", pause->duraklat)
                             : fmt::format("queue {}", e.command.index());
            },
            [](const fx::SetVolume& e) { return fmt::format("volume {}", e.level); },
            [](const fx::SetPlayback& e) { return fmt::format("playback {}", e.on); },
            [](const fx::ReportAudio& e) { return fmt::format("report {} {}", e.system_sound, e.microphone); },
            [](const fx::TypePaste& e) {
                return fmt::format("type V with {} {}", key_name(e.modifier), e.held_modifier ? "held" : "pressed");
            },
            [](const fx::StreamSize& e) { return fmt::format("stream {}x{}", e.width, e.height); },
            [](const fx::RoundTrip& e) { return fmt::format("round trip {}", e.us); },
            [](const auto&) { return std::string(); },
        },
        effect);
}

// One step's effects, split the way the tables state them. A repaint is
// left out: every host message ends with one.
struct Seen {
    std::vector<proto::ViewerMsg> messages = {};
    std::vector<std::string> events = {};
    std::vector<std::string> calls = {};
    std::optional<std::string> end_text = {};
    bool leave = false;
    bool operator==(const Seen&) const = default;
};

Seen seen(const SessionStep& step) {
    Seen out{.end_text = step.end_text, .leave = step.leave};
    for (const SessionEffect& effect : step.effects) {
        if (const auto* send = std::get_if<fx::Send>(&effect)) {
            out.messages.push_back(send->message);
        } else if (const auto* show = std::get_if<fx::Show>(&effect)) {
            out.events.push_back(describe(show->event));
        } else if (!std::holds_alternative<fx::Repaint>(effect)) {
            out.calls.push_back(describe_call(effect));
        }
    }
    return out;
}

void PrintTo(const Seen& s, std::ostream* os) {
    *os << fmt::format("{} messages, events [{}], calls [{}]", s.messages.size(), fmt::join(s.events, "; "),
                       fmt::join(s.calls, "; "));
    if (s.end_text) *os << ", end " << *s.end_text;
    if (s.leave) *os << ", leave";
}

SessionRulesStart counting_ids(SessionRulesStart start, std::uint64_t& next) {
    start.new_transfer_id = [&next] { return next++; };
    return start;
}

// The rules of one session with the features' failure flag.
struct Rules {
    explicit Rules(SessionRulesStart start) : rules(counting_ids(std::move(start), next_id)) {}

    Seen feed(Input input) {
        return std::visit(Overloaded{
                              [&](ViewerCommand& c) { return seen(rules.command(std::move(c), paste_failed)); },
                              [&](ClipboardChange& c) { return seen(rules.clipboard(std::move(c))); },
                              [&](proto::HostMsg& m) { return seen(rules.host_message(std::move(m), now_us)); },
                              [&](UploadFails&) {
                                  paste_failed = true;
                                  return Seen{};
                              },
                          },
                          input);
    }

    std::uint64_t next_id = first_transfer_id;
    std::atomic<bool> paste_failed = false;
    SessionRules rules;
};

struct Step {
    Input input;
    Seen seen;
};

struct Case {
    std::string name;
    SessionRulesStart start;
    std::vector<Step> steps;
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Rules rules(c.start);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(rules.feed(c.steps[i].input), c.steps[i].seen) << c.name << ", step " << i;
        }
    }
}

hm::Permissions permissions(bool audio_out, bool audio_in, bool file_browse = true) {
    return {proto::SessionPerms{true, true, true, true, file_browse, audio_out, audio_in, true}};
}
vc::Input key(KeyCode code, bool pressed) { return {proto::input::Key{code, pressed}}; }
vm::Input key_message(KeyCode code, bool pressed) { return {proto::input::Key{code, pressed}}; }
Seen sends(std::vector<proto::ViewerMsg> messages) {
    const bool input = !messages.empty() && std::holds_alternative<vm::Input>(messages.front());
    Seen out{.messages = std::move(messages)};
    if (input) out.calls.push_back("used input");
    return out;
}
Seen shows(std::vector<std::string> events) { return {.events = std::move(events)}; }

const std::string copying = "Info Dosyalar karşı tarafa kopyalanıyor; bitince yapıştırılacak";
const std::string pasted = "Info Dosyalar kopyalandı ve yapıştırıldı";
const std::string refused = "RequestRefused 0 Uzak bilgisayar dosyalara göz atmaya izin vermiyor";

proto::HostMsg on_clipboard(std::uint64_t id) {
    return hm::TransferResult{id, true, "Dosyalar uzak panoya kopyalandı; yapıştırabilirsiniz"};
}
Seen paste_starts(std::uint64_t id, std::vector<ClipboardEntry> files) {
    return {.events = {copying}, .calls = {fmt::format("paste {} as {}", fmt::join(files, ","), id)}};
}

TEST(SessionRulesTest, EachHostMessageGivesItsEventsAndCalls) {
    const hm::DirListing listing{
        .request_id = 1, .path = "/", .parent = "", .entries = {}, .roots = {}, .writable = false};
    const std::vector<Case> cases = {
        {"with a clipboard watcher",
         {.watcher_running = true},
         {
             {hm::StreamSize{640, 480, 1}, {.events = {"StreamSize 640x480 1"}, .calls = {"stream 640x480"}}},
             {hm::ClipboardText{"uzak metin"},
              {.events = {"RemoteClipboardFiles none"}, .calls = {"clipboard uzak metin"}}},
             {hm::TransferResult{7, true, "Dosyalar kaydedildi: İndirilenler"},
              shows({"Info Dosyalar kaydedildi: İndirilenler"})},
             {hm::Pong{now_us - 250'000}, {.calls = {"round trip 250000"}}},
             {hm::Pong{now_us + 5}, {.calls = {"round trip 0"}}},
             {hm::Notice{"Uzak kullanıcı ekranı kilitledi"}, shows({"Info Uzak kullanıcı ekranı kilitledi"})},
             {hm::ClipboardFilesOffer{{"a.txt", "b.txt"}, 3}, shows({"RemoteClipboardFiles a.txt,b.txt 3"})},
             {hm::HostInfo{5, true}, shows({"HostInfo true 5", "FileBrowseAllowed true"})},
             {permissions(false, false, false),
              {.events = {"Permissions browse=false out=false", "FileBrowseAllowed false"},
               .calls = {"queue pause true"}}},
             {hm::MicrophoneState{true}, shows({"MicrophonePlaying true"})},
             {listing, shows({"DirectoryListing 1"})},
             {hm::RequestResult{2, false, "Klasör okunamadı"}, shows({"RequestRefused 0 Klasör okunamadı"})},
             {hm::RequestResult{3, true, "Tamam"}, shows({"RequestRefused 1 Tamam"})},
             {hm::AuthReply{{1, 2, 3}}, {}},
             {hm::AwaitingApproval{}, {}},
             {hm::Accepted{}, {}},
             {hm::Denied{"Reddedildi"}, {}},
             {hm::SpareText{"Host bağlantıyı sonlandırdı"}, {.end_text = "Host bağlantıyı sonlandırdı"}},
         }},
        {"without a watcher the host's clipboard is not followed",
         {.watcher_running = false},
         {
             {hm::ClipboardText{"uzak metin"}, shows({"RemoteClipboardFiles none"})},
             {hm::ClipboardFilesOffer{{"a.txt"}, 1}, {}},
         }},
    };
    run_cases(cases);
}

// The host names its encoder in Turkish; the viewer shows the name in its
// own language.
TEST(SessionRulesTest, HostTextsAreShownInTheViewersLanguage) {
    dil::dil_sec("en");
    run_cases({{"english",
                {},
                {
                    {hm::Notice{"Kodlayıcı: OpenH264 (yazılım, MIT-SHM yakalama)"},
                     shows({"Info Encoder: OpenH264 (software, MIT-SHM capture)"})},
                    {hm::Notice{"Kodlayıcı: OpenH264 (yazılım, GetImage yakalama)"},
                     shows({"Info Encoder: OpenH264 (software, GetImage capture)"})},
                }}});
    dil::dil_sec("tr");
}

TEST(SessionRulesTest, EachCommandGoesToTheHostAsItsMessage) {
    const proto::VideoSettings video{
        .display = 1, .max_fps = 30, .quality = proto::Quality::High, .max_width = 1920, .show_cursor = true};
    const std::vector<Case> cases = {{
        "after the host allowed resizing and browsing",
        {},
        {
            {hm::HostInfo{5, true}, shows({"HostInfo true 5", "FileBrowseAllowed true"})},
            {vc::Input{proto::input::PointerMove{0.25F, 0.5F}},
             sends({vm::Input{proto::input::PointerMove{0.25F, 0.5F}}})},
            {vc::Input{proto::input::Text{"merhaba"}}, sends({vm::Input{proto::input::Text{"merhaba"}}})},
            {vc::UpdateVideo{video}, sends({vm::UpdateVideo{video}})},
            {vc::SystemCommand{proto::SystemAction::LockScreen},
             sends({vm::SystemCommand{proto::SystemAction::LockScreen}})},
            {vc::RequestClipboardFiles{},
             {.messages = {vm::ClipboardFilesRequest{}}, .events = {"RemoteClipboardFiles none"}}},
            {vc::Resize{1600, 900}, sends({vm::Resize{1600, 900}})},
            {vc::RequestKeyframe{}, sends({vm::KeyframeRequest{}})},
            {vc::SetAudio{true, true},
             {.messages = {vm::AudioRequest{true, true}},
              .calls = {"used audio_out", "used audio_in", "playback true", "report true true"}}},
            {vc::SendFiles{{"/home/a.txt", "/home/b"}},
             {.calls = {"used file_send", "send /home/a.txt,/home/b as 101"}}},
            {vc::Queue{kuyruk::komut::Listele{"/"}}, {.calls = {"used file_browse", "queue 0"}}},
            {vc::Disconnect{}, {.messages = {vm::Goodbye{}}, .leave = true}},
        },
    }};
    run_cases(cases);
}

// Resizing waits for the host's leave, the file browser for protocol 5 and
// its permission.
TEST(SessionRulesTest, ResizeAndTheFileBrowserWaitForTheHost) {
    const Seen queued{.calls = {"used file_browse", "queue 0"}};
    const Seen not_queued = shows({refused});
    const vc::Resize resize{800, 600};
    const vc::Queue listing{kuyruk::komut::Listele{"/"}};
    run_cases({{"gates",
                {},
                {
                    {resize, {}},
                    {listing, not_queued},
                    {hm::HostInfo{4, false}, shows({"HostInfo false 4", "FileBrowseAllowed false"})},
                    {listing, not_queued},
                    {hm::HostInfo{5, false}, shows({"HostInfo false 5", "FileBrowseAllowed true"})},
                    {resize, {}},
                    {listing, queued},
                    {permissions(false, false, false),
                     {.events = {"Permissions browse=false out=false", "FileBrowseAllowed false"},
                      .calls = {"queue pause true"}}},
                    {listing, not_queued},
                    {permissions(false, false, true),
                     {.events = {"Permissions browse=true out=false", "FileBrowseAllowed true"},
                      .calls = {"queue pause false"}}},
                    {listing, queued},
                }}});
}

// Browsing withdrawn pauses the queue, which would go on asking the host for
// what it now refuses, and browsing back resumes it; a queue the user paused
// stays paused.
TEST(SessionRulesTest, WithdrawnBrowsingPausesTheQueueUntilItIsBack) {
    const Step allowed{hm::HostInfo{5, false}, shows({"HostInfo false 5", "FileBrowseAllowed true"})};
    const std::vector<std::string> withdrawn{"Permissions browse=false out=false", "FileBrowseAllowed false"};
    const std::vector<std::string> back{"Permissions browse=true out=false", "FileBrowseAllowed true"};
    run_cases({
        {"the withdrawal's pause",
         {},
         {
             allowed,
             {permissions(false, false, false), {.events = withdrawn, .calls = {"queue pause true"}}},
             {permissions(false, false, true), {.events = back, .calls = {"queue pause false"}}},
         }},
        {"the user's pause",
         {},
         {
             allowed,
             {vc::Queue{kuyruk::komut::Duraklat{true}}, {.calls = {"used file_browse", "queue pause true"}}},
             {permissions(false, false, false), shows(withdrawn)},
             {permissions(false, false, true), shows(back)},
         }},
    });
}

TEST(SessionRulesTest, TheVolumeIsClampedToZeroToOneAndAHalf) {
    struct VolumeCase {
        float level;
        float applied;
    };
    for (const VolumeCase c : {VolumeCase{2.0F, 1.5F}, {1.5F, 1.5F}, {-1.0F, 0.0F}, {0.0F, 0.0F}, {0.7F, 0.7F}}) {
        Rules rules({.audio_level = c.level});
        const std::string applied = fmt::format("volume {}", c.applied);
        EXPECT_EQ(seen(rules.rules.start()).calls, std::vector<std::string>{applied}) << "at the start, " << c.level;
        EXPECT_EQ(rules.feed(vc::SetVolume{c.level}).calls, std::vector<std::string>{applied}) << c.level;
    }
}

TEST(SessionRulesTest, AudioFollowsTheWishesThePermissionsAndThePlayAudioOption) {
    const auto audio = [](bool system, bool microphone, bool asked = true) {
        Seen out;
        if (system) out.calls.push_back("used audio_out");
        if (microphone) out.calls.push_back("used audio_in");
        out.calls.push_back(fmt::format("playback {}", system));
        out.calls.push_back(fmt::format("report {} {}", system, microphone));
        if (asked) out.messages.push_back(vm::AudioRequest{system, microphone});
        return out;
    };
    const auto with_perms = [](bool out, Seen then) {
        then.events = {fmt::format("Permissions browse=true out={}", out), "FileBrowseAllowed true"};
        return then;
    };
    const Step info5{hm::HostInfo{5, false}, shows({"HostInfo false 5", "FileBrowseAllowed true"})};
    const std::vector<Case> cases = {
        {"automatic start once",
         {.play_audio = true},
         {info5,
          {permissions(true, true), with_perms(true, audio(true, false))},
          {permissions(true, true), with_perms(true, {})}}},
        {"a wish first cancels the automatic start",
         {.play_audio = true},
         {info5, {vc::SetAudio{false, true}, audio(false, true)}, {permissions(true, true), with_perms(true, {})}}},
        {"without play_audio nothing starts by itself",
         {.play_audio = false},
         {info5, {permissions(true, true), with_perms(true, {})}}},
        {"a wish the host does not allow is off",
         {},
         {info5, {permissions(true, false), with_perms(true, {})}, {vc::SetAudio{true, true}, audio(true, false)}}},
        {"withdrawn permissions reduce the state",
         {},
         {info5,
          {vc::SetAudio{true, true}, audio(true, true)},
          {permissions(false, true), with_perms(false, audio(false, true))},
          {permissions(false, false), with_perms(false, audio(false, false))}}},
        {"an old host is asked nothing",
         {.play_audio = true},
         {{hm::HostInfo{3, false}, shows({"HostInfo false 3", "FileBrowseAllowed false"})},
          {permissions(true, true),
           {.events = {"Permissions browse=true out=true", "FileBrowseAllowed false"},
            .calls = audio(true, false, false).calls}},
          {vc::SetAudio{false, false}, audio(false, false, false)}}},
    };
    run_cases(cases);
}

// Ctrl+V (Meta+V on macOS) with local clipboard files copies the files to
// the host first and has the shortcut typed there once they have arrived;
// only the host's answer to that upload types it.
TEST(SessionRulesTest, APasteOfLocalFilesIsHeldBackUntilTheHostHasThem) {
    const SessionRulesStart windows{.host_os = proto::Platform::Windows, .watcher_running = true};
    const Seen held_back{};
    const std::vector<Case> cases = {
        {"held back, typed with the held modifier, then keys again",
         windows,
         {
             {clipboard_change::Files{{"/home/rapor.pdf"}}, {}},
             {key(KeyCode::ControlLeft, true), sends({key_message(KeyCode::ControlLeft, true)})},
             {key(KeyCode::V, true), paste_starts(101, {"/home/rapor.pdf"})},
             {key(KeyCode::V, false), held_back},
             {key(KeyCode::V, true), held_back},  // again while the upload runs
             {key(KeyCode::V, false), held_back},
             {on_clipboard(101), {.events = {pasted}, .calls = {"type V with ControlLeft held"}}},
             {key(KeyCode::V, true), sends({key_message(KeyCode::V, true)})},
             {key(KeyCode::V, false), sends({key_message(KeyCode::V, false)})},
         }},
        {"on macOS the modifier is pressed when the user let go",
         {.host_os = proto::Platform::MacOs, .watcher_running = true},
         {
             {clipboard_change::Files{{"/home/a.png"}}, {}},
             {key(KeyCode::ControlLeft, true), sends({key_message(KeyCode::ControlLeft, true)})},
             {key(KeyCode::V, true), sends({key_message(KeyCode::V, true)})},  // not a paste on a Mac
             {key(KeyCode::MetaRight, true), sends({key_message(KeyCode::MetaRight, true)})},
             {key(KeyCode::V, true), paste_starts(101, {"/home/a.png"})},
             {key(KeyCode::V, false), held_back},
             {key(KeyCode::MetaRight, false), sends({key_message(KeyCode::MetaRight, false)})},
             {on_clipboard(101), {.events = {pasted}, .calls = {"type V with MetaLeft pressed"}}},
         }},
        {"copied text makes the copied files forgotten",
         windows,
         {
             {clipboard_change::Files{{"/home/a"}}, {}},
             {clipboard_change::Text{"yerel metin"},
              {.messages = {vm::ClipboardText{"yerel metin"}}, .calls = {"used clipboard"}}},
             {key(KeyCode::ControlLeft, true), sends({key_message(KeyCode::ControlLeft, true)})},
             {key(KeyCode::V, true), sends({key_message(KeyCode::V, true)})},
         }},
        {"a failed upload is tried again with the newest list; a failed transfer types nothing",
         windows,
         {
             {clipboard_change::Files{{"/home/a"}}, {}},
             {key(KeyCode::ControlRight, true), sends({key_message(KeyCode::ControlRight, true)})},
             {key(KeyCode::V, true), paste_starts(101, {"/home/a"})},
             {UploadFails{}, {}},
             {clipboard_change::Files{{"/home/b"}}, {}},
             {key(KeyCode::V, true), paste_starts(102, {"/home/b"})},
             {UploadFails{}, {}},
             {key(KeyCode::V, true), paste_starts(103, {"/home/b"})},  // nothing newer: the same list
             {hm::TransferResult{103, false, "aktarım kesildi: akış erken bitti"},
              shows({"Info aktarım kesildi: akış erken bitti"})},
             {key(KeyCode::V, false), held_back},
             {key(KeyCode::V, true), sends({key_message(KeyCode::V, true)})},
         }},
        {"only the answer to the paste upload types the shortcut",
         windows,
         {
             {clipboard_change::Files{{"/home/a"}}, {}},
             {key(KeyCode::ControlLeft, true), sends({key_message(KeyCode::ControlLeft, true)})},
             {key(KeyCode::V, true), paste_starts(101, {"/home/a"})},
             {vc::SendFiles{{"/home/b"}}, {.calls = {"used file_send", "send /home/b as 102"}}},
             {hm::TransferResult{102, true, "Dosyalar kaydedildi: İndirilenler"},
              shows({"Info Dosyalar kaydedildi: İndirilenler"})},
             {on_clipboard(100), shows({"Info Dosyalar uzak panoya kopyalandı; yapıştırabilirsiniz"})},
             {on_clipboard(101), {.events = {pasted}, .calls = {"type V with ControlLeft held"}}},
             {on_clipboard(101), shows({"Info Dosyalar uzak panoya kopyalandı; yapıştırabilirsiniz"})},
         }},
        {"releasing every held key forgets the modifier",
         windows,
         {
             {clipboard_change::Files{{"/home/a"}}, {}},
             {key(KeyCode::ControlLeft, true), sends({key_message(KeyCode::ControlLeft, true)})},
             {vc::Input{proto::input::ReleaseHeld{}}, sends({vm::Input{proto::input::ReleaseHeld{}}})},
             {key(KeyCode::V, true), sends({key_message(KeyCode::V, true)})},
         }},
    };
    run_cases(cases);
}

}  // namespace
}  // namespace norvale::viewer
