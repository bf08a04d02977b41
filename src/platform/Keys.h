// Keys by the original's virtual-key numbers, the table of keys held down (read by plot
// windows at a click, like the asynchronous key state) and the accelerator table.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Virtual-key numbers the system uses.
namespace key {
constexpr int kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kShift = 0x10, kControl = 0x11, kMenu = 0x12;
constexpr int kCapital = 0x14, kEscape = 0x1B, kSpace = 0x20, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;
constexpr int kPeriod = 0xBE; // the full stop of the main keyboard
constexpr int kInsert = 0x2D, kDelete = 0x2E, kNumpad0 = 0x60, kF1 = 0x70, kNumLock = 0x90, kScroll = 0x91;
constexpr int letter(char c) { return c; }  // 'A' .. 'Z', '0' .. '9'
constexpr int function(int n) { return kF1 + n - 1; }
}  // namespace key

// Modifier bits of an accelerator chord.
enum Modifier { kModNone = 0, kModShift = 1, kModControl = 2, kModAlt = 4 };

// Which keys are down now. Filled from every key event of the application; cleared when
// the application loses activation (a key released elsewhere would otherwise stay down).
class KeyState {
public:
    static bool isDown(int vk);
    static void setDown(int vk, bool down);
    static void reset();
};

struct Accelerator {
    int vk;
    int modifiers;  // Modifier bits
    int id;         // command sent
};

class AcceleratorTable {
public:
    AcceleratorTable() = default;
    explicit AcceleratorTable(std::vector<Accelerator> entries) : entries_(std::move(entries)) {}
    // The command of the first entry bound to the chord, 0 when none is.
    int find(int vk, int modifiers) const;
    const std::vector<Accelerator>& entries() const { return entries_; }
    // "Ctrl+S", "Shift+F1", "Alt+Backspace": the chord of the first entry sending `id`, or "".
    std::string textFor(int id) const;

private:
    std::vector<Accelerator> entries_;
};

}  // namespace platform
