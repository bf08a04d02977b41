// Dialog 135 "Phoneme presets": chooses one preset of a phoneme preset table in a list. The
// selection is kept when OK ends it; any other end gives the first preset.
#pragma once

#include "platform/qt/Dialog.h"

class CPhonemePresetTable;

class CPhonemePresetsDlg : public platform::Dialog {
public:
    static constexpr int kDialogId = 135;
    static constexpr int kPresetCombo = 1000;

    CPhonemePresetsDlg(const CPhonemePresetTable& table, platform::Window* parent = nullptr);
    int DoModal() { return runModal(); }

    int m_Selection = 0;

protected:
    void onInitDialog() override;
    void onOK() override;

private:
    const CPhonemePresetTable& table_;
};
