/*
 * Turns a drag-and-drop of file URLs into 8-bit local paths and hands them to the job queue, which
 * gives back the ones it refused.
 */
#include "app/QueueDrops.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "app/Intake.h"
#include "app/JobQueue.h"

namespace {

// The 8-bit path of a dropped local file, byte for byte as the drag source encoded it.
bool DroppedPath(const QUrl& url, std::string& path) {
    if (!url.isLocalFile()) {
        return false;
    }
    const QString host = url.host();
    if (!host.isEmpty() && host != QLatin1String("localhost")) {
        return false;
    }
    // The path is taken still percent-encoded and then decoded to raw bytes, so a name that is not
    // valid text arrives unchanged.
    path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    return !path.empty() && path.find('\0') == std::string::npos;
}

}  // namespace

std::vector<std::string> QueuePaths(const std::vector<std::string>& paths, JobQueue& queue) {
    DroppedSources sources = SourcesOf(paths);
    for (const std::string& path : sources.queued) {
        queue.Add(path);
    }
    return std::move(sources.refused);
}

bool TakeFileDrag(QDropEvent& event, std::vector<std::string>& dropped) {
    const QMimeData* mime = event.mimeData();
    if (mime == nullptr || !mime->hasUrls()) {
        return false;
    }
    // Copy is preferred over link; a drag that offers neither is refused but still counts as
    // handled.
    if (event.possibleActions() & Qt::CopyAction) {
        event.setDropAction(Qt::CopyAction);
    } else if (event.possibleActions() & Qt::LinkAction) {
        event.setDropAction(Qt::LinkAction);
    } else {
        event.ignore();
        return true;
    }
    event.accept();
    // Drag-enter and drag-move only need the acceptance; paths are collected on the drop itself.
    if (event.type() == QEvent::Drop) {
        for (const QUrl& url : mime->urls()) {
            std::string path;
            if (DroppedPath(url, path)) {
                dropped.push_back(std::move(path));
            }
        }
    }
    return true;
}
