/*
 * Turns a list of notes into three control curves: mouth opening, pitch and dynamics. Shape resets
 * the curves and then walks overlapping pairs of neighbours, so an inner note is first the b of
 * one pair and then the a of the next. Pairs must run in score order, because a later pair reads
 * pitch and dynamics that an earlier one left behind. The jitter goes over the finished pitch
 * line. A single note forms no pair, so it gets the prepared curves and jitter but no shaping.
 */
#include "singing/VuvavOriraShaping.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "core/Envelope.h"
#include "core/OrderedEnvelopeWriter.h"
#include "score/Score.h"
#include "score/ScoreNote.h"
#include "singing/PerformanceModel.h"
#include "synthesis/PitchMicroVariation.h"

namespace {

constexpr double kHalfPi = std::numbers::pi / 2.0;

double Cos2(double x)
{
    const double c = std::cos(x);
    return c * c;
}

double Sin2(double x)
{
    const double s = std::sin(x);
    return s * s;
}

// Cents relative to key 69: key 69 gives 0, key 60 gives -900.
double Cents(int key)
{
    return (key - 69) * 100.0;
}

} // namespace

CVuvavOriraShaping::CVuvavOriraShaping(CEnvelope& opening, CEnvelope& contPitch, CEnvelope& contDynamics, int hop)
    : opening_(opening), pitch_(contPitch), dynamics_(contDynamics)
{
    // The period is the hop times 1/44100 in single precision.
    period_ = hop * static_cast<double>(1.0f / 44100.0f);
    // A hop of zero or less leaves the rate at 0, and Shape then stops after preparing the curves.
    rate_ = period_ > 0.0 ? 1.0 / period_ : 0.0;
}

double CVuvavOriraShaping::Position(int u) const
{
    return u * period_ * 0.001;
}

int CVuvavOriraShaping::Frame(double t) const
{
    // Positions end at 1.0 (1000 s): times beyond are held just past it, so a damaged score stays bounded.
    t = std::clamp(t, -1.0, 1001.0);
    // Adding 0.5 before the truncating cast rounds times from zero up to the nearest frame: at hop
    // 441 (about 100 frames a second) 0.256 s becomes 26.1 and so frame 26.
    return static_cast<int>(t * rate_ + 0.5);
}

// Has to run before a loop touches the dynamics, with x at or past the pin of that loop's last
// frame. Without a writer it does nothing.
void CVuvavOriraShaping::ReachDynamics(double x)
{
    if (dynamicsWrites_)
        dynamicsWrites_->Reach(x);
}

void CVuvavOriraShaping::PinnedWrite(CEnvelope& envelope, int u, float v) const
{
    // The value at the next frame must be read before v goes in. A loop with rising u then reads
    // that pin back as the level from before its own last write, so its reductions do not pile up.
    const double next = Position(u + 1);
    envelope.AddPoint(next, envelope.GetValue(next));
    envelope.AddPoint(Position(u), v);
}

void CVuvavOriraShaping::Prepare()
{
    opening_.Reset();
    opening_.AddPoint(0.0, 1.0f);
    opening_.AddPoint(1.0, 1.0f);
    if (dynamics_.GetCount() >= 2)
        dynamics_.AddPoint(0.0, dynamics_.GetValueAt(1));
    pitch_.Reset();
    pitch_.AddPoint(0.0, -FLT_MAX);
    pitch_.AddPoint(1.0, -FLT_MAX);
}

void CVuvavOriraShaping::Shape(const std::vector<Note>& notes)
{
    // Runs before the early return, so an empty score still leaves freshly prepared curves.
    Prepare();
    if (notes.empty() || period_ <= 0.0)
        return;
    const int n = static_cast<int>(notes.size());
    {
        COrderedEnvelopeWriter writes(dynamics_);
        dynamicsWrites_ = &writes;
        for (int i = 0; i + 1 < n; ++i)
            ShapePair(notes[i], notes[i + 1], i == 0, i + 2 == n);
        // Cleared while the writer still exists, so ReachDynamics cannot follow a pointer to a
        // destroyed object.
        dynamicsWrites_ = nullptr;
    }
    // Comes after the pairs because each portamento starts from pitch read back from the line,
    // which would otherwise carry jitter into it.
    ApplyJitter();
}

void CVuvavOriraShaping::ShapePair(const Note& a, const Note& b, bool first, bool last)
{
    const double R = rate_, P = period_;
    const double ca = Cents(a.key), cb = Cents(b.key);
    const double dcKeys = cb - ca;
    const int A0 = Frame(a.begin), A1 = Frame(a.begin + a.duration);
    const int B0 = Frame(b.begin);
    int B1 = Frame(b.begin + b.duration);
    const double LA = A1 - A0, LB = B1 - B0;
    CEnvelope& V = dynamics_;
    CEnvelope& O = opening_;
    CEnvelope& C = pitch_;
    auto value = [this](const CEnvelope& e, int u) { return static_cast<double>(e.GetValue(Position(u))); };

    // Onset dip.
    if (first) {
        ReachDynamics(Position(A0 + 5));
        for (int u = A0 - 100; u <= A0 + 4; ++u) {
            // The dip holds its full 0.1 up to A0 - 50, then fades; at A0 + 4 w is 54/55, so
            // almost nothing is left.
            const double w = u <= A0 - 50 ? 0.0 : (u - A0 + 50) / 55.0;
            PinnedWrite(V, u, static_cast<float>(std::max(value(V, u) - 0.1 * Cos2(w * kHalfPi), 0.0)));
        }
    }

    // Dynamics dip between the notes.
    {
        const double W1 = std::min(R, 0.8 * LA);
        const double Z1 = std::min(0.2 * LA, 0.2 * R);
        const int E1 = static_cast<int>(A1 - Z1);
        const double M = B0 + std::min(0.8 * B0 + 0.2 * B1, 0.1 * R);
        const double k = dcKeys < -100.0 ? 0.225 : 0.15;
        // Depth grows with the window up to 0.2. If a lasts 0.5 s, W1 covers 0.4 s and D is 0.15;
        // a fall of more than 100 cents would give 0.225, which is capped.
        const double D = std::min(2.5 * k * W1 * P, 0.2);
        // The loop's last frame is ceil(M) - 1 and its pin lies at ceil(M), so this reaches one
        // frame further. The 2e9 limit keeps the cast within int.
        ReachDynamics(Position(static_cast<int>(std::min(std::ceil(M), 2e9)) + 1));
        for (int u = static_cast<int>(A1 - W1); u < M; ++u) {
            const double f = u < E1 ? (u - A1 + W1) / (E1 - A1 + W1 + 1) : (M - u) / (M - E1 + 1);
            PinnedWrite(V, u, static_cast<float>(std::max(value(V, u) - D * Sin2(f * kHalfPi), 0.0)));
        }
    }

    // Release of the last note: the dynamics stay 0.4 lower to the end.
    if (last) {
        const double W2 = std::min(0.8 * R, 0.7 * LB);
        ReachDynamics(Position(B1 + 1));
        for (int u = static_cast<int>(B1 - W2); u <= B1 - 1; ++u) {
            // The truncated start can lie just before B1 - W2, where f would be negative and raise
            // the line.
            const double f = std::max((u - B1 + W2) / (W2 + 1), 0.0);
            PinnedWrite(V, u, static_cast<float>(value(V, u) - 0.4 * f));
        }
        const float y = static_cast<float>(value(V, B1) - 0.4);
        V.AddPoint(Position(B1), y);
        V.AddPoint(1.0, y);
    }

    // Mouth closure at the end of a, measured from 1.
    {
        const double W3 = std::min(R, 0.85 * LA);
        const double Z2 = std::min(0.05 * LA, 0.05 * R);
        const double N1 = A1 - Z2;
        const double Z3 = std::min(0.1 * LA, 0.2 * R);
        const int E2 = static_cast<int>(A1 - Z3);
        // A note of 0.2 s has a window of 0.17 s and closes by 0.476; from about 0.42 s upward the
        // closure is complete.
        const double D2 = std::min(2.8 * W3 * P, 1.0);
        for (int u = static_cast<int>(A1 - W3); u < N1; ++u) {
            const double f = u < E2 ? (u - A1 + W3) / (E2 - A1 + W3 + 1) : (N1 - u) / (N1 - E2 + 1);
            PinnedWrite(O, u, static_cast<float>(std::max(1.0 - D2 * Sin2(f * kHalfPi), 0.0)));
        }
    }

    // Release of the mouth after the last note.
    if (last) {
        const double W4 = std::min(0.8 * R, 0.7 * LB);
        for (int u = static_cast<int>(B1 - W4); u <= B1 - 1; ++u) {
            const double f = std::max((u - B1 + W4) / (W4 + 1), 0.0);
            PinnedWrite(O, u, static_cast<float>(value(O, u) - f));
        }
        const float y = static_cast<float>(value(O, B1) - 1.0);
        O.AddPoint(Position(B1), y);
        O.AddPoint(1.0, y);
    }

    // Pitch line (plain writes).
    const int pStart = static_cast<int>(std::max(0.8 * A0 + 0.2 * A1, A1 - 0.5 * R));
    // The glide starts 20% into a or half a second before its end, whichever is later, and ends
    // 0.1 s or 20% into b, whichever is earlier. For a from 0 to 2 s and b from 2 to 3 s it runs
    // from 1.5 to 2.1 s.
    const int pEnd = static_cast<int>(std::min(B0 + 0.1 * R, 0.8 * B0 + 0.2 * B1));
    if (first)
        for (int u = A0 - 50; u <= A0 - 1; ++u)
            C.AddPoint(Position(u), static_cast<float>(ca - 50.0 * Cos2((u - A0 + 50) * std::numbers::pi / 100.0)));
    // The first pair has no pitch written before pStart yet, so it takes the key itself; later
    // pairs continue from the line the previous pair held.
    const double prev = first ? ca : value(C, pStart - 1);
    const double dc = cb - prev;
    const int m = pEnd - pStart;
    for (int u = pStart; u < pEnd; ++u) {
        const double q = 2.0 * (u - pStart) / (m + 1) - 1.0;
        double v;
        if (std::abs(dc) > 20.0) {
            // s runs from -1 through 0 to nearly 1, slow at both ends. The dip subtracted below
            // peaks midway: for a rise of 200 cents the middle lies at prev + 100 - 50. Steps of
            // 20 cents or less get only the dip.
            const double s = q >= 0.0 ? 1.0 - std::pow(1.0 - q, 2.5) : std::pow(q + 1.0, 2.5) - 1.0;
            v = prev + dc * (s + 1.0) / 2.0 - std::min(0.3 * std::abs(dc), 50.0) * Cos2(q * kHalfPi);
        } else {
            v = prev - 20.0 * Cos2(q * kHalfPi);
        }
        C.AddPoint(Position(u), static_cast<float>(v));
    }
    // Extends only the pitch tail, so it must follow the releases above, which need the real end
    // of b.
    if (last)
        B1 += 100;
    for (int u = pEnd; u < B1; ++u) {
        const double v = last ? cb - 40.0 * Sin2((u - pEnd) * kHalfPi / (B1 - pEnd + 1)) : cb;
        C.AddPoint(Position(u), static_cast<float>(v));
    }
}

void CVuvavOriraShaping::ApplyJitter()
{
    const std::vector<double>& jitter = PitchJitterTable();
    const int count = pitch_.GetPointCount();
    // Jitter goes by point index, not by time, and repeats once the table is used up; the modulo
    // needs a table that is not empty.
    for (int i = 0; i < count; ++i)
        pitch_.SetValueAt(i, static_cast<float>(pitch_.GetValueAt(i) + jitter[static_cast<size_t>(i) % jitter.size()]));
}

std::vector<CVuvavOriraShaping::Note> CVuvavOriraShaping::NotesOf(const CScore& score)
{
    std::vector<Note> notes;
    for (int i = 0; i < score.GetEventCount(); ++i) {
        const CScoreEvent* event = score.GetEvent(i);
        // The type check must precede the static_cast below, which does no checking itself.
        if (!event || !event->IsNote())
            continue;
        const auto* note = static_cast<const CScoreNote*>(event);
        notes.push_back({note->GetNoteNumber(), note->GetBeginTime(), note->GetDuration()});
    }
    return notes;
}

void CVuvavOriraShaping::ShapeModel(CPerformanceModel& model, const CScore& score, int hop)
{
    CEnvelope* opening = model.GetControl(CPerformanceModel::eOpening);
    CEnvelope* pitch = model.GetControl(CPerformanceModel::eContPitch);
    CEnvelope* dynamics = model.GetControl(CPerformanceModel::eContDynamics);
    // One missing control leaves all three untouched.
    if (!opening || !pitch || !dynamics)
        return;
    CVuvavOriraShaping(*opening, *pitch, *dynamics, hop).Shape(NotesOf(score));
}
