/*
 * A non-modal dialog that shows one job's command lines and tool output, with find, copy and close
 * controls. ShowStory fills the text and brings the window forward; FindNext searches forward from
 * the cursor and wraps to the top once.
 */
#include "app/JobDetailsView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/WindowWidgets.h"

JobDetailsView::JobDetailsView(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("JobDetailsView"));
    // Non-modal, so the main window stays usable while the details are open.
    setModal(false);
    resize(640, 420);

    txtDetails = new QPlainTextEdit(this);
    txtDetails->setObjectName(QStringLiteral("txtDetails"));
    txtDetails->setReadOnly(true);
    // No wrapping, so each command line or output line stays on one line.
    txtDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtDetails->setFont(NamedFont("Monospace", 9));
    Describe(txtDetails, "Job details",
             "Every command line the job ran and what its tools printed");

    txtFind = new QLineEdit(this);
    txtFind->setObjectName(QStringLiteral("txtFind"));
    txtFind->setPlaceholderText(QStringLiteral("Find"));
    Describe(txtFind, "Find", "Text to look for in the details; Enter finds the next match");
    btnFindNext = new QPushButton(QStringLiteral("Find next"), this);
    btnFindNext->setObjectName(QStringLiteral("btnFindNext"));
    // With auto-default off, no button becomes the default, so Enter in txtFind runs returnPressed
    // only.
    btnFindNext->setAutoDefault(false);
    btnCopy = new QPushButton(QStringLiteral("Copy"), this);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    btnCopy->setAutoDefault(false);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);

    auto* bar = new QHBoxLayout;
    bar->addWidget(txtFind, 1);
    bar->addWidget(btnFindNext);
    bar->addStretch();
    bar->addWidget(btnCopy);
    bar->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txtDetails, 1);
    layout->addLayout(bar);

    connect(txtFind, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    connect(btnFindNext, &QPushButton::clicked, this, [this] { FindNext(); });
    connect(btnCopy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(txtDetails->toPlainText()); });
    // close() hides the dialog, so ShowStory can show it again.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
}

void JobDetailsView::ShowStory(const std::string& fileName, const std::string& story) {
    setWindowTitle(QStringLiteral("Details of ") + Local(fileName));
    // An empty story gets a fixed sentence instead of a blank page.
    txtDetails->setPlainText(story.empty() ? QStringLiteral("This job has not run yet.")
                                           : Local(story));
    show();
    // raise and activateWindow bring a dialog that is already open to the front.
    raise();
    activateWindow();
}

bool JobDetailsView::FindNext() {
    const QString text = txtFind->text();
    if (text.isEmpty()) {
        return false;
    }
    // Searches forward from the current cursor and selects the match.
    if (txtDetails->find(text)) {
        return true;
    }
    // Example: with matches at 10 and 50 and the cursor past 50, the first find fails, the cursor
    // moves to the start, and the match at 10 is selected. False means the text does not occur at
    // all.
    QTextCursor top = txtDetails->textCursor();
    top.movePosition(QTextCursor::Start);
    txtDetails->setTextCursor(top);
    return txtDetails->find(text);
}
