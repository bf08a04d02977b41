// Menus as data with numeric command ids: a bar of popups, each of items, separators and
// nested popups. The frame shows a model; handlers check, grey and query it by id. Each
// workspace keeps its own copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct MenuItem {
    int id = 0;            // command id; 0 for popups and separators
    std::string text;      // "&Open...\tCtrl+O": mnemonic after '&', shortcut text after a tab
    bool separator = false;
    bool greyed = false;
    bool checked = false;
    std::vector<MenuItem> items;  // a popup when non-empty or when `popup` is set
    bool popup = false;

    static MenuItem command(int id, std::string text)
    {
        MenuItem m;
        m.id = id;
        m.text = std::move(text);
        return m;
    }
    static MenuItem line()
    {
        MenuItem m;
        m.separator = true;
        return m;
    }
    static MenuItem submenu(std::string text, std::vector<MenuItem> items)
    {
        MenuItem m;
        m.text = std::move(text);
        m.items = std::move(items);
        m.popup = true;
        return m;
    }
    bool isPopup() const { return popup || !items.empty(); }
};

class MenuModel {
public:
    // State bits as the original's menu queries gave them.
    static constexpr std::uint32_t kGreyed = 0x1;
    static constexpr std::uint32_t kChecked = 0x8;
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

    MenuModel() = default;
    explicit MenuModel(int resourceId, std::vector<MenuItem> bar) : resourceId_(resourceId), bar_(std::move(bar)) {}

    int resourceId() const { return resourceId_; }
    const std::vector<MenuItem>& bar() const { return bar_; }
    std::vector<MenuItem>& bar() { return bar_; }
    bool isEmpty() const { return bar_.empty(); }

    // By command id, searching the whole tree; false when the id is absent.
    bool check(int id, bool checked);
    bool enable(int id, bool enabled);
    std::uint32_t state(int id) const;
    const MenuItem* find(int id) const;
    MenuItem* find(int id);

    // Top-level popups by position.
    void insertPopup(int position, MenuItem popup);
    bool removeAt(int position);
    void append(MenuItem item);

    // Bumped by every change, so a shown menu bar knows when to rebuild.
    unsigned revision() const { return revision_; }
    void touch() { ++revision_; }

private:
    int resourceId_ = 0;
    std::vector<MenuItem> bar_;
    unsigned revision_ = 0;
};

}  // namespace platform
