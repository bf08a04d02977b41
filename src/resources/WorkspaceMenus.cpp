#include "resources/WorkspaceMenus.h"

#include <string>
#include <vector>

#include "resources/ResourceIds.h"

namespace resources {

namespace {

using platform::MenuItem;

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

struct MenuRow {
    int popup; // 0 File, 1 View, 2 Settings
    int id;    // 0: a separator
    const char* text;
    unsigned menus;
};

constexpr const char* kPopupTitles[] = {"&File", "&View", "Settings"};
constexpr unsigned kAnalysisMenus = kIn346 | kIn349 | kIn354 | kIn356;

// Rows in menu order; a command whose text differs between menus has one row per text.
constexpr MenuRow kRows[] = {
    {0, command::kFileOpen, "&Open...\tCtrl+O", kAnalysisMenus | kIn403 | kIn438},
    {0, command::kOpenMorph, "Open morph...", kAnalysisMenus | kIn403 | kIn438},
    {0, 101, "Open AnalysisMatchMorph...", kIn356 | kIn403 | kIn438},
    {0, 102, "Close workspace", kIn346 | kIn349 | kIn354 | kIn403 | kIn438},
    {0, 484, "E&xit workspace...\tCtrl+(X)", kIn469 | kIn6036},
    {0, 0, "", kAnalysisMenus | kIn403},
    {0, 103, "Append SMS file...", kIn346},
    {0, 104, "Save input SMS file...", kIn346 | kIn349 | kIn356 | kIn403},
    {0, 105, "Save Input Hybrid SMS file...", kIn349 | kIn356},
    {0, 106, "Save Output SMS file...", kAnalysisMenus},
    {0, 107, "Save output sound...", kAnalysisMenus | kIn403},
    {0, 108, "Export input SMS file to Matlab...", kIn346},
    {0, 109, "Export output SMS file to Matlab...", kIn346},

    {1, 150, "Show Regions", kAnalysisMenus | kIn403},
    {1, 151, "Hide Regions", kAnalysisMenus | kIn403},
    {1, 170, "Change tile direction", kAnalysisMenus | kIn403 | kIn438},
    {1, 176, "Reset window sizes", kAnalysisMenus | kIn403 | kIn438},
    {1, 0, "", kAnalysisMenus | kIn403 | kIn438},
    {1, 251, "InputSound", kAnalysisMenus | kIn469},
    {1, 211, "InputFFT", kAnalysisMenus | kIn469},
    {1, 6049, "InputFFT Right Channel", kAnalysisMenus | kIn469},
    {1, 212, "InputSine", kIn346 | kIn349 | kIn356},
    {1, 213, "InputResFFT", kIn346 | kIn349 | kIn356},
    {1, 214, "InputResWave", kIn346 | kIn349 | kIn356},
    {1, 215, "InputAttPitch", kIn346 | kIn349 | kIn356},
    {1, 216, "InputAttAmpSIne", kIn346 | kIn349 | kIn356},
    {1, 217, "InputAttAmpSpec", kIn346 | kIn349 | kIn356},
    {1, 218, "InputRegionInfo", kIn346 | kIn349 | kIn356},
    {1, 219, "InputRegionConfidence", kIn346 | kIn349 | kIn356},
    {1, 220, "InputHybSound", kIn349 | kIn356},
    {1, 221, "InputHybFFT", kIn349 | kIn356},
    {1, 222, "InputHybSine", kIn349 | kIn356},
    {1, 223, "InputHybResFFT", kIn349 | kIn356},
    {1, 224, "InputHybResWave", kIn349 | kIn356},
    {1, 225, "InputHybAttPitch", kIn349 | kIn356},
    {1, 226, "InputHybAttAmpSine", kIn349 | kIn356},
    {1, 227, "InputHybAttAmpSpec", kIn349 | kIn356},
    {1, 228, "InputHybRegionInfo", kIn349 | kIn356},
    {1, 229, "InputHybRegionConfidence", kIn349 | kIn356},
    {1, 230, "OutputSound", kAnalysisMenus},
    {1, 230, "OutputSoud", kIn469},
    {1, 231, "OutputFFT", kAnalysisMenus},
    {1, 231, "OuputFft", kIn469},
    {1, 6050, "OutputFFT Right Channel", kAnalysisMenus | kIn469},
    {1, 232, "OutputSine", kAnalysisMenus | kIn469},
    {1, 233, "OutputResFFT", kAnalysisMenus | kIn469},
    {1, 234, "OutputResWave", kAnalysisMenus | kIn469},
    {1, 235, "OutputAttPitch", kAnalysisMenus | kIn469},
    {1, 236, "OutputAttAmpSine", kAnalysisMenus | kIn469},
    {1, 237, "OutputAttAmpSpec", kAnalysisMenus | kIn469},
    {1, 238, "OutputRegionInfo", kIn354 | kIn469},
    {1, 238, "Karaoke Frame Info", kIn6036},
    {1, 239, "OutputRegionConfidence", kIn354 | kIn469},
    {1, 240, "Mel", kIn346},
    {1, 241, "Model 1", kIn403},
    {1, 242, "Model 2", kIn403},
    {1, 243, "Model Space", kIn403},
    {1, 244, "Articulation functions", kIn403},
    {1, 245, "Articulation", kIn403},
    {1, 246, "Articulation presets", kIn403},
    {1, 247, "Input left sound", kIn438},
    {1, 248, "Input right sound", kIn438},
    {1, 249, "Output left sound", kIn438},
    {1, 250, "Output right sound", kIn438},
    {1, 0, "", kIn346 | kIn354 | kIn469},
    {1, 5004, "Resonance frequency", kIn346 | kIn354 | kIn469},
    {1, 5005, "Resonance amplitude", kIn346 | kIn354 | kIn469},
    {1, 5000, "Excitation gain", kIn346 | kIn354 | kIn469},
    {1, 5001, "Excitation slope", kIn346 | kIn354 | kIn469},
    {1, 5002, "Excitation slope depth", kIn346 | kIn354 | kIn469},
    {1, 5003, "Excitation PM", kIn346 | kIn354 | kIn469},
    {1, 5006, "Hoarseness", kIn346 | kIn354 | kIn469},
    {1, 5007, "Breathiness", kIn346 | kIn354 | kIn469},
    {1, 197, "Karaoke Pitch", kIn6036},
    {1, 198, "Karaoke Energy", kIn6036},
    {1, 199, "Karaoke FFT", kIn6036},
    {1, 9262, " * Karaoke EXPRESSION: Timing", kIn6036},
    {1, 9253, " * Karaoke EXPRESSION: Scoop Ups", kIn6036},
    {1, 9260, " * Karaoke EXPRESSION: Fall Downs", kIn6036},
    {1, 9231, " * Karaoke EXPRESSION: Pitch Dependant On Phonetics Changes", kIn6036},
    {1, 9274, " * Karaoke EXPRESSION: Vibratos", kIn6036},
    {1, 11027, "Karaoke Features", kIn6036},
    {1, 11028, "Karaoke Timbre Features", kIn6036},
    {1, 11029, "Karaoke Timbre Features Envelopes", kIn6036},
    {1, 11030, "Karaoke 2 Relation Features", kIn6036},
    {1, 11031, "Karaoke Timbre Descriptors", kIn6036},
    {1, 11032, "Karaoke Timbre Descriptors Event", kIn6036},

    {2, command::kSelectOutputSoundMethod, "Select output sound method...", kAnalysisMenus | kIn438},
};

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

} // namespace

platform::MenuModel LoadWorkspaceMenu(int id)
{
    const unsigned bit = BitOfMenu(id);
    if (!bit)
        return platform::MenuModel();
    std::vector<MenuItem> bar;
    for (int popup = 0; popup < static_cast<int>(std::size(kPopupTitles)); ++popup) {
        std::vector<MenuItem> items;
        for (const MenuRow& row : kRows) {
            if (row.popup != popup || !(row.menus & bit))
                continue;
            // A separator never opens or closes a popup.
            if (row.id == 0) {
                if (!items.empty() && !items.back().separator)
                    items.push_back(MenuItem::line());
                continue;
            }
            items.push_back(MenuItem::command(row.id, row.text));
        }
        while (!items.empty() && items.back().separator)
            items.pop_back();
        if (!items.empty())
            bar.push_back(MenuItem::submenu(kPopupTitles[popup], std::move(items)));
    }
    return platform::MenuModel(id, std::move(bar));
}

} // namespace resources
