#pragma once

// One job as a plan: every stage with its log caption and command line, the files it writes and
// the names the clean-up deletes, worked out from the settings, the source and the folders with
// no file access. What the later stages need of the analysis pass (the frame rate, whether there
// is sound) completes the plan once that pass has run.

#include <string>
#include <vector>

#include "pipeline/AnalysisOutput.h"
#include "pipeline/CommandLines.h"
#include "pipeline/EncodeSettings.h"
#include "pipeline/ExternalTools.h"

struct JobSource {
    std::string path;
    bool isDvd = false;  // a folder holding a DVD
};

struct JobFolders {
    std::string appDir;      // the program's folder with its tool slots, ending with "/"
    std::string workFolder;  // the run's scratch folder, ending with "/"
};

struct PlannedStage {
    Stage stage;
    std::string caption;  // the log line written before it runs; the outcome is appended
    std::string commandLine;
    // Whether its result decides how the job goes on. A stage not judged ends its line with
    // "done!" whatever it returned.
    bool judged = true;
    // Deleted as soon as the stage has succeeded.
    std::vector<std::string> deletedAfter = {};
    // Its output is read for the findings that complete the plan.
    bool completesPlan = false;
};

struct JobPlan {
    JobSource source;
    bool isOgm = false;      // converted to Matroska first
    bool mkvOutput = false;  // the MP4 merge writes a temporary file that the MKV merge reads
    std::string outputPath;  // the name the finished file gets
    std::string partPath;    // what the last merge writes
    std::string extension;   // of the output, with its dot
    // In running order; until the plan is completed, only those whose command line does not
    // depend on the analysis pass.
    std::vector<PlannedStage> stages;
    bool completed = false;
    // The job's intermediate files, its part file last but the converted source.
    std::vector<std::string> cleanupNames;
    // Every command line as built from the settings, the MP4 merge still with its "[FPS]".
    JobCommands commands;
    std::string workFolder;
};

// The plan of a job whose output is to be outputPath (a name already found free).
JobPlan PlanJob(const EncodeSettings& settings, const JobSource& source, const JobFolders& folders,
                const std::string& outputPath);

// Adds the stages that follow from the analysis pass: the audio stages when there is sound and
// the merges with the frame rate.
void CompletePlan(JobPlan& plan, const AnalysisFindings& findings);
