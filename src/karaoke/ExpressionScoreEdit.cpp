// The note edits of the karaoke pitch window: deleting a note or a silence, and turning a
// transition into release, silence and attack. A refused edit says why and changes nothing.
#include "karaoke/ExpressionScore.h"
#include "platform/MessageSink.h"

namespace {

constexpr int kAttack = 0;
constexpr int kRelease = 3;
constexpr int kTransition = 4;
constexpr int kSilence = 5;

// Returns the refusal code itself, so an edit can show its message and leave in one statement.
int Refuse(const char* text)
{
    platform::messages().show(text);
    return 1;
}

double End(const CExpressionNote& note)
{
    return note.begin + note.duration;
}

} // namespace

// Takes one of two ways. For a note with regions, a silence between two notes has its time handed
// to a neighbour or shared by both before the note is erased. For a note without regions, half its
// duration goes to the note before. The neighbour references point into the notes array, so the
// erase comes after their last use.
int CExpressionScore::DeleteNote(int r, double T)
{
    const int N = GetNoteCount();
    if (r < 0 || r >= N)
        return Refuse("There is no such note!");
    // The code below relies on a second note: with r = 0 it reads Note(1).
    if (N < 2)
        return Refuse("Cannot delete the only note of the score!");
    CExpressionNote& note = Note(r);
    if (note.regionCount > 0) {
        int silencePosition = 0;
        CExpressionRegion* silence = note.FindNextRegionByType(kSilence, &silencePosition);
        if (silence && r > 0 && r < N - 1) {
            CExpressionNote& before = Note(r - 1);
            CExpressionNote& after = Note(r + 1);
            if (CExpressionRegion* previous = before.FindRegionByType(kSilence)) {
                // The silence region before grows over this one, and its new length then becomes
                // the duration of its note.
                previous->SetEndOnGrid(silence->end, T);
                before.SetDurationOnGrid(previous->GetLength(), T);
            } else if (CExpressionRegion* next = after.FindRegionByType(kSilence)) {
                // Measured before the begin of the note after changes, so that note keeps its end.
                // If the note before ends at 2 and the one after runs from 3 to 5, D is 3 and the
                // latter becomes 2 to 5.
                const double D = End(after) - End(before);
                next->SetBeginOnGrid(silence->begin, T);
                after.SetBeginOnGrid(End(before), T);
                after.SetDurationOnGrid(D, T);
            } else {
                const CExpressionRegion* release =
                    before.regionCount > 0 ? before.Region(before.regionCount - 1) : nullptr;
                const CExpressionRegion* attack = after.regionCount > 0 ? after.Region(0) : nullptr;
                // Tested before the first change, so a refusal leaves the score as it was.
                if (!release || release->typeIndex != kRelease || !attack || attack->typeIndex != kAttack)
                    return Refuse("The notes around the silence need a release and an attack!");
                const double h = silence->GetLength() / 2;
                auto transition = std::make_unique<CExpressionRegion>(kTransition, 0);
                // The transition reaches from the begin of the release to the end of the attack,
                // covering the silence between. Both times are read here because the steps below
                // destroy those two regions.
                transition->begin = release->begin;
                transition->end = attack->end;
                const double afterEnd = End(after);
                before.RemoveRegion(before.regionCount - 1);
                // Replaces the attack in its slot, so regionCount stays right without AddRegion.
                after.regions[0] = std::move(transition);
                // With a silence from 2 to 3, the note before now ends at 2.5 and the note after
                // begins there, keeping its old end through afterEnd.
                before.SetDurationOnGrid(before.duration + h, T);
                after.SetBeginOnGrid(End(before), T);
                after.SetDurationOnGrid(afterEnd - after.begin, T);
            }
        }
        notes.erase(notes.begin() + r);
        return 0;
    }
    const double h = note.duration / 2;
    if (r == 0) {
        CExpressionNote& next = Note(1);
        if (next.IsSilence()) {
            next.SetBeginOnGrid(next.begin - h, T);
            notes.erase(notes.begin());
        } else {
            note.SetBeginOnGrid(0.0, T);
            note.SetDurationOnGrid(next.begin, T);
        }
        return 0;
    }
    CExpressionNote& before = Note(r - 1);
    before.SetDurationOnGrid(before.duration + h, T);
    if (r < N - 1)
        Note(r + 1).SetBeginOnGrid(End(before), T);
    notes.erase(notes.begin() + r);
    return 0;
}

int CExpressionScore::SplitTransition(int r, double T)
{
    const int N = GetNoteCount();
    if (r < 1 || r >= N)
        return Refuse("Only a note after another note has a transition to split!");
    // The note before will receive a release and needs a free slot. The note after needs none, as
    // its first region is replaced if it has any.
    if (Note(r - 1).regionCount >= CExpressionNote::kMaxRegions)
        return Refuse("A note holds at most six regions!");
    const double e = End(Note(r - 1));
    // The silence takes the last frame of the note before. With T = 0.01 and e = 2.00, the release
    // covers 1.98 to 1.99, the silence 1.99 to 2.00, and the attack begins at 2.00.
    const double l = e - T;
    CExpressionNote copy;
    copy.CopyFrom(Note(r), /*withRegions=*/true);
    // The copy becomes the note after, while position r turns into the silence. Inserting can move
    // the notes in memory, so the references below are taken only afterwards.
    notes.insert(notes.begin() + r + 1, std::move(copy));

    CExpressionNote& silenceNote = Note(r);
    silenceNote.ClearRegions();
    auto silence = std::make_unique<CExpressionRegion>(kSilence, 0);
    silence->SetBeginOnGrid(l, T);
    silence->SetEndOnGrid(l + T, T);
    silenceNote.AddRegion(std::move(silence));
    silenceNote.SetBeginOnGrid(l, T);
    silenceNote.SetDurationOnGrid(T, T);

    CExpressionNote& before = Note(r - 1);
    auto release = std::make_unique<CExpressionRegion>(kRelease, 0);
    release->SetBeginOnGrid(l - T, T);
    release->SetEndOnGrid(l, T);
    before.AddRegion(std::move(release));
    before.SetDurationOnGrid(before.duration - T, T);

    CExpressionNote& after = Note(r + 1);
    auto attack = std::make_unique<CExpressionRegion>(kAttack, 0);
    attack->SetBeginOnGrid(l + T, T);
    if (after.regionCount > 0) {
        // The old first region's end is read before the next line replaces, and so destroys, that
        // region.
        attack->SetEndOnGrid(after.Region(0)->end, T);
        after.regions[0] = std::move(attack);
    } else {
        attack->SetEndOnGrid(End(after), T);
        after.AddRegion(std::move(attack));
    }
    after.SetBeginOnGrid(l + T, T);
    after.SetDurationOnGrid(after.duration - T, T);
    return 0;
}
