// The queue survives an abnormal end: a window killed half-way through a queue, and a new one
// that offers the queue back; what a normal end, a damaged state file, a source that went away
// and a second window do.
#include <signal.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>

#include "../app/AppTestSupport.h"
#include "../batch/BatchFixture.h"
#include "app/QueueState.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Wait.h"

namespace {

bool Exists(const std::string& path) {
    // stat succeeds for folders too; any failure counts as absent.
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    // entryList takes the QDir's default sorting by name, on which the comparisons with ordered
    // vectors depend.
    for (const QString& name : QDir(QString::fromStdString(folder)).entryList(QDir::Files)) {
        names.push_back(name.toStdString());
    }
    return names;
}

class QueueRestore : public ::testing::Test {
  protected:
    // Tools is declared before state_, so it is built first and can give the root here.
    // XDG_STATE_HOME points into it for the fixture's life, so the state file is at StatePath.
    QueueRestore() : state_("XDG_STATE_HOME", Tools.Root() + "/state") {}

    // A window as the program opens it, with its boxes answered by the test.
    std::unique_ptr<Tfmain> OpenWindow() {
        auto window = std::make_unique<Tfmain>();
        // Each box's text is kept in Questions in order, and each box gets Answer, which is Yes
        // unless a test changes it.
        window->Dialogs.MessageBox = [this](QMessageBox::Icon, const QString&, const QString& text,
                                            QMessageBox::StandardButtons) {
            Questions.push_back(text.toStdString());
            return Answer;
        };
        window->Run->SetAppDir(Tools.AppDir());
        window->tFiles->txtOutput->setText(QString::fromStdString(Tools.OutputFolder()));
        return window;
    }

    static std::vector<std::string> Statuses(Tfmain& window) {
        std::vector<std::string> statuses;
        // The table's first and last rows are not entries, so an empty queue has 2 rows. Five
        // sources make 7 rows, and the statuses of rows 1 to 5 are read.
        for (int row = 1; row <= window.tFiles->QueueRowCount() - 2; ++row) {
            statuses.push_back(window.tFiles->RowStatus(row));
        }
        return statuses;
    }

    std::string StatePath() const { return Tools.Root() + "/state/quintaro/queue.json"; }

    StandInTools Tools;
    std::vector<std::string> Questions;
    QMessageBox::StandardButton Answer = QMessageBox::Yes;

  private:
    testsupport::ScopedEnv state_;
};

}  // namespace

TEST_F(QueueRestore, AWindowKilledDuringTheThirdJobComesBackAndEncodesEachFileOnce) {
    std::vector<std::string> sources;
    for (const char* name : {"a.avi", "b.avi", "c.avi", "d.avi", "e.avi"}) {
        sources.push_back(Tools.Source(name));
    }
    // The third job's merge has begun its output when the program dies.
    Tools.Behave("MP4Box.exe",
                 "case \"$out\" in *c.mp4.part) printf partial > \"$out\"; "
                 ": > \"$dir/merging-c\"; delay=30 ;; esac");
    QStringList arguments{QString::fromStdString(Tools.AppDir()),
                          QString::fromStdString(Tools.OutputFolder())};
    for (const std::string& source : sources) {
        arguments << QString::fromStdString(source);
    }
    QProcess program;
    program.start(QStringLiteral(QUEUE_DRIVER), arguments);
    ASSERT_TRUE(program.waitForStarted());
    const std::string part = Tools.OutputFolder() + "c.mp4.part";
    // Killed only when the marker exists and the saved state shows five rows, the third "encoding"
    // with its running part. SIGKILL lets none of the program's own ending run.
    ASSERT_TRUE(testsupport::WaitFor([&] {
        SavedQueue saved;
        // A job takes its ".part" when it names its output; the merge is what writes into it.
        return Exists(Tools.Root() + "/merging-c") &&
               LoadQueueState(StatePath(), saved) == StateLoad::Loaded && saved.rows.size() == 5 &&
               saved.rows[2].status == "encoding" && saved.runningPart == part;
    })) << "the third job never got to its merge";
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished());
    // The restored run's MP4Box must behave normally so that all five jobs finish.
    Tools.Behave("MP4Box.exe", "");

    // Scratch files must be there now, so that finding only run.lock later shows the restore
    // removed them.
    ASSERT_GT(FilesIn(Tools.WorkFolder()).size(), 1u) << "the killed job left no scratch files";

    auto window = OpenWindow();
    // Both are set away from the saved values, so the checks after OfferRestore show that the
    // saved folder and index 0 came back.
    window->tFiles->txtOutput->clear();
    window->tSettings->cboOutput->setCurrentIndex(1);
    window->StateKeeper->OfferRestore();
    ASSERT_EQ(Questions,
              std::vector<std::string>{
                  "Quintaro ended while encoding. Restore the queue (2 done, 3 to do)?"});
    EXPECT_EQ(Statuses(*window),
              (std::vector<std::string>{"done", "done", "ready", "ready", "ready"}));
    EXPECT_EQ(window->tFiles->QueuedPaths, sources);
    // The settings came back with the queue: the output folder, and MP4 as the run had it.
    EXPECT_EQ(window->tFiles->OutputFolder(), Tools.OutputFolder());
    EXPECT_EQ(window->tSettings->cboOutput->currentIndex(), 0);
    EXPECT_FALSE(Exists(part)) << "the killed job's unfinished output is still there";
    EXPECT_EQ(FilesIn(Tools.WorkFolder()), std::vector<std::string>{"run.lock"})
        << "the killed job's scratch files are still there";

    // The statuses are checked right after, so the run has ended when this call returns.
    window->btnStartClick();
    EXPECT_EQ(Statuses(*window),
              (std::vector<std::string>{"done", "done", "done", "done", "done"}));
    // Each output appears once, and no c.mp4.part is left beside them.
    EXPECT_EQ(FilesIn(Tools.OutputFolder()),
              (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4"}));

    window->close();
    EXPECT_FALSE(Exists(StatePath())) << "a normal end leaves the state file";
}

TEST_F(QueueRestore, ANormalCloseLeavesNothingToRestore) {
    {
        auto window = OpenWindow();
        window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
        // The state file is written soon after the queue changes, so this waits for it before the
        // close.
        ASSERT_TRUE(Eventually([&] { return QFile::exists(QString::fromStdString(StatePath())); }));
        window->close();
    }
    EXPECT_FALSE(Exists(StatePath()));
    auto window = OpenWindow();
    window->StateKeeper->OfferRestore();
    EXPECT_TRUE(Questions.empty());
    // Two rows: only the table's first and last, so nothing was restored.
    EXPECT_EQ(window->tFiles->QueueRowCount(), 2);
}

TEST_F(QueueRestore, ASourceThatWentAwayComesBackAsAnErrorSayingSo) {
    const std::string gone = Tools.Source("gone.avi");
    {
        auto window = OpenWindow();
        window->tFiles->AddQueueEntry(Tools.Source("here.avi"));
        window->tFiles->AddQueueEntry(gone);
        ASSERT_TRUE(Eventually([&] {
            SavedQueue saved;
            return LoadQueueState(StatePath(), saved) == StateLoad::Loaded &&
                   saved.rows.size() == 2;
        }));
    }  // gone without a close: an abnormal end
    std::remove(gone.c_str());
    Answer = QMessageBox::Yes;
    auto window = OpenWindow();
    window->StateKeeper->OfferRestore();
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0], "Quintaro ended while encoding. Restore the queue (0 done, 2 to do)?");
    EXPECT_EQ(Statuses(*window), (std::vector<std::string>{"ready", "error"}));
    // Row 2 is the second entry, gone.avi; its reason is the tooltip of column 0.
    EXPECT_EQ(window->tFiles->lstFiles->item(2, 0)->toolTip().toStdString(), SourceGoneReason);
}

TEST_F(QueueRestore, NoMeansTheQueueIsNotOfferedAgain) {
    {
        auto window = OpenWindow();
        window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
        ASSERT_TRUE(Eventually([&] { return QFile::exists(QString::fromStdString(StatePath())); }));
    }
    Answer = QMessageBox::No;
    // The window made for this question is destroyed at the end of the statement. Its No leaves
    // nothing for the next window, which is asked nothing.
    OpenWindow()->StateKeeper->OfferRestore();
    EXPECT_EQ(Questions.size(), 1u);
    auto window = OpenWindow();
    window->StateKeeper->OfferRestore();
    EXPECT_EQ(Questions.size(), 1u);
    EXPECT_EQ(window->tFiles->QueueRowCount(), 2);
}

TEST_F(QueueRestore, ADamagedStateFileIsSetAsideWithOneLogLine) {
    QDir().mkpath(QString::fromStdString(Tools.Root() + "/state/quintaro"));
    // The JSON breaks off inside the first row.
    std::ofstream(StatePath()) << "{\"format\": 1, \"rows\": [{\"path\": 3";
    auto window = OpenWindow();
    window->StateKeeper->OfferRestore();
    EXPECT_TRUE(Questions.empty());
    // Instead of a question, exactly one log line names the reason and where the file was moved,
    // with ".unreadable" added.
    const std::vector<std::string> log = window->tStatus->LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("> The queue saved before the last end could not be read ("),
              std::string::npos)
        << log[0];
    EXPECT_NE(log[0].find("set aside as " + StatePath() + ".unreadable."), std::string::npos)
        << log[0];
    EXPECT_FALSE(Exists(StatePath()));
    EXPECT_EQ(window->tFiles->QueueRowCount(), 2);
}

TEST_F(QueueRestore, ASecondWindowNeverTakesTheFirstOnesQueue) {
    auto first = OpenWindow();
    first->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    ASSERT_TRUE(Eventually([&] { return QFile::exists(QString::fromStdString(StatePath())); }));
    auto second = OpenWindow();
    // The first window owns the state file, so the second neither offers it back nor writes it.
    EXPECT_FALSE(second->StateKeeper->Owns());
    second->StateKeeper->OfferRestore();
    EXPECT_TRUE(Questions.empty());
    // Nor does its own queue replace the first one's file, nor its close remove it.
    second->tFiles->AddQueueEntry(Tools.Source("b.avi"));
    second->close();
    SavedQueue saved;
    // Eventually: the first window may still be writing the file. It must hold only a.avi, not the
    // second window's b.avi.
    ASSERT_TRUE(
        Eventually([&] { return LoadQueueState(StatePath(), saved) == StateLoad::Loaded; }));
    ASSERT_EQ(saved.rows.size(), 1u);
    EXPECT_EQ(saved.rows[0].path, Tools.Root() + "/src/a.avi");
}
