#pragma once

// The activity log's lines for its list. A night's queue logs thousands of lines, and a list
// item per line costs some twenty times the line's text; here a line costs its text and a few
// numbers: the lines sit end to end in large blocks of bytes.

#include <QAbstractListModel>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

class LogModel : public QAbstractListModel {
  public:
    // Lines are `lineHeight` high; `width` below is the room a line's text takes in the list.
    LogModel(int lineHeight, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The text as shown and as its tooltip, and the room it takes.
    QVariant data(const QModelIndex& index, int role) const override;

    void Append(std::string_view line, int width);
    // Adds " " and text to the last line, which then takes `width`.
    void ExtendLast(std::string_view text, int width);
    // A line's 8-bit text, which a QString cannot always carry unchanged.
    std::string Line(int row) const;
    void Clear();

  private:
    struct Entry {
        uint32_t block;
        uint32_t offset;
        uint32_t length;
        int32_t width;
    };
    std::string_view Text(const Entry& entry) const;
    // Room for `length` more bytes at the end of the last block, a new block when it is full.
    void MakeRoom(size_t length);

    int lineHeight_;
    std::vector<std::string> blocks_;
    // A deque grows without copying its lines or leaving half its room unused.
    std::deque<Entry> lines_;
};
