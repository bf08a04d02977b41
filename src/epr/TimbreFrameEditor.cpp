/*
 * Edits one row of a frame through the pointers in the target, which also lead to the window's
 * selection indices. An operation first checks that the frame and the selected item exist, then
 * changes the frame in place and returns either a mask of effects for the window or a message
 * text. The edit mode decides which kind of item a press or key acts on, and an index of -1 stands
 * for no selection. In excitation mode that means the excitation curve itself, which some keys
 * treat differently from one of its resonances.
 */
#include "epr/TimbreFrameEditor.h"

#include <algorithm>

#include "core/Envelope.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhonemeModel.h"
#include "smsmodel/EpRFrameEdits.h"
#include "smsmodel/FrameFile.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/ResonanceFile.h"
#include "smsmodel/SmsFrame.h"

namespace {

// The level travels with the shape, because a paste needs both levels to correct the pasted
// values.
constexpr unsigned kShapeAndLevel = CSmsFrame::SpectralShape | CSmsFrame::Level;

// The row's resonances, excitation and spectral-shape residual.
unsigned RowBits(char row)
{
    return CSmsFrame::ResonanceBit(row) | CSmsFrame::ExcitationBit(row) | CSmsFrame::ShapeResidualBit(row);
}

} // namespace

// Guards the direct indexing of the row's arrays: the drags and SetResonance call it before they
// dereference an element, so a missing frame or a stale index ends in kNothing.
bool CTimbreFrameEditor::Held(bool excitation, int index) const
{
    const char r = static_cast<char>(t_.row);
    return t_.frame && (excitation ? t_.frame->HasExcitationResonance(r, index) : t_.frame->HasResonance(r, index));
}

// A successful add also selects the new item, so that a following drag or key acts on it. Zone
// points use only fx, the resonances only f and level.
int CTimbreFrameEditor::CtrlPress(double f, double level, double fx)
{
    CSmsFrame* frame = t_.frame;
    if (!frame)
        return kNothing;
    const char r = static_cast<char>(t_.row);
    switch (t_.mode) {
    case kZonePointMode:
        eprdrag::ToggleZonePoint(*frame, fx);
        return kRedraw | kPlayback;
    case kResonanceMode: {
        const int added = eprdrag::AddResonance(*frame, r, f, level);
        if (added >= 0) {
            *t_.selectedResonance = added;
            return kRedraw | kPlayback;
        }
        // Nothing was added, so the selection stays and no redraw is asked for, but the frame
        // still goes to the player.
        return kPlayback;
    }
    default: {
        const int added = eprdrag::AddExcitationResonance(*frame, r, f, level);
        if (added < 0)
            return kNothing;
        *t_.selectedExcitationResonance = added;
        return kRedraw | kPlayback;
    }
    }
}

int CTimbreFrameEditor::Select(double f, double level, double fx, double hzPerPixel, double dbPerPixel)
{
    const CSmsFrame* frame = t_.frame;
    if (!frame)
        return kBase;
    const char r = static_cast<char>(t_.row);
    if (t_.mode == kZonePointMode) {
        const CEnvelope* zones = frame->GetZonePoints();
        // The two end points cannot be selected: with 5 points only 1 to 3 are accepted, while 0
        // and 4 give -1. Without an envelope nearest is -1, so the test stops before it reads the
        // point count.
        const int nearest = zones ? zones->FindNearestPoint(fx) : -1;
        *t_.selectedZonePoint = nearest > 0 && nearest < zones->GetPointCount() - 1 ? nearest : -1;
        return kRedraw | kBase;
    }
    const bool excitation = t_.mode == kExcitationMode;
    const SmsEpRRow& row = frame->GetEpRRow(r);
    // Holds borrowed pointers to the resonances of one kind. The loops below rely on a row having
    // no more than kMaxResonances of them.
    const CResonance* list[kMaxResonances] = {};
    int count = 0;
    if (excitation && frame->HasExcitation(r))
        for (; count < row.excitationResonanceCount; ++count)
            list[count] = row.excitationResonances[static_cast<std::size_t>(count)].get();
    if (!excitation && frame->HasResonances(r))
        for (; count < row.resonanceCount; ++count)
            list[count] = row.resonances[static_cast<std::size_t>(count)].get();
    // A single resonance is not chosen by a click.
    if (!excitation && count < 2)
        return kBase;
    const int nearest = eprdrag::NearestResonance(*frame, r, list, count, f, level, hzPerPixel, dbPerPixel);
    // A miss is stored here, which moves the selection from a resonance to the excitation curve.
    // In resonance mode a miss keeps the previous selection instead.
    if (excitation) {
        *t_.selectedExcitationResonance = nearest;
        return kRedraw | kBase;
    }
    if (nearest < 0)
        return kBase;
    *t_.selectedResonance = nearest;
    return kRedraw | kBase;
}

int CTimbreFrameEditor::WidenSelected(bool excitation, double dy)
{
    const int index = excitation ? *t_.selectedExcitationResonance : *t_.selectedResonance;
    if (!Held(excitation, index))
        return kNothing;
    SmsEpRRow& row = t_.frame->GetEpRRow(static_cast<char>(t_.row));
    // The bandwidth changes in place, so the resonance keeps its index and the selection stays
    // valid.
    eprdrag::WidenBandwidth(excitation ? *row.excitationResonances[static_cast<std::size_t>(index)]
                                       : *row.resonances[static_cast<std::size_t>(index)],
                            dy);
    return kRedraw | kPlayback;
}

int CTimbreFrameEditor::MoveSelected(bool excitation, double f, double level)
{
    const int index = excitation ? *t_.selectedExcitationResonance : *t_.selectedResonance;
    if (!Held(excitation, index))
        return kNothing;
    const char r = static_cast<char>(t_.row);
    // An excitation resonance keeps its index and bandwidth, and its amplitude is derived from the
    // pressed level. For an ordinary resonance, MoveResonance returns the index to select
    // afterwards, which replaces the old one.
    if (excitation) {
        CResonance& e = *t_.frame->GetEpRRow(r).excitationResonances[static_cast<std::size_t>(index)];
        e.Set(f, eprdrag::AmplitudeFor(*t_.frame, r, f, level), e.GetBandwidth());
    } else {
        *t_.selectedResonance = eprdrag::MoveResonance(*t_.frame, r, index, f, level);
    }
    return kRedraw | kPlayback;
}

// Runs one keyboard command. Keys it does not handle go to the base handler, while a handled key
// that cannot act now is swallowed with kNothing.
int CTimbreFrameEditor::Key(int key)
{
    CSmsFrame* frame = t_.frame;
    // Capitals act like small letters: 'C' is 67, and adding 32 gives 99, which is 'c'.
    if (key >= 'A' && key <= 'Z')
        key += 'a' - 'A';
    // A digit means something only for a selected zone point; otherwise the base handler gets it.
    if (key >= '0' && key <= '9' && *t_.selectedZonePoint < 0)
        return kBase;
    const bool known =
        (key >= '0' && key <= '9') || std::string("cvi.adertuw").find(static_cast<char>(key)) != std::string::npos;
    if (!known)
        return kBase;
    if (!frame)
        return kNothing;
    const char r = static_cast<char>(t_.row);
    const float nyquist = t_.nyquist;
    // True in both resonance and excitation mode, where the keys act on the row's model instead of
    // the spectral shape.
    const bool epr = t_.mode != kZonePointMode;
    int* resonance = t_.selectedResonance;
    int* excitation = t_.selectedExcitationResonance;
    switch (key) {
    case 'c':
        if (!t_.mouseIdle || !t_.clipboard)
            return kNothing;
        // Emptied first, because a paste decides by the parts present in the clipboard, and
        // leftovers of an earlier copy would be pasted too. If the frame has no shape, a copy in
        // zone point mode leaves it empty.
        t_.clipboard->Clear(CSmsFrame::kComponentBits, 0);
        if (!epr) {
            if (frame->GetSpectralShape())
                frame->CopyPartsTo(t_.clipboard, kShapeAndLevel);
        } else {
            frame->CopyPartsTo(t_.clipboard, CSmsFrame::ExcitationBit(r) | CSmsFrame::ResonanceBit(r));
        }
        return kNothing;
    case 'v': {
        if (!t_.mouseIdle || !t_.clipboard)
            return kNothing;
        const CSmsFrame& clip = *t_.clipboard;
        if (!epr) {
            CEnvelope* shape = frame->GetSpectralShape();
            const CEnvelope* from = clip.GetSpectralShape();
            if (!shape || !from)
                return kNothing;
            from->CopyTo(shape);
            const unsigned flags = frame->GetFlags();
            // Shape values are relative to the level and the frame keeps its own level, so the
            // difference is added to preserve the absolute heights. With a clipboard level of -20
            // and a frame level of -26 the rise is 6: a point at -10 becomes -4, and -4 - 26 is
            // again -30. The two end points are left as copied.
            if ((flags & CSmsFrame::Level) && (clip.GetFlags() & CSmsFrame::Level)) {
                const float rise = clip.GetLevel() - frame->GetLevel();
                for (int i = 1; i < shape->GetPointCount() - 1; ++i)
                    shape->SetValueAt(i, shape->GetValueAt(i) + rise);
            }
            return kRedraw;
        }
        const unsigned rowBits = RowBits(r);
        // A clipboard with no model part of either row, such as one filled in zone point mode, has
        // nothing to paste here.
        if ((clip.GetFlags() & (RowBits(0) | RowBits(1))) == 0)
            return kNothing;
        // Only parts present in the clipboard are cleared and replaced. The 'c' key does not copy
        // the shape residual, so after it the frame's own residual survives the paste.
        const unsigned held = clip.GetFlags() & rowBits;
        frame->Clear(held, 0);
        clip.CopyPartsTo(frame, held);
        return kRedraw;
    }
    case 'i':
        frame->Clear(CSmsFrame::ZonePoints, 0);
        return kRedraw;
    case 'd':
        frame->Clear(RowBits(r), 0);
        return kRedraw;
    case '.':
        if (t_.mode == kResonanceMode) {
            if (frame->RemoveResonance(r, *resonance) != 0)
                return kNothing;
            // The selection steps to the previous resonance; removing number 0 leaves -1, no
            // selection.
            if (*resonance >= 0)
                --*resonance;
            return kRedraw | kPlayback;
        }
        if (t_.mode != kExcitationMode || !frame->HasExcitation(r))
            return kNothing;
        // With no excitation resonance selected, the key acts on the excitation as a whole. Since
        // removing number 0 sets the selection to -1, pressing the key again folds the excitation
        // if the row still has one.
        if (*excitation < 0) {
            frame->FoldExcitationIntoResonances(r);
        } else {
            if (frame->RemoveExcitationResonance(r, *excitation) != 0)
                return kNothing;
            --*excitation;
        }
        return kRedraw | kPlayback;
    case 'a':
        if (!epr)
            return kNothing;
        frame->EstimateEpRModel(r, nyquist, kSeedSpacingHz);
        return kRedraw | kPlayback;
    case 'e': {
        if (!epr)
            return kNothing;
        // Refits only the selected item of the current mode. A nonzero result means that it was
        // refused, and then neither redraw nor playback is requested.
        const int result = t_.mode == kResonanceMode
                               ? frame->RefitResonance(r, nyquist, *resonance, 1, kRefitBandHz)
                               : frame->RefitExcitationResonance(r, nyquist, *excitation, 1, kRefitBandHz);
        return result == 0 ? kRedraw | kPlayback : kNothing;
    }
    case 'r':
        if (t_.mode != kResonanceMode)
            return kNothing;
        frame->AddResonance(r, nyquist);
        // An existing selection is kept; only when there was none does the first resonance become
        // selected.
        if (*resonance == -1)
            *resonance = 0;
        return kRedraw | kPlayback;
    case 't':
        if (!epr)
            return kNothing;
        frame->EstimateSpectralShapeResidual(r, nyquist);
        return kRedraw | kPlayback;
    case 'u':
        if (!epr)
            return kNothing;
        // The steps build on each other: the excitation is fitted after the model is refined, its
        // first resonance after that, and the residual comes last so that it is estimated from the
        // finished, sorted row.
        frame->RefineEpRModel(r, nyquist);
        frame->FitExcitation(r, nyquist, 1, 1, 1);
        frame->RefitExcitationResonance(r, nyquist, 0, 1, kRefitBandHz);
        frame->SortResonances();
        frame->EstimateSpectralShapeResidual(r, nyquist);
        return kRedraw | kPlayback;
    case 'w':
        if (!epr)
            return kNothing;
        // The excitation was fitted anew, so the selection returns to the curve itself.
        frame->FitExcitation(r, nyquist, 1, 1, 1);
        *excitation = -1;
        return kRedraw | kPlayback;
    default: {
        // A digit: the selected inner zone point's value.
        CEnvelope* zones = frame->GetZonePoints();
        // The index is checked again because a selection can outlive its point, for example after
        // 'i' has cleared the zone points. The key '7' stores 7.
        const int i = *t_.selectedZonePoint;
        if (zones && i > 0 && i < zones->GetPointCount() - 1)
            zones->SetValueAt(i, static_cast<float>(key - '0'));
        return kRedraw;
    }
    }
}

// The arguments follow the dialog's order, amplitude first, whereas CResonance::Set takes the
// frequency first. The result asks for a redraw only, without playback.
int CTimbreFrameEditor::SetResonance(bool excitation, double amplitude, double frequency, double bandwidth)
{
    const int index = excitation ? *t_.selectedExcitationResonance : *t_.selectedResonance;
    if (!Held(excitation, index))
        return kNothing;
    SmsEpRRow& row = t_.frame->GetEpRRow(static_cast<char>(t_.row));
    CResonance& res = excitation ? *row.excitationResonances[static_cast<std::size_t>(index)]
                                 : *row.resonances[static_cast<std::size_t>(index)];
    res.Set(frequency, amplitude, bandwidth);
    return kRedraw;
}

// Shifts the whole row by the same number of dB, which moves the average by that amount and keeps
// the differences: adding 3 turns -10 and -20 into -7 and -17.
int CTimbreFrameEditor::AddAverageAmplitude(double db)
{
    const char r = static_cast<char>(t_.row);
    if (!t_.frame || !t_.frame->HasResonance(r, 0))
        return kNothing;
    SmsEpRRow& row = t_.frame->GetEpRRow(r);
    for (int k = 0; k < row.resonanceCount; ++k) {
        CResonance& res = *row.resonances[static_cast<std::size_t>(k)];
        res.Set(res.GetFrequency(), res.GetAmplitudeDb() + db, res.GetBandwidth());
    }
    return kRedraw;
}

float CTimbreFrameEditor::EstimationKey(const CPhoneticDictionary* dictionary, int phoneme, float pitch)
{
    // Unvoiced units are keyed by hoarseness, which the caller passes as 0.
    const bool inside = dictionary && phoneme >= 0 && phoneme < dictionary->GetUnitCount();
    // The range test must come before the cast, which would turn an index of -1 into unit 255.
    // Without a dictionary, or for an index outside it, the pitch is used.
    if (inside && dictionary->IsUnitUnvoiced(static_cast<unsigned char>(phoneme)) == 1)
        return 0.0f;
    return pitch;
}

// The excitation measured on the frame serves as input to the phoneme model, whose answer is built
// in a separate work frame and then replaces the row's resonances and excitation. Fits against the
// frame follow. The checks come before the first change, so a refusal leaves the frame untouched;
// a missing frame returns the empty text without doing anything.
std::string CTimbreFrameEditor::EstimateFromPhoneme(CPhonemeModel* model, const CPhoneticDictionary* dictionary,
                                                    int phoneme)
{
    if (!model)
        return "Needed a phonetic model!";
    CSmsFrame* frame = t_.frame;
    if (!frame)
        return "";
    const char r = static_cast<char>(t_.row);
    if (!model->HasTemplate(r, phoneme))
        return "There is no model for this phoneme!";
    const float pitch = frame->GetPitch();
    // Written as a negation so that a NaN pitch is refused as well as zero and negative ones.
    if (!(pitch > 0.0f))
        return "The selected frame has no pitch!";
    const float nyquist = t_.nyquist;
    // Must precede the copy and the model call, since both read the excitation of the row,
    // including its gain.
    frame->FitExcitation(r, nyquist, 1, 1, 1);
    CSmsFrame work;
    frame->CopyPartsTo(&work, CSmsFrame::ExcitationBit(r));
    work.AllocatePitch(0);
    work.SetStoredPitch(pitch);
    model->GetFrame(&work, phoneme, frame->GetEpRRow(r).excitationGain, -100.0f,
                    EstimationKey(dictionary, phoneme, pitch), 0, 0);
    // The old resonances go first, so that the row ends up with those of the model.
    frame->ClearResonances(r);
    work.CopyTo(frame, CSmsFrame::ResonanceBit(r) | CSmsFrame::ExcitationBit(r), /*copyTime=*/0);
    // The copy has overwritten the excitation with that of the work frame, so it is fitted to this
    // frame once more before the single resonances are refitted around it.
    frame->FitExcitation(r, nyquist, 1, 1, 1);
    const SmsEpRRow& row = frame->GetEpRRow(r);
    for (int k = 0; frame->HasExcitation(r) && k < row.excitationResonanceCount; ++k)
        frame->RefitExcitationResonance(r, nyquist, k, 0, kRefitBandHz);
    for (int k = 0; frame->HasResonances(r) && k < row.resonanceCount; ++k)
        frame->RefitResonance(r, nyquist, k, 0, kRefitBandHz);
    return "";
}

std::string CTimbreFrameEditor::SaveResonances(const std::string& path) const
{
    if (!t_.frame)
        return "No frame selected!";
    // Only the edited row is tested for a first resonance, though the whole frame is passed to the
    // writer.
    if (!t_.frame->HasResonance(static_cast<char>(t_.row), 0))
        return "No resonances in the selected frame!";
    if (resonancefile::Save(*t_.frame, path) != resonancefile::kOk)
        return "Cannot write the resonance file " + path + ".";
    return "";
}

std::string CTimbreFrameEditor::LoadResonances(const std::string& path)
{
    if (!t_.frame)
        return "No frame selected!";
    // The extension is tested before the frame is handed to the loader, so a wrong name cannot
    // change it.
    if (!resonancefile::HasResonanceExtension(path))
        return "Bad extension";
    resonancefile::Problem problem;
    if (resonancefile::Load(path, t_.frame, &problem) != resonancefile::kOk)
        return problem.Message();
    return "";
}

std::string CTimbreFrameEditor::SaveFrame(const std::string& path) const
{
    if (!t_.frame)
        return "No frame selected!";
    const int result = framefile::Save(*t_.frame, path);
    // The result codes of the frame file become user text here; success gives the empty string.
    return result == framefile::kOk ? "" : framefile::Message(result);
}

std::string CTimbreFrameEditor::LoadFrame(const std::string& path)
{
    if (!t_.frame)
        return "No frame selected!";
    const int result = framefile::Load(path, t_.frame);
    return result == framefile::kOk ? "" : framefile::Message(result);
}
