// What screen readers say of each control: its accessible name (what it is) and description
// (what it does). Captions already name buttons, check boxes and labelled fields; the rest would
// be announced as a bare "list", "text" or "table".
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <utility>

#include "app/Tfmain.h"

namespace {

// fromLatin1 maps each byte to one character, so every literal passed here must stay Latin-1.
// UTF-8 text would come out garbled.
void Describe(QWidget* widget, const char* name, const char* description) {
    widget->setAccessibleName(QString::fromLatin1(name));
    widget->setAccessibleDescription(QString::fromLatin1(description));
}

}  // namespace

// Dereferences each member pointer without a check, so it can only run once every tab and menu has
// been built. The controls looked up by object name are the exception: when one is missing, it is
// skipped.
void Tfmain::DescribeControls() {
    // Each tab page is named after its tab text, and the tab widget after the program.
    Describe(PageControl1, "Quintaro", "Status, Files, Settings and About pages");
    Describe(tStatus, "Status", "Start and stop the encoding, the activity log and the progress");
    Describe(tFiles, "Files", "The queue of files to encode and the output folder");
    Describe(tSettings, "Settings", "How the files are encoded");
    Describe(tAbout, "About", "The program's version and credits");

    // The descriptions of the run controls spell out what happens to the queue, such as a stopped
    // file returning to ready.
    Describe(btnStart, "Start", "Encodes every ready file of the queue, one after another");
    Describe(btnStop, "Stop", "Stops the running encoding; its file goes back to ready");
    Describe(Image1, "Quintaro", "The program's banner");
    Describe(lstLog, "Activity log",
             "What was done, one time-stamped line each; the context menu clears or saves it");
    Describe(chkStopAfterJob, "Stop after current job",
             "Ends the run once the running file is done; the files after it stay ready");
    // The description speaks of all stages because the bar covers the whole job, not a single
    // tool.
    Describe(pbJob, "Job progress", "How far the running file is, over all of its stages");
    // Its name is its text (which job runs, the time elapsed and left) while a run goes on.
    lblQueuePlace->setAccessibleDescription(
        QStringLiteral("Which file of how many runs, the time elapsed and the time left"));
    // This field shows the running tool's last line, so its text changes all the time; the fixed
    // name tells what it is.
    Describe(txtLogEncoder, "Progress", "The running tool's latest output line");

    Describe(lstFiles, "Queue",
             "The files to encode with their status; drop files and folders here, and use the "
             "context menu to add, remove or reset entries");
    Describe(txtOutput, "Output folder", "The folder the encoded files are written to");
    // The name describes the button by its purpose, so it is announced as more than a bare button.
    Describe(Button1, "Browse for the output folder", "Chooses the output folder in a dialog");

    Describe(cboVSourceType, "Source type", "The kind of video the encoder is tuned for");
    Describe(cboOutput, "Output format", "The container of the encoded file: MP4 or MKV");
    Describe(txtVBitrate, "Video bitrate", "The video bitrate in kbit/s");
    Describe(cboVQuality, "Video quality", "Normal, or High for a slower, better encode");
    Describe(cboAQuality, "Audio bitrate", "The audio bitrate and kind of HE-AAC");
    Describe(chkStereo, "Stereo", "Uncheck for mono");
    Describe(chkFLevel, "Fix Levels", "Corrects the brightness range of the picture");
    Describe(chkFPP, "Post Processing", "FSPP, applied on the source");
    Describe(chkFResize, "Resize", "Scales the picture to the size beside it");
    // The combo box and its editor get the same name because either one may be what the screen
    // reader reports.
    Describe(cboFResize, "Resize to", "Width:height of the scaled picture; any size may be typed");
    // Its text field takes the focus, and has no label of its own.
    Describe(cboFResize->lineEdit(), "Resize to", "Width:height of the scaled picture");
    Describe(chkDeInt, "Frame", "Treats interlaced or telecined frames as chosen beside it");
    Describe(cboFDeInt, "Frame treatment", "Inverse telecine, or deinterlacing");
    Describe(chkFDenoise, "Denoise", "Reduces noise at the strength beside it");
    Describe(cboFDenoise, "Denoise strength", "How strongly noise is reduced");
    Describe(chkFSharpen, "Sharpen", "Sharpens the picture at the strength beside it");
    Describe(cboFSharpen, "Sharpen strength", "How strongly the picture is sharpened");
    Describe(chkFSample, "Audio SR", "Resamples the audio to the rate beside it");
    Describe(cboFSample, "Audio sample rate", "The rate the audio is resampled to");

    // Only a description is set, so the label is still announced by its text.
    lblVersion->setAccessibleDescription(QStringLiteral("Build date"));
    Describe(memCredits, "Credits", "Who made the program and the tools it uses");
    // The legal label is a local of BuildAboutTab and no member, so it is found by the object name
    // set there. The search covers all descendants.
    if (auto* notice = findChild<QLabel*>(QStringLiteral("lblLegal"))) {
        notice->setAccessibleDescription(QStringLiteral("The terms of use"));
    }
    // Groups without a caption.
    const std::pair<const char*, const char*> groups[] = {{"grpTitle", "Title"},
                                                          {"grpCredits", "Credits"},
                                                          {"grpLegal", "Legal notice"},
                                                          {"grpEmpty", "Empty"}};
    // A box that is not found is skipped, without any error.
    for (const auto& [object, name] : groups) {
        if (auto* box = findChild<QGroupBox*>(QString::fromLatin1(object))) {
            box->setAccessibleName(QString::fromLatin1(name));
        }
    }
    // QMenu is a QWidget, so the menus are named with the same helper.
    Describe(PopupMenu1, "Queue menu", "Add, remove and reset the queue's entries");
    Describe(PopupMenu2, "Log menu", "Clear or save the activity log");
}
