#pragma once

// The command line of quintaro-cli: the Settings tab's choices as long options in the window's
// own words, the output folder, how to report, and the files and folders to encode.

#include <string>
#include <vector>

#include "pipeline/EncodeSettings.h"

enum class Report {
    Auto,  // a terminal gets the job lines and a bar, anything else the log's lines alone
    Json,  // one JSON object per line
};

struct CliOptions {
    EncodeSettings settings;  // OutputFolder with a trailing "/"
    Report report = Report::Auto;
    std::vector<std::string> paths;
    bool help = false;
    bool version = false;
};

// Reads argv[1..]. Every value is checked before anything runs: on a bad one, `error` says why
// and lists the valid values. The output folder defaults to currentFolder.
struct ParsedCommandLine {
    CliOptions options;
    std::string error;
};
ParsedCommandLine ParseCliArguments(const std::vector<std::string>& arguments,
                                    const std::string& currentFolder);

// The text of --help.
std::string CliUsageText();
