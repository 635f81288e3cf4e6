/*
 * Checks CSafeFileWriter through its public calls: Open, Write and WriteZeros, Commit, Discard,
 * the static WriteWhole, and the error, size and temporary path getters. The writer puts new bytes
 * into a hidden temporary file beside the target, and that file takes the target's place only on
 * Commit. Each test works in its own QTemporaryDir and judges the outcome by the bytes read back,
 * by stat and by the exact list of folder entries, so any stray temporary file fails a test. Tests
 * that need another user, or a process that dies mid-write, fork a child that reports through a
 * pipe and leaves by _exit. CFileSizeLimit caps the file size so that writes fail as they would on
 * a full disk.
 */
#include "SafeFileWriter.h"
#include "FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using NKDATest::CFileSizeLimit;

namespace {

// Gives each test a fresh temporary folder, with helpers to build paths in it, write and read
// files whole, list the folder and run code in a forked child.
class SafeFileWriterTest : public ::testing::Test
{
protected:
    // A folder that could not be made would turn every later check into noise, so the test stops
    // here.
    void SetUp() override { ASSERT_TRUE(mDir.isValid()); }

    // Paths go through QFile::encodeName so they match the bytes that the POSIX calls and the
    // writer see for the same name.
    std::string PathOf(const char* inName) const { return QFile::encodeName(mDir.filePath(inName)).toStdString(); }

    static std::string Pattern(size_t inSize)
    {
        std::string bytes(inSize, '\0');
        // Byte i is 'a' + (i * 7) % 26, so 0 gives 'a', 1 gives 'h' and 2 gives 'o'; because 7 and
        // 26 share no factor, the run repeats only every 26 bytes, so a misplaced or repeated
        // piece changes the result.
        for (size_t i = 0; i < inSize; ++i)
            bytes[i] = static_cast<char>('a' + (i * 7) % 26);
        return bytes;
    }

    static void Put(const std::string& inPath, const std::string& inBytes)
    {
        QFile file(QFile::decodeName(inPath.c_str()));
        // A fatal ASSERT inside a helper returns from the helper only; the calling test goes on,
        // though gtest marks it failed.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(inBytes.data(), static_cast<qint64>(inBytes.size())), static_cast<qint64>(inBytes.size()));
    }

    static std::string Get(const std::string& inPath)
    {
        QFile file(QFile::decodeName(inPath.c_str()));
        // A file that cannot be opened reads as the text (missing), which no test writes, so a
        // check can tell absence from empty content.
        if (!file.open(QIODevice::ReadOnly))
            return "(missing)";
        return file.readAll().toStdString();
    }

    // Everything in the folder, hidden files included.
    QStringList Entries() const
    {
        // Sorted by name, so tests can compare the result against a fixed list.
        return QDir(mDir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Runs inInChild in a forked child and returns what it wrote to the pipe
    // it is given; empty when the child died without a word.
    static std::string InChild(const std::function<std::string()>& inInChild)
    {
        int pipe[2] = {-1, -1};
        if (::pipe(pipe) != 0)
            return "(no pipe)";
        const pid_t child = ::fork();
        // The child runs inInChild and reports through the pipe. It leaves by _exit so that no
        // destructor, atexit handler or gtest teardown runs in the forked copy; the copy of mDir
        // would otherwise remove the folder the parent still uses.
        if (child == 0) {
            ::close(pipe[0]);
            const std::string said = inInChild();
            const ssize_t written = ::write(pipe[1], said.data(), said.size());
            ::_exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
        }
        ::close(pipe[1]);
        // The parent's write end was closed just above; while any write end stays open, the read
        // below never sees end of file.
        std::string said;
        char part[256];
        // read returns 0 once the child's end closes at its exit. A read cut short by a signal is
        // retried, and any other error ends the loop with what came so far.
        for (ssize_t got; (got = ::read(pipe[0], part, sizeof part)) != 0;) {
            if (got > 0)
                said.append(part, static_cast<size_t>(got));
            else if (errno != EINTR)
                break;
        }
        ::close(pipe[0]);
        // Reaping the child keeps it from lingering as a zombie; its exit status is not looked at,
        // and the text alone is the result.
        int status = 0;
        ::waitpid(child, &status, 0);
        return said;
    }

    // A pid of a process that ended and was reaped.
    static pid_t DeadPid()
    {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        // Once waitpid has reaped the child, its pid names no process until the system hands that
        // pid out again.
        int status = 0;
        ::waitpid(child, &status, 0);
        return child;
    }

    // Removed with its contents when the fixture is destroyed.
    QTemporaryDir mDir;
};

// An unprivileged user for the tests that run as root.
constexpr uid_t kNobody = 65534;

TEST_F(SafeFileWriterTest, WritesANewFileAndReplacesAnOlderOne)
{
    const std::string path = PathOf("take.kob");
    // Sizes around the buffer: empty, one byte, one short of a buffer, exactly one buffer, and
    // three buffers plus five, so the cases reach no flush, a partial flush and full flushes.
    for (const size_t size : {size_t(0), size_t(1), CSafeFileWriter::kBufferSize - 1, CSafeFileWriter::kBufferSize,
                              3 * CSafeFileWriter::kBufferSize + 5}) {
        SCOPED_TRACE(size);
        const std::string bytes = Pattern(size);
        CSafeFileWriter file(path);
        ASSERT_TRUE(file.Open());
        // In pieces of every length, small and large.
        size_t at = 0;
        // Piece lengths run 1, 4, 13, 40, 121, 364 and on, each cut to what is left, so pieces
        // both fit inside and straddle buffer edges.
        for (size_t piece = 1; at < bytes.size(); piece = piece * 3 + 1) {
            const size_t length = std::min(piece, bytes.size() - at);
            ASSERT_TRUE(file.Write(bytes.data() + at, length));
            at += length;
        }
        // Nothing replaces the target before the commit.
        EXPECT_EQ(Entries().size(), size == 0 ? 1 : 2);
        EXPECT_EQ(file.GetBytesWritten(), size);
        // The error text is printed only when the commit fails.
        ASSERT_TRUE(file.Commit()) << file.GetError();
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.GetError(), "");
        EXPECT_EQ(Get(path), bytes);
        // After the commit the temporary file is gone and only the target is left.
        EXPECT_EQ(Entries(), QStringList{QStringLiteral("take.kob")});
    }
}

TEST_F(SafeFileWriterTest, KeepsPermissionsAndLinks)
{
    const std::string real = PathOf("real.png");
    Put(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const std::string link = PathOf("link.png");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);

    // Another name of the same file keeps the older bytes.
    const std::string hard = PathOf("hard.png");
    ASSERT_EQ(::link(real.c_str(), hard.c_str()), 0);

    std::string error;
    // Writing through the symbolic link must land in real.png, while hard.png keeps the old bytes.
    // That shows the new content arrives as a fresh file put in real.png's place, not by rewriting
    // the shared file in place.
    ASSERT_TRUE(CSafeFileWriter::WriteWhole(link, "new", 3, error)) << error;
    EXPECT_EQ(Get(real), "new");
    EXPECT_EQ(Get(hard), "old");
    EXPECT_TRUE(QFileInfo(QFile::decodeName(link.c_str())).isSymLink());
    struct stat info {
    };
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    // The mode 0640 set above carries over to the replacement; & 07777 keeps the permission,
    // setuid, setgid and sticky bits and drops the file type.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(),
              (QStringList{QStringLiteral("hard.png"), QStringLiteral("link.png"), QStringLiteral("real.png")}));
}

// A link to a file not yet there makes that file and stays a link; a link
// that leads nowhere that can be written is refused and stays too.
TEST_F(SafeFileWriterTest, ALinkToNothingYetMakesTheFileItNames)
{
    ASSERT_TRUE(QDir(mDir.path()).mkdir(QStringLiteral("sub")));
    // made is where the new bytes should end up; error is the exact strerror text the writer is
    // expected to give.
    const struct {
        const char* link;
        std::string pointsTo;
        std::string made; // empty: refused
        const char* error;
    } cases[] = {
        {"relative.png", "made.png", PathOf("made.png"), ""},
        {"sub/down.png", "../up.png", PathOf("up.png"), ""},
        {"absolute.png", PathOf("sub/absolute-made.png"), PathOf("sub/absolute-made.png"), ""},
        // A chain of links, the last one dangling.
        {"first.png", "second.png", PathOf("end.png"), ""},
        {"into-nothing.png", "missing/file.png", "", "No such file or directory"},
        {"loop-a.png", "loop-b.png", "", "Too many levels of symbolic links"},
    };
    // The far ends of the chain and of the loop are made here; the loop closes when the case loop
    // links loop-a.png to loop-b.png.
    ASSERT_EQ(::symlink("end.png", PathOf("second.png").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a.png", PathOf("loop-b.png").c_str()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string link = PathOf(c.link);
        // Relative targets are taken from the link's own folder, so sub/down.png pointing to
        // ../up.png makes up.png in the top folder.
        ASSERT_EQ(::symlink(c.pointsTo.c_str(), link.c_str()), 0);
        std::string error;
        EXPECT_EQ(CSafeFileWriter::WriteWhole(link, "new", 3, error), !c.made.empty());
        EXPECT_EQ(error, c.error);
        if (!c.made.empty()) {
            EXPECT_EQ(Get(c.made), "new");
        }
        char pointsTo[4096] = {};
        // readlink does not end its text with a zero; the buffer starts zeroed and one byte is
        // kept back, so the std::string below stops at the link text.
        ASSERT_GT(::readlink(link.c_str(), pointsTo, sizeof pointsTo - 1), 0) << "no longer a link";
        EXPECT_EQ(std::string(pointsTo), c.pointsTo);
    }
    // Refused and successful cases alike leave no name containing .tmp- behind.
    EXPECT_EQ(Entries().filter(QStringLiteral(".tmp-")), QStringList());
}

// A file the user protected stays as it was, though its folder would let the
// rename through: the writer refuses as a plain open does. As root the
// writing runs in a child that drops to an unprivileged user.
TEST_F(SafeFileWriterTest, AWriteProtectedFileIsRefused)
{
    const std::string folder = PathOf("user");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string locked = folder + "/take.kob";
    const std::string open = folder + "/open.kob";
    Put(locked, "protected");
    Put(open, "open");
    // Mode 0444 locks the file while its folder, mode 0755, stays writable by its owner, so a
    // replacement by rename alone would get through.
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    // Root passes permission checks, so as root the files and folder go to kNobody and the writing
    // is done as that user instead.
    const bool root = ::geteuid() == 0;
    if (root) {
        // The fixture's folder is opened to others so that kNobody can reach user inside it.
        ASSERT_EQ(::chmod(QFile::encodeName(mDir.path()).constData(), 0755), 0);
        for (const std::string& path : {folder, locked, open})
            ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
    }
    const std::string said = InChild([&]() {
        // Supplementary groups and the group id must change before the user id, because once
        // setuid drops root the process may no longer change them. A failed drop is reported
        // instead of writing as root.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            return std::string("(still root)");
        std::string outcome;
        for (const std::string& path : {locked, open}) {
            std::string error;
            // Outcomes are joined with ; so that one string tells both results apart and in order.
            outcome += CSafeFileWriter::WriteWhole(path, "new", 3, error) ? "written" : error;
            outcome += ";";
        }
        return outcome;
    });
    // Only the locked file is refused; open.kob in the same folder is replaced.
    EXPECT_EQ(said, "Permission denied;written;");
    EXPECT_EQ(Get(locked), "protected");
    EXPECT_EQ(Get(open), "new");
    struct stat info {
    };
    ASSERT_EQ(::stat(locked.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    // Refusing leaves no temporary file in the folder.
    EXPECT_EQ(QDir(QFile::decodeName(folder.c_str()))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("open.kob"), QStringLiteral("take.kob")}));
}

// Run as root, a user's file stays the user's. A process that may not give
// the file away still writes it, as its own.
TEST_F(SafeFileWriterTest, TheOwnerAndGroupStayWhereTheProcessMayKeepThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const std::string path = PathOf("take.kob");
    Put(path, "old");
    ASSERT_EQ(::chown(path.c_str(), 12345, 23456), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    std::string error;
    // Run as root, the writer gives the replacement the old file's owner, group and mode.
    ASSERT_TRUE(CSafeFileWriter::WriteWhole(path, "new", 3, error)) << error;
    struct stat info {
    };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 12345u);
    EXPECT_EQ(info.st_gid, 23456u);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(Get(path), "new");

    // Root's file, writable by all, in a folder of an unprivileged user.
    const std::string folder = PathOf("user");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    // Opened to others so that kNobody can reach its own folder inside.
    ASSERT_EQ(::chmod(QFile::encodeName(mDir.path()).constData(), 0755), 0);
    const std::string roots = folder + "/shared.kob";
    Put(roots, "root's");
    // Writable by all, so kNobody may write the file, but kNobody may not give a file to root.
    ASSERT_EQ(::chmod(roots.c_str(), 0666), 0);
    const std::string said = InChild([&]() {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            return std::string("(still root)");
        std::string why;
        return CSafeFileWriter::WriteWhole(roots, "nobody's", 8, why) ? std::string("written") : why;
    });
    EXPECT_EQ(said, "written");
    EXPECT_EQ(Get(roots), "nobody's");
    ASSERT_EQ(::stat(roots.c_str(), &info), 0);
    // The replacement belongs to kNobody, the writing user, while the 0666 mode still carries
    // over.
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
}

// A writer killed part-way leaves its temporary file. While it lives, other
// writes of the same file leave that alone; once it is gone, the next write
// of that file removes it, and only the leftovers of that file.
TEST_F(SafeFileWriterTest, AKilledWritersTemporaryFileGoesWithTheNextWrite)
{
    const std::string path = PathOf("take.kob");
    const std::string other = PathOf("other.kob");
    Put(path, "older");
    // toParent carries the two temporary paths out of the child. toChild is never written; it only
    // keeps the child blocked until it is killed.
    int toParent[2] = {-1, -1};
    int toChild[2] = {-1, -1};
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    // Three whole buffers, so the temporary file already holds every byte on disk when the child
    // stops.
    const size_t size = 3 * CSafeFileWriter::kBufferSize;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        CSafeFileWriter take(path);
        CSafeFileWriter second(other);
        // If any step fails, two empty lines still come, so the parent's wait for two newlines
        // ends and the size checks fail on the path failed.
        std::string temps = "failed\n\n";
        // The single byte written to second stays in its buffer, so that temporary file is on disk
        // but empty.
        if (take.Open() && take.Write(Pattern(size)) && second.Open() && second.Write("x", 1))
            temps = take.GetTemporaryPath() + "\n" + second.GetTemporaryPath() + "\n";
        if (::write(toParent[1], temps.data(), temps.size()) == static_cast<ssize_t>(temps.size())) {
            // Killed while waiting here, part-way through both files.
            char stop = 0;
            // read blocks as long as the parent holds toChild's write end; a signal that cuts it
            // short is retried.
            while (::read(toChild[0], &stop, 1) < 0 && errno == EINTR) {
            }
        }
        ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    std::string temps;
    char part[512];
    // The pipe may deliver the text in pieces, so reading goes on until both lines have come or
    // the pipe ends.
    while (std::count(temps.begin(), temps.end(), '\n') < 2) {
        const ssize_t got = ::read(toParent[0], part, sizeof part);
        if (got == 0 || (got < 0 && errno != EINTR))
            break;
        if (got > 0)
            temps.append(part, static_cast<size_t>(got));
    }
    ::close(toParent[0]);
    const std::string::size_type newline = temps.find('\n');
    const std::string takeTemp = temps.substr(0, newline);
    // The second path runs from after the first newline to just before the last one; for A\nBC\n,
    // newline is 1 and size is 5, so the length is 5 - 1 - 2 = 2 and the result is BC.
    const std::string otherTemp =
        newline == std::string::npos ? "" : temps.substr(newline + 1, temps.size() - newline - 2);
    const auto sizeOf = [](const std::string& inPath) -> int64_t {
        struct stat info {
        };
        // lstat does not follow a path that is a link; a missing path gives -1.
        return ::lstat(inPath.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
    };
    EXPECT_EQ(sizeOf(takeTemp), static_cast<int64_t>(size)) << temps;
    EXPECT_EQ(sizeOf(otherTemp), 0) << temps;

    // The child still writes: its file stays.
    std::string error;
    // The child is still alive, so this write leaves its temporary file untouched.
    EXPECT_TRUE(CSafeFileWriter::WriteWhole(path, "while alive", 11, error)) << error;
    EXPECT_EQ(sizeOf(takeTemp), static_cast<int64_t>(size));

    ::kill(child, SIGKILL);
    ::close(toChild[1]);
    int status = 0;
    // SIGKILL gives the child no chance to remove its temporary files.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Get(path), "while alive");
    // take.kob plus the two temporary files the killed child left.
    EXPECT_EQ(Entries().size(), 3);

    EXPECT_TRUE(CSafeFileWriter::WriteWhole(path, "after", 5, error)) << error;
    EXPECT_EQ(Get(path), "after");
    const QString otherTempName = QFileInfo(QFile::decodeName(otherTemp.c_str())).fileName();
    // The write of take.kob removed the gone writer's take.kob leftover but kept the one that
    // belongs to other.kob.
    EXPECT_EQ(Entries(), (QStringList{otherTempName, QStringLiteral("take.kob")}));
    EXPECT_TRUE(CSafeFileWriter::WriteWhole(other, "other", 5, error)) << error;
    // Writing other.kob removes its own leftover.
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("other.kob"), QStringLiteral("take.kob")}));
}

// Which hidden files count as leftovers of a gone writer of the target: the
// name ties them to the target, the host, the pid and the pid's start time.
TEST_F(SafeFileWriterTest, OnlyLeftoversOfGoneWritersOfTheSameFileAreRemoved)
{
    const std::string path = PathOf("take.kob");
    // A live writer in this process; its file name gives the host, pid and start fields that the
    // cases below reuse.
    CSafeFileWriter live(path);
    ASSERT_TRUE(live.Open());
    // ".take.kob.tmp-" host "-" pid "-" start "-" random
    const std::string liveName = QFileInfo(QFile::decodeName(live.GetTemporaryPath().c_str())).fileName().toStdString();
    const std::string mark = ".take.kob.tmp-";
    ASSERT_EQ(liveName.compare(0, mark.size(), mark), 0) << liveName;
    const QStringList fields = QString::fromStdString(liveName.substr(mark.size())).split(QLatin1Char('-'));
    // The check holds only while no field itself contains a -.
    ASSERT_EQ(fields.size(), 4) << liveName;
    const std::string host = fields[0].toStdString();
    const std::string pid = fields[1].toStdString();
    const std::string start = fields[2].toStdString();
    ASSERT_EQ(pid, std::to_string(::getpid()));
    ASSERT_EQ(fields[3].size(), 8);
    const std::string dead = std::to_string(DeadPid());
    // Same pid but a start one later: the pid now belongs to another process, so that leftover's
    // writer is gone.
    const std::string laterStart = std::to_string(std::stoull(start) + 1);
    // Any host field that differs from this host's.
    const std::string otherHost = host == "00000000" ? "00000001" : "00000000";
    const auto name = [](const std::string& inHost, const std::string& inPid, const std::string& inStart) {
        return ".take.kob.tmp-" + inHost + "-" + inPid + "-" + inStart + "-0000abcd";
    };
    // removed tells whether the write below should delete the file. Only a name for take.kob, on
    // this host, in the exact five-part form, goes, and only when its pid is dead or its start
    // differs from that live process's start. A start of 0 with a live pid is kept.
    const struct {
        const char* what;
        std::string name;
        bool removed;
    } cases[] = {
        {"a gone writer", name(host, dead, start), true},
        {"its pid now another process", name(host, pid, laterStart), true},
        {"a live writer", name(host, pid, start), false},
        {"a live writer whose start was unknown", name(host, pid, "0"), false},
        {"another host's", name(otherHost, dead, start), false},
        {"another file's", ".other.kob.tmp-" + host + "-" + dead + "-" + start + "-0000abcd", false},
        {"a longer name", name(host, dead, start) + "0", false},
        {"no random part", ".take.kob.tmp-" + host + "-" + dead + "-" + start, false},
        {"not hidden", name(host, dead, start).substr(1), false},
    };
    // Each file holds its description as content; whether it is removed shows by its name.
    for (const auto& c : cases)
        Put(PathOf(c.name.c_str()), c.what);
    // A folder is no temporary file, whatever its name.
    const std::string folder = name(host, dead, "7");
    ASSERT_EQ(::mkdir(PathOf(folder.c_str()).c_str(), 0755), 0);

    std::string error;
    ASSERT_TRUE(CSafeFileWriter::WriteWhole(path, "new", 3, error)) << error;
    for (const auto& c : cases) {
        EXPECT_EQ(Entries().contains(QString::fromStdString(c.name)), !c.removed) << c.what;
    }
    EXPECT_TRUE(Entries().contains(QString::fromStdString(folder)));
    // The live writer's own temporary file survives another write of the same target.
    EXPECT_TRUE(Entries().contains(QString::fromStdString(liveName)));
    live.Discard();
    EXPECT_FALSE(Entries().contains(QString::fromStdString(liveName)));
}

// The disk fills up: before the first byte, inside the buffer (the failure
// shows only when the commit flushes it) and past it (a write fails).
TEST_F(SafeFileWriterTest, AFullDiskKeepsTheOlderFileAndLeavesNoTemporaryFile)
{
    // limit is the largest file size allowed while the writer runs; size is how many bytes are
    // written.
    const struct {
        const char* what;
        size_t size;
        uint64_t limit;
    } cases[] = {
        {"nothing fits", 100, 0},
        {"smaller than the buffer", 8192, 4096},
        {"one byte short", CSafeFileWriter::kBufferSize - 1, CSafeFileWriter::kBufferSize - 2},
        {"larger than the buffer", 5 * CSafeFileWriter::kBufferSize, 2 * CSafeFileWriter::kBufferSize + 100},
    };
    const std::string path = PathOf("take.kob");
    const std::string older = Pattern(300) + "older";
    for (const bool replacing : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (replacing ? ", replacing" : ", new"));
            ::unlink(path.c_str());
            if (replacing)
                Put(path, older);
            const std::string bytes = Pattern(c.size);
            CSafeFileWriter file(path);
            bool written = false;
            {
                // The limit lives only in this block, so the checks and the next case's Put run
                // without it.
                CFileSizeLimit full(c.limit);
                ASSERT_TRUE(full.IsSet());
                // && stops at the first failing step, so written is false whichever step hit the
                // limit. With one byte short, every Write fits in the buffer and only Commit's
                // flush hits the limit; larger than the buffer, flushes past 2 * kBufferSize + 100
                // bytes make a Write fail.
                written = file.Open() && file.Write(bytes.data(), bytes.size()) && file.Commit();
            }
            EXPECT_FALSE(written);
            EXPECT_EQ(file.GetError(), "File too large");
            EXPECT_FALSE(file.IsOpen());
            // A failed new file leaves no target; a failed replacement leaves the older bytes.
            EXPECT_EQ(Get(path), replacing ? older : "(missing)");
            EXPECT_EQ(Entries(), replacing ? QStringList{QStringLiteral("take.kob")} : QStringList());
            // Nothing more goes anywhere, and the first reason stays.
            EXPECT_FALSE(file.Write("x", 1));
            EXPECT_FALSE(file.Commit());
            EXPECT_EQ(file.GetError(), "File too large");
        }
    }
}

TEST_F(SafeFileWriterTest, ASizeOnDiskOtherThanWrittenIsNotCommitted)
{
    const std::string path = PathOf("take.kob");
    Put(path, "older");
    CSafeFileWriter file(path);
    ASSERT_TRUE(file.Open());
    const std::string bytes = Pattern(2 * CSafeFileWriter::kBufferSize);
    ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
    // Something cut the file after it was written.
    ASSERT_EQ(::truncate(file.GetTemporaryPath().c_str(), 10), 0);
    EXPECT_FALSE(file.Commit());
    // The 32768 in the text is the 2 * kBufferSize bytes written, which the commit finds missing
    // from the file on disk.
    EXPECT_EQ(file.GetError(), "only 10 of 32768 bytes reached the disk");
    EXPECT_EQ(Get(path), "older");
    // The temporary file is removed and the older target kept.
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("take.kob")});
}

TEST_F(SafeFileWriterTest, UnfinishedWritesLeaveNothing)
{
    const std::string path = PathOf("take.kob");
    Put(path, "older");
    {
        // Destroyed without Commit, this writer must remove its temporary file and leave the
        // target alone.
        CSafeFileWriter dropped(path);
        ASSERT_TRUE(dropped.Open());
        ASSERT_TRUE(dropped.Write(Pattern(3 * CSafeFileWriter::kBufferSize)));
    }
    CSafeFileWriter discarded(path);
    ASSERT_TRUE(discarded.Open());
    ASSERT_TRUE(discarded.WriteZeros(100));
    discarded.Discard();
    // After Discard there is nothing left to commit.
    EXPECT_FALSE(discarded.Commit());
    // Opened again, it starts over.
    ASSERT_TRUE(discarded.Open());
    ASSERT_TRUE(discarded.Write("abc", 3));
    ASSERT_TRUE(discarded.WriteZeros(2));
    ASSERT_TRUE(discarded.Commit());
    // Only the bytes since the second Open land: abc and two zero bytes, with the earlier 100
    // zeros gone.
    EXPECT_EQ(Get(path), std::string("abc\0\0", 5));
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("take.kob")});
}

TEST_F(SafeFileWriterTest, TargetsThatCannotBeWrittenSayWhy)
{
    ASSERT_TRUE(QDir(mDir.path()).mkdir(QStringLiteral("folder")));
    // The first two errors are strerror texts for a missing folder and a folder as target; an
    // empty path gets the writer's own message.
    const struct {
        std::string path;
        const char* error;
    } cases[] = {
        {PathOf("missing/take.kob"), "No such file or directory"},
        {PathOf("folder"), "Is a directory"},
        {std::string(), "the file has no name"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(CSafeFileWriter::WriteWhole(c.path, "x", 1, error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    // None of the failures leaves a temporary file.
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("folder")});
}

} // namespace
