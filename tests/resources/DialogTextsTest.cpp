// Every label and button of the system's dialog templates shows its whole text at the bundled font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/qt/Dialog.h"
#include "platform/qt/Harness.h"
#include "resources/RecognitionTrainingDialogs.h"
#include "resources/Resources.h"
#include "resources/SegmentationDialogs.h"
#include "resources/TrainingDialogs.h"

TEST(DialogTexts, EveryLabelAndButtonOfEveryTemplateShowsItsWholeText)
{
    platform::testing::Harness h;
    // The templates are listed by hand, so a new dialog is covered only once its id is added here.
    for (int id :
         {resources::kAboutDialog, resources::kGetDataDialog, resources::kGetStringDialog, resources::kGetChoiceDialog,
          resources::kProgressDialog, resources::kTwoBarProgressDialog, resources::kTwoLevelProgressDialog,
          resources::kCorvinSegmentateDialog, resources::kDictionaryChangesDialog, resources::kDictionaryViewDialog,
          resources::dbtrain::kDialog, resources::supervision::kDialog, resources::kCodebookGenerationDialog,
          resources::kTrainDatabaseDialog}) {
        const platform::DialogTemplate t = resources::LoadDialog(id);
        // A template with another id ends the test at once, as any cut text found after that would
        // be reported under the wrong dialog.
        ASSERT_EQ(t.id, id);
        platform::Dialog dialog(t, nullptr);
        // ADD_FAILURE does not stop the loop, so one run names each cut text of all the listed
        // dialogs.
        for (const std::string& text : platform::cutTexts(dialog))
            ADD_FAILURE() << t.caption << " (" << id << "): \"" << text << "\" is cut";
    }
}
