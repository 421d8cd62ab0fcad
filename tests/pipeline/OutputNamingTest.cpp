/*
 * Tests OutputNaming against TableLook, a FileLook kept as a table of names, links, a forced
 * rename error and names that turn up between a check and an act. The first test builds the
 * first-choice path with OutputPath and checks which name Claim settles on and the one note it
 * logs when the name moves on. The second checks that Claim creates the claimed name's ".part" at
 * once and moves on when that creation finds the part already there. The third calls Publish after
 * Claim to rename the part onto its name without replacing anything. The last runs the default
 * FileLook on a real temporary folder.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "pipeline/CommandLines.h"
#include "pipeline/OutputNaming.h"

namespace {

// Files as a table: names that are there, links to them, and what a rename answers.
class TableLook : public FileLook {
  public:
    // Mutable because RenameWithoutReplacing and CreateNew are const overrides that still change
    // the table.
    mutable std::set<std::string> files;
    // Exists counts a link key even when its target is in neither table, so a dangling link still
    // holds its name.
    std::map<std::string, std::string> links;  // another path to a file
    // Any nonzero value is returned before anything else is looked at, so the table is left
    // untouched.
    int renameError = 0;                       // answered instead of renaming
    // Put into files by the first rename onto them, so that rename finds EEXIST, as if another run
    // took the name between Claim and Publish.
    std::set<std::string> takenMeanwhile;      // appear at the first rename onto them
    // Put into files by CreateNew just before its existence check, so the create finds EEXIST, as
    // if another run made the part first.
    std::set<std::string> createdMeanwhile;    // appear just before they are created

    // True for a link path even when its target is missing.
    bool Exists(const std::string& path) const override {
        return files.count(path) != 0 || links.count(path) != 0;
    }
    // Both paths must exist, and a link and its target compare equal through Target:
    // "/out/clip.mp4" linked to "/real/clip.mp4" is the same file as "/real/clip.mp4".
    bool SameFile(const std::string& a, const std::string& b) const override {
        return Exists(a) && Exists(b) && Target(a) == Target(b);
    }
    // The order matters: a forced error wins outright, then a late arrival is added, and only then
    // is the destination checked, so an existing destination always gives EEXIST and is never
    // replaced.
    int RenameWithoutReplacing(const std::string& from, const std::string& to) const override {
        if (renameError != 0) {
            return renameError;
        }
        if (takenMeanwhile.count(to) != 0) {
            files.insert(to);
        }
        if (Exists(to)) {
            return EEXIST;
        }
        files.erase(from);
        files.insert(to);
        return 0;
    }
    // An exclusive create: EEXIST when the name is already in files or links, otherwise the name
    // is added and 0 returned.
    int CreateNew(const std::string& path) const override {
        if (createdMeanwhile.count(path) != 0) {
            files.insert(path);
        }
        if (Exists(path)) {
            return EEXIST;
        }
        files.insert(path);
        return 0;
    }

  private:
    // Follows one level of links only; a path with no link entry maps to itself.
    std::string Target(const std::string& path) const {
        const auto link = links.find(path);
        return link == links.end() ? path : link->second;
    }
};

}  // namespace

TEST(OutputNaming, ClaimsTheFirstFreeName) {
    // One row per situation: what is on disk, what the run wrote or queued or owns, and the name
    // and note expected.
    struct Case {
        const char* name;
        std::string folder;  // as typed
        std::string source;
        // Handed to both OutputExtension and OutputPath; in the rows 0 gives ".mp4" and 1 gives
        // ".mkv".
        int format;
        std::set<std::string> files;
        // Paths written earlier in this run, matched through SameFile, so a link into one of them
        // also counts.
        std::set<std::string> written;
        // Queued sources; an output name equal to one of them is refused even though nothing on
        // disk would stop it.
        std::vector<std::string> queued;
        // The run's own files: a ".part" listed here does not make its name taken.
        std::vector<std::string> ownFiles;
        std::map<std::string, std::string> links;
        std::string expected;
        std::string note;  // the log line, when the name moved on
    };
    // The numbering takes the lowest free number and does not go one past the highest: with
    // clip.mp4 and clip (3).mp4 present, clip (2).mp4 is chosen. The note names whatever blocked
    // the first name (the file, its ".part", an earlier write or a queued source), and the number
    // goes before the last extension only.
    const Case cases[] = {
        {"free", "/out/", "/v/clip.avi", 0, {}, {}, {}, {}, {}, "/out/clip.mp4", ""},
        {"folder without trailing slash",
         "/out",
         "/v/clip.avi",
         0,
         {},
         {},
         {},
         {},
         {},
         "/out/clip.mp4",
         ""},
        {"taken name",
         "/out/",
         "/v/clip.avi",
         0,
         {"/out/clip.mp4"},
         {},
         {},
         {},
         {},
         "/out/clip (2).mp4",
         "> clip.mp4 already exists; writing clip (2).mp4 instead."},
        {"(2) taken too",
         "/out",
         "/v/clip.avi",
         0,
         {"/out/clip.mp4", "/out/clip (2).mp4"},
         {},
         {},
         {},
         {},
         "/out/clip (3).mp4",
         "> clip.mp4 already exists; writing clip (3).mp4 instead."},
        {"(2) free again after (3)",
         "/out/",
         "/v/clip.avi",
         0,
         {"/out/clip.mp4", "/out/clip (3).mp4"},
         {},
         {},
         {},
         {},
         "/out/clip (2).mp4",
         "> clip.mp4 already exists; writing clip (2).mp4 instead."},
        {"someone else's part file",
         "/out/",
         "/v/clip.avi",
         0,
         {"/out/clip.mp4.part"},
         {},
         {},
         {},
         {},
         "/out/clip (2).mp4",
         "> clip.mp4.part already exists; writing clip (2).mp4 instead."},
        {"the run's own part file",
         "/out/",
         "/v/clip.avi",
         0,
         {"/out/clip.mp4.part"},
         {},
         {},
         {"/out/clip.mp4.part"},
         {},
         "/out/clip.mp4",
         ""},
        {"written earlier in the run",
         "/out/",
         "/v/clip.avi",
         1,
         {"/out/clip.mkv"},
         {"/out/clip.mkv"},
         {},
         {},
         {},
         "/out/clip (2).mkv",
         "> clip.mkv was written earlier in this run; writing clip (2).mkv instead."},
        {"written earlier through another path",
         "/out/",
         "/v/clip.avi",
         0,
         {"/real/clip.mp4"},
         {"/real/clip.mp4"},
         {},
         {},
         {{"/out/clip.mp4", "/real/clip.mp4"}},
         "/out/clip (2).mp4",
         "> clip.mp4 was written earlier in this run; writing clip (2).mp4 instead."},
        {"queued as a source",
         "/out/",
         "/v/clip.avi",
         0,
         {"/out/clip.mp4"},
         {},
         {"/v/clip.avi", "/out/clip.mp4"},
         {},
         {},
         "/out/clip (2).mp4",
         "> clip.mp4 is queued as a source; writing clip (2).mp4 instead."},
        {"several dots keep all but the last extension",
         "/out/",
         "/v/my.clip.v2.avi",
         0,
         {"/out/my.clip.v2.mp4"},
         {},
         {},
         {},
         {},
         "/out/my.clip.v2 (2).mp4",
         "> my.clip.v2.mp4 already exists; writing my.clip.v2 (2).mp4 instead."},
        {"a dangling link takes the name",
         "/out/",
         "/v/clip.avi",
         0,
         {},
         {},
         {},
         {},
         {{"/out/clip.mp4", "/gone"}},
         "/out/clip (2).mp4",
         "> clip.mp4 already exists; writing clip (2).mp4 instead."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableLook look;
        look.files = c.files;
        look.links = c.links;
        // Each row gets a fresh table, so nothing carries over from one row to the next.
        OutputNaming naming(look, c.written, c.queued, c.ownFiles, OutputExtension(c.format));
        std::vector<std::string> notes;
        const std::string claimed =
            naming.Claim(OutputPath(c.folder, c.source, false, c.format), notes);
        EXPECT_EQ(claimed, c.expected);
        // A row with an empty note expects no note at all, not one empty line.
        EXPECT_EQ(notes,
                  c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    }
}

// Another run (a second quintaro-cli, the window) names its output alike: whoever creates the
// ".part" first has the name, the other moves on, and the one that moved on took the part of its
// new name.
TEST(OutputNaming, TheClaimedNamesPartIsTakenAtOnce) {
    // Nothing written earlier and nothing queued or owned, so only the table's created-meanwhile
    // names can move the claim.
    const std::set<std::string> written;
    const std::vector<std::string> none;
    struct Case {
        const char* name;
        std::set<std::string> createdMeanwhile;
        std::string expected;
        std::vector<std::string> notes;
    };
    // However many parts turn up late, the note names only the first one that blocked, and the
    // numbering carries on from it: both clip.mp4.part and clip (2).mp4.part present gives clip
    // (3).mp4.
    const Case cases[] = {
        {"free", {}, "/out/clip.mp4", {}},
        {"taken between the look and the claim",
         {"/out/clip.mp4.part"},
         "/out/clip (2).mp4",
         {"> clip.mp4.part already exists; writing clip (2).mp4 instead."}},
        {"the next one taken too",
         {"/out/clip.mp4.part", "/out/clip (2).mp4.part"},
         "/out/clip (3).mp4",
         {"> clip.mp4.part already exists; writing clip (3).mp4 instead."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableLook look;
        look.createdMeanwhile = c.createdMeanwhile;
        OutputNaming naming(look, written, none, none, ".mp4");
        std::vector<std::string> notes;
        EXPECT_EQ(naming.Claim("/out/clip.mp4", notes), c.expected);
        EXPECT_EQ(notes, c.notes);
        // TakenPart reports the part that Claim created, which is always the chosen name plus
        // ".part".
        EXPECT_EQ(naming.TakenPart(), c.expected + ".part");
        EXPECT_TRUE(look.files.count(c.expected + ".part"));
    }
    // The run's own part (a failed job's) is not taken again: it is the run's already.
    TableLook look;
    // The part is already on disk and is listed as the run's own, so Claim keeps the name without
    // creating it again.
    look.files = {"/out/clip.mp4.part"};
    const std::vector<std::string> own = {"/out/clip.mp4.part"};
    OutputNaming naming(look, written, none, own, ".mp4");
    std::vector<std::string> notes;
    EXPECT_EQ(naming.Claim("/out/clip.mp4", notes), "/out/clip.mp4");
    // Empty because Claim created no part this time.
    EXPECT_EQ(naming.TakenPart(), "");
}

TEST(OutputNaming, PublishGivesThePartItsNameOrSaysWhyNot) {
    const std::set<std::string> written;
    const std::vector<std::string> none;
    // The claim moves to "(2)" because clip.mp4 exists; this part is already there and is the
    // job's own, so the claim does not create it.
    const std::string part = "/out/clip (2).mp4.part";
    const std::vector<std::string> own = {part};  // the clean-up list names the job's own part
    struct Case {
        const char* name;
        // Names that appear at the first rename onto them.
        std::set<std::string> takenMeanwhile;
        int renameError;
        // Empty when Publish gives up; the path and the why are exclusive in every row.
        std::optional<std::string> expected;
        std::string why;
        std::vector<std::string> notes;
    };
    // "never free" answers EEXIST to every rename, so no number ever frees up, and the why names
    // the claimed name rather than a numbered one.
    const Case cases[] = {
        {"the claimed name", {}, 0, "/out/clip (2).mp4", "", {}},
        // The numbering goes on from the claimed name rather than starting over at "(2)".
        {"taken meanwhile",
         {"/out/clip (2).mp4"},
         0,
         "/out/clip (3).mp4",
         "",
         {"> clip (2).mp4 already exists; writing clip (3).mp4 instead."}},
        {"rename refused",
         {},
         EACCES,
         std::nullopt,
         "Cannot rename clip (2).mp4.part to clip (2).mp4: Permission denied",
         {}},
        {"never free", {}, EEXIST, std::nullopt, "No free name for clip (2).mp4", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableLook look;
        look.files = {"/out/clip.mp4", part};
        look.takenMeanwhile = c.takenMeanwhile;
        look.renameError = c.renameError;
        OutputNaming naming(look, written, none, own, ".mp4");
        std::vector<std::string> notes;
        ASSERT_EQ(naming.Claim("/out/clip.mp4", notes), "/out/clip (2).mp4");
        // Cleared so that only notes from Publish are compared.
        notes.clear();
        const Published published = naming.Publish(part, "/out/clip (2).mp4", notes);
        EXPECT_EQ(published.path, c.expected);
        EXPECT_EQ(published.why, c.why);
        EXPECT_EQ(notes, c.notes);
        // On success the part is gone and the final name holds it; no ".part" is created for a
        // name found while publishing.
        if (c.expected) {
            EXPECT_TRUE(look.files.count(*c.expected));
            EXPECT_FALSE(look.files.count(part));
            // A name found at the end is not a part to write: no part is taken for it.
            EXPECT_FALSE(look.files.count(*c.expected + ".part"));
        }
    }
}

// Uses the default FileLook, so the file system itself must refuse to replace an existing name.
TEST(OutputNaming, RealRenameNeverReplaces) {
    // mkdtemp replaces the trailing X's in place, which is why the template is a writable array.
    char folder[] = "/tmp/naming-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string from = std::string(folder) + "/a.part";
    const std::string to = std::string(folder) + "/a.mp4";
    FILE* f = fopen(from.c_str(), "w");
    fclose(f);
    // The destination has content, so a rename that replaced it would lose data.
    f = fopen(to.c_str(), "w");
    fputs("theirs", f);
    fclose(f);
    const FileLook disk;
    // The refused rename must also leave the source where it was.
    EXPECT_EQ(disk.RenameWithoutReplacing(from, to), EEXIST);
    EXPECT_TRUE(disk.Exists(from));
    // Once the destination is removed, the same rename succeeds and the source name disappears.
    unlink(to.c_str());
    EXPECT_EQ(disk.RenameWithoutReplacing(from, to), 0);
    EXPECT_FALSE(disk.Exists(from));
    // SameFile must see through a "." path part to the same file.
    EXPECT_TRUE(disk.SameFile(to, std::string(folder) + "/./a.mp4"));
    unlink(to.c_str());
    rmdir(folder);
}
