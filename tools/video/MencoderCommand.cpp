/*
 * Turns a mencoder command line into a MencoderRequest, and translates two of its parts for ffmpeg
 * with libx264: the x264encopts list becomes x264 "name=value" parameters, and the -vf chain
 * becomes ffmpeg filters. ParseMencoderCommand only gathers text: the source, the output, and the
 * joined option and filter strings. TranslateX264Options and TranslateFilterChain are separate
 * calls on those strings. TranslateFilterChain hands scale and unsharp parameters to
 * TranslateScale and TranslateUnsharp. Each translator reports a problem by filling the error
 * field of its result and returning at once, so callers check error before using anything else.
 */
#include "tools/video/MencoderCommand.h"

#include <cstdlib>
#include <map>
#include <set>

#include "pipeline/Paths.h"
#include "tools/common/Arguments.h"

namespace adapter {

namespace {

// Always yields at least one part: "" gives {""}, and "a::b" gives {"a", "", "b"}, so callers see
// empty fields and can skip or reject them. On the last part end is npos, and substr clamps the
// length to the rest of the text.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Returns the whole item when it has no '='. Only the first '=' splits, so "a=b=c" has the name
// "a".
std::string NameOf(const std::string& item) {
    return item.substr(0, item.find('='));
}

// Returns empty both for "name" and for "name=", so callers that must tell them apart check for
// '=' themselves. For "a=b=c" it gives "b=c".
std::string ValueOf(const std::string& item) {
    const size_t eq = item.find('=');
    return eq == std::string::npos ? std::string() : item.substr(eq + 1);
}

// A whole-text integer, sign allowed.
std::optional<long> ParseInteger(const std::string& text) {
    // For an empty text strtol consumes nothing, so end would equal the text's end and the result
    // would be 0. Rejecting it here keeps an empty value from counting as zero.
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Trailing characters make the whole text fail, so "12k" is rejected rather than read as 12.
    if (end != text.c_str() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// mencoder's x264encopts switches whose x264 name differs.
const std::map<std::string, std::string> kRenamed = {
    {"frameref", "ref"},          {"subq", "subme"},
    {"weight_b", "weightb"},      {"b_pyramid", "b-pyramid"},
    {"8x8dct", "8x8dct"},         {"4x4mv", "partitions"},
    {"keyint_min", "min-keyint"}, {"b_adapt", "b-adapt"},
    {"b_bias", "b-bias"},         {"nr", "nr"},
};

// What x264's fast first pass sets for itself: mencoder's turbo overrode them the same way.
const std::set<std::string> kFastFirstPass = {"ref",        "8x8dct",     "partitions",
                                              "me",         "subme",      "trellis",
                                              "fast-pskip", "mixed-refs", "no-dct-decimate"};

// Renames first, then turns every '_' into '-'. "keyint_min" becomes "min-keyint", and the
// unlisted "me_range" becomes "me-range".
std::string X264Name(const std::string& name) {
    const auto renamed = kRenamed.find(name);
    std::string x264 = renamed != kRenamed.end() ? renamed->second : name;
    for (char& c : x264) {
        if (c == '_') {
            c = '-';
        }
    }
    return x264;
}

// The x264 options that are switches: a bare name turns them on, "no" before it off.
const std::set<std::string> kSwitches = {
    "8x8dct",        "weightb",
    "mixed-refs",    "fast-pskip",
    "psnr",          "ssim",
    "cabac",         "deblock",
    "mbtree",        "dct-decimate",
    "chroma-me",     "interlaced",
    "aud",           "global-header",
    "bluray-compat", "constrained-intra",
    "open-gop",      "slow-firstpass",
    "intra-refresh", "tff",
    "bff",           "fake-interlaced",
    "psy",           "b-pyramid",
    "visualize",     "dts-compress",
    "nal-hrd",       "pic-struct",
    "cbr",           "nointerlaced",
};

// mencoder's "l|cWxH:amount[:l|cWxH:amount]" (the size may follow its letter after a colon, as
// in "l5x5:0.5:c:5x5:0.5"; "a" or no letter sets both) as ffmpeg's positional parameters.
std::optional<std::string> TranslateUnsharp(const std::string& parameters) {
    // Each side starts at 5x5 with amount 0, so a mask whose size or amount is never given keeps
    // these values.
    struct Mask {
        std::string x = "5", y = "5", amount = "0";
    };
    Mask luma, chroma;
    Mask* target = nullptr;
    bool both = false;
    bool wantSize = false;
    for (const std::string& token : Split(parameters, ':')) {
        std::string rest = token;
        const char letter = rest.empty() ? '\0' : rest[0];
        // A token opens a mask when it starts with a letter, or when no mask is open yet; a
        // letterless opening token selects luma with both set. Trace "l5x5:0.5:c:5x5:0.5": "l5x5"
        // opens luma and sets 5x5, "0.5" is its amount, "c" opens chroma and waits, then "5x5" and
        // "0.5" fill chroma.
        if (letter == 'l' || letter == 'c' || letter == 'a' || !target) {
            both = letter == 'a' || (letter != 'l' && letter != 'c');
            target = letter == 'c' ? &chroma : &luma;
            if (letter == 'l' || letter == 'c' || letter == 'a') {
                rest = rest.substr(1);
            }
            wantSize = true;
            // A bare letter such as "c" leaves the size to the next token, which is the form with
            // the size after a colon.
            if (rest.empty()) {
                continue;
            }
        }
        if (wantSize) {
            const size_t x = rest.find('x');
            target->x = rest.substr(0, x);
            // A size without 'x' is square, so "7" sets both sides to 7.
            target->y = x == std::string::npos ? target->x : rest.substr(x + 1);
            wantSize = false;
        } else {
            target->amount = rest;
        }
        // Luma is copied to chroma after every token while both holds, so chroma ends equal to
        // luma whatever order the size and amount came in.
        if (both) {
            chroma = luma;
        }
    }
    for (const Mask* mask : {&luma, &chroma}) {
        for (const std::string* value : {&mask->x, &mask->y, &mask->amount}) {
            // Only digits, '.' and '-' pass. This rejects an empty amount from an empty token, and
            // a size such as "5y5" that has no 'x'.
            if (value->empty() || value->find_first_not_of("0123456789.-") != std::string::npos) {
                return std::nullopt;
            }
        }
    }
    // For "5x5:1.0" (no letter) the result is "unsharp=5:5:1.0:5:5:1.0".
    return "unsharp=" + luma.x + ":" + luma.y + ":" + luma.amount + ":" + chroma.x + ":" +
           chroma.y + ":" + chroma.amount;
}

// One side of mencoder's scale as an ffmpeg expression.
std::optional<std::string> ScaleSide(const std::string& value, bool width) {
    const std::string input = width ? "iw" : "ih";
    // An omitted side keeps the source's size.
    if (value.empty()) {
        return input;
    }
    const auto number = ParseInteger(value);
    if (!number) {
        return std::nullopt;
    }
    const std::string fromDisplay = width ? "oh*dar" : "ow/dar";
    // Example: width 0 becomes "2*trunc(iw*sar/2)", the sample-aspect-corrected width rounded down
    // to even. Width -3 becomes "2*trunc(oh*dar/2)". -2 and -10 reach ffmpeg as -2 and -16, which
    // derive the side from the other one.
    switch (*number) {
        case 0:
            return width ? std::string("2*trunc(iw*sar/2)") : std::string("ih");
        case -1:
            return input;
        case -2:
            return std::string("-2");
        case -3:
            return "2*trunc(" + fromDisplay + "/2)";
        case -9:
            return "16*trunc(" + input + "/16)";
        case -10:
            return std::string("-16");
        case -11:
            return "16*trunc(" + fromDisplay + "/16)";
        default:
            // A positive size keeps its own text, such as "640". Negative values without a case
            // are refused.
            if (*number > 0) {
                return value;
            }
            return std::nullopt;
    }
}

}  // namespace

X264Plan TranslateX264Options(const std::string& options) {
    X264Plan plan;
    std::vector<std::string> items;
    for (const std::string& item : Split(options, ':')) {
        if (item.empty()) {
            continue;
        }
        const std::string name = NameOf(item);
        const bool hasValue = item.find('=') != std::string::npos;
        const std::string value = ValueOf(item);
        // pass and turbo never enter params and may appear anywhere in the list. A value outside 0
        // to 3 ends the translation with params still empty, because params is only filled after
        // the loop.
        if (name == "pass" || name == "turbo") {
            const auto number = ParseInteger(value);
            if (!number || *number < 0 || *number > 3) {
                plan.error = "x264encopts: " + item + " is not understood";
                return plan;
            }
            (name == "pass" ? plan.pass : plan.turbo) = static_cast<int>(*number);
            continue;
        }
        if (name == "bime" || name == "brdo" || name == "nobime" || name == "nobrdo") {
            continue;
        }
        // The bitrate is checked only: a valid one falls through and is passed on as "bitrate=N".
        if (name == "bitrate") {
            const auto number = ParseInteger(value);
            if (!number || *number <= 0) {
                plan.error = "x264encopts: the bitrate \"" + value + "\" is not a number of kbit/s";
                return plan;
            }
        }
        if (hasValue) {
            std::string x264 = X264Name(name);
            // Only the b_pyramid values 1 and 2 become mode names; any other value passes as
            // "b-pyramid=VALUE".
            if (x264 == "b-pyramid" && (value == "1" || value == "2")) {
                items.push_back("b-pyramid=" + std::string(value == "1" ? "strict" : "normal"));
            } else if (x264 == "partitions" && name == "4x4mv") {
                items.push_back(item);  // left for x264 to judge
            } else {
                items.push_back(x264 + "=" + value);
            }
            continue;
        }
        // A switch: "name" on, "noname" off.
        std::string x264 = X264Name(name);
        bool on = true;
        // The kSwitches test comes first, so a switch that begins with "no", such as
        // "nointerlaced", stays "nointerlaced=1". Otherwise "nofast_pskip" is renamed to
        // "nofast-pskip", loses "no" and becomes "fast-pskip=0". A "no-" prefix loses its dash
        // too.
        if (!kSwitches.count(x264) && x264.rfind("no", 0) == 0) {
            x264 = X264Name(x264.substr(x264[2] == '-' ? 3 : 2));
            on = false;
        }
        // b-pyramid takes a mode rather than 0 or 1: "b_pyramid" gives "normal" and "nob_pyramid"
        // gives "none".
        if (x264 == "b-pyramid") {
            items.push_back(std::string("b-pyramid=") + (on ? "normal" : "none"));
        } else {
            items.push_back(x264 + "=" + (on ? "1" : "0"));
        }
    }
    // The turbo filter runs after the loop because pass and turbo may follow the options they
    // affect. With "subq=6:pass=1:turbo=1", "subme=6" is left out.
    for (const std::string& item : items) {
        if (plan.pass == 1 && plan.turbo > 0 && kFastFirstPass.count(NameOf(item))) {
            continue;
        }
        plan.params.push_back(item);
    }
    return plan;
}

std::optional<std::string> TranslateScale(const std::string& parameters) {
    // Split always returns at least one part, so parts[0] exists; an empty text means both sides
    // stay unchanged.
    const std::vector<std::string> parts = Split(parameters, ':');
    const std::string w = parts[0];
    const std::string h = parts.size() > 1 ? parts[1] : "";
    const auto width = ScaleSide(w, true);
    const auto height = ScaleSide(h, false);
    if (!width || !height) {
        return std::nullopt;
    }
    std::string filter;
    // An unchanged size gives no filter at all: "-1:-1" yields "", while "640:-2" yields
    // "scale=w=640:h=-2".
    if (*width != "iw" || *height != "ih") {
        filter = "scale=w=" + *width + ":h=" + *height;
    }
    // A third part of "1" adds interl=1. With an unchanged size an identity scale carries the
    // flag, so "-1:-1:1" gives "scale=w=iw:h=ih:interl=1".
    if (parts.size() > 2 && parts[2] == "1") {
        filter = (filter.empty() ? "scale=w=iw:h=ih" : filter) + ":interl=1";
    }
    return filter;
}

FilterPlan TranslateFilterChain(const std::string& chain) {
    FilterPlan plan;
    for (const std::string& item : Split(chain, ',')) {
        const std::string name = NameOf(item);
        const std::string value = ValueOf(item);
        const bool hasValue = item.find('=') != std::string::npos;
        // harddup and softskip are dropped before the character check, so their parameters are
        // never examined.
        if (item.empty() || name == "harddup" || name == "softskip") {
            continue;
        }
        // Parameters are numbers, letters and their separators: nothing that ffmpeg's graph
        // parser would take for a link label, a further filter or a quoted text.
        if (item.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "0123456789=:.-_/|+") != std::string::npos) {
            plan.error = "the filter " + item + " is not understood";
            return plan;
        }
        if (name == "kerndeint" || name == "pullup" || name == "hqdn3d" || name == "crop" ||
            name == "yadif") {
            // Positional parameters in the same order in both.
            plan.filters.push_back(item);
            plan.pullup = plan.pullup || name == "pullup";
        } else if (name == "scale") {
            const auto scale = TranslateScale(value);
            if (!scale) {
                plan.error = "the size " + value + " is not understood";
                return plan;
            }
            // An empty translation means the size stays, so no scale filter is added.
            if (!scale->empty()) {
                plan.filters.push_back(*scale);
            }
        } else if (name == "unsharp") {
            const auto unsharp = TranslateUnsharp(value);
            if (!unsharp) {
                plan.error = "the filter " + item + " is not understood";
                return plan;
            }
            // A bare "unsharp" without '=' is written as is, not as the explicit default text.
            plan.filters.push_back(hasValue ? *unsharp : "unsharp");
        } else if (name == "fspp") {
            // fspp's parameters are quality:qp:strength:use_bframe_qp, as ffmpeg's.
            plan.sourceFilters.push_back(item);
            // fspp, pp7, spp and pp all go to sourceFilters and set needsQuantizers; none of them
            // is added to filters.
            plan.needsQuantizers = true;
        } else if (name == "pp7" || name == "spp") {
            plan.sourceFilters.push_back(item);
            plan.needsQuantizers = true;
        } else if (name == "pp") {
            // libpostproc's option separator ":" is ffmpeg's "|".
            std::string subfilters = value;
            for (char& c : subfilters) {
                if (c == ':') {
                    c = '|';
                }
            }
            // For example, "pp=hb:vb:dr" becomes "pp=hb|vb|dr", while "pp" and "pp=" both stay
            // "pp".
            plan.sourceFilters.push_back(subfilters.empty() ? "pp" : "pp=" + subfilters);
            plan.needsQuantizers = true;
        } else {
            // An unknown name fails the whole chain rather than being skipped. Filters gathered
            // before it stay in the plan.
            plan.error = "the filter " + name + " is not supported";
            return plan;
        }
    }
    return plan;
}

MencoderRequest ParseMencoderCommand(const std::vector<std::string>& args) {
    MencoderRequest request;
    if (args.empty() || args[0].empty()) {
        request.error = "no source given";
        return request;
    }
    const std::string& source = args[0];
    if (source.rfind("dvd://", 0) == 0) {
        request.dvd = true;
        const std::string title = source.substr(6);
        const auto number = title.empty() ? std::optional<long>(1) : ParseInteger(title);
        if (!number || *number < 1 || *number > 99) {
            request.error = "no such DVD title: " + source;
            return request;
        }
        request.dvdTitle = static_cast<int>(*number);
    } else {
        request.source = source;
    }

    // Options that take a value; those the engine has no use for (audio, demuxer choice) are
    // read and left alone.
    static const std::set<std::string> kIgnoredValues = {"-mc",  "-oac",   "-demuxer", "-lavdopts",
                                                         "-aid", "-sws",   "-af",      "-audiofile",
                                                         "-sub", "-alang", "-slang",   "-sid"};
    static const std::set<std::string> kIgnoredSwitches = {"-nosound", "-noskip", "-quiet",
                                                           "-really-quiet", "-nocache"};
    std::vector<std::string> pre, main, add;
    bool haveOutput = false;
    // An ignored switch takes no value. Every other argument must be a known option and consumes
    // the next argument, so a value that looks like an option is still read as a value.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (kIgnoredSwitches.count(arg)) {
            continue;
        }
        static const std::set<std::string> kValues = {
            "-o",  "-x264encopts", "-vf",         "-vf-add",      "-vf-pre",
            "-of", "-ovc",         "-dvd-device", "-passlogfile", "-ofps"};
        if (!kValues.count(arg) && !kIgnoredValues.count(arg)) {
            request.error = "unexpected argument \"" + arg + "\"";
            return request;
        }
        if (i + 1 >= args.size()) {
            request.error = "option " + arg + " needs a value";
            return request;
        }
        // Options in kIgnoredValues match no branch below, so their value is consumed and dropped.
        const std::string& value = args[++i];
        if (arg == "-o") {
            request.streamPath = value;
            haveOutput = true;
        } else if (arg == "-x264encopts") {
            // Repeated -x264encopts are joined with ':' into one list, with later options after
            // earlier ones.
            request.x264Options += (request.x264Options.empty() ? "" : ":") + value;
        } else if (arg == "-vf") {
            // -vf replaces the main chain, so only the last one counts; -vf-pre and -vf-add
            // accumulate around it.
            main = {value};
        } else if (arg == "-vf-pre") {
            // Each -vf-pre goes in front of the earlier ones, so "-vf-pre a -vf-pre b" gives
            // "b,a".
            pre.insert(pre.begin(), value);
        } else if (arg == "-vf-add") {
            add.push_back(value);
        } else if (arg == "-of") {
            if (value != "rawvideo") {
                request.error = "only -of rawvideo is supported, not " + value;
                return request;
            }
        } else if (arg == "-ovc") {
            if (value != "x264") {
                request.error = "only -ovc x264 is supported, not " + value;
                return request;
            }
        } else if (arg == "-dvd-device") {
            if (request.dvd) {
                request.source = value;
            }
        } else if (arg == "-passlogfile") {
            request.statsPath = value;
        } else if (arg == "-ofps") {
            const auto rate = ParsePositiveNumber(value);
            if (!rate) {
                request.error = "-ofps " + value + " is not a frame rate";
                return request;
            }
            request.outputRate = FrameRateFromDecimal(*rate);
        }
    }
    // This also rejects "-o" given an empty value.
    if (!haveOutput || request.streamPath.empty()) {
        request.error = "no output stream given (-o FILE)";
        return request;
    }
    if (request.dvd && request.source.empty()) {
        request.error = "no DVD folder given (-dvd-device FOLDER)";
        return request;
    }
    // For example, "-vf-pre a -vf b -vf-add c -vf-pre d" joins to "d,a,b,c".
    for (const std::vector<std::string>* part : {&pre, &main, &add}) {
        for (const std::string& chain : *part) {
            request.filterChain += (request.filterChain.empty() ? "" : ",") + chain;
        }
    }
    if (request.statsPath.empty()) {
        // The two-pass statistics belong beside the stream, not in whatever folder is current.
        request.statsPath = FolderOf(request.streamPath) + "/divx2pass.log";
    }
    return request;
}

}  // namespace adapter
