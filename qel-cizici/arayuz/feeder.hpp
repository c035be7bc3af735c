// Feeds a frame's raw input to the toolkit's input state. The toolkit reads
// only the state at the start of a frame, so a key or button pressed and
// released between two frames would never be seen pressed: at most one
// transition per key and button goes into a frame, and the events from the
// first that must wait on are carried over to the next.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qel-cizici/arayuz/input.hpp"

struct ImGuiIO;

namespace qel_cizici {

// What one frame's input has changed so far.
struct FrameChanges {
    std::bitset<key_slot_count> keys;
    std::bitset<pointer_button_count> buttons;
    bool text = false;
    bool clipboard = false;
};

// Whether `event` can still go into the frame that holds `changes`: not a
// second transition of a key or button, no pointer move after a button
// changed (the press happens where the pointer was), no key after typed text
// (the toolkit reads keys before text), and one clipboard action alone with
// the modifiers it sets.
bool fits_in_frame(const FrameChanges& changes, const InputEvent& event);

// The clipboard actions reach the toolkit as Ctrl with a key of their own,
// outside the keyboard's scancodes, so that plain Ctrl+X/C/V keys never do.
inline constexpr std::uint16_t cut_slot = key_slot_count - 3;
inline constexpr std::uint16_t copy_slot = key_slot_count - 2;
inline constexpr std::uint16_t paste_slot = key_slot_count - 1;

class InputFeeder {
public:
    // Installs the key map and the clipboard of `io`, which must outlive the feeder.
    explicit InputFeeder(ImGuiIO& io);
    InputFeeder(const InputFeeder&) = delete;
    InputFeeder& operator=(const InputFeeder&) = delete;

    // Before a frame: applies `events` in order up to the first that does not
    // fit the frame and returns that one and all after it.
    std::vector<InputEvent> feed(std::vector<InputEvent> events);
    // Whether the next frame has something to do without new input: a
    // clipboard action's key to release.
    bool releases_pending() const { return !held_slots_.empty(); }
    // After the frame: the text the UI put on the clipboard, if it did.
    std::optional<std::string> take_copied_text();

private:
    void start_frame();
    void apply(const InputEvent& event, FrameChanges& changes);
    void apply_key(const KeyEvent& key, FrameChanges& changes);
    void apply_clipboard(std::uint16_t slot, FrameChanges& changes);
    void set_modifiers(const Modifiers& modifiers);
    static const char* clipboard_text(void* feeder);
    static void set_clipboard_text(void* feeder, const char* text);

    ImGuiIO& io_;
    Modifiers modifiers_;
    std::vector<std::uint16_t> held_slots_;
    std::string paste_text_;
    std::optional<std::string> copied_text_;
};

}  // namespace qel_cizici
