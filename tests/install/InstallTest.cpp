// The program installed as a user or a package installs it: "cmake --install"
// into a temporary DESTDIR, then what a desktop finds there is checked with the
// desktop's own tools, and the installed program is started to see that it
// finds its resources folder. Installs once, for every test of the program.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include "ChildStacks.h"
#include "TestWait.h"

#include <memory>

namespace {

// Not /usr/local: the program must not depend on where it was meant to go.
const QString kPrefix = QStringLiteral("/opt/kdassistant");
// The two MIME types the install registers; the archive type is expected to be a subclass of tar.
const QString kFirmwareType = QStringLiteral("application/x-kx-firmware");
const QString kArchiveType = QStringLiteral("application/x-kx-project");

// Result of one external tool run. mStarted stays false and mExitCode stays -1 until the tool
// runs; -1 is also kept for a crashed tool, so any exit-code check fails in both cases.
struct stRun {
    bool mStarted = false;
    int mExitCode = -1;
    QString mOut;
    QString mErr;

    // Joins both streams for failure messages.
    std::string Text() const { return (mOut + mErr).toStdString(); }
};

// Runs a tool with the given environment, allowing 30 s to start and 120 s to finish. A tool that
// cannot start returns at once with the reason in mErr and exit code -1.
stRun RunTool(const QString& inProgram, const QStringList& inArgs, const QProcessEnvironment& inEnv)
{
    stRun run;
    QProcess process;
    process.setProcessEnvironment(inEnv);
    process.start(inProgram, inArgs);
    run.mStarted = process.waitForStarted(30000);
    if (!run.mStarted) {
        run.mErr = inProgram + QStringLiteral(" could not be started (build.sh installs it)");
        return run;
    }
    // A non-empty result means the tool hung and was killed; the stacks go into the failure, and
    // its output is still read below.
    const std::string hung = NKDATest::WaitOrKillWithStacks(process, 120000);
    EXPECT_TRUE(hung.empty()) << hung;
    // Output is read only after the process ends, from Qt's buffers.
    run.mExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.mOut = QString::fromUtf8(process.readAllStandardOutput());
    run.mErr = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A missing or unreadable file gives an empty string, so later split and contains checks fail
// instead of throwing.
QString ReadText(const QString& inPath)
{
    QFile file(inPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The value of a key in a desktop entry's main group.
QString DesktopValue(const QString& inEntry, const QString& inKey)
{
    // Scans the whole text and returns the rest of the first line starting with "Key=". For
    // example, the key Exec and the line "Exec=/opt/kdassistant/bin/KDAssistant %F" give
    // "/opt/kdassistant/bin/KDAssistant %F". Group headers are not looked at, and a missing key
    // gives an empty string.
    for (const QString& line : inEntry.split(QLatin1Char('\n'))) {
        if (line.startsWith(inKey + QLatin1Char('=')))
            return line.mid(inKey.size() + 1);
    }
    return QString();
}

// Installs once for the whole suite into a temporary stage; SetUp then checks that install in
// every test.
class InstallTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The temporary folder lives in a static owner so it outlasts single tests;
        // TearDownTestSuite deletes it with everything staged.
        sTemp = std::make_unique<QTemporaryDir>();
        // An ASSERT here only leaves this function; sInstall then keeps exit code -1, so SetUp
        // fails every test.
        ASSERT_TRUE(sTemp->isValid());
        sStage = sTemp->filePath(QStringLiteral("stage"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With DESTDIR set, files land under stage + prefix, for example
        // <temp>/stage/opt/kdassistant/bin/KDAssistant.
        env.insert(QStringLiteral("DESTDIR"), sStage);
        sInstall = RunTool(
            QStringLiteral(KDA_CMAKE_COMMAND),
            {QStringLiteral("--install"), QStringLiteral(KDA_BUILD_DIR), QStringLiteral("--prefix"), kPrefix}, env);
    }

    static void TearDownTestSuite() { sTemp.reset(); }

    // Each test fails on its own with the install's output when the install did not succeed.
    void SetUp() override { ASSERT_EQ(0, sInstall.mExitCode) << sInstall.Text(); }

    // For example, "bin/KDAssistant" becomes <temp>/stage/opt/kdassistant/bin/KDAssistant.
    static QString Installed(const QString& inPath) { return sStage + kPrefix + QLatin1Char('/') + inPath; }
    // Kept apart from the stage, so building caches there does not add files to the staged tree
    // that the first test lists.
    static QString DesktopShare() { return sTemp->filePath(QStringLiteral("desktop/share")); }

    // A desktop that sees only what was installed (and the system's own MIME
    // types, of which tar is one); nothing of the user's.
    static QProcessEnvironment DesktopEnvironment(const QString& inDesktop)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Session variables are removed so that a desktop running around the tests cannot change
        // the tools' answers; only XDG_CURRENT_DESKTOP is set.
        for (const char* name : {"KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                                 "DESKTOP_SESSION", "XDG_MENU_PREFIX", "XDG_RUNTIME_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), inDesktop);
        // The test's share folder comes before the system one, so the installed types and handler
        // are found first.
        env.insert(QStringLiteral("XDG_DATA_DIRS"), DesktopShare() + QStringLiteral(":/usr/share"));
        // Home and config folders point into the temporary folder, so the user's own associations
        // are not read.
        env.insert(QStringLiteral("XDG_DATA_HOME"), sTemp->filePath(QStringLiteral("data-home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), sTemp->filePath(QStringLiteral("config-home")));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), sTemp->filePath(QStringLiteral("config-dirs")));
        env.insert(QStringLiteral("HOME"), sTemp->filePath(QStringLiteral("home")));
        // GLib looks at local files only, with no session services.
        env.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
        return env;
    }

    // Shared by every test of the suite; defined just below.
    static std::unique_ptr<QTemporaryDir> sTemp;
    static QString sStage;
    static stRun sInstall;
};

std::unique_ptr<QTemporaryDir> InstallTest::sTemp;
QString InstallTest::sStage;
stRun InstallTest::sInstall;

TEST_F(InstallTest, EveryFileLandsUnderThePrefixAndNothingElse)
{
    const QSet<QString> expected{QStringLiteral("bin/KDAssistant"),
                                 QStringLiteral("share/KDAssistant/Readme.rtf"),
                                 QStringLiteral("share/KDAssistant/KDA_LCD.ttf"),
                                 QStringLiteral("share/icons/hicolor/128x128/apps/KDAssistant.png"),
                                 QStringLiteral("share/applications/KDAssistant.desktop"),
                                 QStringLiteral("share/mime/packages/KDAssistant.xml")};
    QSet<QString> found;
    // Lists every file of the stage, hidden and system ones too. A file outside the prefix would
    // show up as a "../" path and break the equality.
    QDirIterator it(sStage, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.insert(QDir(sStage + kPrefix).relativeFilePath(it.next()));
    EXPECT_EQ(expected, found) << sInstall.Text();

    const QFileInfo program(Installed(QStringLiteral("bin/KDAssistant")));
    EXPECT_TRUE(program.isExecutable());
    // The program is skipped here; only the data files under share/ must not be executable.
    for (const QString& data : expected) {
        if (data.startsWith(QStringLiteral("share/"))) {
            EXPECT_FALSE(QFileInfo(Installed(data)).isExecutable()) << data.toStdString();
        }
    }

    // QImageReader reports the size and format from the file without decoding the whole image.
    QImageReader icon(Installed(QStringLiteral("share/icons/hicolor/128x128/apps/KDAssistant.png")));
    EXPECT_EQ(QSize(128, 128), icon.size()) << "the icon's size is the theme folder it lies in";
    EXPECT_EQ(QByteArray("png"), icon.format());
}

TEST_F(InstallTest, DesktopEntryIsValidAndOpensFirmwareImagesWithTheInstalledProgram)
{
    const QString entryPath = Installed(QStringLiteral("share/applications/KDAssistant.desktop"));
    // An empty desktop name is passed; the validator's run only needs a clean environment.
    const stRun validate = RunTool(QStringLiteral("desktop-file-validate"), {entryPath}, DesktopEnvironment(QString()));
    EXPECT_EQ(0, validate.mExitCode) << validate.Text();
    // A passing exit code is not enough; any printed warning or hint fails the check.
    EXPECT_EQ(QString(), validate.mOut + validate.mErr) << "no warning and no hint either";

    const QString entry = ReadText(entryPath);
    // The path the program has once the staged tree is in place, DESTDIR not
    // part of it; the file manager's files follow.
    EXPECT_EQ(kPrefix + QStringLiteral("/bin/KDAssistant %F"), DesktopValue(entry, QStringLiteral("Exec")));
    EXPECT_EQ(QStringLiteral("KDAssistant"), DesktopValue(entry, QStringLiteral("Icon")));
    // A trailing ';' gives an empty last element, which does not disturb contains.
    EXPECT_TRUE(DesktopValue(entry, QStringLiteral("MimeType")).split(QLatin1Char(';')).contains(kFirmwareType))
        << entry.toStdString();
}

TEST_F(InstallTest, DesktopsKnowTheNewTypesAndTheirHandler)
{
    // The desktop's caches are built in a folder of their own, from the
    // installed files, as a package's triggers build them where it lands.
    const QDir share(DesktopShare());
    // Only the two files the caches are built from are copied into the folder.
    ASSERT_TRUE(share.mkpath(QStringLiteral("mime/packages")));
    ASSERT_TRUE(share.mkpath(QStringLiteral("applications")));
    for (const QString& file :
         {QStringLiteral("mime/packages/KDAssistant.xml"), QStringLiteral("applications/KDAssistant.desktop")})
        ASSERT_TRUE(QFile::copy(Installed(QStringLiteral("share/") + file), share.filePath(file)))
            << file.toStdString();
    // Builds the MIME caches, among them the subclasses file checked next.
    const stRun update = RunTool(QStringLiteral("update-mime-database"), {share.filePath(QStringLiteral("mime"))},
                                 DesktopEnvironment(QString()));
    ASSERT_EQ(0, update.mExitCode) << update.Text();
    // Each subclasses line is "type parent", so this checks that the archive type has tar as its
    // parent.
    EXPECT_TRUE(ReadText(share.filePath(QStringLiteral("mime/subclasses")))
                    .split(QLatin1Char('\n'))
                    .contains(kArchiveType + QStringLiteral(" application/x-tar")));
    // Builds mimeinfo.cache, which xdg-mime's default query reads below.
    const stRun handlers = RunTool(QStringLiteral("update-desktop-database"),
                                   {share.filePath(QStringLiteral("applications"))}, DesktopEnvironment(QString()));
    ASSERT_EQ(0, handlers.mExitCode) << handlers.Text();

    // A project archive is a tar file; a firmware image is not.
    const QDir files(sTemp->filePath(QStringLiteral("files")));
    // "." creates the files folder itself.
    ASSERT_TRUE(files.mkpath(QStringLiteral(".")));
    // A real tar file named .kob, with the installed Readme as its only member.
    const stRun tar =
        RunTool(QStringLiteral("tar"),
                {QStringLiteral("-cf"), files.filePath(QStringLiteral("Live Show.kob")), QStringLiteral("-C"),
                 Installed(QStringLiteral("share/KDAssistant")), QStringLiteral("Readme.rtf")},
                DesktopEnvironment(QString()));
    ASSERT_EQ(0, tar.mExitCode) << tar.Text();
    // The .kup files hold only 64 equal filler bytes with no header, so their type can come only
    // from the name. The case variants check that the match ignores case, and notes.kup.txt must
    // not match on a ".kup" in the middle of its name.
    for (const QString& name : {QStringLiteral("update.kup"), QStringLiteral("UPDATE.KUP"),
                                QStringLiteral("Update.Kup"), QStringLiteral("notes.kup.txt")}) {
        QFile file(files.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64, '\x5a'));
    }

    const struct {
        const char* mFile;
        QString mType;
    } kCases[] = {
        {"update.kup", kFirmwareType},
        {"UPDATE.KUP", kFirmwareType},
        {"Update.Kup", kFirmwareType},
        {"Live Show.kob", kArchiveType},
        {"notes.kup.txt", QStringLiteral("text/plain")},
    };
    // The plain freedesktop look-up, and GLib's as GNOME desktops use it.
    for (const char* desktop : {"X-Generic", "GNOME"}) {
        // Each desktop gets its own environment, so the xdg-mime script takes a different look-up
        // path for each.
        const QProcessEnvironment env = DesktopEnvironment(QString::fromLatin1(desktop));
        for (const auto& item : kCases) {
            // The type is printed on stdout followed by a newline, which trimmed() removes.
            const stRun query = RunTool(
                QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("filetype"), files.filePath(QString::fromLatin1(item.mFile))},
                env);
            EXPECT_EQ(0, query.mExitCode) << desktop << " " << item.mFile << ": " << query.Text();
            EXPECT_EQ(item.mType, query.mOut.trimmed()) << desktop << " " << item.mFile << ": " << query.Text();
        }
        // Asks which desktop entry opens firmware images; the answer comes from the cache built
        // above.
        const stRun handler = RunTool(QStringLiteral("xdg-mime"),
                                      {QStringLiteral("query"), QStringLiteral("default"), kFirmwareType}, env);
        EXPECT_EQ(QStringLiteral("KDAssistant.desktop"), handler.mOut.trimmed()) << desktop << ": " << handler.Text();
    }
}

TEST_F(InstallTest, InstalledProgramFindsItsReadmeAndTimecodeFont)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Turns on info messages of the kda.resources category. The pattern makes each line "category:
    // message", which is what the prefixes below match.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kda.resources.info=true"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    // A private home keeps the program off the user's settings.
    env.insert(QStringLiteral("HOME"), sTemp->filePath(QStringLiteral("home")));
    QProcess program;
    program.setProcessEnvironment(env);
    QString log;
    // Standard error is collected as it arrives, so the wait below can see the start-up line and
    // the pipe keeps draining.
    QObject::connect(&program, &QProcess::readyReadStandardError,
                     [&]() { log += QString::fromUtf8(program.readAllStandardError()); });
    program.start(Installed(QStringLiteral("bin/KDAssistant")), QStringList());
    ASSERT_TRUE(program.waitForStarted(30000));

    // Without a console the search ends with the start-up window. The wait
    // ends with that window; its limit only stops a hang.
    const QString shown = QStringLiteral("kda.resources: start-up window shown, read-me link: ");
    // The wait ends early if the program exits, so a crash does not cost the full 180 s.
    const bool startupShown =
        NKDATest::WaitUntil([&]() { return log.contains(shown) || program.state() == QProcess::NotRunning; }, 180000);
    // Neither the line nor an exit came within the limit: stacks are taken and the program is
    // killed with no further wait.
    if (!startupShown) {
        const std::string hung = NKDATest::WaitOrKillWithStacks(program, 0);
        EXPECT_TRUE(hung.empty()) << hung;
    }
    // The program is killed in every case, since it would otherwise stay open with its window.
    program.kill();
    program.waitForFinished();
    // Picks up whatever arrived after the last readyRead.
    log += QString::fromUtf8(program.readAllStandardError());
    ASSERT_TRUE(startupShown && log.contains(shown)) << log.toStdString();

    // Canonical paths on both sides, so a symbolic link in the temporary path does not cause a
    // mismatch.
    const QString resources = QFileInfo(Installed(QStringLiteral("share/KDAssistant"))).canonicalFilePath();
    ASSERT_FALSE(resources.isEmpty());
    QString readme;
    QStringList fonts;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        if (line.startsWith(shown))
            readme = QUrl::fromEncoded(line.mid(shown.size()).trimmed().toUtf8()).toLocalFile();
        const QString font = QStringLiteral("kda.resources: font ");
        // For a line such as "kda.resources: font /p/KDA_LCD.ttf families: KDA_LCD", the path is
        // the text between the prefix and " families: ", and families + 11 skips those 11
        // characters to reach the names.
        const qsizetype families = line.lastIndexOf(QStringLiteral(" families: "));
        if (line.startsWith(font) && families > 0)
            fonts << QFileInfo(line.mid(font.size(), families - font.size())).canonicalFilePath() +
                         QStringLiteral(" = ") + line.mid(families + 11).trimmed();
    }
    EXPECT_EQ(resources + QStringLiteral("/Readme.rtf"), QFileInfo(readme).canonicalFilePath()) << log.toStdString();
    EXPECT_TRUE(fonts.contains(resources + QStringLiteral("/KDA_LCD.ttf = KDA_LCD"))) << log.toStdString();
}

// Installed in place (no DESTDIR), the desktop's caches are refreshed at once,
// so that a file manager knows the types and their handler; the staged
// install above leaves them out (its file list has none).
TEST(InstallInPlace, RefreshesTheDesktopsCaches)
{
    // A prefix of its own, since this install is not staged and must not touch the suite's tree.
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without DESTDIR the install refreshes the caches itself, under the prefix's share folder.
    env.remove(QStringLiteral("DESTDIR"));
    const stRun install = RunTool(
        QStringLiteral(KDA_CMAKE_COMMAND),
        {QStringLiteral("--install"), QStringLiteral(KDA_BUILD_DIR), QStringLiteral("--prefix"), prefix.path()}, env);
    ASSERT_EQ(0, install.mExitCode) << install.Text();

    const QDir share(prefix.filePath(QStringLiteral("share")));
    EXPECT_TRUE(QFileInfo::exists(share.filePath(QStringLiteral("mime/mime.cache"))));
    // globs2 lines read "weight:type:pattern", and both types are expected at weight 50.
    const QStringList globs = ReadText(share.filePath(QStringLiteral("mime/globs2"))).split(QLatin1Char('\n'));
    EXPECT_TRUE(globs.contains(QStringLiteral("50:") + kFirmwareType + QStringLiteral(":*.kup"))) << install.Text();
    EXPECT_TRUE(globs.contains(QStringLiteral("50:") + kArchiveType + QStringLiteral(":*.kob"))) << install.Text();
    // The handler cache lists the entry with a trailing ';'.
    EXPECT_TRUE(ReadText(share.filePath(QStringLiteral("applications/mimeinfo.cache")))
                    .split(QLatin1Char('\n'))
                    .contains(kFirmwareType + QStringLiteral("=KDAssistant.desktop;")))
        << install.Text();
}

// The Exec line as the desktop reads it back: quoted where the path has a
// character the desktop would otherwise split or expand at.
TEST(DesktopEntryExec, NamesTheProgramWhereverItIsInstalled)
{
    // Each case runs the entry script on its own with a prefix and bin folder. An absolute bin
    // folder is used as it is; a space or a quote makes the path quoted; '%' is doubled. C++
    // escaping halves the backslashes shown, so the file holds \\$ and \\\\.
    const struct {
        const char* mPrefix;
        const char* mBinDir;
        const char* mExec;
    } kCases[] = {
        {"/usr", "bin", "/usr/bin/KDAssistant %F"},
        {"/usr", "/usr/games", "/usr/games/KDAssistant %F"},
        {"/opt/KD Assistant", "bin", "\"/opt/KD Assistant/bin/KDAssistant\" %F"},
        {"/opt/100%", "bin", "/opt/100%%/bin/KDAssistant %F"},
        {"/home/it's", "bin", "\"/home/it's/bin/KDAssistant\" %F"},
        {"/home/a$b", "bin", "\"/home/a\\\\$b/bin/KDAssistant\" %F"},
        {"/home/a\\b", "bin", "\"/home/a\\\\\\\\b/bin/KDAssistant\" %F"},
    };
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    for (const auto& item : kCases) {
        const QString entry = temp.filePath(QStringLiteral("KDAssistant.desktop"));
        // Removed first, so a case whose script writes nothing reads an empty Exec instead of the
        // previous case's file.
        QFile::remove(entry);
        const stRun write =
            RunTool(QStringLiteral(KDA_CMAKE_COMMAND),
                    {QStringLiteral("-DCMAKE_INSTALL_PREFIX=") + QString::fromUtf8(item.mPrefix),
                     QStringLiteral("-DKDA_BINDIR=") + QString::fromUtf8(item.mBinDir),
                     QStringLiteral("-DKDA_DESKTOP_IN=" KDA_SOURCE_DIR "/app/resources/linux/KDAssistant.desktop.in"),
                     QStringLiteral("-DKDA_DESKTOP_OUT=") + entry, QStringLiteral("-P"),
                     QStringLiteral(KDA_SOURCE_DIR "/cmake/KdaDesktopEntry.cmake")},
                    QProcessEnvironment::systemEnvironment());
        ASSERT_EQ(0, write.mExitCode) << item.mPrefix << ": " << write.Text();
        EXPECT_EQ(QString::fromUtf8(item.mExec), DesktopValue(ReadText(entry), QStringLiteral("Exec"))) << item.mPrefix;
        const stRun validate =
            RunTool(QStringLiteral("desktop-file-validate"), {entry}, QProcessEnvironment::systemEnvironment());
        EXPECT_EQ(0, validate.mExitCode) << item.mPrefix << ": " << validate.Text();
        EXPECT_EQ(QString(), validate.mOut + validate.mErr) << item.mPrefix;
    }
}

} // namespace
