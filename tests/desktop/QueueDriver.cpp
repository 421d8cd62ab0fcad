// The window running a queue, as the program would, for a test that kills it half-way:
//   quintaro_queue_driver APP_DIR OUTPUT_FOLDER SOURCE...
// queues the sources, presses Start and runs until it is killed. The environment (TEMP,
// XDG_STATE_HOME, the stand-in tools' folder) comes from the test.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include "app/Tfmain.h"

int main(int argc, char* argv[]) {
    if (argc < 4) {
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Tfmain window;
    window.Run->SetAppDir(argv[1]);
    window.tFiles->txtOutput->setText(QString::fromLocal8Bit(argv[2]));
    for (int i = 3; i < argc; ++i) {
        window.tFiles->AddQueueEntry(argv[i]);
    }
    window.show();
    QTimer::singleShot(0, &window, [&window] { window.btnStartClick(); });
    return application.exec();
}
