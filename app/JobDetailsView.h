#pragma once

#include <QDialog>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// A job's story for reading, searching and passing on: every command line that ran and what its
// tool printed. It does not hold up the window, so it can stay open beside the queue.
class JobDetailsView : public QDialog {
    Q_OBJECT

  public:
    explicit JobDetailsView(QWidget* parent);

    // Shows `story` (8-bit) as the details of the file `fileName`; an empty story says the job
    // has not run yet.
    void ShowStory(const std::string& fileName, const std::string& story);
    // Selects the next match of the search field's text, from the top again after the last one;
    // false when the text is nowhere.
    bool FindNext();

    QPlainTextEdit* txtDetails = nullptr;
    QLineEdit* txtFind = nullptr;
    QPushButton* btnFindNext = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnClose = nullptr;
};
