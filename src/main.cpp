// Lumeros2 workbench entry point.
#include <span>
#include <string>
#include <vector>

#include "app/shell/Lumeros2App.h"
#include "gui/ProgressDlgSink.h"
#include "platform/qt/Application.h"
#include "platform/qt/GuiSinks.h"
#include "platform/qt/ProcessLauncher.h"
#include "platform/qt/Settings.h"
#include "recognition/RecognitionChunks.h"
#include "recognition/segmentation/SegmenterPrograms.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/StaticInit.h"
#include "synthesis/PresetFolders.h"

namespace {

// Joins the chunk classes of recognition and singer database into one list, recognition first, for
// the CStaticInit that main creates.
CStaticInit::Slots StartUpSlots()
{
    CStaticInit::Slots slots;
    for (std::span<const CChunkRegistration> classes : {RecognitionChunkClasses(), SingerDBChunkClasses()})
        for (const CChunkRegistration& entry : classes)
            slots.chunkClasses.push_back(entry);
    return slots;
}

// The programs of automatic segmentation from the settings of section "Segmenter".
SegmenterPrograms SegmenterSettings()
{
    SegmenterPrograms programs;
    const std::string section = SegmenterPrograms::kSection;
    // The four program settings are taken over as read; only the time-out is checked.
    programs.recogniser = platform::Settings::value(section, SegmenterPrograms::kRecogniserKey);
    programs.sphinxScript = platform::Settings::value(section, SegmenterPrograms::kSphinxScriptKey);
    programs.cleanUp = platform::Settings::value(section, SegmenterPrograms::kCleanUpKey);
    programs.perl = platform::Settings::value(section, SegmenterPrograms::kPerlKey);
    const int seconds = platform::Settings::intValue(section, SegmenterPrograms::kTimeOutKey, 60);
    // Accepts 1 to 86399 seconds and otherwise falls back to 60, so 0, -5 and 86400 all give 60000
    // ms. The upper limit also keeps the product well within int.
    programs.timeOutMs = 1000 * (seconds > 0 && seconds < 86400 ? seconds : 60);
    return programs;
}

}  // namespace

int main(int argc, char** argv)
{
    // Declared first and so destroyed last, after the application object and everything below it.
    CStaticInit startUp(StartUpSlots());
    platform::Application application(argc, argv);
    // Must precede the two settings reads that follow.
    platform::Settings::open("CorvinTools", "Lumeros2");
    SetPresetFoldersFromSetting(platform::Settings::value("Paths", "PresetFolders"));
    SetSegmenterPrograms(SegmenterSettings());
    // The launcher and the three sinks are locals registered by address, so they have to outlive
    // every use made through those pointers.
    platform::ProcessLauncher launcher;
    platform::setLauncher(&launcher);
    platform::GuiMessageSink messageSink;
    platform::GuiPromptSink promptSink;
    ProgressDlgSink progressSink;
    platform::setMessageSink(&messageSink);
    platform::setPromptSink(&promptSink);
    platform::setProgressSink(&progressSink);

    int code = 0;
    {
        // The inner block destroys app while the launcher and sinks are still registered, so its
        // clean-up can still reach them.
        CLumeros2App app;
        // Set before InitInstance so that it is in place once a main frame can close. Closing the
        // frame ends exec with code 0.
        app.onMainFrameClosed = [&application] { application.quit(0); };
        std::vector<std::string> args(argv + 1, argv + argc);
        if (app.InitInstance(args)) {
            // An embedded start shows nothing; it runs until it is ended.
            code = application.exec();
        } else {
            // A failed start skips the event loop and makes the process return 1.
            code = 1;
        }
    }
    // Unregisters in the reverse order, before the locals go out of scope, so no dangling pointer
    // stays behind.
    platform::setProgressSink(nullptr);
    platform::setPromptSink(nullptr);
    platform::setMessageSink(nullptr);
    platform::setLauncher(nullptr);
    // Comes after app is gone, so settings stored during its shutdown are included.
    platform::Settings::sync();
    return code;
}
