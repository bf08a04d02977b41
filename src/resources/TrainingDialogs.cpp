/*
 * Builds the layouts of two training dialogs as plain data. Each builder starts a template with
 * its id, title and size, then appends the controls in order. The builders are reached through
 * LoadTrainingDialog, which picks one by dialog id and returns a newly built template on each
 * call.
 */
#include "resources/TrainingDialogs.h"

namespace resources {

using platform::ControlKind;

namespace {

platform::DialogTemplate SingerDatabaseTrainDialog()
{
    platform::DialogTemplate t{dbtrain::kDialog, "Train database", 520, 300, {}};
    std::vector<platform::ControlTemplate>& c = t.controls;
    AddDictionaryButtons(c, 110, 6);
    c.push_back({dbtrain::kDatabaseList, ControlKind::Frame, 7, 27, 506, 190, ""});
    AddRow(c, 7, 222, 14, 6,
           {{dbtrain::kAddDatabases, ControlKind::Button, 90, "Add DB's..."},
            {dbtrain::kRemoveDatabases, ControlKind::Button, 90, "Remove selected DB"}});
    // Shares the right edge of the list frame above: 199 + 314 and 7 + 506 both give 513.
    c.push_back({dbtrain::kSummary, ControlKind::Label, 199, 225, 314, 10, ""});
    AddRow(c, 7, 242, 14, 6,
           {{kParameterEstimation, ControlKind::Button, 90, "Parameter estimation"},
            {dbtrain::kViewDictionary, ControlKind::Button, 90, "View dictionary..."}});
    AddTrainButtons(c, 7, 279, 50, 56);
    AddIterationTexts(c, 282, 10, 0, ControlKind::LabelRight, {183, 35, 30}, {260, 45, 90});
    c.push_back(ExitButton(463, 279));
    return t;
}

platform::DialogTemplate SupervisionDialog()
{
    platform::DialogTemplate t{supervision::kDialog, "Expression Segmentation Supervision", 711, 439, {}};
    const struct {
        const char* caption;
        int list, y, height;
    } lists[] = {{"Configuration files", supervision::kConfigurationList, 4, 110},
                 {"Training files", supervision::kTrainingList, 128, 120},
                 {"Test files", supervision::kTestList, 262, 130}};
    for (const auto& l : lists) {
        // The caption stands at y and is 9 high; the frame starts 10 below y. For the training
        // files the frame runs from 138 to 258, which leaves 4 units before the next caption at
        // 262.
        t.controls.push_back({0, ControlKind::Label, 7, l.y, 200, 9, l.caption});
        t.controls.push_back({l.list, ControlKind::Frame, 7, l.y + 10, 697, l.height, ""});
    }
    AddRevisionButtons(t.controls, {supervision::kRun, ControlKind::Button, 90, "Run"},
                       {kViewSelectedFiles, ControlKind::Button, 90, "View selected files"});
    t.controls.push_back(ExitButton(654, 418));
    return t;
}

} // namespace

platform::DialogTemplate LoadTrainingDialog(int id)
{
    switch (id) {
    case dbtrain::kDialog:
        return SingerDatabaseTrainDialog();
    case supervision::kDialog:
        return SupervisionDialog();
    default:
        return {};
    }
}

} // namespace resources
