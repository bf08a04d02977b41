// The singer-database workspace's browsing commands: switch the voice-database views of the "View&DB(D)" menu (a grid
// of the dictionary's phonemes and the PhU list of the picked phoneme per template kind), and pick a database ID from
// the generated "ID's" popup.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "app/Workspace.h"
#include "app/shell/AppFiles.h"
#include "app/shell/Lumeros2App.h"
#include "gui/GetStringDlg.h"
#include "gui/MainFrame.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/WorkspaceMenus.h"
#include "singerdb/SingerDB.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/VoiceDB.h"
#include "singerdb/windows/ArticulationDBWnd.h"
#include "singerdb/windows/ArticulationPhUWnd.h"
#include "singerdb/windows/NotePhUWnd.h"
#include "singerdb/windows/StationaryPhUWnd.h"
#include "singerdb/windows/VibratoPhUWnd.h"
#include "singerdb/windows/VoiceDBGridWnd.h"

namespace {

namespace cmd = resources::command;

// Zero-based place on the menu bar, so the database popup is the third one. OnViewVoiceDatabase
// inserts it here and ResetDatabaseViews takes it out again.
constexpr int kDatabasePopupPosition = 2;
// Width of the select and delete command ranges as well as the cap on generated menu items: with
// 60 units in a category, units 0 .. 49 get an item and the rest get none.
constexpr int kMaxIds = 50;
constexpr const char* kIdPopup = "ID's";
constexpr const char* kDeleteIdPopup = "Delete ID";
constexpr const char* kNoDatabase = "You have not loaded a singer database yet!";

// One voice-database view command: its category, the popup it inserts (menu id and title) and its two view
// kinds.
struct DatabaseView {
    int command;
    // Counts from 1, whereas the kind lists of the voice database count from 0: category 4 is list
    // 3.
    int category;
    int menu;
    const char* popup;
    // For articulations the row names the begin-phoneme grid 50; the end-phoneme grid 51 is opened
    // by OnViewVoiceDatabase itself.
    int grid;
    int list;
};

// The three note categories share kinds 46 and 47, so a view kind does not identify a category.
// Commands and categories must stay unique, because both lookups return the first match.
constexpr std::array<DatabaseView, 6> kDatabaseViews = {{
    {cmd::kViewStationaryDB, 1, resources::kStationaryDBPopup, "Stationary DB", 44, 45},
    {cmd::kViewArticulationDB, 2, resources::kArticulationDBPopup, "Articulation DB", 50, 52},
    {cmd::kViewVibratoDB, 3, resources::kVibratoDBPopup, "Vibrato DB", 48, 49},
    {cmd::kViewNoteAttackDB, 4, resources::kNoteAttackDBPopup, "Note attack DB", 46, 47},
    {cmd::kViewNoteToNoteDB, 5, resources::kNoteToNoteDBPopup, "Note to note DB", 46, 47},
    {cmd::kViewNoteReleaseDB, 6, resources::kNoteReleaseDBPopup, "Note release DB", 46, 47},
}};

const DatabaseView* ViewOfCategory(int category)
{
    for (const DatabaseView& view : kDatabaseViews)
        if (view.category == category)
            return &view;
    return nullptr;
}

const DatabaseView* FindDatabaseView(int command)
{
    for (const DatabaseView& view : kDatabaseViews)
        if (view.command == command)
            return &view;
    return nullptr;
}

// The kind list of a category (1 .. 6), or null.
CChunkArray* CategoryList(const CWorkspace& ws, int category)
{
    CVoiceDB* voice = ws.SingerDB ? ws.SingerDB->GetVoiceDB() : nullptr;
    return voice && category >= 1 ? voice->GetKindList(category - 1) : nullptr;
}

// Recognises the popup by its title, because its position alone does not prove what it is. A popup
// loaded for a row must bear exactly the row's title, or ResetDatabaseViews would not remove it
// and RebuildIdMenus would not fill it.
bool IsDatabasePopup(const platform::MenuItem& item)
{
    if (item.isPopup() && item.text == "Timbre DB")
        return true;
    for (const DatabaseView& view : kDatabaseViews)
        if (item.isPopup() && item.text == view.popup)
            return true;
    return false;
}

} // namespace

// Both ID ranges are half open: offset 49 is accepted and offset 50 is not. The ranges must match
// those in OnVoiceDBCommand.
bool CLumeros2App::HandlesVoiceDBCommand(int id) const
{
    return FindDatabaseView(id) || id == cmd::kCloseDatabaseViews || id == cmd::kNewDatabaseId ||
           (id >= cmd::kSelectDatabaseId && id < cmd::kSelectDatabaseId + kMaxIds) ||
           (id >= cmd::kDeleteDatabaseId && id < cmd::kDeleteDatabaseId + kMaxIds);
}

void CLumeros2App::OnVoiceDBCommand(int id)
{
    if (id == cmd::kCloseDatabaseViews)
        ResetDatabaseViews();
    else if (id == cmd::kNewDatabaseId)
        OnNewId();
    else if (id >= cmd::kSelectDatabaseId && id < cmd::kSelectDatabaseId + kMaxIds)
        OnSelectDatabaseId(id);
    else if (id >= cmd::kDeleteDatabaseId && id < cmd::kDeleteDatabaseId + kMaxIds)
        OnDeleteId(id);
    else
        OnViewVoiceDatabase(id);
}

// Takes the workspace back to the state without database views. OnViewVoiceDatabase also runs it
// as the first step of opening another view, so whatever it clears has to be set after the call.
void CLumeros2App::ResetDatabaseViews()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    const int index = m_WorkspaceManager.CurrentIndex;
    std::vector<platform::MenuItem>& bar = ws->Menu.bar();
    if (static_cast<int>(bar.size()) > kDatabasePopupPosition && IsDatabasePopup(bar[kDatabasePopupPosition]))
        ws->Menu.removeAt(kDatabasePopupPosition);
    ws->SelectedPhU = -1;
    ws->CurrentCategory = nullptr;
    ws->SelectedVibratoPhU = nullptr;
    if (m_WorkspaceManager.GetVoiceDBCategory() == 2)
        ws->ArticulationNotAnalysed = 1;
    for (int item = cmd::kViewTimbreDB; item <= cmd::kViewArticulationDB; ++item)
        ws->Menu.check(item, false);
    for (int item = 5000; item <= 5005; ++item)
        ws->Menu.check(item, false);
    for (int kind : {41, 42, 43, 44, 45, 48, 49, 50, 51, 52, 46, 47, 53, 54, 55, 56, 57, 58, 59, 60})
        m_WorkspaceManager.CloseView(index, static_cast<signed char>(kind), 0);
    for (int item : {251, 211, 230, 231})
        ws->Menu.check(item, false);
    // The track views 2 .. 19 stay open here; the articulation branch of OnViewVoiceDatabase
    // closes them itself.
    for (int kind : {0, 1, 20, 21, 22, 23, 24, 25, 26, 27})
        m_WorkspaceManager.CloseView(index, static_cast<signed char>(kind), 0);
    if (ws->MainFrame)
        ws->MainFrame->Frame().setMenu(ws->Menu);
}

// Replaces the two generated popups with fresh ones from the current category's list, so it has to
// run after a unit is added or removed and after a new database popup is inserted.
void CLumeros2App::RebuildIdMenus()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    const int category = m_WorkspaceManager.GetVoiceDBCategory();
    if (!ws || category < 1)
        return;
    std::vector<platform::MenuItem>& bar = ws->Menu.bar();
    if (static_cast<int>(bar.size()) <= kDatabasePopupPosition || !IsDatabasePopup(bar[kDatabasePopupPosition]))
        return;
    std::vector<platform::MenuItem>& items = bar[kDatabasePopupPosition].items;
    // The two popups follow "New ID..."; a popup without that item gets none.
    auto newId = std::find_if(items.begin(), items.end(),
                              [](const platform::MenuItem& item) { return item.id == cmd::kNewDatabaseId; });
    if (newId == items.end())
        return;
    // Only the two generated popups go: in the vibrato popup the item after "New ID..." is a popup of its own.
    const std::ptrdiff_t at = newId - items.begin() + 1;
    // Erasing moves the next item into the same place, so the index does not advance. The loop
    // ends at the first item that is not a generated popup.
    while (at < std::ssize(items) && items[static_cast<size_t>(at)].isPopup() &&
           (items[static_cast<size_t>(at)].text == kIdPopup || items[static_cast<size_t>(at)].text == kDeleteIdPopup))
        items.erase(items.begin() + at);
    CChunkArray* list = CategoryList(*ws, category);
    const int n = list ? list->GetChildCount() : 0;
    if (n >= 1) {
        std::vector<platform::MenuItem> ids, deletes;
        // The offset is both list index and command offset: the third unit gets kSelectDatabaseId
        // + 2, which OnSelectDatabaseId turns back into 2. An unnamed unit still gets an item,
        // with empty text, to keep the two in step.
        for (int i = 0; i < n && i < kMaxIds; ++i) {
            const char* name = list->GetChildAt(i) ? list->GetChildAt(i)->GetName() : nullptr;
            ids.push_back(platform::MenuItem::command(cmd::kSelectDatabaseId + i, name ? name : ""));
            deletes.push_back(platform::MenuItem::command(cmd::kDeleteDatabaseId + i, name ? name : ""));
        }
        // Both popups go in at the same place, so the one inserted second ends up first: "New
        // ID...", "ID's", "Delete ID".
        items.insert(items.begin() + at, platform::MenuItem::submenu(kDeleteIdPopup, std::move(deletes)));
        items.insert(items.begin() + at, platform::MenuItem::submenu(kIdPopup, std::move(ids)));
    }
    ws->Menu.touch();
    if (ws->MainFrame)
        ws->MainFrame->Frame().setMenu(ws->Menu);
}

void CLumeros2App::OnNewId()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    const int category = m_WorkspaceManager.GetVoiceDBCategory();
    CChunkArray* list = category >= 1 ? CategoryList(*ws, category) : nullptr;
    if (category < 1 || category == 2 || !list) {
        platform::messages().show("You have not a good DB type!");
        return;
    }
    // Indexed by category; the empty entries 0 and 2 belong to categories refused above.
    static constexpr const char* kCaptions[] = {"",
                                                "Enter stationary name",
                                                "",
                                                "Enter vibrato name",
                                                "Enter note attack name",
                                                "Enter note to note name",
                                                "Enter note release name"};
    std::string name;
    CGetStringDlg dialog(m_pMainWnd ? &m_pMainWnd->Frame() : nullptr);
    dialog.setTitle(kCaptions[category]);
    dialog.m_Label = kCaptions[category];
    // The dialog gets a pointer to the local string and its result is not looked at, so an empty
    // string is the one sign that no name was entered.
    dialog.m_pString = &name;
    dialog.DoModal();
    if (name.empty()) {
        platform::messages().show("This is not a good ID name");
        return;
    }
    std::unique_ptr<CTemplateCategory> unit = CVoiceDB::CreateCategory(category - 1);
    if (!unit)
        return;
    unit->SetName(name.c_str());
    unit->SetModified(1);
    ws->CurrentCategory = unit.get();
    // The list takes over the unit here; CurrentCategory keeps a plain pointer that does not own
    // it.
    list->AddChild(unit.release());
    // The new unit is the last child: with 5 children after the insertion, the command offset is
    // 4.
    OnSelectDatabaseId(cmd::kSelectDatabaseId - 1 + list->GetChildCount());
    RebuildIdMenus();
}

// Removes one unit, saves the database at once and then repairs the selection. A unit behind the
// selected one leaves the selection as it is, and only the popups are rebuilt.
void CLumeros2App::OnDeleteId(int command)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    const int category = m_WorkspaceManager.GetVoiceDBCategory();
    CChunkArray* list = ws && category >= 1 ? CategoryList(*ws, category) : nullptr;
    const int index = command - cmd::kDeleteDatabaseId;
    if (!list || index >= list->GetChildCount())
        return;
    // The views may show the unit that goes: they let it go first.
    const int selected = ws->SelectedIdIndex;
    if (index == selected) {
        ws->CurrentCategory = nullptr;
        if (CPhUWnd* view = GetCurrentPhUView())
            view->m_pUnit = nullptr;
    }
    // Ownership is taken before the slot is removed, so the unit lives until the function returns,
    // after the selection and the menus have been updated.
    std::unique_ptr<CChunk> gone(list->GetChildAt(index));
    list->RemoveChild(index);
    // A failed save only shows the message; the unit stays removed from the list in memory.
    if (ws->SingerDB->GetVoiceDB()->SaveFile(0) != 0)
        platform::messages().show("The singer database could not be saved!");
    const int n = list->GetChildCount();
    // Units behind the removed one move down by one. Deleting unit 1 while 3 is selected selects
    // index 2, which is the same unit as before.
    if (index < selected)
        OnSelectDatabaseId(cmd::kSelectDatabaseId - 1 + selected);
    else if (index == selected) {
        // The removed unit was the last one: deleting index 2 of 3 leaves n = 2 and nothing at
        // that index. The view command then runs as from the menu, and with its item checked it
        // closes the database views, so no popups are rebuilt.
        if (index == n) {
            if (const DatabaseView* view = ViewOfCategory(category))
                OnViewVoiceDatabase(view->command);
            return;
        }
        // The following unit has moved into the freed index, so the same index now selects it.
        OnSelectDatabaseId(cmd::kSelectDatabaseId + selected);
    }
    RebuildIdMenus();
}

CPhUWnd* CLumeros2App::GetCurrentPhUView()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    const DatabaseView* view = ViewOfCategory(m_WorkspaceManager.GetVoiceDBCategory());
    return ws && view ? dynamic_cast<CPhUWnd*>(ws->GetView(view->list)) : nullptr;
}

// Returns 1 when the category's PhU list is not open, else 0. A selection outside the unit's
// children, such as -1, reaches the view as a null PhU.
int CLumeros2App::ZoomToSelectedPhU()
{
    CPhUWnd* view = GetCurrentPhUView();
    if (!view)
        return 1;
    CTemplateUnit* unit = view->m_pUnit;
    const int index = view->m_SelectedPhU;
    CPhU* phu = unit && index >= 0 && index < unit->GetChildCount() ? unit->GetPhU(index) : nullptr;
    view->ZoomToSelectedRegion(phu);
    return 0;
}

// Runs for the "ID's" items and is also called with a computed command after a unit is added or
// removed and when a view opens. An index past the end of the list clears CurrentCategory instead
// of failing.
void CLumeros2App::OnSelectDatabaseId(int command)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    const int index = command - cmd::kSelectDatabaseId;
    ws->SelectedPhU = -1;
    ws->SelectedIdIndex = index;
    const int category = m_WorkspaceManager.GetVoiceDBCategory();
    if (category < 1)
        return;
    CChunkArray* list = CategoryList(*ws, category);
    CChunk* unit = list && index < list->GetChildCount() ? list->GetChildAt(index) : nullptr;
    ws->CurrentCategory = unit;
    // Articulation views have their own two grids and captions, set up in OnViewVoiceDatabase, so
    // only the workspace's unit changes.
    if (category == 2)
        return;
    const DatabaseView* view = ViewOfCategory(category);
    auto* grid = dynamic_cast<CVoiceDBGridWnd*>(ws->GetView(view->grid));
    if (grid && unit && unit->GetName()) {
        const char* prefix = category == 1   ? "Stationary database - "
                             : category == 3 ? "Vibrato database - "
                             : category == 4 ? "NoteAttack database - "
                             : category == 5 ? "NoteToNote database - "
                                             : "NoteRelease database - ";
        grid->m_CaptionText = std::string(prefix) + unit->GetName() + " ID";
    }
    // The cell picked in the grid carries over to the new unit; without a grid the first cell is
    // used.
    const int cell = grid ? grid->m_SelectedCell : 0;
    CChildWnd* phuView = ws->GetView(view->list);
    // The list class follows from the category: stationary for 1, vibrato for 3, note for 4 .. 6.
    if (auto* stationary = dynamic_cast<CStationaryPhUWnd*>(phuView))
        stationary->SelectUnit(cell);
    else if (auto* vibrato = dynamic_cast<CVibratoPhUWnd*>(phuView))
        vibrato->SelectUnit(cell);
    else if (auto* note = dynamic_cast<CNotePhUWnd*>(phuView))
        note->SelectUnit(cell);
    if (grid)
        grid->RedrawAll();
}

void CLumeros2App::OnViewVoiceDatabase(int command)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    const DatabaseView* view = FindDatabaseView(command);
    if (!ws || !view)
        return;
    if (!ws->SingerDB) {
        platform::messages().show(kNoDatabase);
        return;
    }
    // The command is a toggle: choosing the view whose item is checked closes it. An absent item
    // must not count as checked.
    if (ws->Menu.state(command) != platform::MenuModel::kAbsent &&
        (ws->Menu.state(command) & platform::MenuModel::kChecked)) {
        ResetDatabaseViews();
        return;
    }
    const int current = m_WorkspaceManager.GetVoiceDBCategory();
    // The question is asked only when another category is open; from none (-1) or from the
    // articulations themselves the view opens directly.
    if (view->category == 2 && current != 2 && current != -1 &&
        platform::messages().show("Opening the Articulation Workspace will make you lose the actual analysis data",
                                  platform::Buttons::OkCancel) != platform::kAnswerOk)
        return;
    // The reset clears menu checks and removes the previous popup, so the new check and the new
    // popup have to come after it.
    ResetDatabaseViews();
    const int index = m_WorkspaceManager.CurrentIndex;
    ws->Menu.check(command, true);
    ws->Menu.insertPopup(kDatabasePopupPosition, resources::LoadDatabasePopup(view->menu));
    if (view->category == 2) {
        // Closes the kinds the reset leaves open as well; kind 0 is missing from the loop because
        // the reset has closed it already.
        for (int kind = 1; kind < CWorkspace::kViewKinds; ++kind)
            m_WorkspaceManager.CloseView(index, static_cast<signed char>(kind), 0);
        for (int kind : {50, 51, 52})
            SetViewShown(kind, true, 0);
        auto* begin = dynamic_cast<CArticulationDBWnd*>(ws->GetView(50));
        auto* end = dynamic_cast<CArticulationDBWnd*>(ws->GetView(51));
        if (begin)
            begin->m_CaptionText = "Articulation database - Begin Phoneme - ";
        if (end)
            end->m_CaptionText = "Articulation database - End Phoneme - ";
        ws->PrecedingPhoneme = 0;
        CChunkArray* list = CategoryList(*ws, 2);
        const PhoneticUnit* first = ws->Dictionary ? ws->Dictionary->GetUnit(0) : nullptr;
        // The name field may fill its whole array without a terminating zero, so the length search
        // is bounded by kNameBytes.
        const std::string name =
            first ? std::string(first->name.data(), strnlen(first->name.data(), PhoneticUnit::kNameBytes)) : "";
        ws->CurrentCategory = list && !name.empty() ? list->FindChild(name.c_str()) : nullptr;
        for (CArticulationDBWnd* grid : {begin, end})
            if (grid)
                grid->m_SelectedCell = 0;
        if (auto* list52 = dynamic_cast<CArticulationPhUWnd*>(ws->GetView(52)))
            list52->SelectUnit(0);
    } else {
        // Needs the popup inserted above, because the generated popups go inside it.
        RebuildIdMenus();
        SetViewShown(view->grid, true, 0);
        SetViewShown(view->list, true, 0);
        CChunkArray* list = CategoryList(*ws, view->category);
        if (list && list->GetChildCount() > 0)
            OnSelectDatabaseId(cmd::kSelectDatabaseId);
        else
            ws->CurrentCategory = nullptr;
    }
    if (ws->MainFrame)
        ws->MainFrame->Frame().setMenu(ws->Menu);
    m_WorkspaceManager.CloseAnalysisViews(index);
    m_WorkspaceManager.ShowAllViews(kShowNormal);
}
