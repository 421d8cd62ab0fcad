#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/QueueProgress.h"

class QLabel;
class QProgressBar;

// The Status tab's view of a run: the running job's bar, over all of its stages, and the line
// that says where the queue stands ("Job 2 of 5 · 1:23 elapsed · about 4 min left"), renewed
// every second while a run goes on and empty otherwise. The arithmetic is QueueProgress's.
class QueueProgressView : public QObject {
    Q_OBJECT

  public:
    QueueProgressView(QProgressBar& bar, QLabel& place, QObject* parent = nullptr);

    // How many jobs the run will do after the running one.
    std::function<int()> JobsWaiting = [] { return 0; };

    void RunStarted();
    void RunEnded();
    void JobStarted(int number, const std::vector<Stage>& stages);
    void StageStarted(Stage stage);
    void StagesAdded(const std::vector<Stage>& stages);
    void SourceMeasured(double seconds);
    // A line of the running tool, as the progress field shows it.
    void ToolLine(const std::string& line);
    // Returns how long the job took, in seconds.
    double JobEnded(bool done);

    // Says where the queue stands now, as when a second has passed (the jobs waiting changed).
    void ShowPlace();

  signals:
    // The bar's value while a run goes on, 0 to 100: it starts again only with the next job.
    void JobProgressed(int percent);

  private:
    void ShowBar();

    QProgressBar& bar_;
    QLabel& place_;
    QTimer tick_;
    QElapsedTimer runClock_;
    QElapsedTimer jobClock_;
    JobProgress job_;
    std::optional<Stage> stage_;
    std::optional<double> sourceSeconds_;
    std::vector<FinishedJob> finished_;
    int jobNumber_ = 0;
    bool inJob_ = false;
};
