// The job queue: grid rows, QueuedPaths in step, and the queue menu's operations.
#include <QAction>
#include <QTableWidget>

#include "AppTestSupport.h"

namespace {

using Queue = WindowTest;

// One entry as the grid and QueuedPaths hold it.
struct Entry {
    // Status and Name are the two columns the grid shows for a row; Path is the matching
    // QueuedPaths element.
    std::string Status;
    std::string Name;
    std::string Path;
    bool operator==(const Entry&) const = default;
};

// Lets gtest print whole entries in failure messages.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "{" << e.Status << ", " << e.Name << ", " << e.Path << "}";
}

// Row 0 is the header and the last row is always empty, so grid row r pairs with QueuedPaths[r -
// 1]. With two entries there are four rows and rows 1 and 2 are read. Every call also checks the
// row count and the empty last row.
std::vector<Entry> EntriesOf(const Tfmain& window) {
    std::vector<Entry> entries;
    EXPECT_EQ(static_cast<size_t>(window.tFiles->QueueRowCount()),
              window.tFiles->QueuedPaths.size() + 2)
        << "rows = entries + header + empty last row";
    for (int row = 1; row + 1 < window.tFiles->QueueRowCount(); ++row) {
        entries.push_back({window.tFiles->RowStatus(row), window.tFiles->RowFileName(row),
                           window.tFiles->QueuedPaths[static_cast<size_t>(row - 1)]});
    }
    const int last = window.tFiles->QueueRowCount() - 1;
    EXPECT_EQ(window.tFiles->RowStatus(last), "") << "the last row stays empty";
    EXPECT_EQ(window.tFiles->RowFileName(last), "") << "the last row stays empty";
    return entries;
}

// Adds /videos/1.avi through /videos/<count>.avi in order, so grid row i holds entry i.
void AddNumbered(Tfmain& window, int count) {
    for (int i = 1; i <= count; ++i) {
        window.tFiles->AddQueueEntry("/videos/" + std::to_string(i) + ".avi");
    }
}

// The expected entry for AddNumbered's i-th file; the name column shows only the part after the
// last slash.
Entry Numbered(int i, const std::string& status = "ready") {
    return {status, std::to_string(i) + ".avi", "/videos/" + std::to_string(i) + ".avi"};
}

void Trigger(Tfmain& window, const char* action) {
    window.findChild<QAction*>(action)->trigger();
}

}  // namespace

TEST_F(Queue, EmptyQueueHasHeaderAndOneEmptyRow) {
    EXPECT_EQ(Window->tFiles->QueueRowCount(), 2);
    EXPECT_EQ(Window->tFiles->RowStatus(0), "Status");
    EXPECT_EQ(Window->tFiles->RowFileName(0), "File");
    EXPECT_TRUE(EntriesOf(*Window).empty());
}

// Each add fills the empty last row and appends a new empty one, so three adds give 3 + 2 = 5
// rows. The shown name keeps its spaces.
TEST_F(Queue, AddingWritesTheEmptyRowAndMakesANewOne) {
    Window->tFiles->AddQueueEntry("/videos/a.avi");
    Window->tFiles->AddQueueEntry("/videos/with space/b c.mkv");
    Window->tFiles->AddQueueEntry("/videos/a.avi");  // no duplicate check
    EXPECT_EQ(Window->tFiles->QueueRowCount(), 5);
    EXPECT_EQ(EntriesOf(*Window), (std::vector<Entry>{
                                      {"ready", "a.avi", "/videos/a.avi"},
                                      {"ready", "b c.mkv", "/videos/with space/b c.mkv"},
                                      {"ready", "a.avi", "/videos/a.avi"},
                                  }));
}

TEST_F(Queue, DeletingARowMovesTheRestUp) {
    AddNumbered(*Window, 3);
    // Numbers are grid rows, so row 2 is the second entry. Deleting it leaves entries 1 and 3, and
    // the rows below move up.
    Window->tFiles->DeleteQueueRow(2);
    EXPECT_EQ(Window->tFiles->QueueRowCount(), 4);
    EXPECT_EQ(EntriesOf(*Window), (std::vector<Entry>{Numbered(1), Numbered(3)}));
    Window->tFiles->DeleteQueueRow(2);
    Window->tFiles->DeleteQueueRow(1);
    EXPECT_EQ(Window->tFiles->QueueRowCount(), 2);
}

TEST_F(Queue, DeletingARowWithoutEntryChangesNothing) {
    AddNumbered(*Window, 2);
    // The header (0), the empty last row (3), a row past the grid (4) and -1 hold no entry. Each
    // throws std::out_of_range quoting row - 1, so row 3 gives "(2)" and row 0 gives "(-1)", and
    // the queue is unchanged.
    for (int row : {0, 3, 4, -1}) {
        try {
            Window->tFiles->DeleteQueueRow(row);
            ADD_FAILURE() << "row " << row << " was deleted";
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()),
                      "List index out of bounds (" + std::to_string(row - 1) + ")");
        }
    }
    EXPECT_EQ(EntriesOf(*Window), (std::vector<Entry>{Numbered(1), Numbered(2)}));
}

TEST_F(Queue, RemoveTakesTheSelectedRowWhichKeepsItsNumber) {
    AddNumbered(*Window, 4);
    // Removing selected row 2 of 4 leaves entries 1, 3 and 4. The selection stays on row 2, which
    // now shows entry 3, so a second Remove takes entry 3.
    Window->tFiles->lstFiles->setCurrentCell(2, 1);
    Trigger(*Window, "Remove1");
    EXPECT_EQ(EntriesOf(*Window), (std::vector<Entry>{Numbered(1), Numbered(3), Numbered(4)}));
    EXPECT_EQ(Window->tFiles->SelectedQueueRow(), 2) << "now showing the following entry";
    Trigger(*Window, "Remove1");
    EXPECT_EQ(EntriesOf(*Window), (std::vector<Entry>{Numbered(1), Numbered(4)}));
    // Any status may be removed, the running one included.
    Window->tFiles->SetRowStatus(2, "encoding");
    Trigger(*Window, "Remove1");
    EXPECT_EQ(EntriesOf(*Window), (std::vector<Entry>{Numbered(1)}));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(Queue, RemoveOnTheEmptyLastRowReportsTheIndex) {
    // On an empty queue the empty row is the only one that can be selected.
    Trigger(*Window, "Remove1");
    AddNumbered(*Window, 2);
    Window->tFiles->lstFiles->setCurrentCell(3, 0);
    Trigger(*Window, "Remove1");
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[0].Text, "List index out of bounds (0)");
    EXPECT_EQ(Boxes[1].Text, "List index out of bounds (2)");
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Boxes[0].Title, "Quintaro 6");
    EXPECT_EQ(Boxes[0].Buttons, QMessageBox::Ok);
    EXPECT_EQ(EntriesOf(*Window), (std::vector<Entry>{Numbered(1), Numbered(2)}));
}

TEST_F(Queue, ClearFinishedRemovesExactlyTheDoneRows) {
    struct Case {
        std::vector<std::string> Statuses;
        std::vector<int> Kept;
    };
    const Case cases[] = {
        {{"done", "done", "ready", "done", "error"}, {3, 5}},
        {{"done", "done", "done"}, {}},
        {{"ready", "error", "encoding"}, {1, 2, 3}},
        {{"Done", "done ", "DONE", "done"}, {1, 2, 3}},  // exact, case-sensitive
        {{}, {}},
    };
    for (const Case& c : cases) {
        // Resets the queue between cases. Only a status exactly equal to "done" is removed: in the
        // first case rows 1, 2 and 4 go, leaving entries 3 and 5 with their statuses kept.
        Window->Clearall1Click();
        AddNumbered(*Window, static_cast<int>(c.Statuses.size()));
        for (size_t i = 0; i < c.Statuses.size(); ++i) {
            Window->tFiles->SetRowStatus(static_cast<int>(i + 1), c.Statuses[i]);
        }
        Trigger(*Window, "Clearfinished1");
        std::vector<Entry> expected;
        for (int kept : c.Kept) {
            expected.push_back(Numbered(kept, c.Statuses[static_cast<size_t>(kept - 1)]));
        }
        EXPECT_EQ(EntriesOf(*Window), expected) << "case with " << c.Statuses.size() << " rows";
    }
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(Queue, ClearAllEmptiesGridAndPaths) {
    AddNumbered(*Window, 3);
    Window->tFiles->lstFiles->setCurrentCell(3, 1);
    // Clearing with the last entry selected still leaves only the header and one empty row, and
    // the next add fills row 1 again.
    Trigger(*Window, "Clearall1");
    EXPECT_EQ(Window->tFiles->QueueRowCount(), 2);
    EXPECT_TRUE(EntriesOf(*Window).empty());
    EXPECT_EQ(Window->tFiles->RowStatus(0), "Status") << "the header stays";
    Window->tFiles->AddQueueEntry("/videos/9.avi");
    EXPECT_EQ(EntriesOf(*Window), (std::vector<Entry>{Numbered(9)}));
}

TEST_F(Queue, ResetAllStatusMakesEveryEntryReadyAndLeavesTheEmptyRow) {
    AddNumbered(*Window, 4);
    const char* statuses[] = {"done", "encoding", "error", "ready"};
    for (int row = 1; row <= 4; ++row) {
        Window->tFiles->SetRowStatus(row, statuses[row - 1]);
    }
    // Every entry becomes "ready" whatever its status was, while the trailing empty row stays "".
    // On an empty queue only that "" remains.
    Trigger(*Window, "ResetallStatus1");
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"ready", "ready", "ready", "ready", ""}));
    Window->Clearall1Click();
    Trigger(*Window, "ResetallStatus1");
    EXPECT_EQ(Statuses(), (std::vector<std::string>{""}));
}

TEST_F(Queue, StatusCellsOutsideTheGridAreEmptyAndIgnored) {
    AddNumbered(*Window, 1);
    // Setting a status outside the grid does nothing, and reading one there returns "" rather than
    // failing.
    Window->tFiles->SetRowStatus(5, "done");
    Window->tFiles->SetRowStatus(-1, "done");
    EXPECT_EQ(Window->tFiles->RowStatus(5), "");
    EXPECT_EQ(Window->tFiles->RowStatus(-1), "");
    EXPECT_EQ(EntriesOf(*Window), (std::vector<Entry>{Numbered(1)}));
}
