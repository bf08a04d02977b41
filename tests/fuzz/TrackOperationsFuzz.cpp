// The workspace operations that rewrite an analysed track in place, on the first track of an SMS
// file: the pulse marks and phase alignment, then the karaoke frame features.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "smsmodel/SmsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    static CWorkspaceManager manager;
    const std::string& path = fuzzsupport::InputFile(data, size, ".sms");
    CSmsFile file;
    if (file.Load(path.c_str(), 0, nullptr) != 0)
        return 0;
    CSmsTrack* track = file.GetTrack(0, 0);
    if (!track)
        return 0;
    CWorkspace workspace;
    workspace.AnalysisParams = std::make_unique<CSmsAnalysisParams>();
    workspace.SynthesisParams = std::make_unique<CSynthesisParams>();
    manager.ComputeMfpaAndPulses(track, &workspace);
    CWorkspaceManager::ComputeKaraokeFrameFeatures(track);
    return 0;
}
