/*
 * Implements the workspace record: which dictionary is in use and who owns it, the default links
 * between view kinds, and lookups of views, tracks and parameters. The dictionary methods change
 * the pointer in use together with the owned one, so code that reads Dictionary need not know the
 * owner. The cursor and zoom tables hold, per group and view kind, bits for the pane axes that
 * move together. The lookups return borrowed pointers, or null when nothing is there.
 */
#include "app/Workspace.h"

#include <initializer_list>

#include "core/ChartDB.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "gui/ChildWnd.h"
#include "karaoke/ExpressionHeuristics.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokeScore.h"
#include "recognition/PhoneticDictionary.h"
#include "singing/PerformanceModel.h"
#include "score/Score.h"
#include "score/ScoreFile.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerTemplate.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/Sound.h"

namespace {

// Kind lists with inclusive ranges: {a, b} covers a .. b.
using KindRanges = std::initializer_list<std::pair<int, int>>;

// Assigns rather than ORs, so a kind listed twice for a row keeps the last value, and ranges must
// stay within 0 to 79. Callers name T because an int literal would conflict with the row's element
// type in deduction.
template <class T> void SetKinds(T (&row)[CWorkspace::kViewKinds], KindRanges kinds, T value)
{
    for (const auto& [first, last] : kinds)
        for (int kind = first; kind <= last; ++kind)
            row[kind] = value;
}

} // namespace

CWorkspace::CWorkspace() = default;

// The articulation lock and path are declared after Views and so are destroyed before it; a player
// must have stopped reading them by then.
CWorkspace::~CWorkspace()
{
    // A workspace dropped without CloseView still ends its windows' players before the windows.
    for (auto& view : Views)
        if (view)
            view->StopPlayback();
}

void CWorkspace::SetDictionary(std::unique_ptr<CPhoneticDictionary> own)
{
    OwnedDictionary = std::move(own);
    Dictionary = OwnedDictionary.get();
}

// Borrowing the dictionary the workspace already owns keeps it alive; freeing it would leave
// Dictionary dangling.
void CWorkspace::BorrowDictionary(CPhoneticDictionary* other)
{
    if (OwnedDictionary.get() != other)
        OwnedDictionary.reset();
    Dictionary = other;
}

// A borrowed dictionary is forgotten too, and the result is then null unless the workspace also
// owns it.
std::unique_ptr<CPhoneticDictionary> CWorkspace::TakeDictionary()
{
    Dictionary = nullptr;
    return std::move(OwnedDictionary);
}

void CWorkspace::SetDefaultLinks()
{
    for (auto& row : CursorLinks)
        std::fill(std::begin(row), std::end(row), 0);
    for (auto& row : ZoomLinks)
        std::fill(std::begin(row), std::end(row), 0);
    for (auto& row : ValueLinks)
        std::fill(std::begin(row), std::end(row), 0);

    // Group 0 time, 1 frequency, 2 level; cursor group 3 serves the articulation functions alone.
    SetKinds<unsigned char>(CursorLinks[0],
                            {{0, 0}, {2, 10}, {12, 20}, {22, 29}, {35, 35}, {53, 65}, {67, 73}, {76, 77}}, 1);
    SetKinds<unsigned char>(CursorLinks[1], {{35, 35}}, 1);
    SetKinds<unsigned char>(CursorLinks[1],
                            {{3, 3}, {5, 5}, {13, 13}, {15, 15}, {23, 23}, {25, 25}, {36, 36}, {53, 53}, {64, 64}}, 2);
    SetKinds<unsigned char>(CursorLinks[1], {{0, 0}, {10, 10}, {20, 20}, {31, 32}}, 4);
    // Kind 2 gets 2 | 4 = 6, so both its pane 0 y axis and its pane 1 follow the frequency cursor.
    SetKinds<unsigned char>(CursorLinks[1], {{2, 2}, {12, 12}, {22, 22}}, 2 | 4);
    SetKinds<unsigned char>(CursorLinks[1], {{11, 11}}, 1 | 16);
    SetKinds<unsigned char>(CursorLinks[1], {{1, 1}, {21, 21}, {66, 66}, {74, 74}, {78, 79}}, 1 | 4 | 16);
    SetKinds<unsigned char>(
        CursorLinks[2],
        {{1, 1}, {6, 7}, {11, 11}, {16, 17}, {21, 21}, {26, 27}, {35, 35}, {54, 54}, {65, 65}, {67, 71}, {78, 79}}, 2);
    SetKinds<unsigned char>(CursorLinks[2], {{2, 2}, {12, 12}, {22, 22}, {31, 32}}, 8);
    SetKinds<unsigned char>(CursorLinks[3], {{34, 34}}, 1);

    // Zoom leaves out kinds 31, 32 and 34 to 36, which do have cursor links, and its group 3 stays
    // empty.
    SetKinds<unsigned char>(ZoomLinks[0], {{0, 0}, {2, 10}, {12, 20}, {22, 29}, {53, 65}, {67, 73}, {76, 77}}, 1);
    SetKinds<unsigned char>(ZoomLinks[1], {{3, 3}, {13, 13}, {23, 23}, {53, 53}}, 2);
    SetKinds<unsigned char>(ZoomLinks[1], {{0, 0}, {10, 10}, {20, 20}}, 4);
    SetKinds<unsigned char>(ZoomLinks[1], {{1, 1}, {11, 11}, {21, 21}, {66, 66}, {74, 74}, {78, 79}}, 1 | 4);
    SetKinds<unsigned char>(ZoomLinks[1], {{2, 2}, {12, 12}, {22, 22}}, 2 | 4);
    SetKinds<unsigned char>(
        ZoomLinks[2], {{1, 1}, {6, 7}, {11, 11}, {16, 17}, {21, 21}, {26, 27}, {54, 54}, {65, 65}, {67, 71}, {78, 79}},
        2);
    SetKinds<unsigned char>(ZoomLinks[2], {{2, 2}, {12, 12}, {22, 22}}, 8);

    SetKinds<std::int32_t>(ValueLinks[0], {{0, 2}, {8, 8}, {10, 12}, {18, 18}, {20, 22}, {28, 28}, {61, 79}}, 1);
    // WorkspaceType must be set before this runs. Kind 33 then belongs to value groups 0 and 4 at
    // once.
    if (WorkspaceType == kSmsFileWorkspace)
        ValueLinks[0][33] = 1;
    SetKinds<std::int32_t>(ValueLinks[4], {{33, 33}, {35, 35}}, 1);
}

CChildWnd* CWorkspace::GetView(int kind) const
{
    return kind >= 0 && kind < kViewKinds ? Views[kind].get() : nullptr;
}

// Ignores the tag, so a cleared reference asks for track 0 of generic 0; the slot overload tests
// the tag first.
CSmsTrack* CWorkspace::FindTrack(const TrackReference& reference) const
{
    return SmsFile ? SmsFile->GetTrack(reference.GenericIndex, reference.TrackIndex) : nullptr;
}

CSmsTrack* CWorkspace::FindTrack(TrackSlot slot)
{
    const TrackReference* reference = nullptr;
    switch (slot) {
    case TrackSlot::Input:
        reference = &InputTrack;
        break;
    case TrackSlot::Hybrid:
        reference = &HybridTrack;
        break;
    case TrackSlot::Output:
        reference = &OutputTrack;
        break;
    case TrackSlot::Linked:
        reference = &LinkedTrack;
        break;
    }
    // Only a set reference names a track.
    return reference && reference->IsValid() ? FindTrack(*reference) : nullptr;
}

CSmsAnalysisParams* CWorkspace::GetAnalysisParams(bool create)
{
    if (!AnalysisParams && create)
        AnalysisParams = std::make_unique<CSmsAnalysisParams>();
    return AnalysisParams.get();
}
