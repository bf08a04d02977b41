/*
 * Holds the down state of 256 keys for the whole process and searches the accelerator table both
 * ways, from chord to command and from command to readable chord. Each key flag is its own atomic,
 * so threads can set and read keys without a lock. Both searches walk the entries in order, so the
 * first match wins.
 */
#include "platform/Keys.h"

#include <array>
#include <atomic>

namespace platform {

namespace {
std::array<std::atomic<bool>, 256> keysDown{};

std::string keyName(int vk)
{
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return std::string(1, static_cast<char>(vk));
    // Covers F1 to F24: 0x74 is kF1 + 4 and gives "F5".
    if (vk >= key::kF1 && vk < key::kF1 + 24)
        return "F" + std::to_string(vk - key::kF1 + 1);
    switch (vk) {
    case key::kBack: return "Backspace";
    case key::kTab: return "Tab";
    case key::kReturn: return "Return";
    case key::kEscape: return "Esc";
    case key::kSpace: return "Space";
    case key::kInsert: return "Ins";
    case key::kDelete: return "Del";
    case key::kLeft: return "Left";
    case key::kRight: return "Right";
    case key::kUp: return "Up";
    case key::kDown: return "Down";
    default: return "#" + std::to_string(vk);
    }
}
}  // namespace

bool KeyState::isDown(int vk)
{
    // The range test must come before the indexing; a code outside 0..255 reads as up.
    return vk >= 0 && vk < 256 && keysDown[vk].load();
}

void KeyState::setDown(int vk, bool down)
{
    if (vk >= 0 && vk < 256)
        keysDown[vk].store(down);
}

void KeyState::reset()
{
    for (auto& k : keysDown)
        k.store(false);
}

int AcceleratorTable::find(int vk, int modifiers) const
{
    // Modifiers must be equal, not merely included: an entry for Ctrl+S does not answer
    // Ctrl+Shift+S.
    for (const Accelerator& a : entries_)
        if (a.vk == vk && a.modifiers == modifiers)
            return a.id;
    return 0;
}

std::string AcceleratorTable::textFor(int id) const
{
    for (const Accelerator& a : entries_) {
        if (a.id != id)
            continue;
        std::string s;
        // The prefix order is fixed: modifiers 3 (1 + 2) with 'S' give "Ctrl+Shift+S".
        if (a.modifiers & kModControl)
            s += "Ctrl+";
        if (a.modifiers & kModShift)
            s += "Shift+";
        if (a.modifiers & kModAlt)
            s += "Alt+";
        return s + keyName(a.vk);
    }
    return {};
}

}  // namespace platform
