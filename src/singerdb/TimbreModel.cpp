/*
 * Keeps a phoneme's frames in named child lists, orders each of the three known lists by its own
 * value and finds the frames around a requested value. AddFrame makes a missing list, adds the
 * frame and sorts again, which gives FindFrames an ordered list to bracket. Calls by list number
 * are turned into names and run through the same code. On loading, ReadBody clears the
 * constructor's lists so that the stored ones can take their place, and Read then checks that a
 * folder-mode model has all three.
 */
#include "singerdb/TimbreModel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ChunkFile.h"
#include "singerdb/KeyBracket.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreFrameList.h"
#include "smsmodel/SmsFrame.h"

namespace {

// The position in this table is the list number: 0 pitch, 1 dynamics, 2 opening. The cases in
// ValueOf depend on this order.
constexpr const char* kListNames[CTimbreModel::kListCount] = {"pitch", "dynamics", "opening"};
constexpr int kOpeningWord = 134;
constexpr int kDynamicsWord = 135;

// Gives -1 for null and for names outside the table. SortList then leaves the list alone and
// GetFrameValue writes nothing, while FindFrames falls back to number 0.
int ListNumber(const char* list)
{
    for (int i = 0; i < CTimbreModel::kListCount; ++i)
        if (list && std::strcmp(list, kListNames[i]) == 0)
            return i;
    return -1;
}

// A missing frame or one without features counts as 0.0, so it still takes part in sorting and
// lookup.
float FeatureWord(const CSmsFrame* frame, int word)
{
    const SmsFrameFeatures* features = frame ? frame->GetFeatures() : nullptr;
    return features ? features->value[static_cast<size_t>(word)] : 0.0f;
}

// The value of a frame under list number 0..2.
float ValueOf(const CTimbreFrame* frame, int list)
{
    const CSmsFrame* f = frame->GetFrame();
    switch (list) {
    case 0:
        return f ? f->GetStoredPitch() : 0.0f;
    case 1:
        return FeatureWord(f, kDynamicsWord);
    default:
        return FeatureWord(f, kOpeningWord);
    }
}

} // namespace

const char* CTimbreModel::ListName(int list)
{
    return list >= 0 && list < kListCount ? kListNames[list] : nullptr;
}

CTimbreModel::CTimbreModel() : CChunkArray(kTag, /*ownsChildren=*/1, 0, 4)
{
    SetFolderMode(1);
    for (const char* name : kListNames) {
        auto* list = new CTimbreFrameList;
        list->SetName(name);
        list->SetModified(1); // a new model stores its three lists, empty or not
        AddChild(list);
    }
}

std::unique_ptr<CChunk> CTimbreModel::CreateObject()
{
    auto model = std::make_unique<CTimbreModel>();
    model->id = -1;
    return model;
}

int CTimbreModel::WriteBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    file->WriteInt(&id);
    return 0;
}

int CTimbreModel::ReadBody(CChunkFile* file)
{
    if (!file->IsOpen())
        return 1;
    // RemoveChild only detaches here, so each list is fetched before removal and deleted by hand.
    // Without the loop the stored lists would be added beside the constructor's lists of the same
    // names.
    while (GetChildCount() > 0) {
        CChunk* list = GetChildAt(0);
        RemoveChild(0);
        delete list;
    }
    if (!file->CheckSize(1, 4))
        return kChunkBadRecord;
    file->ReadInt(&id);
    return 0;
}

int CTimbreModel::Read(CChunkFile* file)
{
    const int result = CChunkArray::Read(file);
    // Only a folder-mode model that the base class read without error is checked for its lists;
    // other results pass through unchanged.
    if (result != 0 || !IsFolderMode())
        return result;
    for (const char* name : kListNames)
        if (!FindChild(name)) {
            file->NoteDamagedFile(GetPath() + EscapeName(name), /*missing=*/true);
            return kChunkMissingFile;
        }
    return 0;
}

CChunkArray* CTimbreModel::GetList(const char* list) const
{
    return dynamic_cast<CChunkArray*>(FindChild(list));
}

CTimbreFrame* CTimbreModel::GetFrame(const char* list, int index) const
{
    const CChunkArray* frames = GetList(list);
    return frames ? dynamic_cast<CTimbreFrame*>(frames->GetChildAt(index)) : nullptr;
}

int CTimbreModel::GetFrameCount(const char* list) const
{
    const CChunkArray* frames = GetList(list);
    return frames ? frames->GetChildCount() : 0;
}

int CTimbreModel::GetFrameValue(const char* list, int index, float* value) const
{
    const CChunkArray* frames = GetList(list);
    if (!frames)
        return 1;
    const auto* frame = dynamic_cast<const CTimbreFrame*>(frames->GetChildAt(index));
    if (!frame)
        return 2;
    const int number = ListNumber(list);
    if (number >= 0)
        *value = ValueOf(frame, number);
    return 0;
}

int CTimbreModel::GetValueRange(const char* list, float* first, float* last) const
{
    // An empty list already stops here with 2, so the index count - 1 below is at least 0. With a
    // single frame, first and last get the same value.
    if (const int result = GetFrameValue(list, 0, first))
        return result;
    return GetFrameValue(list, GetFrameCount(list) - 1, last);
}

int CTimbreModel::AddFrame(std::unique_ptr<CTimbreFrame> frame, const char* list)
{
    if (!list)
        return 1;
    // The frame was passed by value, so it is destroyed on this return.
    if (!*list)
        return 0;
    CChunkArray* frames = GetList(list);
    // The list is looked up before the frame is checked, so a null frame with an unknown name
    // leaves a new empty list behind and returns 1.
    if (!frames) {
        auto* created = new CTimbreFrameList;
        created->SetName(list);
        created->SetModified(1);
        AddChild(created);
        frames = created;
    }
    if (!frame || frames->AddChild(frame.release()) < 0)
        return 1;
    frames->SetModified(1);
    SortList(list);
    return 0;
}

void CTimbreModel::SortList(const char* list)
{
    const int number = ListNumber(list);
    CChunkArray* frames = GetList(list);
    if (number < 0 || !frames)
        return;
    std::vector<CChunk*> all;
    // Empties the list from the front without deleting anything; the vector holds the only
    // pointers until the children are added back below.
    while (frames->GetChildCount() > 0) {
        all.push_back(frames->GetChildAt(0));
        frames->RemoveChild(0);
    }
    auto value = [number](CChunk* c) {
        const auto* frame = dynamic_cast<const CTimbreFrame*>(c);
        return frame ? ValueOf(frame, number) : 0.0f;
    };
    // The sort is stable, so frames of equal value keep the order they were added in: pitches 220,
    // 180, 220 become 180, the first 220, the second 220.
    std::stable_sort(all.begin(), all.end(), [&](CChunk* a, CChunk* b) { return value(a) < value(b); });
    for (CChunk* c : all)
        frames->AddChild(c);
}

int CTimbreModel::RemoveFrame(const char* list, int index, std::unique_ptr<CTimbreFrame>* taken)
{
    CChunkArray* frames = GetList(list);
    if (!frames)
        return 0;
    // Fetched before the removal, because afterwards the index no longer leads to this child.
    CChunk* child = frames->GetChildAt(index);
    if (frames->RemoveChild(index) == 0) {
        frames->SetModified(1);
        if (taken)
            taken->reset(dynamic_cast<CTimbreFrame*>(child));
        // Without a slot to hand the frame back, or when the child is no timbre frame and the cast
        // gave null, nobody owns the detached child, so it is deleted here.
        if (!taken || !*taken)
            delete child;
    }
    return 0;
}

int CTimbreModel::FindFrames(const char* list, float value, CTimbreFrame** lower, CTimbreFrame** upper,
                             float* frac) const
{
    *lower = nullptr;
    *upper = nullptr;
    *frac = 0.0f;
    const CChunkArray* frames = GetList(list);
    const int n = frames ? frames->GetChildCount() : 0;
    if (n == 0)
        return 0;
    // A list of another name is bracketed by pitch, number 0.
    const int number = std::max(ListNumber(list), 0);
    auto valueAt = [&](int i) {
        const auto* frame = dynamic_cast<const CTimbreFrame*>(frames->GetChildAt(i));
        return frame ? static_cast<double>(ValueOf(frame, number)) : 0.0;
    };
    const KeyBracket bracket = BracketKey(n, value, valueAt);
    const int j = bracket.lower;
    const double f = bracket.fraction;
    *lower = dynamic_cast<CTimbreFrame*>(frames->GetChildAt(j));
    // The last frame has no neighbour above: with n = 3 and j = 2 upper stays null, and with a
    // single frame it is null for every value.
    if (f > 0.0 && j < n - 1)
        *upper = dynamic_cast<CTimbreFrame*>(frames->GetChildAt(j + 1));
    *frac = static_cast<float>(f);
    return 0;
}

int CTimbreModel::GetFrameValueByList(int list, int index, float* value) const
{
    return GetFrameValue(ListName(list), index, value);
}

int CTimbreModel::GetValueRangeByList(int list, float* first, float* last) const
{
    return GetValueRange(ListName(list), first, last);
}

int CTimbreModel::RemoveFrameByList(int list, int index)
{
    // A number outside 0..2 gives 0, the same answer as a missing list in RemoveFrame.
    if (!ListName(list))
        return 0;
    return RemoveFrame(ListName(list), index);
}
