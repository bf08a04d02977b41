/*
 * Fills a combo with the names of a preset table and hands back the chosen index in m_Selection,
 * which the caller reads after DoModal.
 */
#include "recognition/windows/PhonemePresetsDlg.h"

#include <algorithm>

#include "analysis/PhonemePresetTable.h"
#include "platform/DialogTemplate.h"

namespace {

platform::DialogTemplate PresetsTemplate()
{
    using platform::ControlKind;
    return {CPhonemePresetsDlg::kDialogId,
            "Phoneme presets",
            186,
            62,
            {{0, ControlKind::Label, 7, 7, 120, 8, "Select phonem preset"},
             {CPhonemePresetsDlg::kPresetCombo, ControlKind::Combo, 7, 20, 120, 60, ""},
             {platform::kIdOk, ControlKind::DefaultButton, 135, 20, 44, 14, "OK"}}};
}

} // namespace

// The table is held by reference and must outlive the dialog.
CPhonemePresetsDlg::CPhonemePresetsDlg(const CPhonemePresetTable& table, platform::Window* parent)
    : platform::Dialog(PresetsTemplate(), parent), table_(table)
{
}

void CPhonemePresetsDlg::onInitDialog()
{
    // Names go in by table order, so a combo position serves as a preset index.
    for (int i = 0; i < table_.GetCount(); ++i)
        addComboString(kPresetCombo, table_.GetPreset(i).name);
    setComboSelection(kPresetCombo, 0);
    m_Selection = 0;
}

void CPhonemePresetsDlg::onOK()
{
    // A negative position, meaning no selection, becomes preset 0.
    m_Selection = std::max(comboSelection(kPresetCombo), 0);
    platform::Dialog::onOK();
}
