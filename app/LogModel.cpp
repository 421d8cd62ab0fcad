/*
 * Keeps each log line as an Entry (block index, offset, length, width) into a shared list of byte
 * blocks and serves those lines to a Qt list view. Append writes to the end of the last block, and
 * MakeRoom opens a new block when that block lacks room. ExtendLast grows only the newest line.
 * Each change is wrapped in the model's insert, change or reset notices so that an attached view
 * stays in step.
 */
#include "app/LogModel.h"

#include <QSize>
#include <algorithm>

#include "app/WindowWidgets.h"

namespace {

// Large enough that a block's own bookkeeping is nothing beside its lines, small enough that the
// last block's unused room is nothing beside a night's log.
constexpr size_t kBlockBytes = 8 * 1024;

}  // namespace

LogModel::LogModel(int lineHeight, QObject* parent)
    : QAbstractListModel(parent), lineHeight_(lineHeight) {}

int LogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant LogModel::data(const QModelIndex& index, int role) const {
    // Rows outside 0..rowCount()-1 give an empty QVariant rather than indexing lines_.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    const Entry& entry = lines_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return Local(std::string(Text(entry)));
        case Qt::SizeHintRole:
            return QSize(entry.width, lineHeight_);
        default:
            return {};
    }
}

std::string_view LogModel::Text(const Entry& entry) const {
    return std::string_view(blocks_[entry.block]).substr(entry.offset, entry.length);
}

// Example: with 42 bytes left in the last block, a 60-byte line opens a new block of 8192 bytes,
// and a 10000-byte line gets a block of its own size, so no line ever spans two blocks.
void LogModel::MakeRoom(size_t length) {
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < length) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(kBlockBytes, length));
    }
}

void LogModel::Append(std::string_view line, int width) {
    MakeRoom(line.size());
    std::string& block = blocks_.back();
    // The offset is the block's size before the append, which is where the line's first byte
    // lands.
    const Entry entry{static_cast<uint32_t>(blocks_.size() - 1),
                      static_cast<uint32_t>(block.size()), static_cast<uint32_t>(line.size()),
                      width};
    const int row = rowCount();
    // Qt needs the insert notice before the row exists and the end notice once it is complete.
    beginInsertRows(QModelIndex(), row, row);
    block.append(line);
    lines_.push_back(entry);
    endInsertRows();
}

void LogModel::ExtendLast(std::string_view text, int width) {
    if (lines_.empty()) {
        Append(text, width);
        return;
    }
    Entry& last = lines_.back();
    // Example: an 8-byte line extended by "done" grows to 8 + 1 + 4 = 13 bytes.
    const size_t grown = last.length + 1 + text.size();
    // The last line ends its block, unless it has to move to a block with room for it.
    if (blocks_[last.block].capacity() - blocks_[last.block].size() < 1 + text.size()) {
        // Copied before MakeRoom, since adding a block can reallocate blocks_ and move the string
        // this view reads.
        const std::string line(Text(last));
        MakeRoom(grown);
        last.block = static_cast<uint32_t>(blocks_.size() - 1);
        last.offset = static_cast<uint32_t>(blocks_.back().size());
        blocks_.back().append(line);
    }
    std::string& block = blocks_[last.block];
    block.append(" ").append(text);
    last.length = static_cast<uint32_t>(grown);
    last.width = width;
    const QModelIndex changed = index(rowCount() - 1);
    emit dataChanged(changed, changed);
}

std::string LogModel::Line(int row) const {
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    return std::string(Text(lines_[static_cast<size_t>(row)]));
}

void LogModel::Clear() {
    beginResetModel();
    blocks_ = {};
    lines_ = {};
    endResetModel();
}
