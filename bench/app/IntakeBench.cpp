// Drops a folder tree of 10,000 supported files (and others) onto the queue, then clears 5,000
// finished entries; prints both times next to the time `find` takes to list the same tree.
// Target: each under one second.
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/Tfmain.h"

namespace {

using Clock = std::chrono::steady_clock;

// A steady clock is used, so a change to the wall-clock time during a run cannot skew the figures.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// 10 top folders, each with 10 subfolders of 100 supported files and 20 others.
int MakeTree(const std::string& root) {
    // The index i % 5 cycles through the five extensions, so each folder gets 20 files of each; 10
    // * 10 * 100 gives the 10,000 that are returned.
    const char* supported[] = {".avi", ".mkv", ".mp4", ".ogm", ".wmv"};
    const char* others[] = {".txt", ".AVI", ".nfo", ".jpg"};
    int count = 0;
    for (int top = 0; top < 10; ++top) {
        for (int sub = 0; sub < 10; ++sub) {
            const std::string folder =
                root + "/season " + std::to_string(top) + "/disc " + std::to_string(sub);
            QDir().mkpath(QString::fromStdString(folder));
            for (int i = 0; i < 100; ++i) {
                // The temporary stream creates an empty file and closes it at the end of the
                // statement; only the names matter.
                std::ofstream(folder + "/episode " + std::to_string(i) + supported[i % 5]);
                ++count;
            }
            for (int i = 0; i < 20; ++i) {
                std::ofstream(folder + "/extra " + std::to_string(i) + others[i % 4]);
            }
        }
    }
    return count;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Offscreen rendering lets the bench run without a display, unless the caller chose a
    // platform.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QTemporaryDir temp;
    const std::string root = temp.path().toStdString() + "/tree";
    const int files = MakeTree(root);

    // Listing the tree once first puts it in the page cache for every measurement alike.
    const std::string findCommand = "find '" + root + "' -type f > /dev/null";
    // This first, untimed run only warms the cache; a failing find ends the bench with status 1.
    if (std::system(findCommand.c_str()) != 0) {
        std::fprintf(stderr, "find failed\n");
        return 1;
    }
    auto start = Clock::now();
    if (std::system(findCommand.c_str()) != 0) {
        return 1;
    }
    const double findSeconds = SecondsSince(start);

    Tfmain window;
    // Any message box raised during the drop or the clear returns Ok at once, instead of waiting
    // for a click.
    window.Dialogs.MessageBox = [](QMessageBox::Icon, const QString&, const QString&,
                                   QMessageBox::StandardButtons) { return QMessageBox::Ok; };
    window.show();
    // The Files tab is shown and events are processed, so the grid's viewport has its real size
    // before its centre is taken.
    window.PageControl1->setCurrentWidget(window.tFiles);
    QApplication::processEvents();

    QMimeData mime;
    // A single URL, the tree's root folder, is dropped; the queue has to walk the folder itself.
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(root))});
    QWidget* target = window.tFiles->lstFiles->viewport();
    const QPoint pos = target->rect().center();
    start = Clock::now();
    // A drag-enter comes before the drop, as in a real drag: a Qt widget gets a drop only after it
    // has accepted the entering drag.
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QApplication::processEvents();  // the drop's handling and the repaint
    const double dropSeconds = SecondsSince(start);
    const size_t queued = window.tFiles->QueuedPaths.size();

    // The entries are rows 1 to QueueRowCount() - 2, the last row being the empty one; stepping by
    // 2 marks rows 1, 3, 5 and so on, so 5,000 of 10,000 entries become done.
    for (int row = 1; row < window.tFiles->QueueRowCount() - 1; row += 2) {
        window.tFiles->SetRowStatus(row, "done");
    }
    QApplication::processEvents();
    start = Clock::now();
    // The menu action's handler is called directly, so only the clearing is timed, not a menu.
    window.Clearfinished1Click();
    QApplication::processEvents();
    const double clearSeconds = SecondsSince(start);

    std::printf("tree: %d supported files, %d others\n", files, 10 * 10 * 20);
    std::printf("find lists the tree:      %8.3f s\n", findSeconds);
    std::printf("drop until all queued:    %8.3f s  (%zu queued)  %6.1f x find\n", dropSeconds,
                queued, dropSeconds / findSeconds);
    // The number cleared is the queue's size after the drop minus its size now.
    std::printf("Clear finished of %zu:  %8.3f s  (%zu left)    %6.1f x find\n",
                queued - window.tFiles->QueuedPaths.size(), clearSeconds,
                window.tFiles->QueuedPaths.size(), clearSeconds / findSeconds);
    // The exit status is 0 either way; the result is only printed.
    std::printf("target: each under 1 s: %s\n",
                dropSeconds < 1.0 && clearSeconds < 1.0 ? "met" : "NOT met");
    return 0;
}
