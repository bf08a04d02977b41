#include "karaoke/ExpressionScore.h"

#include <cstdio>
#include <cstring>

#include "karaoke/ExpressionModel.h"
#include "platform/MessageSink.h"

bool CExpressionNote::IsSilence() const
{
    return type == "Silence";
}

bool CExpressionNote::AddRegion(std::unique_ptr<CExpressionRegion> region)
{
    if (regionCount >= kMaxRegions)
        return false;
    regions[static_cast<std::size_t>(regionCount++)] = std::move(region);
    return true;
}

int CExpressionScore::FindNoteAtTime(double t, int* index, double* into, double* left) const
{
    const int n = GetNoteCount();
    if (n == 0) {
        *index = -1;
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        const CExpressionNote& note = Note(i);
        if (note.begin > t) {
            *index = i;
            *into = 0.0;
            *left = note.duration;
            return 1;
        }
        if (t <= note.begin + note.duration) {
            *index = i;
            *into = t - note.begin;
            *left = note.duration - *into;
            return 1;
        }
    }
    *index = n - 1;
    *into = Note(n - 1).duration;
    *left = 0.0;
    return 1;
}

void CExpressionScore::SetNoteCount(int n)
{
    if (n < 0 || n == GetNoteCount())
        return;
    const bool had = !notes.empty();
    notes.resize(static_cast<std::size_t>(n));
    if (!had)
        for (int i = 0; i < n; ++i)
            notes[static_cast<std::size_t>(i)].sourceIndex = i;
}

int CExpressionScore::WriteUserScoreV2(const std::string& path, const CExpressionModel* model) const
{
    const std::string partial = path + ".partial";
    std::FILE* f = std::fopen(partial.c_str(), "wt+");
    if (!f) {
        platform::messages().show("Cannot open the file for writing!");
        return 1;
    }
    CExpressionModel fallback;
    const CExpressionModel& names = model ? *model : fallback;
    bool ok = std::fprintf(f, "%d\n", GetNoteCount()) > 0;
    for (int i = 0; i < GetNoteCount() && ok; ++i) {
        const CExpressionNote& note = Note(i);
        ok = std::fprintf(f,
                          "\n* Type:%s\nOriginal %d\nActual %d\nBegin %lf\nDuration %lf\nEnergy %f\nPitch %f\n"
                          "nExpRegions %d\n",
                          note.type.c_str(), note.sourceIndex, i, note.begin, note.duration, note.energy, note.pitch,
                          note.regionCount) > 0;
        for (int r = 0; r < note.regionCount && ok; ++r) {
            const CExpressionRegion& region = *note.regions[static_cast<std::size_t>(r)];
            const CExpressionModel::RegionType* type = names.GetType(region.typeIndex);
            const bool labelled =
                type && region.labelIndex >= 0 && region.labelIndex < static_cast<int>(type->labels.size());
            ok = std::fprintf(f, " Name: %s\n\tLabel: %s\n\t Begin: %lf\n\t End: %lf\n", type ? type->name.c_str() : "",
                              labelled ? type->labels[static_cast<std::size_t>(region.labelIndex)].c_str() : "",
                              region.begin, region.end) > 0;
        }
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        platform::messages().show("Cannot open the file for writing!");
        return 1;
    }
    return 0;
}
