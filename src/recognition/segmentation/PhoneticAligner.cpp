/*
 * Takes one row from recording to segmentation file, with the steps that aligner back-ends share.
 * SegmentFile checks the names and the recording, has ResampleTo16k filter and resample it into
 * the segmenter's temp folder, calls the virtual Align and writes the resulting list. Back-ends
 * can build Align from RunProgram, RemoveCarriageReturns, ReadOutput, ReadAlignmentBlocks and
 * CleanUp. Progress shows in the row's kSegmented cell, which ends as "Yes" or "Err". The copy's
 * names in temp/ are fixed, so only one SegmentFile may work in a segmenter folder at a time.
 */
#include "recognition/segmentation/PhoneticAligner.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/WholeFile.h"
#include "platform/Clock.h"
#include "platform/FileWrites.h"
#include "platform/Launcher.h"
#include "platform/MessageSink.h"
#include "platform/TextOut.h"
#include "recognition/segmentation/SegmentationRows.h"
#include "smsmodel/Sound.h"
#include "synthesis/SincInterpolator.h"

namespace {

// A linear-phase low-pass of 148 taps (the first half; h[j] = h[147 - j]): flat within +-0.053 dB to
// 7000 Hz at 44100 Hz, 10.4 dB down at 7500 Hz, at least 79.5 dB down from 8000 Hz; the taps sum to 1.006.
constexpr double kHalfTaps[] = {
    -0.0002450004332372,    -0.0005680821095062,    -0.0008049880394362,     -0.0006586543320636052,
    -4.983454406898603e-05, 0.0007084737506224896,  0.0010749244392276164,   0.0007264122512487462,
    -7.445561206989437e-05, -0.0006196933788082478, -0.0003660419696224369,  0.0004947682657234491,
    0.0011279689781944012,  0.0008208301673213103,  -0.00024583269035815386, -0.001056094606095791,
    -0.0007082856599119018, 0.000594685935493986,   0.0015904891669933322,   0.001141927517870199,
    -0.0005149439347864481, -0.0018140679670291076, -0.0013337623040974825,  0.000650878008633286,
    0.002218131969392738,   0.001622128958278901,   -0.0008009567568790949,  -0.0027030187831421516,
    -0.0019624900867374236, 0.0009995535017154143,  0.003325449529607432,    0.0024537175321546717,
    -0.001090506439185504,  -0.0038554297291715383, -0.002778153384716012,   0.001478999106851084,
    0.004765660979389591,   0.003445392114359441,   -0.0016393880413179522,  -0.005510760052883549,
    -0.003867698024992058,  0.002220248505230064,   0.006794572275543565,    0.00477839604314751,
    -0.0024779273563006804, -0.007851828618861422,  -0.00535690709125499,    0.003304044178493824,
    0.009605681694883333,   0.006472409071332936,   -0.003952771475451581,   -0.011421821205840703,
    -0.007510377739697139,  0.00510405228098047,    0.01402190812759612,     0.009094287824415346,
    -0.006356475065429487,  -0.017161331411830162,  -0.010856605574618605,   0.008469216121594523,
    0.021912397143201184,   0.013651533727318447,   -0.01140814577101376,    -0.02903165123329382,
    -0.017991602225261923,  0.016296708369475558,   0.0413665858649306,      0.025767078356874813,
    -0.026859946407153126,  -0.07023508184930206,   -0.04714212046471722,    0.061627181760747086,
    0.2120114687973,        0.320144570054};

// Taps writes j and 147 - j for j below 74, so a half of another length would leave the filter
// wrong or be read past its end.
static_assert(std::size(kHalfTaps) == CPhoneticAligner::kLowPassTaps / 2);

const std::array<double, CPhoneticAligner::kLowPassTaps>& Taps()
{
    // Built once on first use; the language makes this initialisation thread-safe, and the pointer
    // LowPassTaps returns stays valid until the program ends.
    static const std::array<double, CPhoneticAligner::kLowPassTaps> taps = [] {
        std::array<double, CPhoneticAligner::kLowPassTaps> all{};
        for (int j = 0; j < 74; ++j) {
            all[static_cast<std::size_t>(j)] = kHalfTaps[j];
            all[static_cast<std::size_t>(147 - j)] = kHalfTaps[j];
        }
        return all;
    }();
    return taps;
}

// What the windowed-sinc interpolator adds for a value of 1 at output position f + p / kPhases, for
// p = 0 .. kPhases, over output indices f - kBefore .. f - kBefore + kRow - 1: its kernel, made by
// AddSample itself. Placing a sample interpolates linearly between the two rows around its position,
// which costs a multiply-add per tap instead of a kernel evaluation.
constexpr int kPhases = 256;
constexpr int kBefore = 101;
constexpr int kRow = 204;

// Measures the kernel by placing a unit sample at 257 fractions of an output step. The last row, p
// = 256, is a whole step on and serves as the upper neighbour of row 255. With the centre at 256 a
// row is copied from ring indices 155 to 358, clear of both ends of the ring.
std::vector<float> PlacementRows()
{
    CSincInterpolator interpolator(CPhoneticAligner::kRatio16k);
    constexpr int kRing = 512;
    constexpr int kCentre = 256;
    std::vector<float> rows(static_cast<std::size_t>((kPhases + 1) * kRow));
    std::vector<float> ring(kRing);
    for (int p = 0; p <= kPhases; ++p) {
        // AddSample adds to what the ring holds, so the previous phase must go first.
        std::fill(ring.begin(), ring.end(), 0.0f);
        interpolator.AddSample(ring.data(), kRing, static_cast<float>(kCentre) + static_cast<float>(p) / kPhases, 1.0f);
        std::copy_n(ring.begin() + (kCentre - kBefore), kRow, rows.begin() + static_cast<long>(p) * kRow);
    }
    return rows;
}

// The 16 kHz samples of x: y[i] = sum over j < min(i + 1, 148) of h[j] x[i - j] in doubles (the first 147
// summed j ascending, the others through the symmetry, h[j] (x[i - j] + x[i - 147 + j]) for j < 74),
// each y[i] placed at output position i x 0.3628118; the first m outputs (what falls before output 0 or
// after output m - 1 is dropped). Blocks of samples keep the work in the first-level cache.
std::vector<float> ResampleSamples(const std::vector<short>& x, int m)
{
    constexpr std::size_t kTaps = CPhoneticAligner::kLowPassTaps;
    constexpr std::size_t kBlock = 2048;
    static const std::vector<float> rows = PlacementRows();
    const double* h = Taps().data();
    const std::size_t n = x.size();
    // Index 0 stands for output -101, which lets early samples spread to the left without a bounds
    // test. The last sample placed has first = m - 1 at most and reaches index m + 202, within the
    // m + 205 elements.
    std::vector<float> buffer(static_cast<std::size_t>(m) + kRow + 1, 0.0f);
    std::vector<double> in(kBlock + kTaps), y(kBlock);
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t count = std::min(n - start, kBlock);
        // in[k] = x[start - 147 + k], zero before the recording.
        for (std::size_t k = 0; k < count + kTaps - 1; ++k)
            in[k] = start + k >= kTaps - 1 ? x[start + k - (kTaps - 1)] : 0.0;
        std::fill(y.begin(), y.end(), 0.0);
        std::size_t folded = 0; // outputs before it have fewer than 148 samples behind them
        // In the first block this runs up to output 146; later blocks start at 2048 or more, so
        // folded stays 0.
        for (; folded < count && start + folded < kTaps - 1; ++folded)
            for (std::size_t j = 0; j <= start + folded; ++j)
                y[folded] += h[j] * in[folded + kTaps - 1 - j];
        // The taps form the outer loop, so the inner one runs over consecutive memory. near[i] is
        // x[start + i - j] and far[i] is x[start + i - 147 + j], the two samples that share the
        // value of tap j.
        for (std::size_t j = 0; j < kTaps / 2; ++j) {
            const double tap = h[j];
            const double* near = in.data() + kTaps - 1 - j;
            const double* far = in.data() + j;
            for (std::size_t i = folded; i < count; ++i)
                y[i] += tap * (near[i] + far[i]);
        }
        for (std::size_t i = 0; i < count; ++i) {
            // Filtered sample 10 lies at 3.628118: first is 3 and the phase 160.798, so row 160
            // gets weight 0.202 and row 161 weight 0.798.
            const double position = static_cast<double>(start + i) * static_cast<double>(CPhoneticAligner::kRatio16k);
            const double whole = std::floor(position);
            const auto first = static_cast<std::size_t>(whole);
            // Positions rise with i, so the rest of the block falls past the end too.
            if (first >= static_cast<std::size_t>(m))
                break;
            const double phase = (position - whole) * kPhases;
            // Row + 1 must exist for t1, hence the cap at 255.
            const int row = std::min(static_cast<int>(phase), kPhases - 1);
            const float a = static_cast<float>(phase - row);
            const float value = static_cast<float>(y[i]);
            const float v0 = value * (1.0f - a), v1 = value * a;
            const float* t0 = rows.data() + static_cast<std::size_t>(row) * kRow;
            const float* t1 = t0 + kRow;
            float* out = buffer.data() + first;
            for (int k = 0; k < kRow; ++k)
                out[k] += v0 * t0[k] + v1 * t1[k];
        }
    }
    return std::vector<float>(buffer.begin() + kBefore, buffer.begin() + kBefore + m);
}

// Only text is lowered, so suffix has to be given in lower case; ".TRANS" then matches ".trans".
bool EndsWithNoCase(const std::string& text, const std::string& suffix)
{
    if (text.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// An empty folder stays empty, as a lone "/" would point to the root.
std::string WithSeparator(const std::string& folder)
{
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        return folder;
    return folder + "/";
}

// The error code overload keeps a failed removal from raising an exception; the outcome is not
// reported.
void RemoveFile(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove(path, error);
}

} // namespace

CPhoneticAligner::CPhoneticAligner(SegmenterPrograms programs) : programs_(std::move(programs))
{
}

CPhoneticAligner::~CPhoneticAligner() = default;

const double* CPhoneticAligner::LowPassTaps()
{
    return Taps().data();
}

bool HasControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Through unsigned char, the bytes of UTF-8 names from 0x80 up stay above 0x20; as
        // negative chars they would count as control characters.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

void CPhoneticAligner::Mark(SegmentationRows* rows, int row, const char* text)
{
    if (rows)
        rows->SetCell(row, SegmentationRows::kSegmented, text);
}

bool CPhoneticAligner::StopRequested(const SegmentationRows* rows)
{
    return rows && rows->StopRequested();
}

// Polls every 10 ms until the file exists with content, then rewrites it without '\r'. Returns 1
// on an empty path, a timeout, a stop request, or a failed read or write; a file that stays empty
// ends as a timeout.
int RemoveCarriageReturns(const std::string& path, int timeoutMs, const SegmentationRows* rows)
{
    if (path.empty())
        return 1;
    const double begin = platform::Clock::millis();
    for (;;) {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        if (!error && size > 0)
            break;
        if (platform::Clock::millis() - begin > timeoutMs || (rows && rows->StopRequested()))
            return 1;
        platform::sleepMs(10);
    }
    std::string bytes;
    if (!wholefile::Read(path.c_str(), &bytes))
        return 1;
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\r'), bytes.end());
    return wholefile::Write(path.c_str(), bytes) ? 0 : 1;
}

// Succeeds only for a program that ran to its end with exit code 0. A program that did not start
// also brings up a message, pointing to the setting when settingKey is given and to the segmenter
// folder otherwise; stops, timeouts and exit codes go to the log alone.
bool CPhoneticAligner::RunProgram(const std::vector<std::string>& argv, const std::string& dir,
                                  const platform::LaunchIo& io, platform::TextOut* log, SegmentationRows* rows,
                                  const char* settingKey) const
{
    platform::LaunchOutcome outcome;
    const bool ran =
        platform::launcher().run(argv, dir, programs_.timeOutMs, io, &outcome, [rows] { return StopRequested(rows); });
    const char* program = argv.empty() ? "" : argv[0].c_str();
    if (ran && outcome.exitCode == 0)
        return true;
    if (!outcome.started) {
        if (log)
            log->printf("    ERROR: program %s not found\n", program);
        if (settingKey)
            platform::ShowFormattedMessage("The program %s could not be started. Set its location in the setting "
                                           "%s/%s.",
                                           program, SegmenterPrograms::kSection, settingKey);
        else
            platform::ShowFormattedMessage("The program %s could not be started. Check the segmenter folder.", program);
    } else if (log) {
        if (outcome.stopped)
            log->printf("    ERROR: program %s stopped\n", program);
        else if (outcome.timedOut)
            log->printf("    ERROR: program %s did not end within %d s\n", program, programs_.timeOutMs / 1000);
        else
            log->printf("    ERROR: program %s failed (exit code %d)\n", program, outcome.exitCode);
    }
    return false;
}

// A failed clean-up does not fail the alignment: a program that does not start is logged, and an
// exit code is ignored.
void CPhoneticAligner::CleanUp(const std::string& segmenterFolder, platform::TextOut* log, SegmentationRows* rows) const
{
    platform::LaunchOutcome outcome;
    const std::string program = programs_.CleanUp(segmenterFolder);
    platform::launcher().run({program}, segmenterFolder, programs_.timeOutMs, {}, &outcome,
                             [rows] { return StopRequested(rows); });
    if (!outcome.started && log)
        log->printf("    ERROR: program %s not found\n", program.c_str());
    platform::sleepMs(250);
}

// Reads one entry per line between a line equal to startLine and a line beginning with endChar.
// Line numbers run on over all blocks, so firstLine skips lines once per text, not once per block.
// Lines beyond the limits are passed over while the scan goes on.
int CPhoneticAligner::ReadAlignmentBlocks(const std::string& text, const std::string& startLine, char endChar,
                                          int firstLine, bool phoneLast, PhonemeSegmentList* list)
{
    constexpr int kMaxOutputEntries = 1000;
    list->entries.clear();
    bool inBlock = false;
    int dataLine = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '\r')
            continue;
        if (!inBlock) {
            inBlock = line == startLine;
            continue;
        }
        if (line.front() == endChar) {
            inBlock = false;
            continue;
        }
        ++dataLine;
        if (dataLine < firstLine || dataLine > PhonemeSegmentList::kMaxEntries || list->GetCount() >= kMaxOutputEntries)
            continue;
        const char* p = line.c_str();
        std::string first, phone;
        float begin = 0.0f, last = 0.0f, score = 0.0f;
        // The two layouts are "field begin end score phone" and "phone begin end score"; the score
        // must parse but is not kept.
        const bool parsed = phoneLast ? ScanName(&p, &first, static_cast<int>(line.size())) && ScanFloat(&p, &begin) &&
                                            ScanFloat(&p, &last) && ScanFloat(&p, &score) &&
                                            ScanName(&p, &phone, PhonemeSegment::kMaxName)
                                      : ScanName(&p, &phone, PhonemeSegment::kMaxName) && ScanFloat(&p, &begin) &&
                                            ScanFloat(&p, &last) && ScanFloat(&p, &score);
        if (!parsed || !std::isfinite(begin) || !std::isfinite(last) || std::fabs(begin) > 1e9f ||
            std::fabs(last) > 1e9f)
            continue;
        PhonemeSegment entry;
        entry.name = phone;
        // Frames last 10 ms and the last one is included: frames 12 to 15 give 0.12 s to 0.16 s,
        // where an entry starting at frame 16 begins.
        entry.begin = begin * 0.01;
        entry.end = (last + 1.0f) * 0.01;
        list->entries.push_back(std::move(entry));
    }
    return 0;
}

// Treats an empty file like a missing one; *text changes only on success.
bool CPhoneticAligner::ReadOutput(const std::string& path, std::string* text, platform::TextOut* log)
{
    std::string bytes;
    if (!wholefile::Read(path.c_str(), &bytes) || bytes.empty()) {
        if (log)
            log->printf("    ERROR: no output in %s\n", path.c_str());
        return false;
    }
    *text = std::move(bytes);
    return true;
}

// Leaves the list empty, so SegmentFile on this base class ends in "Err" even though 0 is
// returned.
int CPhoneticAligner::Align(const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&, PhonemeSegmentList*, platform::TextOut*, SegmentationRows*, int)
{
    return 0;
}

int CPhoneticAligner::ResampleTo16k(const std::string& recording, const std::string& copy, platform::TextOut* log)
{
    auto sound = std::make_unique<CSound>(recording.c_str());
    if (sound->Open(/*loadAll=*/0) != 0) {
        if (log)
            log->printf("    ERROR: wavefile %s not found\n", recording.c_str());
        return 1;
    }
    const double rate = sound->GetSampleRate();
    // The ratio and the filter are fixed for 44100 Hz input; another rate would shift the times of
    // the alignment.
    if (rate < 44099.99999999 || rate > 44100.00000001) {
        if (log)
            log->printf("    ERROR: all the sounds must be at 44100 sampling rate %.0f\n", 44100.0);
        return 1;
    }
    const int n = sound->GetSampleCount();
    std::vector<short> x(static_cast<std::size_t>(n));
    if (n > 0 && sound->GetSoundData(x.data(), n, 0) != 0) {
        if (log)
            log->printf("    ERROR: wavefile %s not found\n", recording.c_str());
        return 1;
    }
    sound.reset();

    // Leaves room for the last position: 1000 samples give 363 outputs, and sample 999 lies at
    // 362.4.
    const int m = static_cast<int>(static_cast<double>(n) * static_cast<double>(kRatio16k) + 1.0);
    const std::vector<float> out = ResampleSamples(x, m);

    CSound written(copy.c_str());
    written.SetSampleRate(16000);
    written.SetChannels(1);
    // The steps run in order and stop at the first failure; the partial copy is then deleted so
    // that no later step takes it for a whole one.
    if (written.OpenForWriting() != 0 || (m > 0 && written.AppendFloatSamples(out.data(), m) != 0) ||
        written.CloseFile() != 0) {
        RemoveFile(copy);
        if (log)
            log->printf("    ERROR: 16 kHz copy %s not written\n", copy.c_str());
        return 1;
    }
    if (log)
        log->printf(" OK!\n");
    return 0;
}

// The row's cell shows the stage: "." at the start, ".." after resampling, then what Align writes,
// and "Yes" or "Err" at the end. 0 is returned only with the segmentation file written.
int CPhoneticAligner::SegmentFile(int row, const std::string& segmenterFolder, SegmentationRows* rows,
                                  platform::TextOut* log)
{
    if (!rows)
        return 1;
    Mark(rows, row, ".");
    const std::string fileName = rows->GetCell(row, SegmentationRows::kFileName);
    const std::string folder = rows->GetCell(row, SegmentationRows::kFolder);
    const std::string segmenter = WithSeparator(segmenterFolder);
    const std::string transcription = folder + fileName;
    if (log)
        log->printf("\nProcessing file %s", transcription.c_str());
    // A null message adds nothing to the log, for steps that do their own logging.
    auto fail = [&](const char* message, const std::string& detail) {
        if (log && message)
            log->printf(message, detail.c_str());
        Mark(rows, row, "Err");
        return 1;
    };
    // Names can reach a program as lines of input, as in CJuliusAligner::Align, where a line feed
    // within the path would split it.
    if (HasControlCharacter(transcription) || HasControlCharacter(segmenter))
        return fail("    ERROR: a file or folder name holds a control character\n", "");
    // Also makes sure that the 6 characters cut off below exist.
    if (!EndsWithNoCase(fileName, ".trans"))
        return fail("    ERROR: %s is no .trans file\n", transcription);

    const std::string base = transcription.substr(0, transcription.size() - 6);
    const std::string recording = base + ".wav";
    {
        // The block ends the probe before ResampleTo16k opens the recording again.
        CSound probe(recording.c_str());
        if (probe.Open(/*loadAll=*/0) != 0 || probe.GetSampleCount() <= 0)
            return fail("    ERROR: wavefile not found\n", "");
    }
    const std::string temp = segmenter + "temp/";
    std::error_code error;
    std::filesystem::create_directories(temp, error);
    const std::string written = temp + "audio.16k.wav";
    const std::string copy = temp + "audio.16k";
    // Leftovers of an earlier row must not pass for this row's copy.
    RemoveFile(written);
    RemoveFile(copy);
    if (ResampleTo16k(recording, written, log) != 0)
        return fail(nullptr, "");
    Mark(rows, row, "..");
    if (!platform::files::PutInPlace(written, copy))
        return fail("    ERROR: 16 kHz copy %s not written\n", copy);

    PhonemeSegmentList list;
    // The test for an empty list catches a back-end that reports 0 without entries.
    if (Align(segmenter, folder, fileName, recording, copy, &list, log, rows, row) != 0 || list.entries.empty())
        return fail(nullptr, "");
    // Five characters go and the dot stays: "la.trans" becomes "la.seg".
    const std::string segmentation = transcription.substr(0, transcription.size() - 5) + "seg";
    if (WriteSegmentationFile(segmentation, list, /*revised=*/0) != 0)
        return fail("    ERROR: segmentation file %s not created\n", segmentation);
    // Set last, since WalkRows takes "Yes" as the sign that a row has its segmentation.
    Mark(rows, row, "Yes");
    return 0;
}
