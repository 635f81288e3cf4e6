// Crafted archives restored onto a simulated console's card, each three
// ways: under its own name, under another name (it goes as a copy), and over
// the project of its name already on the card. An archive that tar readers
// read differently is refused before anything is sent; any other is restored
// whole, and what was sent holds only the confirmed project as GNU tar and
// Python's tarfile read it. The memo edit on the host refuses what the
// restore refuses, and in the forms earlier writers leave it rewrites the
// memo alone.

#include "GnuTar.h"
#include "HostListView.h"
#include "ProjectRestore.h"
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

// Song with a sub-folder, and members that fill their last block exactly
// (the folders, 1024 bytes, an empty file) besides ones that do not.
stCardProject BlockSong()
{
    stCardProject song = SmallProject("Song", 3);
    song.AddFolder("Audio/Mix", stCardDate(2009, 1, 2, 3, 4, 8));
    song.AddFile("Audio/Mix/Bounce.wav", CSimulatedCardModel::PatternBytes(1024, 11), stCardDate(2009, 1, 2, 3, 4, 9));
    song.AddFile("Audio/Mix/Silence.wav", tBytes(), stCardDate(2009, 1, 2, 3, 4, 10));
    return song;
}

// Forms earlier writers, header defaults and the console leave in archives.
enum tForm : unsigned {
    kForm_FileFolders = 1,      // each folder a file header named with its '/'
    kForm_BlankSizes = 2,       // each folder's size eleven blanks and a NUL
    kForm_SpareBlocks = 4,      // a zero block after each whole-block member
    kForm_SpareAfterFolder = 8, // one after the project folder only
};

struct stFormArchive {
    tBytes mArchive;
    // The members up to the end but the memo, padded, as they stand.
    tBytes mKept;
};

// The project's archive in the forms given; inEndAfter: the item after which
// two zero blocks end it early.
stFormArchive FormArchive(const stCardProject& inProject, unsigned inForms, const char* inEndAfter = nullptr)
{
    const std::string last = CSimulatedCardArchive::BackupOrder(inProject).back();
    stFormArchive out;
    bool ended = false;
    out.mArchive = EditedArchive(inProject, [&](const std::string& inItem, const tBytes& inMember) {
        tBytes member = Padded(inMember);
        if (member[156] == '5' && (inForms & (kForm_FileFolders | kForm_BlankSizes)) != 0) {
            tBytes header(member.begin(), member.begin() + 512);
            if ((inForms & kForm_FileFolders) != 0)
                header[156] = '0';
            if ((inForms & kForm_BlankSizes) != 0)
                PutText(header, 124, 12, std::string(11, ' '));
            header = Sealed(header);
            std::copy(header.begin(), header.end(), member.begin());
        }
        if (!ended && inItem != "memo.txt")
            out.mKept.insert(out.mKept.end(), member.begin(), member.end());
        if (inEndAfter != nullptr && inItem == inEndAfter) {
            ended = true;
            return Cat({member, tBytes(1024, 0)});
        }
        // Not after the last member, where it would read as the end.
        const bool whole = inMember.size() % 512 == 0;
        if (whole && inItem != last &&
            ((inForms & kForm_SpareBlocks) != 0 || ((inForms & kForm_SpareAfterFolder) != 0 && inItem.empty())))
            return Cat({member, tBytes(512, 0)});
        return member;
    });
    return out;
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
// not read. An empty file whose name ends in '/' is a folder written as a
// file header, which tarfile alone reads as a file.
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
        name, isdir = m.name, m.isdir()
        if m.isfile() and m.size == 0 and name.endswith('/'):
            name, isdir = name[:-1], True
        if isdir and name == folder:
            continue
        inside = name.startswith(folder + '/')
        parts = name[len(folder) + 1:].split('/') if inside else []
        if not (m.isfile() or isdir) or not inside or any(p in ('', '.', '..') for p in parts):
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

    // What keeps a test from listing the uploads, empty when nothing does.
    static std::string MissingReader()
    {
        if (!CGnuTar::IsThere())
            return std::string("no ") + CGnuTar::kPath;
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            return "no python3 to read what was sent";
        return std::string();
    }

    // The archive restored the way given, and restored whole: Keep and
    // inProject under the name restored on the card (over Song only once it
    // was deleted), the file and its folder as they were, and one upload that
    // holds only the project's members up to its end marker. Returns the
    // upload, kept for the readers; empty when there is none.
    tBytes ExpectRestored(const stWay& inWay, const std::string& inWhat, const tBytes& inArchive,
                          const stCardProject& inProject)
    {
        QString path;
        if (!RestoreAs(inWay, inArchive, path)) {
            ADD_FAILURE() << "the restore did not end";
            return tBytes();
        }
        const std::string name = QFileInfo(path).completeBaseName().toStdString();
        EXPECT_EQ(kCompleted, mProgress.LastText());
        EXPECT_EQ(inWay.mOver ? std::vector<std::string>{"Song"} : std::vector<std::string>(), DeleteRequests());
        EXPECT_TRUE(CardHolds({Card(false).mProjects[0], Renamed(inProject, name)}));
        EXPECT_TRUE(ReadFile(path) == inArchive);
        EXPECT_EQ(QStringList{QLatin1String(inWay.mFile)}, FolderContents());
        const std::vector<tBytes> sent = Sent(inWhat, name);
        if (sent.size() != 1) {
            ADD_FAILURE() << sent.size() << " uploads";
            return tBytes();
        }
        EXPECT_TRUE(AllInProject(sent[0], name));
        return sent[0];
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

// A folder written as a file header, an earlier writer's spare zero block
// after a member that fills its last block, and a folder size of blanks and a
// NUL, in the program's own archive: each restores whole, each way, and what
// is sent is plain to every reader: no spare zero block, sizes in digits, each
// folder in the form its header had. The memo edit keeps every other member
// byte for byte and leaves the spare blocks out.
TEST_F(RestoreCraftedArchiveTest, FileHeaderFoldersSpareZeroBlocksAndBlankSizesRestoreAndTakeANewMemo)
{
    const std::string missing = MissingReader();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    const stCardProject song = BlockSong();
    // Two zero blocks after Bounce.wav are the end: what follows stays
    // behind.
    stCardProject beforeEnd = song;
    ASSERT_TRUE(beforeEnd.Remove("Audio/Mix/Silence.wav"));
    ASSERT_TRUE(beforeEnd.Remove("Song.prj"));

    struct stRow {
        const char* mName;
        stFormArchive mForms;
        stCardProject mProject;
        char mFolderType; // as sent
        bool mAsIs;       // goes as it is under its own name
    };
    const std::vector<stRow> rows = {
        {"folders as file headers", FormArchive(song, kForm_FileFolders), song, '0', true},
        {"a spare zero block after each whole-block member", FormArchive(song, kForm_SpareBlocks), song, '5', false},
        {"a spare zero block after the project folder", FormArchive(song, kForm_SpareAfterFolder), song, '5', false},
        {"folder sizes of blanks and a NUL", FormArchive(song, kForm_BlankSizes), song, '5', false},
        {"all three", FormArchive(song, kForm_FileFolders | kForm_SpareBlocks | kForm_BlankSizes), song, '0', false},
        {"two zero blocks after a whole-block member", FormArchive(song, 0, "Audio/Mix/Bounce.wav"), beforeEnd, '5',
         false},
    };
    const std::string memoPath = kBank + "Song/memo.txt";
    Start(Card(false));
    for (const stRow& row : rows) {
        SCOPED_TRACE(row.mName);
        const size_t folders =
            1 + static_cast<size_t>(std::count_if(row.mProject.mItems.begin(), row.mProject.mItems.end(),
                                                  [](const stCardItem& inItem) { return inItem.mFolder; }));
        for (const stWay& way : kWays) {
            SCOPED_TRACE(way.mName);
            const tBytes sent =
                ExpectRestored(way, std::string(row.mName) + ", " + way.mName, row.mForms.mArchive, row.mProject);
            EXPECT_TRUE(FoldersAs(sent, row.mFolderType, folders));
            EXPECT_EQ(row.mAsIs && std::string(way.mFile) == "Song.kob", sent == row.mForms.mArchive);
        }

        // The memo edit on the host.
        for (const QString& file : FolderContents())
            QFile::remove(mFolder.filePath(file));
        const QString path = WriteArchive(QStringLiteral("Song.kob"), row.mForms.mArchive);
        QString memo;
        EXPECT_TRUE(CHostListView::ReadArchiveMemo(path, memo));
        EXPECT_EQ(QStringLiteral("memo of Song\n"), memo);
        QString reason;
        ASSERT_TRUE(CHostListView::WriteArchiveMemo(path, QStringLiteral("edited memo"), &reason))
            << reason.toStdString();
        EXPECT_EQ(QStringList{QStringLiteral("Song.kob")}, FolderContents());
        std::vector<CGnuTar::stListed> expected;
        for (const std::string& item : CSimulatedCardArchive::BackupOrder(row.mProject)) {
            if (item == "memo.txt")
                continue;
            const stCardItem* found = row.mProject.Find(item);
            const bool folder = found == nullptr || found->mFolder;
            expected.push_back({folder ? 'd' : '-', folder ? 0 : found->mData.size(),
                                QString::fromStdString(CSimulatedCardArchive::MemberPath(kConsoleFolder, "Song", item) +
                                                       (folder ? "/" : ""))});
        }
        expected.push_back({'-', 11, QString::fromStdString(memoPath)});
        std::vector<CGnuTar::stListed> listed;
        QByteArray errors;
        EXPECT_TRUE(CGnuTar::List(mFolder.path(), path, listed, &errors)) << errors.toStdString();
        EXPECT_EQ(expected, listed);
        const tBytes after = ReadFile(path);
        EXPECT_TRUE(after.size() > row.mForms.mKept.size() &&
                    std::equal(row.mForms.mKept.begin(), row.mForms.mKept.end(), after.begin()));
        EXPECT_TRUE(AllInProject(after, "Song"));
        EXPECT_TRUE(CHostListView::ReadArchiveMemo(path, memo));
        EXPECT_EQ(QStringLiteral("edited memo"), memo);
        std::string why;
        EXPECT_TRUE(CProjectRestore::CheckArchive(path, why)) << why;
    }
    EXPECT_TRUE(ReadersSeeOnlyTheConfirmedProject());
}

// Next to the forms read, what readers still take differently is refused: a
// folder written as a file header that carries data (Keep's memo, to a
// reader that steps over it), a zero block after a member that does not fill
// its last block, and a size of blanks alone.
TEST_F(RestoreCraftedArchiveTest, FormsNextToTheOnesReadAreRefused)
{
    const stCardProject song = BlockSong();
    std::vector<stRefused> rows;
    rows.push_back({"a folder written as a file header with data",
                    EditedArchive(song, [](const std::string& inItem, const tBytes& inMember) {
                        return inItem == "Audio" ? Carrier(kBank + "Song/Audio/", '0') : inMember;
                    })});
    rows.push_back({"a zero block after a member that does not fill its last block",
                    EditedArchive(song, [](const std::string& inItem, const tBytes& inMember) {
                        return inItem == "memo.txt" ? Cat({Padded(inMember), tBytes(512, 0)}) : inMember;
                    })});
    rows.push_back(
        {"a folder size of twelve blanks", EditedArchive(song, [](const std::string& inItem, tBytes inMember) {
             if (inItem != "Audio")
                 return inMember;
             PutText(inMember, 124, 12, std::string(12, ' '));
             return Sealed(inMember);
         })});
    Start(Card(false));
    ExpectEachRefused(rows);
    EXPECT_TRUE(ReadersSeeOnlyTheConfirmedProject());
}

// Archives GNU tar writes, and the program's own, restore whole under the
// file's name, and only their project's members leave.
TEST_F(RestoreCraftedArchiveTest, ArchivesOfOtherWritersRestoreUnderTheFilesName)
{
    const std::string missing = MissingReader();
    if (!missing.empty())
        GTEST_SKIP() << missing;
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
            const tBytes sent =
                ExpectRestored(way, std::string(row.mName) + ", " + way.mName, row.mArchive, row.mProject);
            if (row.mConsoleForm && std::string(way.mFile) == "Song.kob") {
                EXPECT_TRUE(sent == row.mArchive);
            }
        }
    }
    EXPECT_TRUE(ReadersSeeOnlyTheConfirmedProject());
}

} // namespace
} // namespace NKDATest
