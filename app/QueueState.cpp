/*
 * Turns a SavedQueue into a JSON document and back: rows of path, status and optional reason, the
 * encode settings and the running job's part file. Saving writes the whole document through
 * QSaveFile into an owner-only folder. Loading checks every field and assigns the caller's queue
 * only when all of them are valid. The remaining functions prepare restored rows for a new start
 * and count them for the restore question.
 */
#include "app/QueueState.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cstdio>
#include <cstdlib>

#include "pipeline/BatchRun.h"

namespace {

constexpr int kFormat = 1;

// Paths are bytes, and not every file name is valid in the locale's encoding: such a text is
// kept as base64 so that it comes back byte for byte.
QJsonValue Text(const std::string& s) {
    // Example: a name whose bytes decode and re-encode to the same bytes in the locale is stored
    // as a plain string, while one the locale cannot carry fails the comparison and is stored as
    // {"base64": ...}.
    const QByteArray bytes = QByteArray::fromStdString(s);
    const QString text = QString::fromLocal8Bit(bytes);
    if (text.toLocal8Bit() == bytes) {
        return text;
    }
    return QJsonObject{{"base64", QString::fromLatin1(bytes.toBase64())}};
}

bool IsText(const QJsonValue& v) {
    return v.isString() || (v.isObject() && v.toObject().value("base64").isString());
}

// Reverses Text: an object is base64-decoded and a string is encoded back to the locale's bytes.
// Any other value gives an empty string, so callers check IsText first.
std::string Bytes(const QJsonValue& v) {
    if (v.isObject()) {
        return QByteArray::fromBase64(v.toObject().value("base64").toString().toLatin1())
            .toStdString();
    }
    return v.toString().toLocal8Bit().toStdString();
}

// Choices are stored as list indexes and free text goes through Text, so each key here has a
// matching reader in ReadSettings.
QJsonObject SettingsObject(const EncodeSettings& s) {
    QJsonObject o;
    o["sourceType"] = s.SourceType;
    o["outputFormat"] = s.OutputFormat;
    o["videoBitrate"] = Text(s.VideoBitrate);
    o["videoQuality"] = s.VideoQuality;
    o["audioBitrate"] = s.AudioBitrate;
    o["stereo"] = s.Stereo;
    o["fixLevels"] = s.FixLevels;
    o["postProcessing"] = s.PostProcessing;
    o["resizeOn"] = s.ResizeOn;
    o["resizeTo"] = Text(s.ResizeTo);
    o["frameOn"] = s.FrameOn;
    o["frameMode"] = s.FrameMode;
    o["denoiseOn"] = s.DenoiseOn;
    o["denoiseLevel"] = s.DenoiseLevel;
    o["sharpenOn"] = s.SharpenOn;
    o["sharpenLevel"] = s.SharpenLevel;
    o["resampleOn"] = s.ResampleOn;
    o["resampleRate"] = s.ResampleRate;
    o["outputFolder"] = Text(s.OutputFolder);
    return o;
}

// A choice must name an item of its list: a file edited by hand or damaged must not give the
// window an index its lists cannot show.
bool Choice(const QJsonObject& o, const char* key, const std::vector<std::string>& items,
            int& out) {
    QJsonValue v = o.value(QLatin1String(key));
    // A missing key leaves the setting at its current value, so a file without this key still
    // loads with the default.
    if (v.isUndefined()) {
        return true;
    }
    if (!v.isDouble()) {
        return false;
    }
    double d = v.toDouble();
    // Example: with 3 items, 2 is accepted, while 3, -1 and 1.5 are refused; the last comparison
    // is what catches a fraction.
    if (d < 0 || d >= static_cast<double>(items.size()) || d != static_cast<int>(d)) {
        return false;
    }
    out = static_cast<int>(d);
    return true;
}

bool Flag(const QJsonObject& o, const char* key, bool& out) {
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) {
        return true;
    }
    if (!v.isBool()) {
        return false;
    }
    out = v.toBool();
    return true;
}

bool Words(const QJsonObject& o, const char* key, std::string& out) {
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) {
        return true;
    }
    if (!IsText(v)) {
        return false;
    }
    out = Bytes(v);
    return true;
}

// Stops at the first bad field, but the fields read before it are already written into s, so the
// caller must discard s on failure.
bool ReadSettings(const QJsonObject& o, EncodeSettings& s) {
    return Choice(o, "sourceType", SettingItems::SourceType, s.SourceType) &&
           Choice(o, "outputFormat", SettingItems::OutputFormat, s.OutputFormat) &&
           Words(o, "videoBitrate", s.VideoBitrate) &&
           Choice(o, "videoQuality", SettingItems::VideoQuality, s.VideoQuality) &&
           Choice(o, "audioBitrate", SettingItems::AudioBitrate, s.AudioBitrate) &&
           Flag(o, "stereo", s.Stereo) && Flag(o, "fixLevels", s.FixLevels) &&
           Flag(o, "postProcessing", s.PostProcessing) && Flag(o, "resizeOn", s.ResizeOn) &&
           Words(o, "resizeTo", s.ResizeTo) && Flag(o, "frameOn", s.FrameOn) &&
           Choice(o, "frameMode", SettingItems::FrameMode, s.FrameMode) &&
           Flag(o, "denoiseOn", s.DenoiseOn) &&
           Choice(o, "denoiseLevel", SettingItems::DenoiseLevel, s.DenoiseLevel) &&
           Flag(o, "sharpenOn", s.SharpenOn) &&
           Choice(o, "sharpenLevel", SettingItems::SharpenLevel, s.SharpenLevel) &&
           Flag(o, "resampleOn", s.ResampleOn) &&
           Choice(o, "resampleRate", SettingItems::ResampleRate, s.ResampleRate) &&
           Words(o, "outputFolder", s.OutputFolder);
}

// A row with any other status makes the whole file Unreadable.
bool KnownStatus(const std::string& status) {
    return status == JobStatus::Ready || status == JobStatus::Encoding ||
           status == JobStatus::Done || status == JobStatus::Error;
}

}  // namespace

std::string QueueStatePath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    // XDG base directories: a relative path is invalid and is ignored.
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        // With HOME unset, the base becomes "/.local/state", a path from the root.
        base = std::string(home != nullptr ? home : "") + "/.local/state";
    }
    return base + "/quintaro/queue.json";
}

std::string SaveQueueState(const std::string& path, const SavedQueue& queue) {
    QString file = QFile::decodeName(QByteArray::fromStdString(path));
    QString folder = QFileInfo(file).absolutePath();
    // mkpath also creates missing parent folders and succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        return "cannot create " + path;
    }
    // The state folder holds what the user queued: nobody else's business.
    ::chmod(QFile::encodeName(folder).constData(), 0700);

    QJsonArray rows;
    for (const SavedRow& row : queue.rows) {
        QJsonObject r;
        r["path"] = Text(row.path);
        r["status"] = Text(row.status);
        // The reason key is written only for rows that have one; on load, Words leaves a missing
        // key empty.
        if (!row.reason.empty()) {
            r["reason"] = Text(row.reason);
        }
        rows.append(r);
    }
    QJsonObject root;
    root["format"] = kFormat;
    root["rows"] = rows;
    root["settings"] = SettingsObject(queue.settings);
    if (!queue.runningPart.empty()) {
        root["runningPart"] = Text(queue.runningPart);
    }

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        return out.errorString().toLocal8Bit().toStdString();
    }
    // Owner-only, like its folder.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!out.commit()) {
        return out.errorString().toLocal8Bit().toStdString();
    }
    return {};
}

StateLoad LoadQueueState(const std::string& path, SavedQueue& queue, std::string* why) {
    // Every failure records its reason in *why when one is given and reports Unreadable; only a
    // missing file is Absent.
    auto fail = [why](const std::string& reason) {
        if (why != nullptr) {
            *why = reason;
        }
        return StateLoad::Unreadable;
    };
    QFile in(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!in.exists()) {
        return StateLoad::Absent;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        return fail(in.errorString().toLocal8Bit().toStdString());
    }
    // A real queue is a few hundred bytes a row; anything this large is not ours.
    if (in.size() > 64 * 1024 * 1024) {
        return fail("too large");
    }
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        return fail(error.errorString().toLocal8Bit().toStdString());
    }
    // For a non-object document, object() is empty and the isObject check below refuses it; a
    // missing or non-numeric "format" reads as 0, which never equals kFormat.
    QJsonObject root = doc.object();
    if (!doc.isObject() || root.value("format").toInt() != kFormat ||
        !root.value("rows").isArray()) {
        return fail("not a queue");
    }
    SavedQueue read;
    for (const QJsonValue& v : root.value("rows").toArray()) {
        QJsonObject r = v.toObject();
        SavedRow row;
        // A single damaged row makes the whole file unreadable rather than restoring part of the
        // queue.
        if (!v.isObject() || !IsText(r.value("path")) || !r.value("status").isString() ||
            !Words(r, "reason", row.reason)) {
            return fail("a row is damaged");
        }
        row.path = Bytes(r.value("path"));
        row.status = Bytes(r.value("status"));
        if (row.path.empty() || !KnownStatus(row.status)) {
            return fail("a row is damaged");
        }
        read.rows.push_back(std::move(row));
    }
    // A missing "settings" key gives an empty object, for which every reader keeps the defaults.
    if (!ReadSettings(root.value("settings").toObject(), read.settings) ||
        !Words(root, "runningPart", read.runningPart)) {
        return fail("the settings are damaged");
    }
    // The caller's queue changes only here, after every check has passed.
    queue = std::move(read);
    return StateLoad::Loaded;
}

std::string SetAsideQueueState(const std::string& path) {
    std::string aside = path + ".unreadable";
    // When the rename fails, the file is deleted instead, so the next start does not meet it
    // again.
    if (std::rename(path.c_str(), aside.c_str()) == 0) {
        return aside;
    }
    std::remove(path.c_str());
    return {};
}

void PrepareRestoredRows(std::vector<SavedRow>& rows) {
    for (SavedRow& row : rows) {
        // Made ready first, so that the existence check below also covers the job that was
        // running.
        if (row.status == JobStatus::Encoding) {
            row.status = JobStatus::Ready;
        }
        struct stat st {};
        // Only ready rows are checked: a done or error row keeps its status even when its source
        // has gone.
        if (row.status == JobStatus::Ready && ::stat(row.path.c_str(), &st) != 0) {
            row.status = JobStatus::Error;
            row.reason = SourceGoneReason;
        }
    }
}

int CountDone(const std::vector<SavedRow>& rows) {
    int n = 0;
    for (const SavedRow& row : rows) {
        n += row.status == JobStatus::Done ? 1 : 0;
    }
    return n;
}

// The keeper counts before PrepareRestoredRows, which is why an "encoding" row still counts as to
// do.
int CountToDo(const std::vector<SavedRow>& rows) {
    int n = 0;
    for (const SavedRow& row : rows) {
        n += row.status == JobStatus::Ready || row.status == JobStatus::Encoding ? 1 : 0;
    }
    return n;
}
