// The About tab: title, build date, platform, credits and the legal notice.
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSysInfo>
#include <QTabWidget>

#include "app/Tfmain.h"
#include "app/WindowWidgets.h"

// Builds the About page in fixed pixel rectangles and adds it to PageControl1. The object names
// given here ("lblLegal" and the four "grp..." names) are the strings DescribeControls looks up
// with findChild, so renaming one here means renaming it there too.
void Tfmain::BuildAboutTab() {
    // Created without a parent; addTab then makes the tab widget its owner.
    tAbout = new QWidget();
    tAbout->setObjectName(QStringLiteral("tAbout"));
    PageControl1->addTab(tAbout, QStringLiteral("About"));

    QGroupBox* head = MakeGroup(tAbout, "grpTitle", "", QRect(3, 3, 301, 86));
    auto* title = new QLabel(QString::fromLatin1(ApplicationTitle), head);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont(QStringLiteral("Comic Sans MS"));
    // A pixel size, not a point size, so the text is measured in the same units as the label's
    // 285×54 pixel rectangle below.
    titleFont.setPixelSize(45);
    title->setFont(titleFont);
    title->setGeometry(8, 6, 285, 54);
    // Kept in a member, unlike the title label; DescribeControls reaches it through that member to
    // describe it as the build date.
    lblVersion = new QLabel(head);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setGeometry(8, 62, 110, 16);
    // The platform the program runs on, not the one it was first written for.
#ifdef Q_OS_LINUX
    const QString platform = QStringLiteral("for Linux");
#else
    // The #ifdef picks the branch at compile time. On other systems the name of the running system
    // comes from Qt at run time.
    const QString platform = QStringLiteral("for ") + QSysInfo::prettyProductName();
#endif
    lblPlatform = new QLabel(platform, head);
    lblPlatform->setObjectName(QStringLiteral("lblPlatform"));
    // Copies the label's current font, so only the slant changes and the family and size stay.
    QFont italic = lblPlatform->font();
    italic.setItalic(true);
    lblPlatform->setFont(italic);
    lblPlatform->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Right-aligned and ending at x = 120 + 173 = 293, the same right edge as the title's 8 + 285.
    lblPlatform->setGeometry(120, 62, 173, 16);

    // The credits column spans y 95 to 306. The legal box (95 to 200) and the empty box (206 to
    // 306) stack beside it, 6 pixels to the right, and end on the same bottom edge.
    QGroupBox* credits = MakeGroup(tAbout, "grpCredits", "", QRect(3, 95, 150, 211));
    memCredits = new QPlainTextEdit(credits);
    memCredits->setObjectName(QStringLiteral("memCredits"));
    memCredits->setGeometry(4, 6, 142, 200);
    memCredits->setReadOnly(true);
    memCredits->setFrameShape(QFrame::NoFrame);
    // With the scroll bar always shown, the text keeps one width whether or not it overflows the
    // 200-pixel height. With the horizontal bar off, long lines can only wrap and never scroll
    // sideways.
    memCredits->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memCredits->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the group box show through the frameless text area.
    memCredits->viewport()->setAutoFillBackground(false);
    // "Using:" names the tools this build really runs: the Fraunhofer FDK AAC library encodes
    // the HE-AAC, ffmpeg stands in for MP4Box.
    memCredits->setPlainText(
        QStringLiteral("Developer:\n"
                       "* the Quintaro developers\n"
                       "\n"
                       "Thanks to:\n"
                       "* everyone who tested it\n"
                       "\n"
                       "Based on:\n"
                       "* x264\n"
                       "* Qt\n"
                       "\n"
                       "Licence:\n"
                       "* MIT\n"
                       "\n"
                       "Using:\n"
                       "* mplayer/mencoder\n"
                       "* Fraunhofer FDK AAC\n"
                       "* ffmpeg\n"
                       "* mkvtoolnix"));

    QGroupBox* legal = MakeGroup(tAbout, "grpLegal", "", QRect(159, 95, 145, 105));
    auto* notice = new QLabel(QStringLiteral("Free to use and share.\nNo warranty."), legal);
    notice->setObjectName(QStringLiteral("lblLegal"));
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The notice can be selected and copied with the mouse, but it takes no keyboard focus.
    notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice->setGeometry(8, 10, 131, 86);

    // Only fills the corner below the legal notice, so the right column reaches the credits'
    // bottom edge.
    MakeGroup(tAbout, "grpEmpty", "", QRect(159, 206, 145, 100));
}
