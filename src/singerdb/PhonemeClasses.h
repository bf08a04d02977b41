// The phoneme classes a singer database gives its dictionary on its first save, per language code 0..3:
// class names in order, each with its member unit names in order (names compare exactly).
#pragma once

#include <span>
#include <string_view>
#include <vector>

struct PhonemeClass {
    std::string_view name;
    std::vector<std::string_view> members;
};

// The classes of a language; empty for a code outside 0..3.
std::span<const PhonemeClass> PhonemeClassesOf(int language);
