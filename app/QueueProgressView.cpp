#include "app/QueueProgressView.h"

#include <QLabel>
#include <QProgressBar>

namespace {

// The place line counts whole seconds: it is renewed just after each second of the run has
// passed, so that it never skips or lags one.
constexpr qint64 kSecondMs = 1000;
constexpr qint64 kAfterTheSecondMs = 5;

}  // namespace

QueueProgressView::QueueProgressView(QProgressBar& bar, QLabel& place, QObject* parent)
    : QObject(parent), bar_(bar), place_(place) {
    bar_.setRange(0, 100);
    bar_.setValue(0);
    tick_.setSingleShot(true);
    tick_.setTimerType(Qt::PreciseTimer);
    connect(&tick_, &QTimer::timeout, this, &QueueProgressView::ShowPlace);
    ShowPlace();
}

void QueueProgressView::RunStarted() {
    runClock_.start();
    finished_.clear();
    jobNumber_ = 0;
    inJob_ = false;
    job_ = JobProgress();
    ShowBar();
    ShowPlace();
}

void QueueProgressView::RunEnded() {
    tick_.stop();
    runClock_.invalidate();
    inJob_ = false;
    job_ = JobProgress();
    ShowBar();
    ShowPlace();
}

void QueueProgressView::JobStarted(int number, const std::vector<Stage>& stages) {
    jobNumber_ = number;
    inJob_ = true;
    jobClock_.start();
    job_ = JobProgress(stages);
    stage_.reset();
    sourceSeconds_.reset();
    ShowBar();
    ShowPlace();
}

void QueueProgressView::StageStarted(Stage stage) {
    stage_ = stage;
    job_.StageStarted(stage);
    ShowBar();
}

void QueueProgressView::StagesAdded(const std::vector<Stage>& stages) {
    job_.AddStages(stages);
    ShowBar();
}

void QueueProgressView::SourceMeasured(double seconds) {
    sourceSeconds_ = seconds;
}

void QueueProgressView::ToolLine(const std::string& line) {
    if (!inJob_ || !stage_) {
        return;
    }
    job_.StageProgress(StagePercent(*stage_, line, sourceSeconds_.value_or(0)));
    ShowBar();
}

double QueueProgressView::JobEnded(bool done) {
    const double seconds = jobClock_.isValid() ? jobClock_.elapsed() / 1000.0 : 0;
    if (!inJob_) {
        return seconds;
    }
    inJob_ = false;
    if (done) {
        job_.Finish();
        ShowBar();
        // Only a whole job tells how long a second of source takes.
        if (sourceSeconds_) {
            finished_.push_back({seconds, *sourceSeconds_});
        }
    }
    return seconds;
}

void QueueProgressView::ShowBar() {
    const int percent = job_.Percent();
    bar_.setValue(percent);
    // The bar's return to 0 when the run ends is no progress of a job.
    if (runClock_.isValid()) {
        emit JobProgressed(percent);
    }
}

void QueueProgressView::ShowPlace() {
    QString text;
    const qint64 runMs = runClock_.isValid() ? runClock_.elapsed() : 0;
    if (runClock_.isValid() && jobNumber_ > 0) {
        const int waiting = JobsWaiting();
        QueueState state;
        state.jobSeconds = jobClock_.elapsed() / 1000.0;
        state.jobFraction = job_.Fraction();
        state.jobSourceSeconds = sourceSeconds_;
        state.jobsAfter = waiting;
        state.finished = finished_;
        // Between two jobs there is no running job to judge.
        const std::optional<double> left = inJob_ ? SecondsLeft(state) : std::nullopt;
        text = QString::fromStdString(
            PlaceText(jobNumber_, jobNumber_ + waiting, static_cast<double>(runMs) / 1000, left));
    }
    if (runClock_.isValid()) {
        tick_.start(static_cast<int>(kSecondMs - runMs % kSecondMs + kAfterTheSecondMs));
    }
    if (text != place_.text()) {
        place_.setText(text);
    }
    // An empty line is still there for a screen reader to find; with text, the text is its name.
    place_.setAccessibleName(text.isEmpty() ? QStringLiteral("Queue progress") : QString());
}
