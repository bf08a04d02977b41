// The one registry of numbers: commands (shared by menus, accelerators and handlers),
// menus, dialogs and their controls, strings, bitmaps and cursors.
#pragma once

namespace resources {

namespace command {
// Other headers reopen this namespace with more ids, among them TrackCreationCommands.h and
// SegmentationDialogs.h, so a new number has to be checked against those as well. The compiler
// rejects a repeated name where both headers are included, but a repeated value builds without
// complaint and gives two menu items the same command.
constexpr int kFileNew = 57600;
constexpr int kFileOpen = 57601;
constexpr int kFileSave = 57603;
constexpr int kFilePrintSetup = 57606;
constexpr int kFilePrint = 57607;
constexpr int kFilePrintDirect = 57608;
constexpr int kFilePrintPreview = 57609;
// Start of a range of four ids, 57616 to 57619, one for each recent-file slot. Only the base has a
// name, so 57617, 57618 and 57619 are taken even though no constant shows it.
constexpr int kFileRecent1 = 57616;  // .. 57619
constexpr int kEditCopy = 57634;
constexpr int kEditCut = 57635;
constexpr int kEditPaste = 57637;
constexpr int kEditUndo = 57643;
constexpr int kAppAbout = 57664;
constexpr int kAppExit = 57665;
constexpr int kHelpFinder = 57667;
// Bound to Shift+F1 in the accelerator table, while kHelp is plain F1. The two ids must stay
// distinct for both keys to keep their own meaning.
constexpr int kContextHelp = 57669;
constexpr int kHelp = 57670;
constexpr int kDefaultHelp = 57671;
constexpr int kNextPane = 57680;
constexpr int kPrevPane = 57681;
constexpr int kOpenMorph = 100;
constexpr int kOpenAnalysisMatchMorph = 101;
constexpr int kCloseWorkspace = 102;
constexpr int kAppendSmsFile = 103;
constexpr int kSaveInputSmsFile = 104;
constexpr int kSaveHybridSmsFile = 105;
constexpr int kSaveOutputSmsFile = 106;
constexpr int kSaveOutputSound = 107;
constexpr int kExportInputToMatlab = 108;
constexpr int kExportOutputToMatlab = 109;
constexpr int kLoadAnalysisParameters = 110;
constexpr int kSaveAnalysisParameters = 111;
constexpr int kAnalyze = 112;
constexpr int kSynthesize = 113;
constexpr int kAnalysisMatchMorph = 120;
constexpr int kMorphLoadAnalysisParameters = 121;
constexpr int kMorphLoadSynthesisParameters = 122;
constexpr int kMorphSaveAnalysisParameters = 123;
constexpr int kMorphSaveSynthesisParameters = 124;
constexpr int kLoadSynthesisParameters = 130;
constexpr int kSaveSynthesisParameters = 131;
constexpr int kSynthesizeSms = 132;
constexpr int kSynthesizeOnlySound = 133;
constexpr int kMatch = 140;
constexpr int kEnsureSmsFile = 141;
constexpr int kLoadMorphParameters = 142;
constexpr int kSaveMorphParameters = 143;
constexpr int kMorphSynthesize = 144;
constexpr int kShowRegions = 150;
constexpr int kHideRegions = 151;
constexpr int kChangeTileDirection = 170;
// The numbers 170 to 176 form one run that is spread out: 170, 171 and 176 are here, 172 and 173
// are with the singer templates further down, and 174 and 175 are in TrackCreationCommands.h. A
// gap seen in one place is therefore no sign of an unused number.
constexpr int kResetWindowSizes = 176;
constexpr int kSelectOutputSoundMethod = 171;
constexpr int kExitWorkspace = 484;
// The karaoke workspace.
constexpr int kOpenKaraokeWorkspace = 187;
constexpr int kKaraokeOpenUser = 6037;
constexpr int kKaraokeAnalyzeUser = 194;
constexpr int kKaraokeOpenScore = 6039;
constexpr int kOpenUserScore = 11023;
constexpr int kOpenUserScoreV2 = 11024;
constexpr int kSaveUserScore = 11025;
constexpr int kSaveUserScoreV2 = 11026;
constexpr int kSaveMiscellaneous = 11057;
constexpr int kKaraokeOpenReference = 192;
constexpr int kKaraokeOpenBackground = 193;
constexpr int kKaraokeAnalyzeReference = 195;
constexpr int kKaraokeAnalyzeAll = 196;
constexpr int kKaraokeSameDuration = 6038;
constexpr int kKaraokeSaveUserTrack = 11001;
constexpr int kKaraokeAppendWave = 15000;
constexpr int kTimbreDescriptorsEvaluation = 11058;
constexpr int kCreateExpressionRegionsTrack = 9281;
constexpr int kSetValue = 422;
// The plot windows' region and selection menus.
constexpr int kLoadReanalysisParameters = 6021;
constexpr int kReanalyze = 6020;
constexpr int kDivideRegion = 501;
// Deleting and removing a region are separate commands with separate items in the region menu, 500
// and 505. Their handlers can't be merged on the strength of the similar names.
constexpr int kDeleteRegion = 500;
constexpr int kDeleteAllRegions = 507;
constexpr int kRemoveRegion = 505;
constexpr int kCalculateSineShape = 6019;
constexpr int kSaveSineShape = 6018;
constexpr int kCalculateResidualShape = 467;
constexpr int kSaveResidualShape = 468;
constexpr int kInterpolateSineShape = 502;
constexpr int kLoadSineShape = 503;
constexpr int kMakePerfectHarmonic = 504;
constexpr int kReverseRegion = 506;
constexpr int kFillResonancesFromTemplate = 441;
constexpr int kFillResonancesFromEstimation = 428;
constexpr int kFillResonancesFromFile = 429;
constexpr int kFillWhisperFromFile = 462;
constexpr int kDeleteResonances = 430;
constexpr int kSaveDynamicsTemplate = 439;
constexpr int kSaveWhisperExcitation = 464;
constexpr int kSetNoteEGain = 454;
// The region menu and the selection menus each have an item that reads just "Reverse". The id
// alone tells them apart: 506 acts on a region, 6014 on a selection.
constexpr int kReverseSelection = 6014;
constexpr int kSegmentateSelection = 6015;
constexpr int kSelectionToRegion = 427;
// Singer templates and EpR singing.
constexpr int kOpenSingerTemplate = 6022;
// First of the seven view commands 4000 to 4006; the other six stand with the singer-database
// views below.
constexpr int kViewTimbreDB = 4000;
constexpr int kOpenVoiceSynthesisWorkspace = 475;
constexpr int kLoadSingerDatabase = 471;
constexpr int kLoadPhoneticDictionary = 6008;
constexpr int kLoadPhonemeTemplates = 437;
constexpr int kLoadArticulationFunctions = 440;
constexpr int kLoadNoteFunctions = 449;
constexpr int kLoadVibratoFunctions = 452;
constexpr int kLoadWhisperExcitation = 465;
constexpr int kSynthesizeFromTemplate = 172;
constexpr int kSynthesizeFromModelFile = 134;
constexpr int kSynthesizeFromPhonemeModel = 444;
constexpr int kEpRRealtimeControl = 455;
constexpr int kApplyTimeScale = 173;
// Score singing with the singer database (menu "Voice&Synth(S)").
constexpr int kSynthesizeVuvavOriraSound = 863;
constexpr int kSynthesizeVuvavOriraSms = 869;
constexpr int kSynthesizeVuvavOriraSine = 902;
constexpr int kSynthesisWithCorvinMidi = 6033;
// Voice Recognition.
constexpr int kSegmentateByTranscription = 6010;
constexpr int kAlignToSmsFile = 6016;
constexpr int kSaveCodebookObservations = 6007;
constexpr int kSavePhoneticTranscription = 6011;
constexpr int kWriteTranscriptionsFromSms = 6012;
constexpr int kLoadSegmentationFromSms = 6013;
constexpr int kSaveTrackWithoutSilences = 6017;
// The singer-database conversion jobs.
constexpr int kConvertDatabaseResidual = 864;
constexpr int kCopyEpRSegmentationToResidual = 865;
constexpr int kSplitTracks = 866;
constexpr int kFreeTimbreResiduals = 873;
constexpr int kChangeDatabaseDictionary = 874;
constexpr int kCalculateEpRWaveformAmplitude = 875;
constexpr int kCalculateResWaveformAmplitude = 876;
constexpr int kDivideVoicedArticulations = 881;
constexpr int kConvertSingerDBFormat = 882;
constexpr int kRemoveResidualFromResModels = 884;
constexpr int kReanalyzeSinesWithPitch = 900;
constexpr int kForcePitchToFundamental = 904;
constexpr int kConvertDatabaseToSpp = 6002;
constexpr int kRemoveDatabaseResidual = 6004;
// The voice-database views of the singer-database workspace.
constexpr int kViewStationaryDB = 4001;
constexpr int kViewNoteAttackDB = 4002;
constexpr int kViewNoteToNoteDB = 4003;
constexpr int kViewNoteReleaseDB = 4004;
constexpr int kViewVibratoDB = 4005;
constexpr int kViewArticulationDB = 4006;
constexpr int kCloseDatabaseViews = 6026;
constexpr int kNewDatabaseId = 499;
// Base of 50 ids, 711 to 760, with the delete range following directly. Offset 49 gives 760, the
// last valid one; offset 50 would give 761, which is already the first delete command. The number
// of databases offered must be capped at 50 before an offset is added.
constexpr int kSelectDatabaseId = 711; // .. 760
// Creating, closing and filling the singer database of the voice-synthesis workspace.
constexpr int kNewSingerDatabase = 470;
constexpr int kCloseSingerDatabase = 483;
constexpr int kLoadChartDatabase = 6035;
// Same length as the select range, so one offset is valid in both: offset 2 gives 713 to select
// and 763 to delete. Enlarging either range means moving this base and keeping every id of the two
// ranges clear of other commands.
constexpr int kDeleteDatabaseId = 761; // .. 810
constexpr int kDBLoadSound = 472;
constexpr int kDBLoadAnalysisParameters = 473;
constexpr int kDBAnalyzeSound = 474;
constexpr int kDBUndoAnalysis = 861;
constexpr int kAddFrameToPitch = 476;
constexpr int kAddFrameToDynamics = 477;
constexpr int kAddFrameToOpening = 478;
constexpr int kAddRegionToDatabase = 498;
constexpr int kAddVibratoAttack = 857;
constexpr int kAddVibratoBody = 858;
constexpr int kAddVibratoRelease = 859;
constexpr int kDBUpdate = 6027;
constexpr int kDBRevert = 6028;
constexpr int kDBUpdateKeepAmplitudes = 6029;
constexpr int kDBChangeVolume = 6030;
constexpr int kDBChangeVolumeAllPitches = 6031;
constexpr int kTestArticulation = 889;
}  // namespace command

// Menus, accelerator tables, frames.
constexpr int kRegionContextMenu = 396;     // a plot window's region strip
constexpr int kSelectionContextMenu = 402;  // a plot window's selection
constexpr int kWaveSelectionMenu = 401;     // a waveform window beside pane 0, with a selection
constexpr int kWaveMenu = 352;              // a waveform window beside pane 0, without a selection
constexpr int kWavePaneMenu = 456;          // a waveform window's pane 0
// One number serves several lookups: LoadMenu, LoadAccelerators and LoadString each have an entry
// for 317. Changing the value moves all of them together, while giving one of them an id of its
// own would leave the others behind.
constexpr int kMainFrame = 317;      // menu, accelerators, title and icon of the main frame
constexpr int kDocumentTemplate = 318;
constexpr int kSliderMenu = 421;     // float slider context menu
// The menus of the workspace types.
constexpr int kSoundAnalysisMenu = 354;
// LoadMenu has no case for the workspace menus. They reach LoadWorkspaceMenu through its default
// branch.
constexpr int kSmsFileMenu = 346;
constexpr int kMorphMenu = 349;
constexpr int kAnalysisMatchMorphMenu = 356;
constexpr int kSingerDatabaseMenu = 469;    // singer-database building and voice synthesis
constexpr int kSingerTemplateMenu = 403;
constexpr int kTimeScaleMenu = 438;
constexpr int kKaraokeMenu = 6036;
// The category popups the View&DB(D) commands insert into menu 469.
constexpr int kTimbreDBPopup = 496;
// The popup numbers don't run in step with the view commands, so one can't be computed from the
// other. Command 4001 goes with 497 but 4002 with 850, and the last two are crossed: vibrato is
// 4005 and 856, articulation is 4006 and 855.
constexpr int kStationaryDBPopup = 497;
constexpr int kNoteAttackDBPopup = 850;
constexpr int kNoteToNoteDBPopup = 851;
constexpr int kNoteReleaseDBPopup = 852;
constexpr int kArticulationDBPopup = 855;
constexpr int kVibratoDBPopup = 856;

// Dialogs and their controls.
constexpr int kAboutDialog = 300;
constexpr int kGetDataDialog = 146;
constexpr int kGetStringDialog = 450;
constexpr int kGetChoiceDialog = 486;
constexpr int kProgressDialog = 374;
constexpr int kTwoBarProgressDialog = 376;
constexpr int kTwoLevelProgressDialog = 451;
// The dictionary dialogs in SegmentationDialogs.cpp write their OK button as a literal 1, so this
// value can't change without changing those too.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
// Control ids need to be unique only within one dialog. This one is the single-line edit of the
// data dialog and the multi-line edit of the string dialog, and kDataLabel serves both the data
// and the choice dialog.
constexpr int kDataEdit = 1073;
constexpr int kDataLabel = 1074;
constexpr int kStringLabel = 1075;
constexpr int kChoiceCombo = 1094;
// The one-bar and the two-bar dialog both use this id for their first bar, but their text lines
// differ: 388 in the former, 390 in the latter. Code that drives both has to pick the text id by
// dialog.
constexpr int kProgressBar = 387;
constexpr int kProgressText = 388;
constexpr int kSecondBar = 389;
constexpr int kTwoBarText = 390;
constexpr int kTwoBarPicture = 391;
constexpr int kLevel0Text = 1076;
constexpr int kLevel0Bar = 1077;
// The second level doesn't continue the numbers of the first: text goes from 1076 to 509 and bar
// from 1077 to 493. A level must be mapped to its ids by name, not by adding to a base.
constexpr int kLevel1Text = 509;
constexpr int kLevel1Bar = 493;

// Strings.
constexpr int kStringOleInitFailed = 306;
// LoadString also has entries for kMainFrame and kDocumentTemplate, so the ids in this group are
// not its whole key set.
constexpr int kStringAppTitle = 57344;
constexpr int kStringIdle = 57345;

// Bitmaps.
constexpr int kSplashBitmap = 342;
constexpr int kProgressPicture = 380;
constexpr int kPlayBitmap = 334;
constexpr int kStopBitmap = 335;
constexpr int kRegionStripBitmap = 378;
constexpr int kUnzoomBitmap = 320;     // the unzoom box of a plot window
constexpr int kXZoomBitmap = 322;      // the x-zoom box
constexpr int kYZoomBitmap = 324;      // the y-zoom box
constexpr int kCloseBoxBitmap = 379;   // the close box of a plot window's caption
// Caption icons of the plot windows (20 x 10).
constexpr int kCaptionIcon319 = 319;
constexpr int kCaptionIcon336 = 336;
constexpr int kCaptionIcon344 = 344;
constexpr int kCaptionIcon347 = 347;
constexpr int kCaptionIcon348 = 348;

// Cursors.
constexpr int kCursorDefault = 304;
// Cursor and bitmap numbers are interleaved: 321 lies between the unzoom bitmap 320 and the x-zoom
// bitmap 322. A gap among the bitmaps may belong to a cursor.
constexpr int kCursorButton = 321;
constexpr int kCursorXZoom = 328;
constexpr int kCursorYZoom = 329;
constexpr int kCursorPan = 331;
constexpr int kCursorZoomRect = 333;
constexpr int kCursorSizeWidth = 371;
constexpr int kCursorSizeHeight = 373;
constexpr int kCursorRegionDrag = 446;
constexpr int kCursorRegionCopy = 447;

}  // namespace resources
