// `cmake --install` into a DESTDIR, the way a package is made: the program, its menu entry,
// icons and AppStream metadata where a desktop looks for them, all of them valid, and the
// installed program starting and handing over to itself.
#include <unistd.h>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtEndian>
#include <fstream>
#include <iterator>

#include "../app/AppTestSupport.h"

namespace {

// The result of one tool run. ExitCode stays -1 when the tool did not finish or did not exit
// normally, so every check that expects 0 fails and prints Output.
struct Ran {
    int ExitCode = -1;
    std::string Output;  // standard output and error together
};

// Both output streams go into one, so a failed check shows all the tool said. The wait is at most
// 120000 ms, two minutes. A tool that takes longer is killed and reaped before the QProcess goes
// out of scope, and the result says "did not finish".
Ran RunTool(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        ran.Output = "did not finish";
        return ran;
    }
    // exitCode() means something only after a normal exit, so a crash is reported as -1 and can
    // never pass as 0.
    ran.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.Output = process.readAll().toStdString();
    return ran;
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, so the
// searches made in it fail instead of throwing.
std::string ReadText(const QString& path) {
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The width and height in a PNG file's header.
QSize PngSize(const QString& path) {
    // A PNG starts with an 8-byte signature whose bytes 1 to 3 are "PNG". Then come the IHDR
    // chunk's length and type, 8 bytes. Width and height follow as big-endian 32-bit numbers at
    // offsets 16 and 20, so 24 bytes is the least that can be read. A short or non-PNG file gives
    // an invalid QSize, which never equals QSize(n, n).
    const std::string bytes = ReadText(path);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) {
        return {};
    }
    return QSize(static_cast<int>(qFromBigEndian<quint32>(bytes.data() + 16)),
                 static_cast<int>(qFromBigEndian<quint32>(bytes.data() + 20)));
}

// Used as the desktop entry's, metainfo's and icons' file name and in the instance file the
// program makes in XDG_RUNTIME_DIR.
const QString kId = QStringLiteral("org.quintaro.Quintaro");

void CheckProgramAndManifest(const QString& root) {
    for (const QString& name : {QStringLiteral("quintaro"), QStringLiteral("quintaro-cli")}) {
        SCOPED_TRACE(name.toStdString());
        const QFileInfo link(root + "/bin/" + name);
        // An ASSERT inside this helper ends only the helper, so the later checks of the test still
        // run.
        ASSERT_TRUE(link.isSymLink());
        // Relative, so that the installed tree works wherever it is unpacked.
        char target[4096];
        // readlink writes no terminating NUL, so one byte is kept free for the '\0' put at
        // target[length]. A failure gives -1, which ASSERT_GT stops before it is used as an index.
        const ssize_t length =
            readlink(QFile::encodeName(link.filePath()).constData(), target, sizeof target - 1);
        ASSERT_GT(length, 0);
        target[length] = '\0';
        // rfind with position 0 only matches at the start, so this holds when the target begins
        // with "../".
        EXPECT_EQ(std::string(target).rfind("../", 0), 0u) << target;
        const QFileInfo program(root + "/" + QUINTARO_INSTALL_DIR + "/" + name);
        // canonicalFilePath is empty for a missing file, so two missing files would compare equal
        // here; isExecutable then fails for them.
        EXPECT_EQ(link.canonicalFilePath(), program.canonicalFilePath());
        EXPECT_TRUE(program.isExecutable());
    }

    // One path a line, the last one without a line end.
    const std::string manifest =
        "\n" + ReadText(QStringLiteral(BUILD_DIR "/install_manifest.txt")) + "\n";
    // The manifest got a "\n" at both ends, so each path is matched as a whole line, the first and
    // last included. Without that, "/bin/quintaro" would also be found inside "/bin/quintaro-cli".
    // The "/usr" is the --prefix the test installs with.
    for (const QString& file :
         {QString("/bin/quintaro"), "/" + QString(QUINTARO_INSTALL_DIR) + "/quintaro",
          "/share/applications/" + kId + ".desktop", "/share/metainfo/" + kId + ".metainfo.xml",
          "/share/icons/hicolor/scalable/apps/" + kId + ".svg",
          QString("/share/man/man1/quintaro.1"), QString("/bin/quintaro-cli"),
          "/" + QString(QUINTARO_INSTALL_DIR) + "/quintaro-cli",
          QString("/share/man/man1/quintaro-cli.1")}) {
        // The manifest names the files as installed, without the DESTDIR.
        EXPECT_NE(manifest.find("\n/usr" + file.toStdString() + "\n"), std::string::npos)
            << file.toStdString();
    }
}

void CheckDesktopEntry(const QString& root) {
    const QString entry = root + "/share/applications/" + kId + ".desktop";
    const Ran validated = RunTool("desktop-file-validate", {entry});
    EXPECT_EQ(validated.ExitCode, 0) << validated.Output;
    EXPECT_EQ(validated.Output, "") << "no warnings either";

    const std::string text = ReadText(entry);
    // Each key is sought between line ends, so it must be a whole line. Categories has no trailing
    // "\n", so more categories may follow the two required ones.
    for (const char* line :
         {"\nExec=quintaro %F\n", "\nIcon=org.quintaro.Quintaro\n", "\nType=Application\n",
          "\nTerminal=false\n", "\nCategories=AudioVideo;Video;"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    const size_t mime = text.find("\nMimeType=");
    ASSERT_NE(mime, std::string::npos);
    // Only the MimeType line is searched, so a type named in another key does not count. Each type
    // must be followed by ";", so for example "video/mpeg" is not satisfied by "video/mpegts;".
    const std::string types = text.substr(mime, text.find('\n', mime + 1) - mime);
    for (const char* type : {"video/x-matroska", "video/x-msvideo", "video/mp4", "video/mpeg",
                             "video/x-ms-wmv", "video/x-ogm+ogg", "video/quicktime", "video/webm",
                             "video/mp2t", "video/3gpp", "video/x-flv", "inode/directory"}) {
        EXPECT_NE(types.find(std::string(type) + ";"), std::string::npos) << type;
    }
}

void CheckMetainfoAndIcons(const QString& root) {
    const QString metainfo = root + "/share/metainfo/" + kId + ".metainfo.xml";
    // --no-net keeps the validator from fetching the URLs in the file, so the result does not
    // depend on the network.
    const Ran validated = RunTool("appstreamcli", {"validate", "--no-net", metainfo});
    EXPECT_EQ(validated.ExitCode, 0) << validated.Output;
    const std::string text = ReadText(metainfo);
    for (const char* piece :
         {"<component type=\"desktop-application\">",
          "<launchable type=\"desktop-id\">org.quintaro.Quintaro.desktop<",
          "<release version=\"6.0\"", "<description>", "<project_license>MIT</project_license>"}) {
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
    }

    const QString icons = root + "/share/icons/hicolor/";
    EXPECT_NE(ReadText(icons + "scalable/apps/" + kId + ".svg").find("<svg"), std::string::npos);
    // arg fills both %1 with the size, so 48 gives "48x48/apps/". Each PNG's header must state
    // exactly that size.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString png = icons + QString("%1x%1/apps/").arg(size) + kId + ".png";
        EXPECT_EQ(PngSize(png), QSize(size, size)) << png.toStdString();
    }
}

// The manual page renders without a single warning and says what is needed to start the
// program, and under which licences it and its HE-AAC library come.
void CheckManPage(const QString& root) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MANWIDTH", "1000");  // no line breaks within what is looked for
    // Together with -E UTF-8, this gives untranslated UTF-8 output, so the English pieces below
    // can be found.
    environment.insert("LC_ALL", "C.UTF-8");
    // -l renders this file rather than a page found on the manual path. --warnings makes the
    // formatter report problems; those reach Output through the merged channels, which is why any
    // "warning" in Output fails.
    const Ran man =
        RunTool("man", {"--warnings", "-E", "UTF-8", "-l", root + "/share/man/man1/quintaro.1"},
                environment);
    EXPECT_EQ(man.ExitCode, 0) << man.Output;
    EXPECT_EQ(man.Output.find("warning"), std::string::npos) << man.Output;
    for (const char* piece :
         {"quintaro [FILE|FOLDER]...", "$TEMP/tarnok/", "org.quintaro.Quintaro.desktop",
          "MIT licence", "Fraunhofer FDK AAC Codec Library for Android", "Quintaro 6.0"}) {
        EXPECT_NE(man.Output.find(piece), std::string::npos) << piece << "\n" << man.Output;
    }
    const Ran cli =
        RunTool("man", {"--warnings", "-E", "UTF-8", "-l", root + "/share/man/man1/quintaro-cli.1"},
                environment);
    EXPECT_EQ(cli.ExitCode, 0) << cli.Output;
    EXPECT_EQ(cli.Output.find("warning"), std::string::npos) << cli.Output;
    for (const char* piece : {"quintaro-cli [OPTIONS] FILE|FOLDER...", "--audio-rate RATE",
                              "run-ended", "--sshlogin", "Quintaro 6.0"}) {
        EXPECT_NE(cli.Output.find(piece), std::string::npos) << piece << "\n" << cli.Output;
    }
}

using Install = WindowTest;

}  // namespace

// One test, as every install writes the build's one install manifest.
TEST_F(Install, PutsTheProgramWhereDesktopsFindIt) {
    QProcessEnvironment packaging = QProcessEnvironment::systemEnvironment();
    // With DESTDIR the files land under Temp/dest, while the manifest still names them as /usr
    // paths.
    packaging.insert("DESTDIR", Temp.path() + "/dest");
    const Ran installed =
        RunTool(QStringLiteral(CMAKE_COMMAND),
                {"--install", QStringLiteral(BUILD_DIR), "--prefix", "/usr"}, packaging);
    // All that follows reads the installed tree, so a failed install ends the test here.
    ASSERT_EQ(installed.ExitCode, 0) << installed.Output;
    const QString root = Temp.path() + "/dest/usr";
    CheckProgramAndManifest(root);
    CheckDesktopEntry(root);
    CheckMetainfoAndIcons(root);
    CheckManPage(root);
    // What a software centre checks of the tree: the metainfo's launchable, the entry, the icon.
    const Ran tree = RunTool("appstreamcli", {"validate-tree", "--no-net", Temp.path() + "/dest"});
    EXPECT_EQ(tree.ExitCode, 0) << tree.Output;

    // The installed program starts, and a second start hands over to it and ends.
    MakeFile("clip.avi");
    MakeFile("more.mkv");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display is needed for the window.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    const QString runtime = Temp.path() + "/runtime";
    ASSERT_TRUE(QDir().mkpath(runtime));
    // Owner-only permissions, 0700, as the XDG base directory rules ask of a runtime directory.
    // Being the test's own, it holds only this run's instance file.
    ASSERT_TRUE(
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    environment.insert("XDG_RUNTIME_DIR", runtime);
    const QString program = root + "/bin/quintaro";

    const Ran version = RunTool(program, {"--version"}, environment);
    EXPECT_EQ(version.ExitCode, 0);
    // The channels are merged, so any line on standard error also fails this exact match.
    EXPECT_EQ(version.Output, "quintaro 6.0\n");

    QProcess window;
    window.setProcessEnvironment(environment);
    // The window's output goes straight to the test's own, so nothing has to read it and no pipe
    // can fill up.
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(program, {QString::fromStdString(TempPath("clip.avi"))});
    ASSERT_TRUE(window.waitForStarted(20000));
    // The first start is known to be listening only once its instance file exists. Starting the
    // second before that could give a second window.
    EXPECT_TRUE(Eventually([&] { return QFile::exists(runtime + "/" + kId + ".instance"); }))
        << "listening for later starts";

    // The second start must end by itself with 0 while the first keeps running. A second start
    // that stayed open would come back as "did not finish" after two minutes.
    const Ran later = RunTool(program, {QString::fromStdString(TempPath("more.mkv"))}, environment);
    EXPECT_EQ(later.ExitCode, 0) << later.Output;
    EXPECT_EQ(window.state(), QProcess::Running) << "the first window goes on";

    window.terminate();
    EXPECT_TRUE(window.waitForFinished(20000));
}
