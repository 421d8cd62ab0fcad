/*
 * Builds the About tab. At the top is a title group with the program name, build date and
 * platform. The left half holds a credits box, and the right half holds a legal notice and an
 * empty group. Each control is anchored only after its geometry is set, so the layout records its
 * opening place. A child uses the same horizontal shares as its group, so it keeps its margins as
 * the group grows.
 */
#include "app/pages/AboutPage.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSysInfo>

#include "app/WindowLayout.h"
#include "app/WindowWidgets.h"

namespace {

// "Using:" names the tools this build really runs: the Fraunhofer FDK AAC library encodes
// the HE-AAC, ffmpeg stands in for MP4Box.
QString CreditsText() {
    return QStringLiteral(
        "Developer:\n"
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
        "* mkvtoolnix");
}

}  // namespace

AboutPage::AboutPage(AnchorLayout& layout, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tAbout"));
    Describe(this, "About", "The program's version and credits");

    // MakeGroup sets the geometry before Anchor, so 3,3,301,86 becomes the opening place.
    QGroupBox* head = MakeGroup(this, "grpTitle", "", QRect(3, 3, 301, 86));
    head->setAccessibleName(QStringLiteral("Title"));
    layout.Anchor(head, anchor::Widens);
    // A child of the group, yet anchored in the same layout with the group's Widens shares, so
    // both widen by the same amount.
    auto* title = new QLabel(QString::fromLatin1(ApplicationTitle), head);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont(QStringLiteral("Comic Sans MS"));
    titleFont.setPixelSize(45);
    title->setFont(titleFont);
    title->setGeometry(8, 6, 285, 54);
    layout.Anchor(title, anchor::Widens);
    lblVersion = new QLabel(QString::fromLatin1(kBuildDate), head);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setGeometry(8, 62, 110, 16);
    lblVersion->setAccessibleDescription(QStringLiteral("Build date"));
    // The platform the program runs on, not the one it was first written for.
#ifdef Q_OS_LINUX
    const QString platform = QStringLiteral("for Linux");
#else
    // Elsewhere QSysInfo supplies the system's readable name after "for ".
    const QString platform = QStringLiteral("for ") + QSysInfo::prettyProductName();
#endif
    lblPlatform = new QLabel(platform, head);
    lblPlatform->setObjectName(QStringLiteral("lblPlatform"));
    QFont italic = lblPlatform->font();
    italic.setItalic(true);
    lblPlatform->setFont(italic);
    lblPlatform->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblPlatform->setGeometry(120, 62, 173, 16);
    // MovesRight shifts both edges by the full gain, so the right-aligned text keeps its distance
    // from the group's right edge, which moves by the same amount.
    layout.Anchor(lblPlatform, anchor::MovesRight);

    QGroupBox* credits = MakeGroup(this, "grpCredits", "", QRect(3, 95, 150, 211));
    credits->setAccessibleName(QStringLiteral("Credits"));
    // Half the new width and all the new height; the text box inside uses GrowsWithItsHalf, which
    // has the same shares, so the two grow together.
    layout.Anchor(credits, anchor::LeftHalfDown);
    memCredits = new QPlainTextEdit(credits);
    memCredits->setObjectName(QStringLiteral("memCredits"));
    memCredits->setGeometry(4, 6, 142, 200);
    memCredits->setReadOnly(true);
    memCredits->setFrameShape(QFrame::NoFrame);
    memCredits->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memCredits->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport paints no background of its own, so the group shows through the frameless text.
    memCredits->viewport()->setAutoFillBackground(false);
    layout.Anchor(memCredits, anchor::GrowsWithItsHalf);
    Describe(memCredits, "Credits", "Who made the program and the tools it uses");
    memCredits->setPlainText(CreditsText());

    QGroupBox* legal = MakeGroup(this, "grpLegal", "", QRect(159, 95, 145, 105));
    legal->setAccessibleName(QStringLiteral("Legal notice"));
    // RightHalf starts at half the gain and ends at all of it, so this column follows the left
    // column's right edge: a gain of 40 moves its left edge by 20.
    layout.Anchor(legal, anchor::RightHalf);
    auto* notice = new QLabel(QStringLiteral("Free to use and share.\nNo warranty."), legal);
    notice->setObjectName(QStringLiteral("lblLegal"));
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Selectable but not editable, so the notice can be copied.
    notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice->setGeometry(8, 10, 131, 86);
    layout.Anchor(notice, anchor::WidensWithItsHalf);
    notice->setAccessibleDescription(QStringLiteral("The terms of use"));

    // Takes the rest of the right column's height and holds no controls.
    QGroupBox* empty = MakeGroup(this, "grpEmpty", "", QRect(159, 206, 145, 100));
    empty->setAccessibleName(QStringLiteral("Empty"));
    layout.Anchor(empty, anchor::RightHalfDown);
}
