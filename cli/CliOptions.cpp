/*
 * Turns command-line arguments into CliOptions, holding encode settings, paths, help and version
 * flags and the report style, or into one error message. ParseCliArguments walks the arguments,
 * treating anything not starting with '-' and everything after "--" as a path, and hands each long
 * option to ApplyOption. ApplyOption looks the name up in two static tables: flags that set a
 * setting, and value options whose value is matched against the window's item lists or checked by
 * a predicate. Parsing stops at the first error. CliUsageText builds the help from the same item
 * lists and a default EncodeSettings.
 */
#include "cli/CliOptions.h"

#include <strings.h>

#include <functional>

#include "pipeline/Paths.h"

namespace {

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        // {"a", "b"} gives "a", "b" with each item quoted; an empty list gives an empty string.
        text += (text.empty() ? "\"" : ", \"") + item + "\"";
    }
    return text;
}

std::string Lower(std::string text) {
    // Only ASCII A to Z change; no locale is consulted.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool AllDigits(const std::string& text) {
    // An empty value is rejected, so "--bitrate=" fails.
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The position of value among the window's items, in either letter case; a value may also leave
// out the item's unit ("48" for "48 khz", "48 kbps" for "48 kbps PS"), as long as that names one
// item only. -1 when it names none.
int ItemIndex(const std::vector<std::string>& items, const std::string& value) {
    // An exact match returns at once; otherwise one prefix match followed by a space is kept.
    // Given "48 khz" and "44.1 khz", "48" gives 0. A second prefix match returns -1 at once, so an
    // exact match counts only if it comes before that.
    const std::string wanted = Lower(value);
    int found = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string item = Lower(items[i]);
        if (item == wanted) {
            return static_cast<int>(i);
        }
        // The compare succeeding without an exact match means the item is longer than wanted, so
        // item[wanted.size()] lies inside it.
        if (!wanted.empty() && item.compare(0, wanted.size(), wanted) == 0 &&
            item[wanted.size()] == ' ') {
            if (found >= 0) {
                return -1;
            }
            found = static_cast<int>(i);
        }
    }
    return found;
}

// Either items is set and the value is resolved to an index with ItemIndex, or validText and valid
// check it and apply gets index -1.
struct ValueOption {
    const char* name;
    const std::vector<std::string>* items;  // nullptr: checked by `valid`
    std::function<void(EncodeSettings&, int index, const std::string& value)> apply;
    const char* validText = nullptr;  // what a value must be, when there are no items
    std::function<bool(const std::string&)> valid = nullptr;
};

// A flag takes no value; an inline "=" value is an error.
struct FlagOption {
    const char* name;
    std::function<void(EncodeSettings&)> apply;
};

const std::vector<ValueOption>& ValueOptions() {
    // Built once, on the first call, and shared afterwards.
    static const std::vector<ValueOption> options = {
        {"source", &SettingItems::SourceType,
         [](EncodeSettings& s, int i, const std::string&) { s.SourceType = i; }},
        {"bitrate", nullptr,
         [](EncodeSettings& s, int, const std::string& v) { s.VideoBitrate = v; },
         "a whole number of kbit/s, such as 268", AllDigits},
        {"quality", &SettingItems::VideoQuality,
         [](EncodeSettings& s, int i, const std::string&) { s.VideoQuality = i; }},
        {"audio", &SettingItems::AudioBitrate,
         [](EncodeSettings& s, int i, const std::string&) { s.AudioBitrate = i; }},
        {"resize", nullptr,
         [](EncodeSettings& s, int, const std::string& v) {
             // Options for features that have an on switch also turn it on, so naming a value
             // enables the feature.
             s.ResizeOn = true;
             s.ResizeTo = v;
         },
         "WIDTH:HEIGHT in pixels, such as \"320:240\", \"512:384\", \"640:360\", \"640:480\" or "
         "\"1280:720\"",
         [](const std::string& v) {
             // Both sides must be non-empty digits: "640:" fails, and "640:480:1" fails because
             // the part after the first colon holds a colon.
             const size_t colon = v.find(':');
             return colon != std::string::npos && AllDigits(v.substr(0, colon)) &&
                    AllDigits(v.substr(colon + 1));
         }},
        {"frame", &SettingItems::FrameMode,
         [](EncodeSettings& s, int i, const std::string&) {
             s.FrameOn = true;
             s.FrameMode = i;
         }},
        {"denoise", &SettingItems::DenoiseLevel,
         [](EncodeSettings& s, int i, const std::string&) {
             s.DenoiseOn = true;
             s.DenoiseLevel = i;
         }},
        {"sharpen", &SettingItems::SharpenLevel,
         [](EncodeSettings& s, int i, const std::string&) {
             s.SharpenOn = true;
             s.SharpenLevel = i;
         }},
        {"audio-rate", &SettingItems::ResampleRate,
         [](EncodeSettings& s, int i, const std::string&) {
             s.ResampleOn = true;
             s.ResampleRate = i;
         }},
        {"output", nullptr,
         [](EncodeSettings& s, int, const std::string& v) {
             // The folder is only checked as non-empty; a trailing delimiter is added.
             s.OutputFolder = WithTrailingDelimiter(v);
         },
         "a folder", [](const std::string& v) { return !v.empty(); }},
    };
    return options;
}

const std::vector<FlagOption>& FlagOptions() {
    // Each flag just assigns, so in a pair such as --mono and --stereo the later one wins.
    static const std::vector<FlagOption> options = {
        {"mono", [](EncodeSettings& s) { s.Stereo = false; }},
        {"stereo", [](EncodeSettings& s) { s.Stereo = true; }},
        {"mkv", [](EncodeSettings& s) { s.OutputFormat = 1; }},
        {"mp4", [](EncodeSettings& s) { s.OutputFormat = 0; }},
        {"fix-levels", [](EncodeSettings& s) { s.FixLevels = true; }},
        {"post-processing", [](EncodeSettings& s) { s.PostProcessing = true; }},
    };
    return options;
}

// Applies one long option; returns why it cannot be, or nothing. `next` gives the following
// argument for an option written without "=".
std::string ApplyOption(const std::string& name, const std::string* inlineValue,
                        const std::function<const std::string*()>& next, CliOptions& options) {
    // These three are checked before the tables and change options rather than settings.
    if (name == "help" || name == "version" || name == "json") {
        if (inlineValue) {
            return "--" + name + " takes no value";
        }
        if (name == "json") {
            options.report = Report::Json;
        } else {
            (name == "help" ? options.help : options.version) = true;
        }
        return {};
    }
    for (const FlagOption& flag : FlagOptions()) {
        if (name == flag.name) {
            if (inlineValue) {
                return "--" + name + " takes no value";
            }
            flag.apply(options.settings);
            return {};
        }
    }
    for (const ValueOption& option : ValueOptions()) {
        if (name != option.name) {
            continue;
        }
        // An inline value is used even when empty; otherwise next() takes the following argument,
        // even one starting with "--", so "--audio --mono" tries "--mono" as the audio item.
        const std::string* value = inlineValue ? inlineValue : next();
        if (value == nullptr) {
            return "--" + name + " needs a value: " +
                   (option.items ? Joined(*option.items) : std::string(option.validText));
        }
        int index = -1;
        if (option.items) {
            index = ItemIndex(*option.items, *value);
            if (index < 0) {
                return "--" + name + " \"" + *value + "\" is not one of " + Joined(*option.items);
            }
        } else if (!option.valid(*value)) {
            return "--" + name + " \"" + *value + "\" is not " + option.validText;
        }
        option.apply(options.settings, index, *value);
        return {};
    }
    return "unknown option --" + name;
}

}  // namespace

ParsedCommandLine ParseCliArguments(const std::vector<std::string>& arguments,
                                    const std::string& currentFolder) {
    ParsedCommandLine parsed;
    CliOptions& options = parsed.options;
    // The current folder is the default output, set before the options so --output overrides it.
    options.settings.OutputFolder = WithTrailingDelimiter(currentFolder);
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" or any one-character argument is a path, as is everything after "--".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            options.paths.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h") {
            options.help = true;
            continue;
        }
        // Any single-dash option other than -h is an error, so "-v" ends parsing.
        if (argument.compare(0, 2, "--") != 0) {
            parsed.error = "unknown option " + argument;
            return parsed;
        }
        const size_t equals = argument.find('=');
        // The name is the text between "--" and the first '=': "--audio=48" gives name "audio" and
        // inline value "48"; "--=x" gives an empty name, reported as unknown.
        const std::string name =
            argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const std::string inlineValue =
            equals == std::string::npos ? std::string() : argument.substr(equals + 1);
        // Advancing i here keeps a consumed value from being read again as an argument.
        const auto next = [&]() -> const std::string* {
            return i + 1 < arguments.size() ? &arguments[++i] : nullptr;
        };
        parsed.error =
            ApplyOption(name, equals == std::string::npos ? nullptr : &inlineValue, next, options);
        if (!parsed.error.empty()) {
            return parsed;
        }
    }
    // Help or version alone needs no path.
    if (options.paths.empty() && !options.help && !options.version) {
        parsed.error = "no file or folder to encode";
    }
    return parsed;
}

std::string CliUsageText() {
    // A default-constructed EncodeSettings supplies the defaults shown; item looks up its index in
    // the matching list.
    const EncodeSettings d;
    const auto items = [](const std::vector<std::string>& list) { return Joined(list); };
    const auto item = [](const std::vector<std::string>& list, int index) {
        return "\"" + list[static_cast<size_t>(index)] + "\"";
    };
    return "Usage: quintaro-cli [OPTIONS] FILE|FOLDER...\n"
           "Encodes files, the files of folders and DVD folders, one after another, into H.264\n"
           "video with HE-AAC audio, as Quintaro's window does with the same settings.\n"
           "\n"
           "Settings (the window's Settings tab; a value in the window's words, any letter case):\n"
           "      --source TYPE       " +
           items(SettingItems::SourceType) + " (default " +
           item(SettingItems::SourceType, d.SourceType) +
           ")\n"
           "      --bitrate KBITS     video bit rate in kbit/s (default " +
           d.VideoBitrate +
           ")\n"
           "      --quality Q         " +
           items(SettingItems::VideoQuality) + " (default " +
           item(SettingItems::VideoQuality, d.VideoQuality) +
           ")\n"
           "      --audio RATE        " +
           items(SettingItems::AudioBitrate) +
           "\n"
           "                          (default " +
           item(SettingItems::AudioBitrate, d.AudioBitrate) +
           ")\n"
           "      --mono              mono sound (default stereo; --stereo)\n"
           "      --mkv               MKV output (default MP4; --mp4)\n"
           "      --resize W:H        resize the picture, such as 640:480 (default off)\n"
           "      --frame MODE        " +
           items(SettingItems::FrameMode) +
           " (default off)\n"
           "      --denoise LEVEL     " +
           items(SettingItems::DenoiseLevel) +
           " (default off)\n"
           "      --sharpen LEVEL     " +
           items(SettingItems::SharpenLevel) +
           " (default off)\n"
           "      --fix-levels        fix the levels (default off)\n"
           "      --post-processing   FSPP, applied on the source (default off)\n"
           "      --audio-rate RATE   resample the sound: " +
           items(SettingItems::ResampleRate) +
           " (default off)\n"
           "\n"
           "      --output DIR        the folder for the outputs (default: the current folder)\n"
           "      --json              report as JSON, one object per line\n"
           "  -h, --help              show this help and end\n"
           "      --version           show the version and end\n"
           "\n"
           "Exit status: 0 when every job is done, 1 when any failed, 2 for a usage error,\n"
           "130 or 143 when stopped by Ctrl-C (SIGINT) or SIGTERM.\n";
}
