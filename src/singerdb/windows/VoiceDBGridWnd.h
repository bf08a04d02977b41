// The base of the voice-database grid views: a horizontal strip of cells, one per phoneme of the
// workspace's phonetic dictionary, each with a header (the phoneme's name, raised or sunken when
// selected, tinted when voiced), the model rows of its kind and the count of PhUs of the phoneme's unit
// in the current category (a red cross when there is none). The strip scrolls horizontally. The voice
// database belongs to the singer-database tree.
#pragma once

#include <functional>
#include <string>

#include "gui/ChildWnd.h"

class CChunkArray;
class CPhoneticDictionary;
class CTemplateUnit;
class CVoiceDB;
class CWorkspace;
class CWorkspaceManager;

class CVoiceDBGridWnd : public CChildWnd {
public:
    static constexpr int kHeaderHeight = 14;
    // Generated menu ids: the first and the second model-source popups, one id per phoneme each, in
    // ranges of their own.
    static constexpr int kFirstSourceCommand = 0x40000;
    static constexpr int kSecondSourceCommand = 0x50000;
    static constexpr int kSourceCommandRange = 0x10000;

    CVoiceDBGridWnd(CWorkspaceManager* manager, const platform::Font* fonts, CTipMDIFrame* frame, const char* caption);

    void SetVoiceDB(CVoiceDB* db) { m_pVoiceDB = db; }
    // The cell of a press in the header row at client (x, y); -1 outside it or beyond the last phoneme.
    int CellAt(int x, int y) const;
    // The cell under client x anywhere in the pane (1 .. n - 1 get tips); -1 outside the pane.
    int CellUnder(int x, int y) const;
    // The workspace's current category node (null: none).
    CChunkArray* Category() const;

    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int OnPlayButton(int) override { return 0; }
    int FormatCursorText(double, double, int, std::string*) override { return 0; }
    int OnLButtonUp(int keys, int x, int y) override { return CChildWnd::OnLButtonUp(keys, x, y); }
    int OnChar(int character) override { return CChildWnd::OnChar(character); }
    // The kind's fixed row height in the tiling, then the base.
    void SetViewKind(int kind) override;

    CVoiceDB* m_pVoiceDB = nullptr;
    int m_CellWidth = 18;
    int m_SelectedCell = 0;

protected:
    // Where the count of a cell goes: its area, the centre of its text and the cross's rows.
    struct CountArea {
        int top = 14, height = 20, centre = 24, crossTop = 15, crossBottom = 33;
    };
    virtual CountArea Area() const = 0;
    // The number shown in cell i (0 or less: the cross).
    virtual int CountOf(int cell) const = 0;
    // The kind's model rows of cell i at x.
    virtual void DrawModelRows(platform::Painter& dc, int cell, int x) {}
    // Draws something instead of the count and the cross (the alias names); true when it did.
    virtual bool DrawInsteadOfCount(platform::Painter& dc, int cell, int x) { return false; }
    // The note and vibrato grids draw the top and left header edges grey for voiced cells too.
    virtual bool GreyHeaderEdges() const { return false; }
    // The pane rows of the grid (without caption and scroll bar).
    virtual int FixedRowHeight() const = 0;

    const CPhoneticDictionary* Dictionary() const;
    int PhonemeCount() const;
    // The phoneme's name, bounded to its record; empty for an index outside the dictionary.
    std::string PhonemeName(int index) const;
    bool IsVoiced(int index) const;
    // The unit of the current category by id or by the phoneme's name; null when absent.
    CTemplateUnit* UnitById(int id) const;
    CTemplateUnit* UnitByName(int phoneme) const;
    int PhUCount(const CTemplateUnit* unit) const;
    // The strip's width and the pane x of cell 0.
    int StripWidth() const { return PhonemeCount() * m_CellWidth; }
    int StripLeft() const;
    // A box of the model rows: raised grey or sunken white.
    void DrawRowBox(platform::Painter& dc, const platform::Rect& r, bool sunken);
    // Text centred in the cell at top y.
    void CentredText(platform::Painter& dc, int x, int y, const std::string& text, platform::Colour colour);
    // A press in the header: the cell picked (with setPhoneme the workspace's current phoneme too), the
    // view redrawn and `select` run with the cell; a press beyond the last phoneme does nothing, one
    // elsewhere goes to the base.
    int PickCell(int keys, int x, int y, bool setPhoneme, const std::function<void(int cell)>& select);
    // Finds unit `cell` of the current category (by id or name), creating and saving it when missing;
    // null without a category.
    CTemplateUnit* EnsureUnit(int kind, bool byName);
    // Writes the unit's header in place and redraws.
    void RewriteAndRedraw(CTemplateUnit* unit);
    CWorkspace* Workspace() const;
    CChildWnd* OpenView(int kind) const;

    CWorkspaceManager* m_pManager;
    const platform::Font* m_pFonts;
    platform::Image m_Back;

private:
    void DrawCell(platform::Painter& dc, int cell, int x);
    void UpdateScrollRange(PlotPane& pane);
};
