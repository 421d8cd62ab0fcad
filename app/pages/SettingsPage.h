#pragma once

#include <QWidget>

#include "pipeline/EncodeSettings.h"

class AnchorLayout;
class QCheckBox;
class QComboBox;
class QLineEdit;

// The Settings tab: every encoding setting, at its default.
class SettingsPage : public QWidget {
    Q_OBJECT

  public:
    // The controls take their shares of the window's room from `layout`; they are made inside
    // `parent`, so that they have the window's font from the start.
    SettingsPage(AnchorLayout& layout, QWidget* parent);

    // The settings as the controls hold them at the moment of the call. The output folder is
    // the Files tab's field: it is left empty here.
    EncodeSettings Settings() const;

    // Controls, named as their object names.
    QComboBox* cboVSourceType = nullptr;
    QComboBox* cboOutput = nullptr;
    QLineEdit* txtVBitrate = nullptr;
    QComboBox* cboVQuality = nullptr;
    QComboBox* cboAQuality = nullptr;
    QCheckBox* chkStereo = nullptr;
    QCheckBox* chkFLevel = nullptr;
    QCheckBox* chkFPP = nullptr;
    QCheckBox* chkFResize = nullptr;
    QComboBox* cboFResize = nullptr;
    QCheckBox* chkDeInt = nullptr;
    QComboBox* cboFDeInt = nullptr;
    QCheckBox* chkFDenoise = nullptr;
    QComboBox* cboFDenoise = nullptr;
    QCheckBox* chkFSharpen = nullptr;
    QComboBox* cboFSharpen = nullptr;
    QCheckBox* chkFSample = nullptr;
    QComboBox* cboFSample = nullptr;

  private:
    // General, Video, Audio and Language, which share the left half of the room gained.
    void BuildLeftColumn(AnchorLayout& layout, const EncodeSettings& defaults);
    // The filters, each a check box with its kind or strength beside it, in the right half.
    void BuildFiltering(AnchorLayout& layout, const EncodeSettings& defaults);
};
