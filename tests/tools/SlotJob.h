#pragma once

// One job as the batch run carries it out, with the real slots: the job's plan (its command
// lines), stage by stage, without the batch run's clean-up (so that the side files can be looked
// at).

#include <string>

namespace tooltest {

struct SlotJob {
    bool done = false;
    bool overran = false;     // a stage was still running after the bound and was stopped
    std::string failedStage;  // its log caption, "> Running video analysis..." ("" when done)
    int exitCode = 0;         // of the stage that failed
    std::string reason;       // the line the job's log gets after "error #N", as the run says it
    std::string output;       // the failed stage's output
    std::string info;         // the info side file as the merge found it
    bool extras = false;      // whether the extras side file was there for the merge
    // "analysis (1):\n<output>" for a failure, for the test's message.
    std::string Failure() const;
};

// Runs the job into `output` (written as its ".part", then renamed), with work (ending in "/")
// as the work folder. A stage
// that runs longer than stageSeconds is stopped as the window's Stop would (and the job fails
// with overran set).
SlotJob RunSlotJob(const std::string& source, bool isDvd, int format, const std::string& work,
                   const std::string& output, int stageSeconds = 300);

}  // namespace tooltest
