/*
 * Builds the Settings tab and reads it back. The constructor makes a default EncodeSettings and
 * hands it to two builders, which create the group boxes with their lists, fields and check boxes
 * preset from it, and anchor each control to the layout so that it shares the window's extra room.
 * Settings() later reads every control's current index, text or check state into a fresh
 * EncodeSettings. Because the lists are filled from the SettingItems lists and preset from, and
 * read back as, plain indices, a list's item order and the numbers EncodeSettings holds must
 * agree.
 */
#include "app/pages/SettingsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "app/WindowLayout.h"
#include "app/WindowWidgets.h"

SettingsPage::SettingsPage(AnchorLayout& layout, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tSettings"));
    Describe(this, "Settings", "How the files are encoded");
    // The controls start at whatever a default-constructed EncodeSettings holds, so changing those
    // defaults changes the tab's first state with no edit here.
    const EncodeSettings defaults;
    // The left column is built before the filters; Qt's default focus order follows creation
    // order, so swapping these calls changes where Tab moves.
    BuildLeftColumn(layout, defaults);
    BuildFiltering(layout, defaults);
}

void SettingsPage::BuildLeftColumn(AnchorLayout& layout, const EncodeSettings& defaults) {
    QGroupBox* general = MakeGroup(this, "grpGeneral", "General", QRect(3, 3, 134, 70));
    layout.Anchor(general, anchor::LeftHalf);
    cboVSourceType = MakeList(general, "cboVSourceType", SettingItems::SourceType,
                              defaults.SourceType, QRect(47, 19, 83, 21));
    layout.Anchor(cboVSourceType, anchor::WidensWithItsHalf);
    Describe(cboVSourceType, "Source type", "The kind of video the encoder is tuned for");
    // The label spans x 4 to 46 and the list starts at 47, so the two sit side by side on the same
    // row.
    MakeLabel(general, "lblVSourceType", "Source:", QRect(4, 19, 42, 21), cboVSourceType);
    cboOutput = MakeList(general, "cboOutput", SettingItems::OutputFormat, defaults.OutputFormat,
                         QRect(47, 44, 83, 21));
    layout.Anchor(cboOutput, anchor::WidensWithItsHalf);
    Describe(cboOutput, "Output format", "The container of the encoded file: MP4 or MKV");
    MakeLabel(general, "lblOutput", "Output:", QRect(4, 44, 42, 21), cboOutput);

    QGroupBox* video = MakeGroup(this, "grpVideo", "Video", QRect(3, 79, 134, 74));
    layout.Anchor(video, anchor::LeftHalf);
    // The bitrate is free text, not a list: Settings() returns whatever was typed, with no check
    // that it is a number.
    txtVBitrate = new QLineEdit(QString::fromStdString(defaults.VideoBitrate), video);
    txtVBitrate->setObjectName(QStringLiteral("txtVBitrate"));
    txtVBitrate->setGeometry(47, 20, 83, 21);
    layout.Anchor(txtVBitrate, anchor::WidensWithItsHalf);
    Describe(txtVBitrate, "Video bitrate", "The video bitrate in kbit/s");
    MakeLabel(video, "lblVBitrate", "Bitrate:", QRect(4, 20, 42, 21), txtVBitrate);
    cboVQuality = MakeList(video, "cboVQuality", SettingItems::VideoQuality, defaults.VideoQuality,
                           QRect(47, 46, 83, 21));
    layout.Anchor(cboVQuality, anchor::WidensWithItsHalf);
    Describe(cboVQuality, "Video quality", "Normal, or High for a slower, better encode");
    MakeLabel(video, "lblVQuality", "Quality:", QRect(4, 46, 42, 21), cboVQuality);

    QGroupBox* audio = MakeGroup(this, "grpAudio", "Audio", QRect(3, 159, 134, 74));
    layout.Anchor(audio, anchor::LeftHalf);
    cboAQuality = MakeList(audio, "cboAQuality", SettingItems::AudioBitrate, defaults.AudioBitrate,
                           QRect(47, 20, 83, 21));
    layout.Anchor(cboAQuality, anchor::WidensWithItsHalf);
    Describe(cboAQuality, "Audio bitrate", "The audio bitrate and kind of HE-AAC");
    MakeLabel(audio, "lblAQuality", "Bitrate:", QRect(4, 20, 42, 21), cboAQuality);
    chkStereo = MakeCheck(audio, "chkStereo", "Stereo", defaults.Stereo, QRect(47, 47, 83, 19));
    chkStereo->setToolTip(QStringLiteral("Uncheck for mono"));
    Describe(chkStereo, "Stereo", "Uncheck for mono");

    // The Language group gets no controls here; it is the only left-hand group anchored with
    // LeftHalfDown.
    layout.Anchor(MakeGroup(this, "grpLanguage", "Language", QRect(3, 239, 134, 67)),
                  anchor::LeftHalfDown);
}

void SettingsPage::BuildFiltering(AnchorLayout& layout, const EncodeSettings& defaults) {
    QGroupBox* filtering = MakeGroup(this, "grpFiltering", "Filtering", QRect(143, 3, 161, 206));
    layout.Anchor(filtering, anchor::RightHalfDown);
    const int checkX = 6;
    const int checkWidth = 74;
    // The list starts where a shortened check box ends: checkX 6 plus checkWidth 74 gives 80.
    const int listX = 80;
    const int listWidth = 76;
    // Rows are 26 pixels apart from y 18: row 6 sits at 18 + 6 * 26 = 174 and, at 21 high, ends at
    // 195, inside the 206-high group.
    auto row = [](int index) { return 18 + index * 26; };
    // A filter's strength or kind beside its check box, growing with its half.
    auto level = [&](const char* name, const std::vector<std::string>& items, int current,
                     int index) {
        QComboBox* list =
            MakeList(filtering, name, items, current, QRect(listX, row(index), listWidth, 21));
        layout.Anchor(list, anchor::WidensWithItsHalf);
        return list;
    };
    // Fix Levels and Post Processing have no list beside them, so their boxes are 140 wide instead
    // of checkWidth; 6 + 140 = 146 still fits the 161-wide group.
    chkFLevel = MakeCheck(filtering, "chkFLevel", "Fix Levels", defaults.FixLevels,
                          QRect(checkX, row(0), 140, 21));
    Describe(chkFLevel, "Fix Levels", "Corrects the brightness range of the picture");
    chkFPP = MakeCheck(filtering, "chkFPP", "Post Processing", defaults.PostProcessing,
                       QRect(checkX, row(1), 140, 21));
    chkFPP->setToolTip(QStringLiteral("FSPP, applied on the source"));
    Describe(chkFPP, "Post Processing", "FSPP, applied on the source");

    chkFResize = MakeCheck(filtering, "chkFResize", "Resize", defaults.ResizeOn,
                           QRect(checkX, row(2), checkWidth, 21));
    Describe(chkFResize, "Resize", "Scales the picture to the size beside it");
    // A current index of -1 presets no item, because the size is set as text below from
    // defaults.ResizeTo.
    cboFResize = level("cboFResize", SettingItems::ResizeTo, -1, 2);
    // Any width:height may be typed; with NoInsert a typed size is not added to the items, but
    // currentText() still returns it.
    cboFResize->setEditable(true);
    cboFResize->setInsertPolicy(QComboBox::NoInsert);
    cboFResize->setCurrentText(QString::fromStdString(defaults.ResizeTo));
    Describe(cboFResize, "Resize to", "Width:height of the scaled picture; any size may be typed");
    // Its text field takes the focus, and has no label of its own.
    Describe(cboFResize->lineEdit(), "Resize to", "Width:height of the scaled picture");

    chkDeInt = MakeCheck(filtering, "chkDeInt", "Frame", defaults.FrameOn,
                         QRect(checkX, row(3), checkWidth, 21));
    Describe(chkDeInt, "Frame", "Treats interlaced or telecined frames as chosen beside it");
    cboFDeInt = level("cboFDeInt", SettingItems::FrameMode, defaults.FrameMode, 3);
    Describe(cboFDeInt, "Frame treatment", "Inverse telecine, or deinterlacing");

    chkFDenoise = MakeCheck(filtering, "chkFDenoise", "Denoise", defaults.DenoiseOn,
                            QRect(checkX, row(4), checkWidth, 21));
    Describe(chkFDenoise, "Denoise", "Reduces noise at the strength beside it");
    cboFDenoise = level("cboFDenoise", SettingItems::DenoiseLevel, defaults.DenoiseLevel, 4);
    Describe(cboFDenoise, "Denoise strength", "How strongly noise is reduced");

    chkFSharpen = MakeCheck(filtering, "chkFSharpen", "Sharpen", defaults.SharpenOn,
                            QRect(checkX, row(5), checkWidth, 21));
    Describe(chkFSharpen, "Sharpen", "Sharpens the picture at the strength beside it");
    cboFSharpen = level("cboFSharpen", SettingItems::SharpenLevel, defaults.SharpenLevel, 5);
    Describe(cboFSharpen, "Sharpen strength", "How strongly the picture is sharpened");

    chkFSample = MakeCheck(filtering, "chkFSample", "Audio SR", defaults.ResampleOn,
                           QRect(checkX, row(6), checkWidth, 21));
    Describe(chkFSample, "Audio SR", "Resamples the audio to the rate beside it");
    cboFSample = level("cboFSample", SettingItems::ResampleRate, defaults.ResampleRate, 6);
    Describe(cboFSample, "Audio sample rate", "The rate the audio is resampled to");
}

// Every field is read afresh on each call, so two calls around a user's edit give different
// results.
EncodeSettings SettingsPage::Settings() const {
    EncodeSettings s;
    s.SourceType = cboVSourceType->currentIndex();
    s.OutputFormat = cboOutput->currentIndex();
    // The field's text is turned back into 8-bit text, as the page's other strings are held.
    s.VideoBitrate = EightBit(txtVBitrate->text());
    s.VideoQuality = cboVQuality->currentIndex();
    s.AudioBitrate = cboAQuality->currentIndex();
    s.Stereo = chkStereo->isChecked();
    s.FixLevels = chkFLevel->isChecked();
    s.PostProcessing = chkFPP->isChecked();
    s.ResizeOn = chkFResize->isChecked();
    // The resize size is read as text, not as an index, so a typed size that is not in the list is
    // kept.
    s.ResizeTo = EightBit(cboFResize->currentText());
    s.FrameOn = chkDeInt->isChecked();
    s.FrameMode = cboFDeInt->currentIndex();
    s.DenoiseOn = chkFDenoise->isChecked();
    s.DenoiseLevel = cboFDenoise->currentIndex();
    s.SharpenOn = chkFSharpen->isChecked();
    s.SharpenLevel = cboFSharpen->currentIndex();
    s.ResampleOn = chkFSample->isChecked();
    s.ResampleRate = cboFSample->currentIndex();
    return s;
}
