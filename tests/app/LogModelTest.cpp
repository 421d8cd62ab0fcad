#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSize>
#include <string>
#include <vector>

#include "app/LogModel.h"

// Lines end to end in blocks: a night's thousands of lines, lines grown past their block's end,
// bytes that are not UTF-8, all read back as they were written.
TEST(LogModel, KeepsEveryLineAsWrittenAcrossItsBlocks) {
    LogModel model(13, nullptr);
    std::vector<std::string> expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string line = "[12:00:00] line " + std::to_string(i) + std::string(i % 90, 'x');
        model.Append(line, 100 + i);
        expected.push_back(line);
        if (i % 7 == 0) {
            // The stage's "done." added to its line, now and then past its block's end.
            model.ExtendLast("done.", 200 + i);
            expected.back() += " done.";
        }
    }
    const std::string huge(200 * 1024, 'h');  // larger than a block
    model.Append(huge, 1);
    model.ExtendLast(std::string("\xff\xfe", 2), 2);
    expected.push_back(huge + " \xff\xfe");

    ASSERT_EQ(model.rowCount(), static_cast<int>(expected.size()));
    for (int row = 0; row < model.rowCount(); ++row) {
        ASSERT_EQ(model.Line(row), expected[static_cast<size_t>(row)]) << row;
    }
    EXPECT_EQ(model.data(model.index(7), Qt::SizeHintRole).toSize(), QSize(207, 13));
    EXPECT_EQ(model.data(model.index(1), Qt::SizeHintRole).toSize(), QSize(101, 13));
    EXPECT_EQ(model.data(model.index(3), Qt::DisplayRole).toString().toStdString(), expected[3]);
    EXPECT_EQ(model.data(model.index(3), Qt::ToolTipRole),
              model.data(model.index(3), Qt::DisplayRole));
    EXPECT_FALSE(model.data(model.index(model.rowCount()), Qt::DisplayRole).isValid());
    EXPECT_EQ(model.Line(-1), "");
}

TEST(LogModel, TellsTheViewOfEachChange) {
    LogModel model(13, nullptr);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.ExtendLast("done.", 10);  // on an empty log the text starts a line
    model.Append("next", 10);
    model.ExtendLast("done.", 20);
    EXPECT_EQ(inserted.count(), 2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(model.Line(0), "done.");
    EXPECT_EQ(model.Line(1), "next done.");
    model.Clear();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    model.Append("after", 10);
    EXPECT_EQ(model.Line(0), "after");
}
