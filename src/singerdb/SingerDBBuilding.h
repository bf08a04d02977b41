// The operations that fill a singer database from analysed recordings: the analysis preset of the
// singer-database workspace, adding a frame to a timbre model ("Add frame to" Pitch / Dynamics /
// Opening) and adding an analysed region as a new PhU of a category ("Add region to database"). The
// workspace commands and the demo-singer builder both go through them. The sound and tracks handed in stay
// the caller's and must outlive the calls (the database saves them before returning).
#pragma once

class CSingerDB;
class CSmsAnalysisParams;
class CSmsFrame;
class CSmsTrack;
class CSound;
class CTemplateCategory;
class CTimbreModel;

// Writes the singer-database analysis preset into params, in its fixed order (constant values).
void ApplySingerDBAnalysisPreset(CSmsAnalysisParams* params);

// A copy of frame (time = time; a zero-filled feature record when absent; list 1 stores value in feature
// word 135, list 2 in 134; its EpR waveform level in word 6) becomes a new timbre frame with the sound and
// the track as its data children, added to the model's list 0 "pitch", 1 "dynamics" or 2 "opening"; then
// the database is saved. 0, or 1 for a bad argument or a failed save (with a message).
int AddFrameToTimbreModel(CSingerDB* db, CTimbreModel* model, const CSmsFrame& frame, double time, int list,
                          float value, CSound* sound, CSmsTrack* track);

// What one "Add region to database" stores.
struct RegionTemplate {
    int kind = 0; // CVoiceDB::Kind
    CTemplateCategory* category = nullptr;
    int phoneme = -1;              // the unit's dictionary index (the end phoneme of articulations)
    int beginPhoneme = -1;         // articulations
    CSound* sound = nullptr;       // the recording
    CSmsTrack* track = nullptr;    // the analysed output track (the PhU's EpR track)
    CSmsTrack* residual = nullptr; // the residual track, or null for none
    int selectedRegion = 0;        // the region that holds the template (articulations use 1)
};

// Creates the unit when the category has none for the phoneme, then a PhU of the kind with its pitch key,
// gain and region from the track, the waveform levels of every region's first and last frame, the edge
// levels of the residual regions (articulations: the recording's level under every frame of regions 1 and
// 2), its sound and tracks, and one save that writes the unit file once. 0, or 1 when an argument is
// missing or the save fails (the database shows the message; the PhU is then taken out again).
int AddRegionToDatabase(CSingerDB* db, const RegionTemplate& input);
