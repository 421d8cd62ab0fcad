// Renders each tab of the main window to a PNG, so the window can be looked at without a display.
// Usage: quintaro_render_tabs OUTPUT_FOLDER
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <cstdio>

#include "app/QueueProgressView.h"
#include "app/Tfmain.h"

namespace {

const char* const kTabNames[] = {"status", "files", "settings", "about"};

// Saves the first `tabs` tabs as "PREFIX-N-NAME.png".
bool SaveTabs(Tfmain& fmain, const QDir& folder, const char* prefix, int tabs) {
    for (int tab = 0; tab < tabs; ++tab) {
        fmain.PageControl1->setCurrentIndex(tab);
        QApplication::processEvents();
        const QString file = folder.filePath(QStringLiteral("%1-%2-%3.png")
                                                 .arg(QString::fromLatin1(prefix))
                                                 .arg(tab + 1)
                                                 .arg(QString::fromLatin1(kTabNames[tab])));
        if (!fmain.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return false;
        }
        std::printf("%s\n", qPrintable(file));
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    Tfmain fmain;
    fmain.show();
    QApplication::processEvents();
    if (!SaveTabs(fmain, folder, "tab", fmain.PageControl1->count())) {
        return 1;
    }

    // The same window in use: a few entries in the queue and lines in the log.
    const char* entries[][2] = {{"/home/user/Videos/holiday 2007.avi", "done"},
                                {"/home/user/Videos/concert.mkv", "encoding"},
                                {"/home/user/Videos/old tape.mpg", "error"},
                                {"/home/user/Videos/lecture.wmv", "ready"}};
    for (const auto& entry : entries) {
        fmain.tFiles->AddQueueEntry(entry[0]);
        fmain.tFiles->SetRowStatus(fmain.tFiles->QueueRowCount() - 2, entry[1]);
    }
    fmain.tStatus->LogLine("Encoding: holiday 2007.avi");
    fmain.tStatus->LogLine("Analysis pass...");
    fmain.tStatus->LogAppend("done.");
    fmain.tStatus->LogLine("> Finished!");
    fmain.tStatus->LogLine("Encoding: concert.mkv");
    fmain.Run->SetProgressText("Pos:  41.2s   1030f (12%)  24.93fps Trem:   2min");
    // A run's place line and bar, as the batch run would have them.
    fmain.tStatus->QueueView->RunStarted();
    fmain.tStatus->QueueView->JobStarted(2, PlannedStages(false, false, true));
    fmain.tStatus->QueueView->StageStarted(Stage::AnalysisPass);
    fmain.tStatus->QueueView->ToolLine("Pos:  41.2s   1030f (12%)  24.93fps Trem:   2min");
    fmain.tStatus->chkStopAfterJob->setEnabled(true);
    if (!SaveTabs(fmain, folder, "in-use", 2)) {
        return 1;
    }

    // Made larger: the queue, the log and the settings grow.
    fmain.resize(560, 520);
    return SaveTabs(fmain, folder, "larger", 4) ? 0 : 1;
}
