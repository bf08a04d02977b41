/*
 * Sings a performance model frame by frame into sound, SMS tracks or both. SynthesizeScore renews
 * the players, then for each hop asks the model for its state, renders the frame, smooths it near
 * unit boundaries and hands it to the SMS synthesizer. At the first frame of a unit HandleJunction
 * renders two trial frames around the next boundary and PlanJunction chooses the lengths; the
 * result serves as outgoing_ before the boundary and as incoming_ after it. Phases, corrections
 * and histories carry over between frames, so ResetScoreState and RenewPlayers have to run before
 * the first one.
 */
#include "singing/VoiceSynthesizer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/PhoneticGroups.h"
#include "singerdb/SingerDB.h"
#include "singerdb/VoiceDB.h"
#include "singing/NoteItem.h"
#include "singing/PhonemeUnitEvent.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

// Marks a missing pitch. Pitches are in cents, where 0 can be a valid value, so the tests compare
// with this limit instead of with 0.
constexpr float kNoPitch = -FLT_MAX;

// During one synthesis every distinct message goes to the sink once; repeats are counted on the log. Once
// the database was found damaged, what follows from it goes to the log alone.
class OnceMessageSink : public platform::MessageSink {
public:
    // The sink in use is read before this one replaces it; the other way round, show would call
    // itself. The destructor puts it back, so such objects have to end in the reverse order of
    // their making.
    explicit OnceMessageSink(const CSingerDB* db) : previous_(&platform::messages()), db_(db)
    {
        platform::setMessageSink(this);
    }
    ~OnceMessageSink() override
    {
        platform::setMessageSink(previous_);
        for (const auto& [text, count] : counts_)
            if (count > 1)
                std::fprintf(stderr, "%s (%d times in one synthesis)\n", text.c_str(), count);
    }
    // Repeats are told apart by the full text, so two messages that differ in one word are both
    // shown. A message held back answers 1.
    int show(const std::string& text, platform::Buttons buttons, platform::Icon icon) override
    {
        if (db_ && !db_->GetDamagedReadFile().empty()) {
            std::fprintf(stderr, "%s\n", text.c_str());
            return 1;
        }
        if (++counts_[text] == 1)
            return previous_->show(text, buttons, icon);
        return 1;
    }
    // Shown whatever came before.
    void ShowAlways(const std::string& text) { previous_->show(text, platform::Buttons::Ok, platform::Icon::None); }

private:
    platform::MessageSink* previous_;
    const CSingerDB* db_;
    std::map<std::string, int> counts_;
};

// Takes back what a sing that did not finish made: the frames of the tracks it added to the SMS file (the
// generic stays, its tracks left with one empty region, so that a caller taking the last generic as the
// output finds no frames rather than a track of its own), the sound it made in the caller's empty slot,
// the sound file it wrote.
void DiscardOutput(CSmsSynthesizer& synth, CSmsFile* outSms, int smsGenerics, std::unique_ptr<CSound>* outSound,
                   bool soundSlotWasEmpty)
{
    // Starts at the count taken before the synthesizer was made, so generics the caller already
    // had keep their frames.
    for (int g = smsGenerics; outSms && g < outSms->GetGenericCount(); ++g)
        for (int t = 0; outSms->GetTrack(g, t); ++t) {
            CSmsTrack* track = outSms->GetTrack(g, t);
            track->RemoveAllRegions();
            track->AddRegion(std::make_unique<CSmsRegion>(), -1);
        }
    if (outSound && soundSlotWasEmpty)
        outSound->reset();
    if (synth.OwnsOutputSound() && synth.GetOutputSound()) {
        CSound* sound = synth.GetOutputSound();
        // Closed first, since some platforms refuse to remove an open file. The error_code form
        // reports a failed removal without throwing.
        sound->CloseFile();
        std::error_code error;
        std::filesystem::remove(sound->GetFileName(), error);
    }
}

// Number of the first frame at or after begin. With a hop of 0.01, 0.020 gives 2 and 0.021 gives
// 3; the 1e-8 keeps a time that lies a rounding error above a frame from moving to the next one.
int Quantised(double begin, double hop)
{
    return static_cast<int>((begin + hop - 1e-8) * (1.0 / hop));
}

} // namespace

CVoiceSynthesizer::CVoiceSynthesizer()
    : corrections_(kCorrections, 0.0), boundaryCorrections_(kCorrections, 0.0), previousSteps_(kCorrections, 0.0)
{
    shaping_.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kCubic, -20000.0f,
                       20000.0f, 0.0f, 1, 0, 0);
    // Voice-quality curves over normalised frequency (Hz / 22050), applied while their control is non-zero:
    // the gender warp reads the envelope 15 % lower below 5 kHz (formants move up, a lighter voice), the
    // second gender warp 15 % higher (formants move down, a darker voice); nasality adds a nasal formant
    // near 250 Hz and an anti-resonance near 1 kHz; phonation raises the spectrum above 1 kHz (a pressed
    // voice). The nasality and phonation warps keep the frequency.
    const auto configure = [](CEnvelope* envelope, float low, float high) {
        envelope->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, low, high,
                            0.0f, 2, 0, 0);
    };
    const auto points = [](CEnvelope* envelope, std::initializer_list<std::pair<double, double>> hzValues,
                           double valueScale) {
        for (const auto& [hz, value] : hzValues)
            envelope->AddPoint(hz / 22050.0, static_cast<float>(value * valueScale));
    };
    for (CEnvelope* warp : {&genderWarp_, &genderWarp2_, &nasalityWarp_, &phonationWarp_})
        configure(warp, 0.0f, 1.0f);
    // Example: 5000 Hz reads the envelope at about 4348 Hz, and 2500 Hz at about 2174 Hz. Above
    // 5000 Hz the line closes the gap again and meets the unchanged frequency at 22050 Hz.
    points(&genderWarp_, {{0.0, 0.0}, {5000.0, 5000.0 / 1.15}, {22050.0, 22050.0}}, 1.0 / 22050.0);
    points(&genderWarp2_, {{0.0, 0.0}, {5000.0, 5000.0 * 1.15}, {22050.0, 22050.0}}, 1.0 / 22050.0);
    points(&nasalityWarp_, {{0.0, 0.0}, {22050.0, 22050.0}}, 1.0 / 22050.0);
    points(&phonationWarp_, {{0.0, 0.0}, {22050.0, 22050.0}}, 1.0 / 22050.0);
    for (CEnvelope* level : {&nasalityLevel_, &phonationLevel_})
        configure(level, -100.0f, 100.0f);
    points(&nasalityLevel_,
           {{0.0, 0.0}, {250.0, 4.0}, {500.0, 0.0}, {1000.0, -10.0}, {1500.0, -2.0}, {2500.0, 0.0}, {22050.0, 0.0}},
           1.0);
    points(&phonationLevel_, {{0.0, 0.0}, {1000.0, 0.0}, {2000.0, 4.0}, {4000.0, 6.0}, {22050.0, 6.0}}, 1.0);
    openingWarp_.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 1.0f,
                           0.0f, 1, 0, 0);
    for (const double hz : {230.0, 676.0, 1050.0, 2500.0})
        openingWarp_.AddPoint(hz / 22050.0, static_cast<float>((hz == 676.0    ? 783.0
                                                                : hz == 1050.0 ? 1300.0
                                                                               : hz) /
                                                               22050.0));
    openingWarp_.AddPoint(1.0, 1.0f);
    openingLevel_.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kCubic, -100.0f,
                            100.0f, 0.0f, 1, 0, 0);
    const double levelHz[] = {230.0, 676.0, 1050.0, 2500.0, 4000.0};
    const float levelDb[] = {0.0f, -3.0f, -5.0f, -4.0f, 0.0f};
    for (int i = 0; i < 5; ++i)
        openingLevel_.AddPoint(levelHz[i] / 22050.0, levelDb[i]);
    openingLevel_.AddPoint(1.0, 0.0f);
    stationary1_.workBuffer = work_.data();
    stationary1_.magnitudeBuffer = magnitudeCorrections_.data();
}

CVoiceSynthesizer::~CVoiceSynthesizer() = default;

// Each player keeps its own plain pointer, so the database has to outlive their use, and a newly
// built player has to go through here again.
void CVoiceSynthesizer::SetSingerDB(CSingerDB* db)
{
    singerDB_ = db;
    timbre_.singerDB = db;
    for (CTemplatePlayer* player : std::initializer_list<CTemplatePlayer*>{
             &stationary1_, &stationary2_, &stationary3_, &articulation_, &attack_, &noteToNote_, &release_, &vibrato_})
        player->singerDB = db;
}

float CVoiceSynthesizer::SingerGain(const std::string& name)
{
    if (name == "Torquette")
        return 10.0f;
    if (name == "Orsik")
        return 5.0f;
    if (name == "Orsik2")
        return 10.0f;
    return 0.0f;
}

// The two failure results differ: -2, for a language without a silence name here, makes
// SynthesizeScore keep the silence unit it had, while kNoUnit, for a missing dictionary, replaces
// it.
int CVoiceSynthesizer::FindSilenceUnit(const CPhoneticDictionary* dictionary, int language)
{
    const char* name = language == CSingerDB::kSpanish    ? "si"
                       : language == CSingerDB::kCatalan  ? "Sil"
                       : language == CSingerDB::kEnglish  ? "Sil"
                       : language == CSingerDB::kJapanese ? "SILENCE"
                                                          : nullptr;
    if (!name)
        return -2;
    return dictionary ? static_cast<int>(dictionary->FindUnit(name)) : static_cast<int>(CPhoneticDictionary::kNoUnit);
}

// The transition flags of the two units choose the case. All lengths are frame counts, and b1 and
// a1 are capped by a unit's duration, so that a short unit gets a short junction.
CVoiceSynthesizer::JunctionPlan CVoiceSynthesizer::PlanJunction(const JunctionInput& in)
{
    // The 1e-8 s makes up for rounding, so that 0.05 s at a hop of 0.01 counts as five whole
    // frames and half becomes 3.
    const double Dc = (in.currentDuration + 1e-8) / in.hop;
    const double Dn = (in.nextDuration + 1e-8) / in.hop;
    const int half = std::min(10, static_cast<int>((Dc + 1.0) / 2.0));
    const auto round = [](double v) { return static_cast<int>(v + 0.5); };
    // Gives y its proportion of D, but never more than y itself: x 6 and y 4 give 2 for 5 frames
    // and 4 for 20 frames.
    const auto share = [](int x, int y, double D) {
        return x + y > 0 ? static_cast<int>(std::min<double>(y, static_cast<double>(y) / (x + y) * D)) : 0;
    };
    const double fT = in.f0After * in.pAfter, fH = in.f0Before * in.pBefore;
    JunctionPlan plan;
    plan.b2 = half;
    plan.a2 = half;
    if (!in.currentTransition && !in.nextTransition) {
        plan.mode = 0;
        plan.joinKind = 2;
        plan.flag = 0;
        plan.b1 = plan.a1 = std::min(10, static_cast<int>(0.4 * Dc));
    } else if (in.currentTransition && in.nextTransition) {
        plan.mode = in.toIsVowel && !in.fromIsVowel ? 4 : 5;
        plan.joinKind = 3;
        plan.flag = 1;
        plan.b1 = share(in.x, in.y, Dc);
        if (in.toIsVoicedPlosive)
            plan.b2 = plan.b1;
        // Ten pitch periods, at most the next unit: 200 Hz and a hop of 0.01 give 5 frames.
        plan.a1 = fT > 0.0 ? static_cast<int>(std::min<double>(round(10.0 / fT / in.hop), Dn)) : 0;
    } else if (in.currentTransition) {
        plan.mode = 5;
        plan.joinKind = 1;
        plan.flag = 1;
        plan.b1 = share(in.x, in.y, Dc);
        // 200 periods at 200 Hz last a second, or 100 frames at a hop of 0.01; a next unit of 40
        // frames cuts that to 28.
        plan.a1 = fT > 0.0 ? static_cast<int>(std::min<double>(round(200.0 / fT / in.hop), 0.7 * Dn)) : 0;
    } else {
        plan.mode = 5;
        plan.joinKind = 0;
        plan.flag = 1;
        // Twenty periods before the boundary, at most 30 % of the current unit: 200 Hz, a hop of
        // 0.01 and a unit of 20 frames give 6 instead of 10.
        plan.b1 = fH > 0.0 ? static_cast<int>(std::min<double>(round(20.0 / fH / in.hop), 0.3 * Dc)) : 0;
        // The share of the first part of the next articulation.
        plan.a1 = in.xT + in.yT > 0
                      ? static_cast<int>(std::min<double>(in.xT, static_cast<double>(in.xT) / (in.xT + in.yT) * Dn))
                      : 0;
    }
    return plan;
}

// An unknown unit or a missing dictionary counts as voiced, so HandleJunction does not drop a
// junction because of it. The range test comes first because the cast would turn a negative unit
// into another one.
bool CVoiceSynthesizer::IsUnvoiced(int unit) const
{
    const CPhoneticDictionary* dictionary = singerDB_ ? singerDB_->GetDictionary() : nullptr;
    if (!dictionary || unit < 0 || unit >= dictionary->GetUnitCount())
        return false;
    return dictionary->IsUnitUnvoiced(static_cast<unsigned char>(unit)) != 0;
}

bool CVoiceSynthesizer::InGroup(int unit, const char* group) const
{
    const CPhoneticDictionary* dictionary = singerDB_ ? singerDB_->GetDictionary() : nullptr;
    const CPhoneticGroups* groups = dictionary ? dictionary->GetGroups() : nullptr;
    return groups && groups->IsUnitInGroup(unit, group) != 0;
}

const char* CVoiceSynthesizer::UnitName(int unit) const
{
    const CPhoneticDictionary* dictionary = singerDB_ ? singerDB_->GetDictionary() : nullptr;
    const char* name = dictionary ? dictionary->GetUnitName(unit) : nullptr;
    return name ? name : "";
}

// Rebuilds the object at the same address, so pointers to it stay usable while everything it held
// is gone.
template <typename T> static void Renew(T& object)
{
    std::destroy_at(&object);
    std::construct_at(&object);
}

// Fresh players have lost the database and the buffers of stationary1_, so both are attached again
// here. The hop is not, and SynthesizeScore sets it after this call.
void CVoiceSynthesizer::RenewPlayers()
{
    Renew(timbre_);
    Renew(stationary1_);
    Renew(stationary2_);
    Renew(stationary3_);
    Renew(articulation_);
    Renew(attack_);
    Renew(noteToNote_);
    Renew(release_);
    Renew(vibrato_);
    SetSingerDB(singerDB_);
    stationary1_.workBuffer = work_.data();
    stationary1_.magnitudeBuffer = magnitudeCorrections_.data();
}

// The waveform gain, when set, is taken as the pitch ahead of the stored one, so the result can
// differ from GetStoredPitch. A frame without the Pitch flag or without a stored value gives
// kNoPitch even if its waveform gain is set.
float CVoiceSynthesizer::BasePitch(const CSmsFrame* frame)
{
    if (!(frame->GetFlags() & CSmsFrame::Pitch) || !(frame->GetStoredPitch() > kNoPitch))
        return kNoPitch;
    if (frame->GetWaveformGain() > kNoPitch)
        return frame->GetWaveformGain();
    return frame->GetStoredPitch();
}

// Without a voice database or with an empty list the name stays "normal". Otherwise a list lacking
// that style gives the name of its first entry, if it has one.
void CVoiceSynthesizer::ChooseStyle()
{
    styleName_ = "normal";
    const CVoiceDB* voice = singerDB_ ? singerDB_->GetVoiceDB() : nullptr;
    const CChunkArray* list = voice ? voice->GetStationaryList() : nullptr;
    if (!list || list->FindChild(styleName_.c_str()) || list->GetChildCount() == 0)
        return;
    if (const CChunk* first = list->GetChildAt(0); first && first->GetName())
        styleName_ = first->GetName();
}

// Fills in magnitudes only where none exist. Each partial reads the spectral shape at its own
// frequency: the frequencies are ratios to the base pitch, so ratio 2 at 220 Hz reads at 440 Hz
// divided by the model's upper limit. A partial beyond that limit takes the value at 1.0.
void CVoiceSynthesizer::FillMagnitudesFromShape(CSmsFrame* frame) const
{
    const CEnvelope* shape = frame->GetSpectralShape();
    const float* frequencies = frame->GetFrequencies();
    const float cents = BasePitch(frame);
    if (frame->GetMagnitudes() || !frequencies || !shape || shape->GetCount() < 1 ||
        !(frame->GetFlags() & CSmsFrame::Pitch) || !(cents > -FLT_MAX))
        return;
    const int n = frame->GetSineCount();
    frame->AllocateSines(n, CSmsFrame::SineMagnitudes, 0);
    // Read again, since allocating sines may move the arrays.
    frequencies = frame->GetFrequencies();
    float* magnitudes = frame->GetMagnitudes();
    const double top = TemplateNyquist();
    const double hz = CentsToHz(cents);
    const float level = (frame->GetFlags() & CSmsFrame::Level) ? frame->GetLevel() : 0.0f;
    for (int i = 0; i < n; ++i)
        magnitudes[i] = shape->GetValue(std::clamp(frequencies[i] * hz / top, 0.0, 1.0)) + level;
}

void CVoiceSynthesizer::SetDynamicsTemplates(const CSmsRegion* soft, const CSmsRegion* loud)
{
    dynamicsLoaded1_ = soft && soft->CopyTo(&dynamicsRegion1_, 1) == 0;
    dynamicsLoaded2_ = dynamicsLoaded1_ && loud && loud->CopyTo(&dynamicsRegion2_, 1) == 0;
}

float CVoiceSynthesizer::TemplateNyquist() const
{
    return CTimbrePlayer::TemplateNyquist(singerDB_);
}

// Besides the start of a score, SynthesizeScore calls this on each unvoiced frame, so corrections
// do not reach over a gap in voicing.
void CVoiceSynthesizer::ResetPhaseCorrections()
{
    pulseCount_ = 0;
    std::fill(corrections_.begin(), corrections_.end(), 0.0);
    std::fill(boundaryCorrections_.begin(), boundaryCorrections_.end(), 0.0);
    std::fill(previousSteps_.begin(), previousSteps_.end(), 0.0);
}

// Clears what one frame leaves for the next. The begin memos get -1.0, a value that no event on a
// time line starting at 0 has. The players keep state of their own, which RenewPlayers clears.
void CVoiceSynthesizer::ResetScoreState()
{
    attackMemoBegin_ = releaseMemoBegin_ = -1.0;
    attackUnvoiced_ = releaseUnvoiced_ = 0.0;
    noteMemo_ = nullptr;
    unitMemo_ = nullptr;
    phaseOffset1_.fill(0.0f);
    phaseOffset2_.fill(0.0f);
    frameCounter_ = 0;
    pulseCounter_ = 0;
    pitchHistory_.fill(0.0f);
    phaseHistory_.fill(0.0f);
    phaseLock_ = 0;
    basePhase_ = 0.0f;
    ResetPhaseCorrections();
    previousPitchFactor_ = -1.0;
    previousFundamental_ = 0.0;
    previousFrameVoiced_ = 0;
    voicedRun_ = 0;
    secondVoicedRun_ = 0;
    incoming_.reset();
    outgoing_.reset();
    junctionCount = 0;
    unitBeginsSeen.clear();
}

// The gain goes to this frame's residual and excitation but to the magnitudes in holdFrame_,
// because with kept frames those sinusoids are the ones that leave with this frame. It therefore
// has to run before SynthesizeScore exchanges the two sets. Partials without a positive frequency
// are left alone.
void CVoiceSynthesizer::ApplySingerGain(CSmsFrame* frame)
{
    const float gain = singerDB_ ? SingerGain(singerDB_->singerName) : 0.0f;
    if (gain == 0.0f)
        return;
    if (float* residual = frame->GetResidualMagnitudes())
        for (int b = 0; b < frame->GetResidualSize(); ++b)
            residual[b] += gain;
    const float* frequencies = holdFrame_.GetFrequencies();
    if (float* magnitudes = holdFrame_.GetMagnitudes(); magnitudes && frequencies)
        for (int i = 0; i < holdFrame_.GetSineCount(); ++i)
            if (frequencies[i] > 0.0f)
                magnitudes[i] += gain;
    if (frame->HasExcitation(0))
        frame->GetEpRRow(0).excitationGain += gain;
}

// Renders a frame for measuring, without vibrato. The part lengths are read from articulation_
// after the render and are 0 for a steady unit, so leftovers of an earlier articulation do not
// count.
void CVoiceSynthesizer::RenderTrial(double t, CSmsFrame* frame, float* deviation, CSmsSynthesizer* synth, int* x,
                                    int* y)
{
    RenderFrame(t, frame, nullptr, deviation, 1, frame, nullptr, &synth->GetSpectralProcessor());
    PerformanceState S;
    model_->GetStateAtTime(t, &S);
    const bool transition = S.fromUnit != S.toUnit;
    *x = transition ? articulation_.GetFirstPartFrames() : 0;
    *y = transition ? articulation_.GetSecondPartFrames() : 0;
    if (float* magnitudes = frame->GetMagnitudes())
        for (int i = 0; i < std::min(frame->GetSineCount(), kHarmonics); ++i)
            magnitudes[i] += magnitudeCorrections_[static_cast<size_t>(i)];
}

void CVoiceSynthesizer::HandleJunction(const PerformanceState& S, double /*t*/, double nextBoundary,
                                       CSmsSynthesizer* synth)
{
    CPhonemeUnitEvent* U = S.unitEvent;
    auto* N = dynamic_cast<CPhonemeUnitEvent*>(U->GetNext());
    // Shifted before the first return, so the last junction smooths the start of this unit even
    // when no new one follows; the move leaves outgoing_ empty.
    incoming_ = std::move(outgoing_);
    if (!N)
        return;
    const bool voicedSide = !IsUnvoiced(U->GetToUnit()) || !IsUnvoiced(N->GetFromUnit());
    if (IsSilence(U->GetToUnit()) || IsSilence(N->GetFromUnit()) || !voicedSide)
        return;

    // Two trial renders that must leave the players as they were.
    articulation_.templateStep = -1.0;
    articulation_.previousTemplateTime = -1.0;
    const double savedOffset = stationary1_.timeOffset;
    const double savedExtra = stationary1_.extraOffset;
    std::unique_ptr<CCorvinConcatenate> savedJunction = stationary1_.TakeWholeJunction();
    const int savedSince = framesSinceUnitBegin_;
    // Has to run once on each way out after the trials, as it moves the saved junction back into
    // the player. A missed call would leave the real frame with the offsets and template position
    // of the trials.
    const auto restore = [&] {
        stationary1_.RestoreWholeJunction(std::move(savedJunction));
        stationary1_.timeOffset = savedOffset;
        stationary1_.extraOffset = savedExtra;
        stationary1_.ForgetLastRegion();
        articulation_.templateStep = -1.0;
        articulation_.previousTemplateTime = -1.0;
        framesSinceUnitBegin_ = savedSince;
    };

    auto H = std::make_unique<CSmsFrame>();
    auto T = std::make_unique<CSmsFrame>();
    std::array<float, 4> devH{}, devT{};
    int x = 0, y = 0, xT = 0, yT = 0;
    RenderTrial(nextBoundary - hop_, H.get(), devH.data(), synth, &x, &y);
    RenderTrial(nextBoundary, T.get(), devT.data(), synth, &xT, &yT);
    const float pH = std::pow(2.0f, devH[0] / 1200.0f), pT = std::pow(2.0f, devT[0] / 1200.0f);
    const float cH = BasePitch(H.get()), cT = BasePitch(T.get());
    if (!(H->GetFlags() & CSmsFrame::Pitch) || !(T->GetFlags() & CSmsFrame::Pitch) || cH <= kNoPitch ||
        cT <= kNoPitch) {
        restore();
        return;
    }
    // The frames hold the base pitch alone; the deviation goes into Init separately as pH and pT.
    templateplay::SetPitchCents(H.get(), cH);
    templateplay::SetPitchCents(T.get(), cT);
    JunctionInput in;
    in.currentTransition = U->GetTransitionFlag() != 0;
    in.nextTransition = N->GetTransitionFlag() != 0;
    in.toIsVowel = InGroup(U->GetToUnit(), "Vowels") || InGroup(U->GetToUnit(), "Diphthongs");
    in.fromIsVowel = InGroup(U->GetFromUnit(), "Vowels") || InGroup(U->GetFromUnit(), "Diphthongs");
    in.toIsVoicedPlosive = InGroup(U->GetToUnit(), "VoicedPlosives");
    in.currentDuration = U->GetDuration();
    in.nextDuration = N->GetDuration();
    in.x = x;
    in.y = y;
    in.xT = xT;
    in.yT = yT;
    in.f0Before = CentsToHz(cH);
    in.f0After = CentsToHz(cT);
    in.pBefore = pH;
    in.pAfter = pT;
    in.hop = hop_;
    const JunctionPlan plan = PlanJunction(in);
    lastJunction = plan;
    ++junctionCount;
    outgoing_ = std::make_unique<CCorvinConcatenate>();
    outgoing_->SetMessages(&articulation_.GetMessages());
    outgoing_->SetModelNyquist(TemplateNyquist());
    outgoing_->GetBoundary().joinKind = static_cast<uint8_t>(plan.joinKind);
    // H and T pass to the junction here, which is why their pitches are read beforehand.
    outgoing_->Init(plan.mode, 0, std::move(H), std::move(T), pH, pT, nullptr, nullptr, plan.b1, plan.b2, plan.a1,
                    plan.a2, hop_, phaseOffset1_.data(), phaseOffset2_.data(), plan.flag, nullptr,
                    UnitName(U->GetFromUnit()), UnitName(U->GetToUnit()));
    restore();
}

// Returns 1 only when a damaged template file prevented or ended the singing. A missing model, a
// sound file that did not open and a stop by stopFlag alone return 0.
int CVoiceSynthesizer::SynthesizeScore(CPerformanceModel* model, CSynthesisParams* params, CSmsFile* outSms,
                                       std::unique_ptr<CSound>* outSound, CSmsTrack* track)
{
    if (!model || !params)
        return 0;
    // A template file found missing or damaged since the database was opened would sing another result.
    if (singerDB_ && !singerDB_->GetDamagedReadFile().empty()) {
        platform::messages().show(kNotSungText + singerDB_->DamagedReadText() + ".", platform::Buttons::Ok);
        return 1;
    }
    ResetScoreState();
    CEnvelope* amp = nullptr;
    // Turns off the synthesizer's own sinusoids through the caller's params, which stay changed
    // after the call.
    if (params->GetEnvelope(SynthesisParam::AmpSine, &amp) == 0 && amp)
        amp->AddPoint(params->TimeMode == 1 && amp->GetStorageKind() != CEnvelope::kStorageSamples
                          ? 0.0
                          : CEnvelope::kWholeEnvelope,
                      0.0f);
    if (params->WindowSize < 4.0f)
        params->SetParameter(SynthesisParam::WindowSize, kPulseWindowSize, CEnvelope::kWholeEnvelope);
    // Both are noted before the synthesizer is built, because it may add generics or fill the
    // sound slot; DiscardOutput needs to know what was there already.
    const int smsGenerics = outSms ? outSms->GetGenericCount() : 0;
    const bool soundSlotWasEmpty = outSound && !*outSound;
    CSmsSynthesizer synth(params, outSms, outSound, track, nullptr, nullptr);
    if ((params->SynthesisOutput & CSmsSynthesizer::kSoundOutput) &&
        !(synth.GetOutputFlags() & CSmsSynthesizer::kSoundOutput) && !(outSound && *outSound)) {
        std::string name;
        params->GetString(SynthesisParam::OutputSoundFile, &name);
        platform::messages().show("Error opening the output sound file: " + name, platform::Buttons::Ok);
        return 0;
    }
    OnceMessageSink once(singerDB_);
    model_ = model;
    const int silence =
        FindSilenceUnit(singerDB_ ? singerDB_->GetDictionary() : nullptr, singerDB_ ? singerDB_->language : -1);
    if (silence != -2)
        silenceUnit_ = silence;
    params_ = params;
    currentTime_ = 0.0;
    samplingRate_ = params->SamplingRate;
    nyquist_ = 0.5f * samplingRate_;
    frameSize_ = static_cast<float>(params->FrameSize);
    hop_ = frameSize_ / samplingRate_;
    // Every score starts from fresh players and frames, so that it sings the same whatever came before.
    RenewPlayers();
    stationary1_.hop = hop_;
    articulation_.hop = hop_;
    for (CSmsFrame* frame : {&localFrame_, &holdFrame_, &noteStart_, &noteEnd_, &unitStart_, &unitEnd_})
        frame->Clear(CSmsFrame::kComponentBits | CSmsFrame::PitchInCents, 1);
    savedPhase_.Reset();

    platform::ProgressSink& sink = progress ? *progress : platform::progress();
    const double end = model->GetPhonemeUnitTrack().GetEndTime();
    sink.begin(kProgressTitle, 0.0f, static_cast<float>(end), 0.0f, "", 1);
    const double start = platform::Clock::millis();

    SetDynamicsTemplates(nullptr, nullptr);
    attack_.SelectTemplate("dynamics", 0, -1000.0f);
    // The soft region is copied before the second selection, which may replace it in the player.
    // The same pointer coming back is not taken as a loud template.
    if (const CSmsRegion* region = attack_.GetLowerEpRRegion()) {
        dynamicsLoaded1_ = region->CopyTo(&dynamicsRegion1_, 1) == 0;
        attack_.SelectTemplate("dynamics", 1, -1000.0f);
        if (const CSmsRegion* loud = attack_.GetLowerEpRRegion(); loud && loud != region)
            dynamicsLoaded2_ = loud->CopyTo(&dynamicsRegion2_, 1) == 0;
    }
    vibrato_.Reset(hop_);
    voicedRun_ = secondVoicedRun_ = 0;
    ChooseStyle();

    CSpectralProcessor* analyser = &synth.GetSpectralProcessor();
    fftSize_ = analyser->GetFftSize();
    const bool keepFrames = outSms && (synth.GetOutputFlags() & CSmsSynthesizer::kTrackOutput);
    double t = 0.0;
    for (;;) {
        currentTime_ = t;
        std::unique_ptr<CSmsFrame> owned;
        // Frames meant for the track are made anew, since the synthesizer takes them over;
        // otherwise one frame is cleared and used again.
        CSmsFrame* frame = &localFrame_;
        if (keepFrames) {
            owned = std::make_unique<CSmsFrame>();
            frame = owned.get();
        } else {
            localFrame_.Clear(CSmsFrame::kComponentBits | CSmsFrame::PitchInCents, 1);
        }
        frame->SetTime(t);
        PerformanceState S;
        model->GetStateAtTime(t, &S);
        CPhonemeUnitEvent* U = S.unitEvent;
        float deviation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float target = kNoPitch;
        if (!U) {
            previousFrameVoiced_ = 0;
        } else {
            const double h = 1.0 / hop_;
            // Unit times are put on the frame grid before counting. With a hop of 0.01, a unit
            // beginning at 0.021 starts on frame 3, so t = 0.05 gives k = 2. The 1e-8 keeps the
            // truncation from losing a frame to rounding, as t is a running sum.
            const double unitBegin = Quantised(U->GetBegin(), hop_) * hop_;
            const int k = static_cast<int>((t - unitBegin) * h + 1e-8);
            const CTimedEvent* N = U->GetNext();
            // The last unit has no next one and takes its own begin instead, so m does not count
            // ahead there; outgoing_ is empty then and does not use it.
            const double nextBoundary = Quantised(N ? N->GetBegin() : U->GetBegin(), hop_) * hop_;
            const int m = static_cast<int>((nextBoundary - t) * h + 1e-8);
            framesToNextUnit_ = m;
            framesSinceUnitBegin_ = k;
            // The junction is planned before the frame itself is rendered, since the trials use
            // the same players and buffers; work_ is cleared after them.
            if (k == 0) {
                unitBeginsSeen.push_back(U->GetBegin());
                HandleJunction(S, t, nextBoundary, &synth);
            }
            if (IsSilence(S.fromUnit) && IsSilence(S.toUnit)) {
                previousFrameVoiced_ = 0;
            } else {
                work_.fill(0.0f);
                if (k == 0) {
                    previousFrameVoiced_ = 0;
                    previousPitchFactor_ = -1.0;
                }
                RenderFrame(t, frame, &vibrato_, deviation, 1, nullptr, nullptr, analyser);
                framesSinceUnitBegin_ = k;
                const bool hasPitch = (frame->GetFlags() & CSmsFrame::Pitch) && frame->GetStoredPitch() > kNoPitch;
                target = hasPitch ? BasePitch(frame) : kNoPitch;
                voicedRun_ = hasPitch ? voicedRun_ + 1 : 0;
                const float* frequencies = frame->GetFrequencies();
                const float firstRatio = frequencies && frame->GetSineCount() > 0 ? frequencies[0] : 0.0f;
                const double D = articulation_.templateStep;
                // When the articulation template moves by D instead of one hop, each harmonic
                // would gain the phase of the extra time, which is taken off here. At 200 Hz, with
                // D 0.012 and a hop of 0.010, harmonic 1 loses 0.4 of a turn and harmonic 2 loses
                // 0.8. The test against -1.0 skips the mark that HandleJunction sets.
                if (S.fromUnit != S.toUnit && D > -1.0 && std::fabs(D - hop_) > 1e-8 && hasPitch) {
                    const double d = D - hop_;
                    double f = CentsToHz(target) * (firstRatio > 0.0f ? firstRatio : 1.0f);
                    if (previousFrameVoiced_)
                        f = (f + previousFundamental_) / 2.0;
                    for (int i = 1; i <= kHarmonics; ++i)
                        phaseOffset1_[static_cast<size_t>(i - 1)] -= static_cast<float>(kTwoPi * f * i * d);
                }
                if (hasPitch && firstRatio > 0.0f)
                    previousFundamental_ = CentsToHz(target) * firstRatio;
                if (hasPitch)
                    templateplay::SetPitchCents(frame, target);
                // Frames count from the boundary: k goes up from 0 after it, and -m runs up to it
                // from below. Both junctions can act on one short unit, the incoming one first.
                if (incoming_)
                    incoming_->ProcessFrame(frame, frame, k, nullptr, work_.data(), magnitudeCorrections_.data());
                if (outgoing_)
                    outgoing_->ProcessFrame(frame, frame, -m, nullptr, work_.data(), magnitudeCorrections_.data());
                if (hasPitch) {
                    ++secondVoicedRun_;
                } else {
                    if (secondVoicedRun_ > 0) {
                        phaseOffset1_.fill(0.0f);
                        phaseOffset2_.fill(0.0f);
                    }
                    secondVoicedRun_ = 0;
                }
                float* freqs = frame->GetFrequencies();
                if (hasPitch && freqs && frame->GetSineCount() > 0) {
                    const float p = std::pow(2.0f, deviation[0] / 1200.0f);
                    CConcatenationBoundary* boundary = nullptr;
                    CCorvinConcatenate* junction = nullptr;
                    // Only one junction can lend its boundary to PrepareOutputFrame. The outgoing
                    // one is tested last and so wins when a short unit lies in reach of both.
                    if (incoming_ && k < incoming_->GetAfterCount() &&
                        (incoming_->GetMode() == 3 || incoming_->GetMode() == 4 || incoming_->GetMode() == 6 ||
                         incoming_->GetBoundary().joinKind == 1))
                        junction = incoming_.get();
                    if (outgoing_ && m <= outgoing_->GetBeforeCount() &&
                        (outgoing_->GetMode() == 2 || outgoing_->GetMode() == 5 || outgoing_->GetMode() == 6))
                        junction = outgoing_.get();
                    boundaryLevelOffset_ = 0.0;
                    if (junction) {
                        boundary = &junction->GetBoundary();
                        // Mode 4 morphs toward the frame before the junction, the others toward the one after.
                        const CSmsFrame* toward =
                            junction->GetMode() == 4 ? junction->GetFrameBefore() : junction->GetFrameAfter();
                        if (toward)
                            boundaryLevelOffset_ = EpRLevelOffset(*toward, nullptr, TemplateNyquist());
                    }
                    templateplay::SetPitchCents(frame, target);
                    const float hz = CentsToHz(target);
                    // PrepareOutputFrame gets the frequencies in Hz, so the ratios are multiplied
                    // out before it and divided back after it by the same hz.
                    for (int i = 0; i < frame->GetSineCount(); ++i)
                        freqs[i] *= hz;
                    PrepareOutputFrame(p, frame, boundary);
                    for (int i = 0; i < frame->GetSineCount(); ++i)
                        freqs[i] /= hz;
                    // The deviation enters the stored pitch only now; the partials follow it
                    // because their frequencies are ratios.
                    templateplay::SetPitchCents(frame, target + deviation[0]);
                    previousFrameVoiced_ = 1;
                } else {
                    previousFrameVoiced_ = 0;
                }
            }
        }
        // A pitch alone is not enough: without partials the frame counts as unvoiced and the phase
        // corrections start over.
        const bool voiced = (frame->GetFlags() & CSmsFrame::Pitch) && frame->GetStoredPitch() > kNoPitch &&
                            frame->GetFrequencies() && frame->GetSineCount() > 0;
        if (!voiced)
            ResetPhaseCorrections();
        std::rotate(pitchHistory_.begin(), pitchHistory_.begin() + 1, pitchHistory_.end());
        pitchHistory_.back() =
            voiced ? frame->GetPitch() * (deviation[3] < 1e6f ? std::pow(2.0f, deviation[0] / 1200.0f) : 0.0f) : 0.0f;
        ApplySingerGain(frame);
        const unsigned sineBits = frame->GetFlags() & CSmsFrame::kSineBits;
        if (keepFrames) {
            // The frame carries the sinusoids prepared one hop earlier.
            CSmsFrame swap;
            // This frame's sinusoids wait in swap while the held ones move out, and then take
            // their place.
            frame->CopyTo(&swap, CSmsFrame::kSineBits, 0);
            frame->Clear(CSmsFrame::kSineBits, 0);
            if (holdFrame_.GetFlags() & CSmsFrame::kSineBits)
                holdFrame_.CopyTo(frame, CSmsFrame::kSineBits, 0);
            holdFrame_.Clear(CSmsFrame::kSineBits, 0);
            if (sineBits)
                swap.CopyTo(&holdFrame_, CSmsFrame::kSineBits, 0);
        } else {
            frame->SetFlags(frame->GetFlags() & ~CSmsFrame::kSineBits);
        }
        if (keepFrames) {
            // Ownership leaves owned below, so the frame is reached through this pointer
            // afterwards, which relies on the track keeping the frame.
            CSmsFrame* kept = owned.get();
            // The synthesiser silences the sinusoids it is handed (AmpSine 0) before the track takes the
            // frame: the track keeps the magnitudes that were sung.
            std::vector<float> sung;
            if (const float* magnitudes = kept->GetMagnitudes())
                sung.assign(magnitudes, magnitudes + kept->GetSineCount());
            synth.SynthesizeFrame(std::move(owned), nullptr, nyquist_, nullptr);
            const float hz = kept->GetPitch();
            if (float* freqs = kept->GetFrequencies(); freqs && hz > 0.0f)
                for (int i = 0; i < kept->GetSineCount(); ++i)
                    freqs[i] *= hz;
            if (!sung.empty() && static_cast<int>(sung.size()) == kept->GetSineCount()) {
                kept->AllocateSines(kept->GetSineCount(), CSmsFrame::SineMagnitudes, 0);
                std::copy(sung.begin(), sung.end(), kept->GetMagnitudes());
                // With magnitudes written out and frequencies in Hz, the flags for shape, level
                // and normalised frequencies would no longer describe the frame.
                kept->SetFlags(kept->GetFlags() &
                               ~(CSmsFrame::SpectralShape | CSmsFrame::Level | CSmsFrame::NormalizedFrequencies));
            }
            if ((kept->GetFlags() & (CSmsFrame::Excitation0 | CSmsFrame::ShapeResidual0)) && !kept->HasResonances(0))
                kept->SetFlags(kept->GetFlags() & ~(CSmsFrame::Excitation0 | CSmsFrame::ShapeResidual0));
            if (kept->GetFlags() & CSmsFrame::Pitch)
                templateplay::SetPitchCents(kept, hz > 0.0f ? HzToCents(hz) : kNoPitch);
            if (clearFrameAfterSynthesis)
                kept->Clear(0x2930, 1);
        } else {
            synth.SynthesizeFrame(frame, nullptr, nyquist_, nullptr);
        }

        t += hop_;
        const double elapsed = (platform::Clock::millis() - start) * 0.001;
        // 100 means as fast as the sound lasts: 2 s sung in 1 s give 200. The limit of 2.0e9 keeps
        // the value inside an int.
        const int realTime = elapsed > 0.0 ? static_cast<int>(std::min(t / elapsed * 100.0, 2.0e9)) : 0;
        char text[96];
        std::snprintf(text, sizeof text, "Time: %.3f sec, RealTime: %d%%", elapsed, realTime);
        sink.step(static_cast<float>(t), text, static_cast<float>(realTime));
        // Damage can turn up while a frame is rendered, so it is looked for after each one and
        // ends the loop at once.
        if (singerDB_ && !singerDB_->GetDamagedReadFile().empty())
            break;
        // Tested after the frame, so even a score of no length gets one.
        if (stopFlag.load() != 0 || t >= end)
            break;
        ++frameCounter_;
    }
    sink.end();
    incoming_.reset();
    outgoing_.reset();
    if (singerDB_ && !singerDB_->GetDamagedReadFile().empty()) {
        // The output goes away before the message appears. ShowAlways is needed because after
        // damage the filter sends ordinary messages to the log alone.
        DiscardOutput(synth, outSms, smsGenerics, outSound, soundSlotWasEmpty);
        once.ShowAlways(kNotSungText + singerDB_->DamagedReadText() + ".");
        return 1;
    }
    return 0;
}
