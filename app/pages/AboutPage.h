#pragma once

#include <QWidget>

class AnchorLayout;
class QLabel;
class QPlainTextEdit;

// The About tab: title, build date, platform, credits and the legal notice.
class AboutPage : public QWidget {
    Q_OBJECT

  public:
    // The controls take their shares of the window's room from `layout`; they are made inside
    // `parent`, so that they have the window's font from the start.
    AboutPage(AnchorLayout& layout, QWidget* parent);

    // Controls, named as their object names.
    QLabel* lblVersion = nullptr;
    QLabel* lblPlatform = nullptr;
    QPlainTextEdit* memCredits = nullptr;
};
