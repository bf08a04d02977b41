// The user score files (".seg"): the version 2.0 format with its region count per note, and the
// first format with six region slots per note in type order; the frame-pitch text.
#include <algorithm>
#include <array>

#include "core/NumberConversion.h"
#include "core/StringFormat.h"
#include "core/WholeFile.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/TextScanner.h"
#include "platform/MessageSink.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// Types below kTransition are added in number order by the first format's reader; these two are
// handled apart.
constexpr int kTransition = 4;
constexpr int kSilence = 5;
// The shortest note a file can describe (its header lines with one-digit values and no blanks).
constexpr std::size_t kMinNoteBytes = 48;

const CExpressionModel& Names(const CExpressionModel* model)
{
    // Built on first use and kept until the program ends, so the returned reference stays valid
    // for callers that pass no model.
    static const CExpressionModel taxonomy;
    return model ? *model : taxonomy;
}

int WriteText(const std::string& path, const std::string& text)
{
    if (!wholefile::Write(path.c_str(), text)) {
        platform::messages().show("Cannot open the file for writing!");
        return 1;
    }
    return 0;
}

// The label's name in its type, label 0's for an index the type does not have.
std::string LabelName(const CExpressionRegionType& type, int label)
{
    // Label 0 is also what the reader falls back to for an unknown name.
    return label >= 0 && label < type.GetLabelCount() ? type.LabelName(label) : type.LabelName(0);
}

// Texts go into the file whole, every byte the reader keeps (a NUL byte included).
std::string NoteHeader(const CExpressionNote& note, int position)
{
    // position is the note's place in the score and is written as Actual, beside the source index
    // written as Original.
    return "\n* Type:" + note.type +
           FormatString("\nOriginal %d\nActual %d\nBegin %lf\nDuration %lf\nEnergy %f\nPitch %f\n", note.sourceIndex,
                        position, note.begin, note.duration, static_cast<double>(note.energy),
                        static_cast<double>(note.pitch));
}

// " Name: ...", "\tLabel: ...", then begin and end as "\t<gap>Begin: %lf" and "\t<gap>End: %lf".
std::string RegionLines(const CExpressionRegionType& type, int label, const CExpressionRegion& region, const char* gap)
{
    // The formats differ here only in gap: version 2.0 passes one blank and the first format an
    // empty string. RegionBody reads both.
    return " Name: " + type.name + "\n\tLabel: " + LabelName(type, label) +
           FormatString("\n\t%sBegin: %lf\n\t%sEnd: %lf\n", gap, region.begin, gap, region.end);
}

// Reading one file: the scanner, the messages naming the file and line, and the label lookup.
class UserScoreReader {
public:
    // path_ and model_ are references, so both objects have to outlive the reader.
    UserScoreReader(const std::string& text, const std::string& path, const CExpressionModel& model)
        : in(text), path_(path), model_(model)
    {
    }

    // Names the line the scanner has reached and returns 1, so the parsers can return the call
    // directly.
    int Fail(const char* what)
    {
        platform::messages().show(
            FormatString("The user score file %s is damaged (line %d): %s", path_.c_str(), in.Line(), what));
        return 1;
    }

    bool NoteCount(int* count)
    {
        // Bounds the count by the bytes left before the parsers allocate that many notes: with 480
        // bytes remaining, 10 notes pass and 11 are refused. The sign is tested first because a
        // negative count would become huge in the cast.
        return in.Int(count) && *count >= 0 && static_cast<std::size_t>(*count) <= in.Remaining() / kMinNoteBytes;
    }

    bool Header(CExpressionNote* note)
    {
        // Actual is read only to get past it. A note's place in the file decides its position in
        // the score.
        int actual = 0;
        // The chain consumes the fields in the order NoteHeader writes them and stops at the first
        // mismatch, possibly with some fields already set; the parsers then give up the whole
        // file.
        return in.Match(" * Type:") && in.WordOnLine(&note->type, CExpressionNote::kMaxTypeText) &&
               in.Match(" Original") && in.Int(&note->sourceIndex) && in.Match(" Actual") && in.Int(&actual) &&
               in.Match(" Begin") && in.Double(&note->begin) && in.Match(" Duration") && in.Double(&note->duration) &&
               in.Match(" Energy") && in.Float(&note->energy) && in.Match(" Pitch") && in.Float(&note->pitch);
    }

    // "Label: %s", "Begin: %lf", "End: %lf" of a region of the type.
    bool RegionBody(int type, CExpressionRegion* region)
    {
        // Runs after the caller has consumed the Name line. The type has to exist in the model,
        // since its entry is used without a null test. A malformed line returns false, while an
        // unknown label only shows a message and becomes label 0.
        std::string label;
        if (!in.Match(" Label:") || !in.Word(&label, CExpressionModel::kMaxName) || !in.Match(" Begin:") ||
            !in.Double(&region->begin) || !in.Match(" End:") || !in.Double(&region->end))
            return false;
        region->typeIndex = type;
        region->labelIndex = model_.GetType(type)->FindLabel(label);
        if (region->labelIndex < 0) {
            platform::messages().show("Label not found, using default label");
            region->labelIndex = 0;
        }
        return true;
    }

    // Public because the parsers match the lines that differ between the formats themselves.
    CTextScanner in;

private:
    const std::string& path_;
    const CExpressionModel& model_;
};

} // namespace

std::string CExpressionScore::FormatUserScoreV2(const CExpressionModel* model) const
{
    const CExpressionModel& names = Names(model);
    std::string out = FormatString("%d\n", GetNoteCount());
    for (int i = 0; i < GetNoteCount(); ++i) {
        const CExpressionNote& note = Note(i);
        std::string regions;
        // The count stands ahead of the regions in the file, so their text is collected first.
        // Regions whose type the model lacks are skipped and not counted: three regions with one
        // such type give nExpRegions 2.
        int written = 0;
        for (int r = 0; r < note.regionCount; ++r) {
            const CExpressionRegion& region = *note.Region(r);
            const CExpressionRegionType* type = names.GetType(region.typeIndex);
            if (!type)
                continue;
            regions += RegionLines(*type, region.labelIndex, region, " ");
            ++written;
        }
        out += NoteHeader(note, i) + FormatString("nExpRegions %d\n", written) + regions;
    }
    return out;
}

std::string CExpressionScore::FormatUserScore(const CExpressionModel* model) const
{
    const CExpressionModel& names = Names(model);
    std::string out = FormatString("%d\n", GetNoteCount());
    for (int i = 0; i < GetNoteCount(); ++i) {
        const CExpressionNote& note = Note(i);
        out += NoteHeader(note, i);
        // One slot per type, in type order, filled with the note's first region of that type.
        // Further regions of the same type are not written, and the order of the regions within
        // the note is lost.
        for (int t = 0; t < CExpressionModel::kTypeCount; ++t) {
            const CExpressionRegion* region = note.FindRegionByType(t);
            const CExpressionRegionType* type = names.GetType(t);
            if (!region || !type) {
                // Keeps the slot's place, because the reader takes the type from the slot number.
                out += " Name: null\n";
                continue;
            }
            out += RegionLines(*type, region->labelIndex, *region, "");
        }
    }
    return out;
}

int CExpressionScore::WriteUserScoreV2(const std::string& path, const CExpressionModel* model) const
{
    // The text is complete in memory before the file is written.
    return WriteText(path, FormatUserScoreV2(model));
}

int CExpressionScore::WriteUserScore(const std::string& path, const CExpressionModel* model) const
{
    return WriteText(path, FormatUserScore(model));
}

int CExpressionScore::ReadUserScoreV2(const std::string& path, const CExpressionModel* model)
{
    std::string text;
    if (!wholefile::Read(path.c_str(), &text))
        return 1;
    return ParseUserScoreV2(text, path, model);
}

int CExpressionScore::ReadUserScore(const std::string& path, const CExpressionModel* model)
{
    std::string text;
    if (!wholefile::Read(path.c_str(), &text))
        return 1;
    return ParseUserScore(text, path, model);
}

// Reads into a separate vector and moves it into notes only after the last note has parsed, so a
// damaged file leaves the score unchanged. The curve and frameCount are not touched.
int CExpressionScore::ParseUserScoreV2(const std::string& text, const std::string& path, const CExpressionModel* model)
{
    const CExpressionModel& names = Names(model);
    UserScoreReader reader(text, path, names);
    int count = 0;
    if (!reader.NoteCount(&count))
        return reader.Fail("no note count, or more notes than the file can hold");
    std::vector<CExpressionNote> read(static_cast<std::size_t>(count));
    for (CExpressionNote& note : read) {
        int regionCount = 0;
        if (!reader.Header(&note) || !reader.in.Match(" nExpRegions") || !reader.in.Int(&regionCount))
            return reader.Fail("a note line is missing or malformed");
        // With this bound, AddRegion below has a free slot for each region read.
        if (regionCount < 0 || regionCount > CExpressionNote::kMaxRegions)
            return reader.Fail("a note has more than six regions");
        for (int r = 0; r < regionCount; ++r) {
            std::string name;
            if (!reader.in.Match(" Name:") || !reader.in.Word(&name, CExpressionModel::kMaxName))
                return reader.Fail("a region line is missing or malformed");
            // The type is looked up by name, unlike in the first format, and the regions keep the
            // order of the file.
            const int type = names.FindTypeIndex(name);
            if (type < 0)
                return reader.Fail("unknown region type");
            auto region = std::make_unique<CExpressionRegion>();
            if (!reader.RegionBody(type, region.get()))
                return reader.Fail("a region line is missing or malformed");
            note.AddRegion(std::move(region));
        }
    }
    notes = std::move(read);
    return 0;
}

// Reads a fixed row of slots per note and rebuilds the region order from the types, since the file
// does not hold it. As in ParseUserScoreV2, notes changes only after the last note has parsed.
int CExpressionScore::ParseUserScore(const std::string& text, const std::string& path, const CExpressionModel* model)
{
    const CExpressionModel& names = Names(model);
    UserScoreReader reader(text, path, names);
    int count = 0;
    if (!reader.NoteCount(&count))
        return reader.Fail("no note count, or more notes than the file can hold");
    std::vector<CExpressionNote> read(static_cast<std::size_t>(count));
    for (CExpressionNote& note : read) {
        if (!reader.Header(&note))
            return reader.Fail("a note line is missing or malformed");
        // Owned by this pass of the loop, so slots not moved into the note are freed when the pass
        // ends, also on a failure.
        std::array<std::unique_ptr<CExpressionRegion>, CExpressionModel::kTypeCount> slots;
        for (int t = 0; t < CExpressionModel::kTypeCount; ++t) {
            std::string name;
            if (!reader.in.Match(" Name:") || !reader.in.Word(&name, CExpressionModel::kMaxName))
                return reader.Fail("a region slot is missing or malformed");
            // Only "null" has a meaning here; another name is not compared with the slot's type.
            if (name == "null")
                continue;
            slots[static_cast<std::size_t>(t)] = std::make_unique<CExpressionRegion>();
            if (!reader.RegionBody(t, slots[static_cast<std::size_t>(t)].get()))
                return reader.Fail("a region line is missing or malformed");
        }
        // A silence stands alone: regions read into other slots of this note are dropped.
        if (slots[kSilence]) {
            note.AddRegion(std::move(slots[kSilence]));
            continue;
        }
        // The transition goes first although its type number is higher than those below. Filled
        // slots 1, 3 and 4 give the order 4, 1, 3. At most five regions are added, which fits the
        // note's six.
        if (slots[kTransition])
            note.AddRegion(std::move(slots[kTransition]));
        for (int t = 0; t < kTransition; ++t)
            if (slots[static_cast<std::size_t>(t)])
                note.AddRegion(std::move(slots[static_cast<std::size_t>(t)]));
    }
    notes = std::move(read);
    return 0;
}

int CExpressionScore::SaveFramePitches(const std::string& path, const CSmsTrack* track) const
{
    // Stays 0 without a track, without a region or with a period that is not positive, and the
    // file is then written empty.
    int n = 0;
    const CSmsRegion* region = track && track->GetRegionCount() > 0 ? track->GetRegion(0) : nullptr;
    // The period was tested above, so the division is valid. A duration of 1.0 and a period of 0.3
    // allow 3 frames; a region of 5 frames then gives 3 lines, one of 2 frames gives 2.
    if (region && track->GetFramePeriod() > 0.0)
        n = std::min(region->GetFrameCount(), TruncateToInt(track->GetDuration() / track->GetFramePeriod()));
    std::string out;
    for (int i = 0; i < n; ++i) {
        CSmsFrame scratch;
        const CSmsFrame* frame = region->GetFrameContent(i, &scratch);
        // A frame that cannot be had is written with pitch 0, so the frame numbers run without
        // holes.
        out += FormatString("Frame: %d - Pitch: %f\n", i, frame ? static_cast<double>(frame->GetStoredPitch()) : 0.0);
    }
    return WriteText(path, out);
}
