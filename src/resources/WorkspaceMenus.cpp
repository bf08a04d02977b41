/*
 * Builds menu bars and category popups from two constant tables in which one row can serve several
 * menus. A row carries a mask of the menus it belongs to. LoadWorkspaceMenu turns its id into one
 * bit through BitOfMenu, while LoadDatabasePopup takes the bit from the position of the id in
 * kDatabasePopups. Both then walk their table in order, keep the rows with that bit and gather
 * neighbouring rows of the same heading in a submenu. Table order is therefore display order
 * within a popup. Nothing is kept between calls: each one builds its result anew.
 */
#include "resources/WorkspaceMenus.h"

#include <string>
#include <vector>

#include "resources/ResourceIds.h"
#include "resources/RecognitionTrainingDialogs.h"
#include "resources/SegmentationDialogs.h"
#include "resources/TrackCreationCommands.h"
#include "resources/TrainingDialogs.h"

namespace resources {

namespace {

using platform::MenuItem;

// One bit per workspace menu, so that a row can name several menus in a single mask. Only
// BitOfMenu ties a menu id to its bit. A new menu needs a free bit here, a case in BitOfMenu and
// the bit added to each row it should show.
enum MenuBit : unsigned {
    kIn346 = 1u << 0,
    kIn349 = 1u << 1,
    kIn354 = 1u << 2,
    kIn356 = 1u << 3,
    kIn403 = 1u << 4,
    kIn438 = 1u << 5,
    kIn469 = 1u << 6,
    kIn6036 = 1u << 7,
};

// One entry of the workspace menu table. A command may have several rows, but within a popup their
// masks must not overlap, or a menu would show the command twice. Command 230 shows the pattern:
// its two rows carry kAnalysisMenus and kIn469, which have no bit in common.
struct MenuRow {
    int popup; // a position of kPopupTitles
    int id;    // 0: a separator
    const char* text;
    // A mask of MenuBit values. The loader tests it against the single bit of the requested menu,
    // so a row with 0 here would appear nowhere.
    unsigned menus;
    // File and Analysis rows use headings too. Null puts the item directly into its popup.
    const char* submenu = nullptr; // the View heading the item stands under, if any
};

// The values are indices into kPopupTitles, and LoadWorkspaceMenu compares them with its loop
// counter. Both lists must therefore keep the same order and length: a popup added here without a
// title would never be reached, and one inserted in the middle of only one list would shift the
// titles of those behind it.
enum Popup { kFile, kKaraokeFiles, kAnalysis, kSynthesis, kMorph, kMatchMorph, kView, kSettings, kVoiceRecognition,
             kViewDB, kVoiceSynth };
// This order is also the order of the popups on the bar, whatever the order of the rows. The
// View&DB rows stand before the Settings rows in the table, for example, yet Settings has index 7
// and View&DB index 9, so Settings would come first on a bar that had both.
constexpr const char* kPopupTitles[] = {"&File", "Karaoke Files(K)", "Analysis", "Synthesis", "Morph",
                                        "Analysis match morph", "&View", "Settings",
                                        "Voice Recognition", "View&DB(D)",
                                        "Voice&Synth(S)"};
// Heading texts are shared constants because the loader recognises a heading by its text: a row
// whose heading differs from that of the submenu before it starts a new submenu.
constexpr const char* kAnalyzeHeading = "Analyze...";
constexpr const char* kInputViews = "Input views";
constexpr const char* kHybridViews = "Hybrid views";
constexpr const char* kOutputViews = "Output views";
constexpr const char* kDBConversion = "DB conversion";
// The four menus that appear together in many rows, bits 0 to 3, which makes the mask 0x0F. kIn403
// is not among them, so rows that also belong to that menu add it explicitly.
constexpr unsigned kAnalysisMenus = kIn346 | kIn349 | kIn354 | kIn356;

// Rows in menu order; a command whose text differs between menus has one row per text.
constexpr MenuRow kRows[] = {
    {kFile, command::kFileOpen, "&Open...\tCtrl+O", kAnalysisMenus | kIn403 | kIn438},
    {kFile, command::kOpenMorph, "Open morph...", kAnalysisMenus | kIn403 | kIn438},
    {kFile, command::kOpenKaraokeWorkspace, "Open karaoke workspace...", kAnalysisMenus | kIn403 | kIn438 | kIn6036},
    {kFile, command::kOpenVoiceSynthesisWorkspace, "Open voice synthesis workspace...",
     kAnalysisMenus | kIn403 | kIn438 | kIn6036},
    {kFile, 101, "Open AnalysisMatchMorph...", kIn356 | kIn403 | kIn438},
    {kFile, command::kOpenSingerTemplate, "Open singer template...", kAnalysisMenus | kIn403 | kIn438},
    {kFile, command::kOpenTimeScale, "Open time scale...", kAnalysisMenus | kIn403 | kIn438},
    {kFile, 102, "Close workspace", kIn346 | kIn349 | kIn354 | kIn403 | kIn438},
    {kFile, command::kNewSingerDatabase, "&New singer database...\tCtrl+(N)", kIn469},
    {kFile, command::kLoadSingerDatabase, "L&oad singer database...\tCtrl+(O)", kIn469},
    {kFile, command::kCloseSingerDatabase, "&Close singer database...\tCtrl+(C)", kIn469},
    {kFile, command::kLoadChartDatabase, "Load CovrinChart DataBase...", kIn469},
    {kFile, 484, "E&xit workspace...\tCtrl+(X)", kIn469 | kIn6036},
    // The conversion jobs of the voice-synthesis workspace's singer database.
    {kFile, command::kRemoveResidualFromResModels, "Remove residual from ResModel templates...", kIn469, kDBConversion},
    {kFile, command::kConvertSingerDBFormat, "Convert singer DB format...", kIn469, kDBConversion},
    {kFile, command::kForcePitchToFundamental, "Force pitch to be fundamental", kIn469, kDBConversion},
    {kFile, command::kConvertDatabaseResidual, "Convert singer database residual...", kIn469, kDBConversion},
    {kFile, command::kCopyEpRSegmentationToResidual, "Copy EpR Segmentation to residual...", kIn469, kDBConversion},
    {kFile, command::kDivideVoicedArticulations, "Divide V-V Articulations in two...", kIn469, kDBConversion},
    {kFile, command::kSplitTracks, "Split tracks", kIn469, kDBConversion},
    {kFile, command::kFreeTimbreResiduals, "Free residual in timbre sources...", kIn469, kDBConversion},
    {kFile, command::kCalculateEpRWaveformAmplitude, "Calculate EpR waveform amplitude...", kIn469, kDBConversion},
    {kFile, command::kCalculateResWaveformAmplitude, "Calculate Res waveform amplitude...", kIn469, kDBConversion},
    {kFile, command::kChangeDatabaseDictionary, "Change singer database dictionary...", kIn469, kDBConversion},
    {kFile, command::kConvertDatabaseToSpp, "Convert singer database to SPP...", kIn469, kDBConversion},
    {kFile, command::kRemoveDatabaseResidual, "Remove residual from singer database...", kIn469, kDBConversion},
    {kFile, 0, "", kAnalysisMenus | kIn403},
    {kFile, 103, "Append SMS file...", kIn346},
    {kFile, 104, "Save input SMS file...", kIn346 | kIn349 | kIn356 | kIn403},
    {kFile, 105, "Save Input Hybrid SMS file...", kIn349 | kIn356},
    {kFile, 106, "Save Output SMS file...", kAnalysisMenus},
    {kFile, 107, "Save output sound...", kAnalysisMenus | kIn403},
    // SMS data made without analysis.
    {kFile, 0, "", kAnalysisMenus | kIn403 | kIn438},
    {kFile, command::kCreateSmsFromMidi, "Create SMS from midi file...", kAnalysisMenus | kIn403 | kIn438},
    {kFile, command::kCreateSmsTrack, "Create SMS track...", kAnalysisMenus | kIn403 | kIn438},
    {kFile, command::kCreateTimbreDB, "Create new TIMBRE DB...", kAnalysisMenus | kIn403 | kIn438},
    {kFile, command::kAppendSilence, "Append silence...", kIn346},
    // The singer template of the workspace and the EpR singing through it.
    {kFile, 0, "", kIn346 | kIn403},
    {kFile, command::kLoadPhoneticDictionary, "Load Phonetic Dictionary...", kIn346 | kIn356 | kIn403},
    {kFile, command::kLoadPhonemeTemplates, "Load phoneme templates...", kIn346 | kIn403},
    {kFile, command::kLoadArticulationFunctions, "Load singer articulation functions...", kIn346 | kIn403},
    {kFile, command::kLoadNoteFunctions, "Load note functions...", kIn346 | kIn403},
    {kFile, command::kLoadVibratoFunctions, "Load Vibrato functions...", kIn346 | kIn403},
    {kFile, command::kLoadWhisperExcitation, "Load Whisper Excitation...", kIn346 | kIn403},
    {kFile, 108, "Export input SMS file to Matlab...", kIn346},
    {kFile, 109, "Export output SMS file to Matlab...", kIn346},

    {kKaraokeFiles, command::kKaraokeOpenUser, "&Open User...", kIn6036},
    {kKaraokeFiles, command::kKaraokeOpenReference, "Open Reference...", kIn6036},
    {kKaraokeFiles, command::kKaraokeOpenBackground, "Open Background Music...", kIn6036},
    {kKaraokeFiles, command::kKaraokeOpenScore, "Open Score...", kIn6036},
    {kKaraokeFiles, command::kCreateExpressionRegionsTrack, "Create Expression Regions Track...", kIn6036},
    {kKaraokeFiles, 0, "", kIn6036},
    {kKaraokeFiles, command::kOpenUserScore, "Open User Score...", kIn6036},
    {kKaraokeFiles, command::kOpenUserScoreV2, "Open User Score v2.0...", kIn6036},
    {kKaraokeFiles, command::kSaveUserScore, "Save User Score...", kIn6036},
    {kKaraokeFiles, command::kSaveUserScoreV2, "Save User Score v2.0...", kIn6036},
    {kKaraokeFiles, command::kSaveMiscellaneous, "Save miscellaneous...", kIn6036},
    {kKaraokeFiles, command::kKaraokeSaveUserTrack, "Save User Track to SMS File...", kIn6036},
    {kKaraokeFiles, command::kKaraokeAppendWave, "Append wave and segmentation...", kIn6036},
    {kKaraokeFiles, command::kExpressionTrainAndTest, "Expression Train and Test...", kIn6036},
    {kKaraokeFiles, command::kKaraokeSameDuration, "Adjust all opened files to the same duration", kIn6036},
    {kKaraokeFiles, command::kTimbreDescriptorsEvaluation, "KELV Timbre Descriptors Evaluation...", kIn6036},

    {kAnalysis, command::kAnalyze, "Analyze\tCtrl+A", kIn354 | kIn403},
    {kAnalysis, command::kKaraokeAnalyzeUser, "User", kIn6036, kAnalyzeHeading},
    {kAnalysis, command::kKaraokeAnalyzeReference, "Reference", kIn6036, kAnalyzeHeading},
    {kAnalysis, command::kKaraokeAnalyzeAll, "All", kIn6036, kAnalyzeHeading},
    {kAnalysis, command::kLoadAnalysisParameters, "Load parameters...", kIn354 | kIn403 | kIn6036},
    {kAnalysis, command::kSaveAnalysisParameters, "Save parameters...", kIn354 | kIn403 | kIn6036},
    {kSynthesis, command::kSynthesize, "Synthesize\tCtrl+S", kIn354 | kIn403},
    {kSynthesis, command::kEpRRealtimeControl, "EpR Realtime control synthesis...", kIn346 | kIn403},
    {kSynthesis, command::kSynthesizeFromTemplate, "EpR synthesis from singer template", kIn346 | kIn403},
    {kSynthesis, command::kSynthesizeFromPhonemeModel, "EpR synthesis from phoneme model", kIn346 | kIn403},
    {kSynthesis, command::kApplyTimeScale, "Apply time scale...", kIn438},
    {kSynthesis, command::kSynthesizeFromModelFile, "EpR synthesis from model file...", kIn346 | kIn403},
    {kSynthesis, command::kFitExcitation, "Fit excitation", kIn346 | kIn403},
    {kSynthesis, command::kSynthesizeSms, "Synthesize SMS", kIn346},
    {kSynthesis, command::kSynthesizeOnlySound, "Synthesize only sound", kIn346},
    {kSynthesis, 0, "", kIn346},
    {kSynthesis, command::kLoadSynthesisParameters, "Load Parameters...", kIn346 | kIn354 | kIn403 | kIn438},
    {kSynthesis, command::kSaveSynthesisParameters, "Save Parameters...", kIn346 | kIn438},
    {kMorph, command::kMorphSynthesize, "Synthesize", kIn349},
    {kMorph, command::kLoadMorphParameters, "Load parameters...", kIn349},
    {kMorph, command::kSaveMorphParameters, "Save Parameters...", kIn349},
    {kMatchMorph, command::kAnalysisMatchMorph, "Analysis match morph", kIn356},
    {kMatchMorph, 0, "", kIn356},
    {kMatchMorph, command::kMorphLoadAnalysisParameters, "Load analysis parameters...", kIn356},
    {kMatchMorph, command::kMorphLoadSynthesisParameters, "Load synthesis parameters...", kIn356},
    {kMatchMorph, command::kMorphSaveAnalysisParameters, "Save analysis parameters...", kIn356},
    {kMatchMorph, command::kMorphSaveSynthesisParameters, "Save synthesis parameters...", kIn356},

    {kView, 150, "Show Regions", kAnalysisMenus | kIn403},
    {kView, 151, "Hide Regions", kAnalysisMenus | kIn403},
    {kView, 170, "Change tile direction", kAnalysisMenus | kIn403 | kIn438},
    {kView, 176, "Reset window sizes", kAnalysisMenus | kIn403 | kIn438},
    {kView, 0, "", kAnalysisMenus | kIn403 | kIn438},
    {kView, 251, "InputSound", kAnalysisMenus | kIn469},
    {kView, 211, "InputFFT", kAnalysisMenus | kIn469},
    {kView, 6049, "InputFFT Right Channel", kAnalysisMenus | kIn469},
    {kView, 200, "ALL", kIn346 | kIn349 | kIn356, kInputViews},
    {kView, 201, "NONE", kIn346 | kIn349 | kIn356, kInputViews},
    {kView, 0, "", kIn346 | kIn349 | kIn356, kInputViews},
    {kView, 212, "InputSine", kIn346 | kIn349 | kIn356, kInputViews},
    {kView, 213, "InputResFFT", kIn346 | kIn349 | kIn356, kInputViews},
    {kView, 214, "InputResWave", kIn346 | kIn349 | kIn356, kInputViews},
    {kView, 215, "InputAttPitch", kIn346 | kIn349 | kIn356, kInputViews},
    {kView, 216, "InputAttAmpSIne", kIn346 | kIn349 | kIn356, kInputViews},
    {kView, 217, "InputAttAmpSpec", kIn346 | kIn349 | kIn356, kInputViews},
    {kView, 218, "InputRegionInfo", kIn346 | kIn349 | kIn356, kInputViews},
    {kView, 219, "InputRegionConfidence", kIn346 | kIn349 | kIn356, kInputViews},
    {kView, 202, "ALL", kIn349 | kIn356, kHybridViews},
    {kView, 203, "NONE", kIn349 | kIn356, kHybridViews},
    {kView, 0, "", kIn349 | kIn356, kHybridViews},
    {kView, 220, "InputHybSound", kIn349 | kIn356, kHybridViews},
    {kView, 221, "InputHybFFT", kIn349 | kIn356, kHybridViews},
    {kView, 222, "InputHybSine", kIn349 | kIn356, kHybridViews},
    {kView, 223, "InputHybResFFT", kIn349 | kIn356, kHybridViews},
    {kView, 224, "InputHybResWave", kIn349 | kIn356, kHybridViews},
    {kView, 225, "InputHybAttPitch", kIn349 | kIn356, kHybridViews},
    {kView, 226, "InputHybAttAmpSine", kIn349 | kIn356, kHybridViews},
    {kView, 227, "InputHybAttAmpSpec", kIn349 | kIn356, kHybridViews},
    {kView, 228, "InputHybRegionInfo", kIn349 | kIn356, kHybridViews},
    {kView, 229, "InputHybRegionConfidence", kIn349 | kIn356, kHybridViews},
    {kView, 204, "ALL", kAnalysisMenus | kIn469, kOutputViews},
    {kView, 205, "NONE", kAnalysisMenus | kIn469, kOutputViews},
    {kView, 0, "", kAnalysisMenus | kIn469, kOutputViews},
    {kView, 230, "OutputSound", kAnalysisMenus, kOutputViews},
    {kView, 230, "OutputSoud", kIn469, kOutputViews},
    {kView, 231, "OutputFFT", kAnalysisMenus, kOutputViews},
    {kView, 231, "OuputFft", kIn469, kOutputViews},
    {kView, 6050, "OutputFFT Right Channel", kAnalysisMenus | kIn469, kOutputViews},
    {kView, 232, "OutputSine", kAnalysisMenus | kIn469, kOutputViews},
    {kView, 233, "OutputResFFT", kAnalysisMenus | kIn469, kOutputViews},
    {kView, 234, "OutputResWave", kAnalysisMenus | kIn469, kOutputViews},
    {kView, 235, "OutputAttPitch", kAnalysisMenus | kIn469, kOutputViews},
    {kView, 236, "OutputAttAmpSine", kAnalysisMenus | kIn469, kOutputViews},
    {kView, 237, "OutputAttAmpSpec", kAnalysisMenus | kIn469, kOutputViews},
    {kView, 238, "OutputRegionInfo", kIn354 | kIn469, kOutputViews},
    {kView, 238, "Karaoke Frame Info", kIn6036},
    {kView, 239, "OutputRegionConfidence", kIn354 | kIn469, kOutputViews},
    {kView, 240, "Mel", kIn346},
    {kView, 241, "Model 1", kIn403},
    {kView, 242, "Model 2", kIn403},
    {kView, 243, "Model Space", kIn403},
    {kView, 244, "Articulation functions", kIn403},
    {kView, 245, "Articulation", kIn403},
    {kView, 246, "Articulation presets", kIn403},
    {kView, 247, "Input left sound", kIn438},
    {kView, 248, "Input right sound", kIn438},
    {kView, 249, "Output left sound", kIn438},
    {kView, 250, "Output right sound", kIn438},
    {kView, 0, "", kIn346 | kIn354 | kIn469},
    {kView, 5004, "Resonance frequency", kIn346 | kIn354 | kIn469},
    {kView, 5005, "Resonance amplitude", kIn346 | kIn354 | kIn469},
    {kView, 5000, "Excitation gain", kIn346 | kIn354 | kIn469},
    {kView, 5001, "Excitation slope", kIn346 | kIn354 | kIn469},
    {kView, 5002, "Excitation slope depth", kIn346 | kIn354 | kIn469},
    {kView, 5003, "Excitation PM", kIn346 | kIn354 | kIn469},
    {kView, 5006, "Hoarseness", kIn346 | kIn354 | kIn469},
    {kView, 5007, "Breathiness", kIn346 | kIn354 | kIn469},
    {kView, 197, "Karaoke Pitch", kIn6036},
    {kView, 198, "Karaoke Energy", kIn6036},
    {kView, 199, "Karaoke FFT", kIn6036},
    {kView, 9262, " * Karaoke EXPRESSION: Timing", kIn6036},
    {kView, 9253, " * Karaoke EXPRESSION: Scoop Ups", kIn6036},
    {kView, 9260, " * Karaoke EXPRESSION: Fall Downs", kIn6036},
    {kView, 9231, " * Karaoke EXPRESSION: Pitch Dependant On Phonetics Changes", kIn6036},
    {kView, 9274, " * Karaoke EXPRESSION: Vibratos", kIn6036},
    {kView, 9273, "Karaoke EXPRESSION: ** ALL **", kIn6036},
    {kView, 11027, "Karaoke Features", kIn6036},
    {kView, 11028, "Karaoke Timbre Features", kIn6036},
    {kView, 11029, "Karaoke Timbre Features Envelopes", kIn6036},
    {kView, 11030, "Karaoke 2 Relation Features", kIn6036},
    {kView, 11031, "Karaoke Timbre Descriptors", kIn6036},
    {kView, 11032, "Karaoke Timbre Descriptors Event", kIn6036},

    // The timbre and voice-database views of the singer-database workspace.
    {kViewDB, command::kViewTimbreDB, "Timbre DB", kIn469},
    {kViewDB, command::kViewStationaryDB, "Stationary", kIn469},
    {kViewDB, command::kViewArticulationDB, "Articulation", kIn469},
    {kViewDB, command::kViewVibratoDB, "Vibrato", kIn469},
    {kViewDB, command::kViewNoteAttackDB, "Note attack", kIn469},
    {kViewDB, command::kViewNoteToNoteDB, "Note to note", kIn469},
    {kViewDB, command::kViewNoteReleaseDB, "Note release", kIn469},
    {kViewDB, 0, "", kIn469},
    {kViewDB, command::kCloseDatabaseViews, "Close DB", kIn469},

    {kSettings, command::kSelectOutputSoundMethod, "Select output sound method...", kAnalysisMenus | kIn438},

    {kVoiceRecognition, command::kSaveCodebookObservations, "Save codebook observations...", kIn346 | kIn354 | kIn403},
    // The sound-analysis workspace has no singer-template items in its File menu.
    {kVoiceRecognition, command::kLoadPhoneticDictionary, "Load Phonetic Dictionary...", kIn354},
    {kVoiceRecognition, command::kSegmentateByTranscription, "Segmentate by phonetic transcription...",
     kIn346 | kIn354 | kIn403},
    {kVoiceRecognition, command::kSavePhoneticTranscription, "Save phonetic transcription...",
     kIn346 | kIn354 | kIn403},
    {kVoiceRecognition, command::kLoadSegmentationFromSms, "Load segmentation from SMS file...",
     kIn346 | kIn354 | kIn403},
    {kVoiceRecognition, command::kAlignToSmsFile, "Align to another SMS file", kIn346 | kIn354 | kIn403},
    {kVoiceRecognition, command::kWriteTranscriptionsFromSms, "Write phonetic transcriptions of SMS files...",
     kIn346 | kIn354 | kIn403},
    {kVoiceRecognition, command::kSaveTrackWithoutSilences, "Save track without silences...", kIn346 | kIn354 | kIn403},

    // Score singing with the loaded singer database.
    {kVoiceSynth, command::kSynthesizeVuvavOriraSound, "Synthesize VuvavOrira (Only sound)", kIn469},
    {kVoiceSynth, command::kSynthesizeVuvavOriraSms, "Synthesize VuvavOrira (SMS+EpR+Sound)", kIn469},
    {kVoiceSynth, command::kSynthesizeVuvavOriraSine, "Synthesize VuvavOrira (SINE+EpR+Sound)", kIn469},
    {kVoiceSynth, command::kSynthesisWithCorvinMidi, "Synthesis with CorvinMIDI...", kIn469},
    {kVoiceRecognition, command::kViewPhoneticDictionary, "View phonetic dictionary...", kIn356 | kIn403},
    {kVoiceRecognition, command::kCodebookGeneration, "Codebook generation...", kIn346 | kIn354 | kIn356 | kIn403},
    {kVoiceRecognition, command::kTrainRecognitionDatabase, "Train database...", kIn346 | kIn354 | kIn356 | kIn403},

    {kVoiceSynth, command::kSegmentateFolder, "Automatically segmentate folder...", kIn469},
    {kVoiceSynth, command::kTrainSingerDatabase, "Train singer database...", kIn469},
};

// Translates a menu id into the bit its rows carry. The result is either exactly one bit or 0, and
// LoadWorkspaceMenu relies on 0 to recognise an id that has no menu.
unsigned BitOfMenu(int id)
{
    switch (id) {
    case kSmsFileMenu:
        return kIn346;
    case kMorphMenu:
        return kIn349;
    case kSoundAnalysisMenu:
        return kIn354;
    case kAnalysisMatchMorphMenu:
        return kIn356;
    case kSingerTemplateMenu:
        return kIn403;
    case kTimeScaleMenu:
        return kIn438;
    case kSingerDatabaseMenu:
        return kIn469;
    case kKaraokeMenu:
        return kIn6036;
    default:
        return 0;
    }
}

// The items of the category popups: bit i of `in` puts the row into popup kDatabasePopups[i].
struct DatabasePopupRow {
    // Unlike in MenuRow, 0 has no special meaning here: LoadDatabasePopup turns each selected row
    // into a command and has no separators.
    int id;
    const char* text;
    unsigned in;
    const char* submenu = nullptr;
};

// The position of an id is both the number of its bit in DatabasePopupRow and the index of its
// title in kDatabasePopupTitles. Reordering these ids means changing the bit constants and the
// titles with them. kArticulationDBPopup, for instance, is at position 5, so its rows carry 1u <<
// 5 and its title is the sixth.
constexpr int kDatabasePopups[] = {kTimbreDBPopup,      kStationaryDBPopup,   kNoteAttackDBPopup, kNoteToNoteDBPopup,
                                   kNoteReleaseDBPopup, kArticulationDBPopup, kVibratoDBPopup};
constexpr const char* kDatabasePopupTitles[] = {"Timbre DB",       "Stationary DB",   "Note attack DB", "Note to note DB",
                                                "Note release DB", "Articulation DB", "Vibrato DB"};
// Seven set bits, one for each entry of kDatabasePopups. An eighth popup would need 0xFF here, or
// the rows common to all popups would be absent from it.
constexpr unsigned kAllPopups = 0x7F;
// kNotes covers three popups at once: 7u << 2 is 0x1C, bits 2, 3 and 4, for note attack, note to
// note and note release. kNoteAttack is the lowest of these bits by itself, for rows where that
// popup differs from the other two.
constexpr unsigned kTimbre = 1u << 0, kStationary = 1u << 1, kNotes = 7u << 2, kNoteAttack = 1u << 2,
                   kArticulation = 1u << 5, kVibrato = 1u << 6;
constexpr const char* kAddFrameTo = "Add frame to";
// Has the same text as the plain command for kAddRegionToDatabase. The two do not meet in one
// popup: the vibrato popup gets this heading with three commands below it, while the stationary,
// note and articulation popups get the single command.
constexpr const char* kAddRegionTo = "Add region to database";

// Row order is item order, and rows of one heading must follow each other to share a submenu.
// kDBRevert has two rows with complementary masks, kAllPopups & ~kNoteAttack = 0x7B and
// kNoteAttack = 0x04, so each popup gets the command once, with the text meant for it.
constexpr DatabasePopupRow kDatabasePopupRows[] = {
    {command::kDBLoadSound, "Load sound...", kAllPopups},
    {command::kDBLoadAnalysisParameters, "Load analysis parameters...", kAllPopups},
    {command::kDBAnalyzeSound, "Analyze sound...", kAllPopups},
    {command::kDBUndoAnalysis, "Undo analysis...", kArticulation},
    {command::kAddFrameToPitch, "Pitch", kTimbre, kAddFrameTo},
    {command::kAddFrameToDynamics, "Dynamics", kTimbre, kAddFrameTo},
    {command::kAddFrameToOpening, "Opening", kTimbre, kAddFrameTo},
    {command::kNewDatabaseId, "New ID...", kStationary | kNotes | kVibrato},
    {command::kAddRegionToDatabase, "Add region to database", kStationary | kNotes | kArticulation},
    {command::kAddVibratoAttack, "Attack", kVibrato, kAddRegionTo},
    {command::kAddVibratoBody, "Body", kVibrato, kAddRegionTo},
    {command::kAddVibratoRelease, "Release", kVibrato, kAddRegionTo},
    {command::kDBUpdate, "DB Update", kAllPopups},
    {command::kDBUpdateKeepAmplitudes, "DB Update without calculating the waveform amplitude", kArticulation},
    {command::kDBRevert, "DB Revert", kAllPopups & ~kNoteAttack},
    {command::kDBRevert, "DB Rebert", kNoteAttack},
    {command::kDBChangeVolume, "DB Change volume", kStationary | kArticulation},
    {command::kDBChangeVolumeAllPitches, "DB Change volume All PhU Pitches", kStationary},
    {command::kTestArticulation, "&Test Articulation", kArticulation},
};

} // namespace

// Looks up the position p of the id, collects the rows that have bit p and wraps them in a submenu
// item with title p. For kTimbreDBPopup p is 0 and the result has six entries: three load and
// analysis commands, the "Add frame to" submenu with Pitch, Dynamics and Opening, then DB Update
// and DB Revert.
MenuItem LoadDatabasePopup(int id)
{
    for (int p = 0; p < static_cast<int>(std::size(kDatabasePopups)); ++p) {
        if (kDatabasePopups[p] != id)
            continue;
        std::vector<MenuItem> items;
        for (const DatabasePopupRow& row : kDatabasePopupRows) {
            if (!(row.in & (1u << p)))
                continue;
            if (!row.submenu) {
                items.push_back(MenuItem::command(row.id, row.text));
                continue;
            }
            // A new submenu is opened only if the last item is not already the one for this
            // heading. The empty test must come first, because back() on an empty vector is
            // undefined. The isPopup test keeps a plain command with the same text from being
            // taken for the heading.
            if (items.empty() || !items.back().isPopup() || items.back().text != row.submenu)
                items.push_back(MenuItem::submenu(row.submenu, {}));
            // Whether the submenu was just opened or was there before, it is now the last item, so
            // back() is the right place for the command.
            items.back().items.push_back(MenuItem::command(row.id, row.text));
        }
        return MenuItem::submenu(kDatabasePopupTitles[p], std::move(items));
    }
    // Reached only when no position matched. A known id returns from inside the loop.
    return MenuItem();
}

// Separators never open or close a list.
static void TrimSeparators(std::vector<MenuItem>& items)
{
    // Only the end needs trimming here. LoadWorkspaceMenu refuses a separator at the start of a
    // list when it adds items, but it cannot tell at that moment whether a later row will still
    // follow. The loop removes more than one if needed and leaves a list of nothing but separators
    // empty.
    while (!items.empty() && items.back().separator)
        items.pop_back();
}

// Goes through the popups in title order and, for each, through the whole row table, then leaves
// out popups that stayed empty. For kTimeScaleMenu the bit is kIn438, and only File, Synthesis,
// View and Settings have rows with it, so the bar has four popups. Its Synthesis popup holds three
// commands: apply time scale, load parameters and save parameters.
platform::MenuModel LoadWorkspaceMenu(int id)
{
    const unsigned bit = BitOfMenu(id);
    // With bit 0 no row could match, and the code below would return an empty bar that still had
    // the unknown id passed to it. Returning here gives a default model instead.
    if (!bit)
        return platform::MenuModel();
    std::vector<MenuItem> bar;
    for (int popup = 0; popup < static_cast<int>(std::size(kPopupTitles)); ++popup) {
        std::vector<MenuItem> items;
        // Scanning the full table for each popup means that the rows of a popup need not be
        // adjacent; only their relative order counts. The Voice Recognition rows are split by some
        // Voice&Synth rows, yet they end up in one popup, with codebook generation and database
        // training after the segmentation commands.
        for (const MenuRow& row : kRows) {
            // Rows of other menus are dropped before headings are looked at, so they do not
            // interrupt a submenu. "Karaoke Frame Info" stands between two "Output views" rows
            // without a heading, but its only bit is kIn6036, which those rows lack. A plain item
            // visible in the same menu at that place would split the heading into two submenus.
            if (row.popup != popup || !(row.menus & bit))
                continue;
            // Rows under a heading gather in the heading's submenu.
            std::vector<MenuItem>* list = &items;
            if (row.submenu) {
                // Opens a submenu at the first row of a run with this heading; later rows of the
                // run find it as the last item. In the karaoke menu, User, Reference and All thus
                // share one "Analyze..." submenu, followed by the two parameter commands directly
                // in the Analysis popup.
                if (items.empty() || !items.back().isPopup() || items.back().text != row.submenu)
                    items.push_back(MenuItem::submenu(row.submenu, {}));
                // The pointer must be taken after the push_back above, since growing the vector
                // can move its elements. It is set anew for each row, so it never outlives a later
                // change to items.
                list = &items.back().items;
            }
            if (row.id == 0) {
                // Skips a separator that would open the list or follow another one, which happens
                // when the rows between two separators belong to other menus. The check applies to
                // the list chosen above, so a separator under a heading is judged by the items of
                // that submenu, not by those of the popup.
                if (!list->empty() && !list->back().separator)
                    list->push_back(MenuItem::line());
                continue;
            }
            list->push_back(MenuItem::command(row.id, row.text));
        }
        // Submenus have their own lists and need their own trimming; one level is enough because
        // headings do not nest. A submenu stays in place even if its list is empty, so a heading
        // needs at least one command row in each menu where it has a separator.
        for (MenuItem& item : items)
            if (item.isPopup())
                TrimSeparators(item.items);
        TrimSeparators(items);
        // A popup without rows for this menu gets no place on the bar. The test comes after
        // trimming, so a popup with only separators would be left out too. The items are moved
        // because the vector is made new for the next popup.
        if (!items.empty())
            bar.push_back(MenuItem::submenu(kPopupTitles[popup], std::move(items)));
    }
    return platform::MenuModel(id, std::move(bar));
}

} // namespace resources
