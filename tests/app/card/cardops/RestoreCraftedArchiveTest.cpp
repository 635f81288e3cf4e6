// Crafted archives restored onto a simulated console's card, each three
// ways: under its own name, under another name (it goes as a copy), and over
// the project of its name already on the card. An archive that tar readers
// read differently is refused before anything is sent; any other is restored
// whole, and what was sent holds only the confirmed project as GNU tar and
// Python's tarfile read it. The memo edit on the host refuses what the
// restore refuses.

#include "GnuTar.h"
#include "HostListView.h"
#include "RestoreFixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace NKDATest {
namespace {

const std::string kBank = std::string(kConsoleFolder) + "/bank001/";

struct stWay {
    const char* mName;
    const char* mFile;
    bool mOver; // the card holds a project of the file's name
};
const stWay kWays[] = {
    {"under its own name", "Song.kob", false},
    {"under another name", "Other.kob", false},
    {"over the project on the card", "Song.kob", true},
};

tBytes Padded(tBytes inBytes)
{
    inBytes.resize((inBytes.size() + 511) / 512 * 512, 0);
    return inBytes;
}

tBytes Bytes(const std::string& inText)
{
    return tBytes(inText.begin(), inText.end());
}

void PutText(tBytes& ioHeader, size_t inAt, size_t inWidth, const std::string& inText)
{
    std::fill(ioHeader.begin() + inAt, ioHeader.begin() + inAt + inWidth, 0);
    std::copy(inText.begin(), inText.end(), ioHeader.begin() + inAt);
}

// Zero-padded octal and a NUL, as GNU tar writes its fields.
void PutOctal(tBytes& ioHeader, size_t inAt, size_t inWidth, unsigned long inValue)
{
    char field[32];
    std::snprintf(field, sizeof(field), "%0*lo", static_cast<int>(inWidth - 1), inValue);
    PutText(ioHeader, inAt, inWidth, field);
}

// The header with its checksum made again, as GNU tar makes it.
tBytes Sealed(tBytes inHeader)
{
    std::fill(inHeader.begin() + 148, inHeader.begin() + 156, ' ');
    unsigned long sum = 0;
    for (size_t i = 0; i < 512; ++i)
        sum += inHeader[i];
    char field[16];
    std::snprintf(field, sizeof(field), "%06lo", sum);
    std::copy(field, field + 6, inHeader.begin() + 148);
    inHeader[154] = 0;
    return inHeader;
}

// The project's archive, each member (header and unpadded data) as inEdit
// makes it from the item and its member.
tBytes EditedArchive(const stCardProject& inProject,
                     const std::function<tBytes(const std::string&, const tBytes&)>& inEdit)
{
    tBytes archive;
    for (const std::string& item : CSimulatedCardArchive::BackupOrder(inProject)) {
        const tBytes member = Padded(inEdit(item, CSimulatedCardArchive::Member(kConsoleFolder, inProject, item)));
        archive.insert(archive.end(), member.begin(), member.end());
    }
    archive.resize(archive.size() + 1024, 0);
    return archive;
}

// A member of inType at inPath whose data is a member of "Keep", header and
// bytes: a reader that takes the member for one without data reads Keep's
// member next.
tBytes Carrier(const std::string& inPath, char inType)
{
    const tBytes smuggled = Padded(Cat(
        {CSimulatedCardArchive::Header(kBank + "Keep/memo.txt", false, 9, 0, kConsoleFolder), Bytes("smuggled\n")}));
    tBytes header = CSimulatedCardArchive::Header(inPath, inType == '5', 0, 1230865445, kConsoleFolder);
    header[156] = static_cast<uint8_t>(inType);
    PutOctal(header, 124, 12, smuggled.size());
    if (inType == '1' || inType == '2')
        PutText(header, 157, 100, kBank + "Song/memo.txt");
    if (inType == '3' || inType == '4') {
        PutOctal(header, 329, 8, 1);
        PutOctal(header, 337, 8, 3);
    }
    return Cat({Sealed(header), smuggled});
}

// Song with one path over the 100 bytes of a header's name field.
stCardProject LongSong()
{
    stCardProject song = SmallProject("Song", 3);
    song.AddFile("Audio/" + std::string(80, 'L') + ".wav", CSimulatedCardModel::PatternBytes(1500, 9),
                 stCardDate(2009, 1, 2, 3, 4, 7));
    return song;
}

stCardProject Renamed(stCardProject inProject, const std::string& inName)
{
    inProject.mName = inName;
    return inProject;
}

bool SetTime(const QString& inPath, const stCardDate& inDate)
{
    timespec times[2] = {};
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(inDate.ToEpoch());
    return ::utimensat(AT_FDCWD, QFile::encodeName(inPath).constData(), times, 0) == 0;
}

// The project's folder below inRoot as the card holds it, every item dated
// as on the card.
bool WriteProjectFolder(const QString& inRoot, const stCardProject& inProject)
{
    const QString folder = inRoot + QLatin1Char('/') + QString::fromStdString(kBank + inProject.mName);
    if (!QDir().mkpath(folder))
        return false;
    std::vector<const stCardItem*> folders;
    for (const stCardItem& item : inProject.mItems) {
        const QString path = folder + QLatin1Char('/') + QString::fromStdString(item.mPath);
        if (item.mFolder) {
            if (!QDir().mkpath(path))
                return false;
            folders.push_back(&item);
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(item.mData.data()), static_cast<qint64>(item.mData.size())) !=
                static_cast<qint64>(item.mData.size()))
            return false;
        file.close();
        if (!SetTime(path, item.mDate))
            return false;
    }
    // Folders last and the deepest first: a file written into a folder
    // changes the folder's time.
    std::sort(folders.begin(), folders.end(),
              [](const stCardItem* a, const stCardItem* b) { return a->mPath.size() > b->mPath.size(); });
    for (const stCardItem* item : folders) {
        if (!SetTime(folder + QLatin1Char('/') + QString::fromStdString(item->mPath), item->mDate))
            return false;
    }
    return SetTime(folder, inProject.mDate);
}

// Lists the archives; a line for each member that is not a file or folder
// in its project folder (or the folder itself), or for an archive that does
// not read.
const char* const kTarfileListing = R"(import sys, tarfile
args = sys.argv[1:]
for i in range(0, len(args), 3):
    path, folder, what = args[i:i + 3]
    try:
        with tarfile.open(path, 'r:') as archive:
            members = archive.getmembers()
    except Exception as error:
        print(f'{what}: tarfile: {error!r}')
        continue
    if not members:
        print(f'{what}: tarfile lists nothing')
    for m in members:
        if m.isdir() and m.name == folder:
            continue
        inside = m.name.startswith(folder + '/')
        parts = m.name[len(folder) + 1:].split('/') if inside else []
        if not (m.isfile() or m.isdir()) or not inside or any(p in ('', '.', '..') for p in parts):
            print(f'{what}: tarfile lists {m.name!r} of type {m.type!r}')
)";

struct stRefused {
    std::string mName;
    tBytes mArchive;
};

class RestoreCraftedArchiveTest : public CRestoreFixture
{
protected:
    // "Keep", loaded; over a project also an older "Song".
    static CSimulatedCardModel Card(bool inWithSong)
    {
        CSimulatedCardModel card;
        card.mProjects.push_back(SmallProject("Keep", 10));
        if (inWithSong)
            card.mProjects.push_back(SmallProject("Song", 50, 5000));
        card.mCurrentProject = "Keep";
        return card;
    }

    // The archive restored the way given onto a card set up for it, with the
    // scripted prompts agreeing to overwrite; false when no restore ran.
    bool RestoreAs(const stWay& inWay, const tBytes& inArchive, QString& outPath)
    {
        mCard->SetModel(Card(inWay.mOver));
        if (!Scan())
            return false;
        mCard->ClearLog();
        mProgress.mSteps.clear();
        mUploadsBefore = mCard->GetUploads().size();
        for (const QString& name : FolderContents())
            QFile::remove(mFolder.filePath(name));
        outPath = WriteArchive(QLatin1String(inWay.mFile), inArchive);
        return Restore({outPath});
    }

    // What this restore sent, kept for the readers to list at the end.
    std::vector<tBytes> Sent(const std::string& inWhat, const std::string& inProject)
    {
        const std::vector<tBytes> uploads = mCard->GetUploads();
        const std::vector<tBytes> sent(uploads.begin() + static_cast<std::ptrdiff_t>(mUploadsBefore), uploads.end());
        for (const tBytes& bytes : sent)
            mSent.push_back({inWhat, bytes, kBank + inProject});
        return sent;
    }

    // The card holds exactly these projects, item for item.
    ::testing::AssertionResult CardHolds(const std::vector<stCardProject>& inProjects) const
    {
        const CSimulatedCardModel card = mCard->GetModel();
        std::string faults;
        for (const stCardProject& project : inProjects) {
            const ::testing::AssertionResult same = SameProject(project, card.FindProject(project.mName));
            if (!same)
                faults += std::string(same.message()) + "; ";
        }
        for (const stCardProject& project : card.mProjects) {
            if (std::none_of(inProjects.begin(), inProjects.end(),
                             [&](const stCardProject& inOther) { return inOther.mName == project.mName; }))
                faults += project.mName + " is on the card too; ";
        }
        if (!faults.empty())
            return ::testing::AssertionFailure() << faults;
        return ::testing::AssertionSuccess();
    }

    // Each archive, each way: nothing sent, nothing deleted, the card, the
    // file and its folder as they were, and the reason told.
    void ExpectEachRefused(const std::vector<stRefused>& inRows)
    {
        for (const stRefused& row : inRows) {
            SCOPED_TRACE(row.mName);
            for (const stWay& way : kWays) {
                SCOPED_TRACE(way.mName);
                QString path;
                if (!RestoreAs(way, row.mArchive, path)) {
                    ADD_FAILURE() << "the restore did not end";
                    return;
                }
                const std::string text = mProgress.LastText();
                const std::string said = std::string(way.mFile) + " is not a valid archive: ";
                const std::string::size_type at = text.find(said);
                EXPECT_TRUE(at != std::string::npos && text.size() > at + said.size()) << text;
                EXPECT_TRUE(Requests(0x12).empty());
                EXPECT_TRUE(Requests(0x54).empty());
                EXPECT_TRUE(DeleteRequests().empty());
                EXPECT_TRUE(CardHolds(Card(way.mOver).mProjects));
                EXPECT_TRUE(ReadFile(path) == row.mArchive);
                EXPECT_EQ(QStringList{QLatin1String(way.mFile)}, FolderContents());
                Sent(row.mName + ", " + way.mName, QFileInfo(path).completeBaseName().toStdString());
                // The memo edit on the host refuses it alike and leaves it.
                QString reason;
                EXPECT_FALSE(CHostListView::WriteArchiveMemo(path, QStringLiteral("edited"), &reason));
                EXPECT_FALSE(reason.isEmpty());
                EXPECT_TRUE(ReadFile(path) == row.mArchive);
                EXPECT_EQ(QStringList{QLatin1String(way.mFile)}, FolderContents());
            }
        }
    }

    // Every kept upload as GNU tar and Python's tarfile list it: only files
    // and folders in the folder of the project confirmed.
    ::testing::AssertionResult ReadersSeeOnlyTheConfirmedProject() const
    {
        if (mSent.empty())
            return ::testing::AssertionSuccess();
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (!CGnuTar::IsThere() || python.isEmpty())
            return ::testing::AssertionFailure() << "bytes were sent, and no tar or python3 to read them";
        QTemporaryDir dir;
        if (!dir.isValid())
            return ::testing::AssertionFailure() << "no folder for the uploads";
        std::string faults;
        // Isolated and without site packages: only the standard library,
        // and a quicker start.
        QStringList arguments = {QStringLiteral("-I"), QStringLiteral("-S"), QStringLiteral("-c"),
                                 QLatin1String(kTarfileListing)};
        // Mode, owner, size, date, time, name.
        const QRegularExpression line(QStringLiteral("^(\\S)\\S*\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\S+ (.*)$"));
        for (size_t i = 0; i < mSent.size(); ++i) {
            const stSent& sent = mSent[i];
            const QString file = dir.filePath(QStringLiteral("sent%1.tar").arg(i));
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) ||
                out.write(reinterpret_cast<const char*>(sent.mBytes.data()), static_cast<qint64>(sent.mBytes.size())) !=
                    static_cast<qint64>(sent.mBytes.size()))
                return ::testing::AssertionFailure() << "can not write " << file.toStdString();
            out.close();
            QByteArray listing;
            QByteArray errors;
            if (!CGnuTar::Run(dir.path(), {QStringLiteral("--numeric-owner"), QStringLiteral("-tvf"), file}, &listing,
                              &errors) ||
                !errors.isEmpty())
                faults += sent.mWhat + ": tar: " + errors.toStdString() + "\n";
            const QString folder = QString::fromStdString(sent.mFolder);
            for (const QString& member : QString::fromUtf8(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QRegularExpressionMatch match = line.match(member);
                const QString type = match.captured(1);
                QString name = match.captured(2);
                if (type == QLatin1String("d") && name.endsWith(QLatin1Char('/')))
                    name.chop(1);
                const QStringList parts = name.mid(folder.size() + 1).split(QLatin1Char('/'));
                const bool inside = (type == QLatin1String("d") && name == folder) ||
                                    (name.startsWith(folder + QLatin1Char('/')) && !parts.contains(QString()) &&
                                     !parts.contains(QStringLiteral(".")) && !parts.contains(QStringLiteral("..")));
                if (!match.hasMatch() || (type != QLatin1String("-") && type != QLatin1String("d")) || !inside)
                    faults += sent.mWhat + ": tar lists " + member.toStdString() + "\n";
            }
            arguments << file << folder << QString::fromStdString(sent.mWhat);
        }
        QProcess tarfile;
        tarfile.start(python, arguments);
        // Waits for its own end: it has no deadline to race.
        if (!tarfile.waitForFinished(-1) || tarfile.exitStatus() != QProcess::NormalExit || tarfile.exitCode() != 0)
            faults += "python3: " + tarfile.readAllStandardError().toStdString() + "\n";
        faults += tarfile.readAllStandardOutput().toStdString();
        if (!faults.empty())
            return ::testing::AssertionFailure() << faults;
        return ::testing::AssertionSuccess();
    }

    struct stSent {
        std::string mWhat;
        tBytes mBytes;
        std::string mFolder;
    };
    std::vector<stSent> mSent;
    size_t mUploadsBefore = 0;
};

// Members that carry data though they have none: a reader that steps over
// the data and one that does not read different members, one of them
// Keep's.
TEST_F(RestoreCraftedArchiveTest, MembersWithoutDataThatCarryAnotherProjectsMemberAreRefused)
{
    const stCardProject song = SmallProject("Song", 3);
    std::vector<stRefused> rows;
    rows.push_back({"a folder with data", EditedArchive(song, [](const std::string& inItem, const tBytes& inMember) {
                        return inItem == "Audio" ? Carrier(kBank + "Song/Audio", '5') : inMember;
                    })});
    const struct {
        char mType;
        const char* mName;
    } types[] = {{'1', "a hard link"},
                 {'2', "a symbolic link"},
                 {'3', "a character device"},
                 {'4', "a block device"},
                 {'6', "a fifo"}};
    for (const auto& t : types) {
        rows.push_back(
            {std::string(t.mName) + " with data",
             EditedArchive(song, [&t](const std::string& inItem, const tBytes& inMember) {
                 return inItem == "Audio" ? Cat({inMember, Carrier(kBank + "Song/Audio/odd", t.mType)}) : inMember;
             })});
    }
    Start(Card(false));
    ExpectEachRefused(rows);
    EXPECT_TRUE(ReadersSeeOnlyTheConfirmedProject());
}

// Paths that GNU tar, tarfile and the console take differently.
TEST_F(RestoreCraftedArchiveTest, PathsReadersTakeDifferentlyAreRefused)
{
    const stCardProject song = SmallProject("Song", 3);
    const std::string songMemo = kBank + "Song/memo.txt";
    std::vector<stRefused> rows;
    // GNU magic has no prefix field, the console reads one all the same.
    rows.push_back({"GNU magic with a prefix", EditedArchive(song, [](const std::string& inItem, tBytes inMember) {
                        if (inItem != "memo.txt")
                            return inMember;
                        PutText(inMember, 257, 8, std::string("ustar  ", 7));
                        PutText(inMember, 345, 155, kBank + "Keep");
                        const tBytes header = Sealed(tBytes(inMember.begin(), inMember.begin() + 512));
                        std::copy(header.begin(), header.end(), inMember.begin());
                        return inMember;
                    })});
    // GNU tar ends a path at a NUL, tarfile keeps the rest.
    const std::string nul(1, '\0');
    rows.push_back({"a pax path with a NUL in the bank folder",
                    WithRecord(song, "/memo.txt", 'x',
                               PaxPath(std::string(kConsoleFolder) + "/bank" + nul + "01/Song/memo.txt"), songMemo)});
    rows.push_back({"a pax path with a NUL in the project",
                    WithRecord(song, "/Take 1.wav", 'x', PaxPath(kBank + "Song/Audio" + nul + "/Take 1.wav"),
                               kBank + "Song/Audio/Take 1.wav")});
    // A file where the project folder is, by the record; a folder by the
    // header's own name.
    rows.push_back({"a long name for a file that names a folder",
                    EditedArchive(song, [](const std::string& inItem, const tBytes& inMember) {
                        if (!inItem.empty())
                            return inMember;
                        tBytes header = inMember;
                        header[156] = '0';
                        return Cat({Record('L', kBank + "Song" + std::string(1, '\0')), Sealed(header)});
                    })});
    rows.push_back({"a global pax path", Cat({Record('g', PaxPath(kBank + "Keep/memo.txt")), ArchiveOf(song)})});
    Start(Card(false));
    ExpectEachRefused(rows);
    EXPECT_TRUE(ReadersSeeOnlyTheConfirmedProject());
}

// Archives GNU tar writes, and the program's own, restore whole under the
// file's name, and only their project's members leave.
TEST_F(RestoreCraftedArchiveTest, ArchivesOfOtherWritersRestoreUnderTheFilesName)
{
    if (!CGnuTar::IsThere())
        GTEST_SKIP() << "no " << CGnuTar::kPath;
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "no python3 to read what was sent";
    const stCardProject longSong = LongSong();
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    ASSERT_TRUE(WriteProjectFolder(source.path(), longSong));
    const auto tar = [&source](const QStringList& inFormat) {
        const QString archive = source.filePath(QStringLiteral("made.tar"));
        QByteArray errors;
        EXPECT_TRUE(CGnuTar::Run(source.path(),
                                 inFormat + QStringList{QStringLiteral("--sort=name"), QStringLiteral("-cf"), archive,
                                                        QString::fromStdString(kBank + "Song")},
                                 nullptr, &errors))
            << errors.toStdString();
        return ReadFile(archive);
    };

    struct stRow {
        const char* mName;
        tBytes mArchive;
        stCardProject mProject;
        bool mConsoleForm; // goes as it is under the project's own name
    };
    const std::vector<stRow> rows = {
        {"GNU tar's own format", tar({}), longSong, false},
        {"GNU tar's pax format", tar({QStringLiteral("--format=posix")}), longSong, false},
        {"the program's with a long path", ArchiveOf(longSong), longSong, true},
        {"the program's", ArchiveOf(SmallProject("Song", 3)), SmallProject("Song", 3), true},
    };
    Start(Card(false));
    for (const stRow& row : rows) {
        SCOPED_TRACE(row.mName);
        ASSERT_FALSE(row.mArchive.empty());
        for (const stWay& way : kWays) {
            SCOPED_TRACE(way.mName);
            QString path;
            ASSERT_TRUE(RestoreAs(way, row.mArchive, path));
            const std::string name = QFileInfo(path).completeBaseName().toStdString();
            EXPECT_EQ(kCompleted, mProgress.LastText());
            EXPECT_EQ(way.mOver ? std::vector<std::string>{"Song"} : std::vector<std::string>(), DeleteRequests());
            EXPECT_TRUE(CardHolds({Card(false).mProjects[0], Renamed(row.mProject, name)}));
            EXPECT_TRUE(ReadFile(path) == row.mArchive);
            EXPECT_EQ(QStringList{QLatin1String(way.mFile)}, FolderContents());
            const std::vector<tBytes> sent = Sent(std::string(row.mName) + ", " + way.mName, name);
            EXPECT_EQ(1u, sent.size());
            if (row.mConsoleForm && name == "Song") {
                EXPECT_TRUE(sent.size() == 1 && sent[0] == row.mArchive);
            }
        }
    }
    EXPECT_TRUE(ReadersSeeOnlyTheConfirmedProject());
}

} // namespace
} // namespace NKDATest
