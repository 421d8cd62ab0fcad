#pragma once

// The queue kept on disk while it holds jobs, so that a crash, a power cut or a logout in the
// middle of a night's queue loses neither the queue nor the knowledge of which files are done.
// A normal end removes the file; finding it at start means the program ended abnormally.

#include <string>
#include <vector>

#include "pipeline/EncodeSettings.h"

struct SavedRow {
    std::string path;
    std::string status;
    std::string reason;  // why it failed, for an "error" row
};

struct SavedQueue {
    std::vector<SavedRow> rows;
    EncodeSettings settings;
    // The running job's unfinished output ("name.mp4.part"), to be removed when restored.
    std::string runningPart;
};

// "$XDG_STATE_HOME/quintaro/queue.json", else "~/.local/state/quintaro/queue.json".
std::string QueueStatePath();

// Written whole or not at all (a temporary file renamed over the old one). Empty on success,
// otherwise why not.
std::string SaveQueueState(const std::string& path, const SavedQueue& queue);

enum class StateLoad { Absent, Loaded, Unreadable };
// Reads a state file; anything that is not one we wrote is Unreadable, with why in *why.
StateLoad LoadQueueState(const std::string& path, SavedQueue& queue, std::string* why = nullptr);

// Moves an unreadable state file out of the way ("queue.json.unreadable"), so that it is
// neither offered again nor lost to someone who wants to look at it. Returns the new path, or
// empty when it could not be moved (it is then removed).
std::string SetAsideQueueState(const std::string& path);

// What a restored queue starts as: the job that was running is "ready" again, and a row whose
// source is gone is an "error" saying so.
void PrepareRestoredRows(std::vector<SavedRow>& rows);

// The restore question's counts: rows "done", and rows still to do ("ready" or "encoding").
int CountDone(const std::vector<SavedRow>& rows);
int CountToDo(const std::vector<SavedRow>& rows);

inline constexpr char SourceGoneReason[] = "The source file is no longer there.";
