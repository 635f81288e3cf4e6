#pragma once

#include "CardOpsFixture.h"
#include "KOBHeader.h"
#include "SimulatedCardArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

namespace NKDATest {

const char* const kConsoleFolder = "KORVID_KX-1600";
const char* const kCompleted = "Restore Project completed.";

inline stCardProject SmallProject(const std::string& inName, uint32_t inSeed, size_t inTakeBytes = 3000)
{
    CSimulatedCardModel model;
    stCardProject& project = model.AddProject(inName, stCardDate(2009, 1, 2, 3, 4, 5));
    project.AddFile(inName + ".prj", CSimulatedCardModel::PatternBytes(700, inSeed), stCardDate(2009, 1, 2, 3, 4, 6));
    project.AddTextFile("memo.txt", "memo of " + inName + "\n");
    project.AddFolder("Audio");
    project.AddFile("Audio/Take 1.wav", CSimulatedCardModel::PatternBytes(inTakeBytes, inSeed + 1));
    return project;
}

inline tBytes ArchiveOf(const stCardProject& inProject)
{
    return CSimulatedCardArchive::Archive(kConsoleFolder, inProject);
}

// The archive with every member path changed by inEdit.
inline tBytes RewrittenArchive(const tBytes& inArchive, const std::function<std::string(const std::string&)>& inEdit)
{
    std::vector<CSimulatedCardArchive::stMember> members;
    std::string error;
    if (!CSimulatedCardArchive::Parse(inArchive, members, error))
        return tBytes();
    tBytes archive;
    for (const CSimulatedCardArchive::stMember& member : members) {
        std::string path = member.mPath;
        if (member.mFolder && !path.empty() && path.back() == '/')
            path.pop_back();
        const tBytes header = CSimulatedCardArchive::Header(
            inEdit(path), member.mFolder, static_cast<uint32_t>(member.mData.size()), member.mTime, kConsoleFolder);
        archive.insert(archive.end(), header.begin(), header.end());
        archive.insert(archive.end(), member.mData.begin(), member.mData.end());
        archive.resize((archive.size() + 511) / 512 * 512, 0);
    }
    archive.resize(archive.size() + 1024, 0);
    return archive;
}

// Whether the card holds the project as given, item for item.
inline ::testing::AssertionResult SameProject(const stCardProject& inExpected, const stCardProject* inActual)
{
    if (inActual == nullptr)
        return ::testing::AssertionFailure() << inExpected.mName << " is not on the card";
    if (inExpected.mItems.size() != inActual->mItems.size())
        return ::testing::AssertionFailure()
               << inExpected.mName << ": " << inActual->mItems.size() << " items, not " << inExpected.mItems.size();
    for (const stCardItem& item : inExpected.mItems) {
        const stCardItem* found = inActual->Find(item.mPath);
        if (found == nullptr || found->mFolder != item.mFolder || found->mData != item.mData ||
            found->mDate != item.mDate)
            return ::testing::AssertionFailure() << inExpected.mName << ": " << item.mPath << " differs";
    }
    return ::testing::AssertionSuccess();
}

// The parts one after the other.
inline tBytes Cat(std::initializer_list<tBytes> inParts)
{
    tBytes bytes;
    for (const tBytes& part : inParts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// An extended record of the given kind and data, as tar writes one.
inline tBytes Record(char inType, const std::string& inData)
{
    CKOBHeader header;
    header.WriteFilePath("././@LongLink");
    header.WriteFileSize(static_cast<unsigned>(inData.size()));
    header.WriteTypeFlag(inType);
    header.WriteCheckSum();
    tBytes bytes(header.GetRawData(), header.GetRawData() + 512);
    bytes.insert(bytes.end(), inData.begin(), inData.end());
    bytes.resize((bytes.size() + 511) / 512 * 512, 0);
    return bytes;
}

inline std::string PaxPath(const std::string& inPath)
{
    const std::string body = " path=" + inPath + "\n";
    size_t length = body.size() + 2;
    if (std::to_string(length).size() != 2)
        length = body.size() + std::to_string(body.size() + 3).size();
    return std::to_string(length) + body;
}

// The archive with the members whose path ends with inEnd preceded by an
// extended record of inType holding inRecordData, and their own header
// naming inHeaderPath.
inline tBytes WithRecord(const stCardProject& inProject, const std::string& inEnd, char inType,
                         const std::string& inRecordData, const std::string& inHeaderPath)
{
    tBytes archive;
    for (const std::string& item : CSimulatedCardArchive::BackupOrder(inProject)) {
        tBytes member = CSimulatedCardArchive::Member(kConsoleFolder, inProject, item);
        const std::string path = CSimulatedCardArchive::MemberPath(kConsoleFolder, inProject.mName, item);
        if (path.size() >= inEnd.size() && path.compare(path.size() - inEnd.size(), inEnd.size(), inEnd) == 0) {
            const tBytes record = Record(inType, inRecordData);
            archive.insert(archive.end(), record.begin(), record.end());
            CKOBHeader header(member.data());
            header.WriteFilePath(inHeaderPath);
            header.WriteCheckSum();
            std::copy(header.GetRawData(), header.GetRawData() + 512, member.begin());
        }
        archive.insert(archive.end(), member.begin(), member.end());
        archive.resize((archive.size() + 511) / 512 * 512, 0);
    }
    archive.resize(archive.size() + 1024, 0);
    return archive;
}

// Every member a console could read from the bytes (sent, or an archive
// rewritten): each block at a member boundary before the end marker must be
// a plain header under "<console folder>/bank001/<project>/", with a prefix
// only under the ustar magic; and the bytes end at their end marker.
inline ::testing::AssertionResult AllInProject(const tBytes& inSent, const std::string& inProject)
{
    const std::string folder = std::string(kConsoleFolder) + "/bank001/" + inProject;
    const auto inFolder = [&folder](std::string inPath) {
        if (!inPath.empty() && inPath.front() == '/')
            inPath.erase(0, 1);
        if (inPath.compare(0, folder.size(), folder) != 0 ||
            (inPath.size() > folder.size() && inPath[folder.size()] != '/'))
            return false;
        return inPath.find("/../") == std::string::npos && inPath.find("/./") == std::string::npos &&
               inPath.find("//") == std::string::npos;
    };
    size_t at = 0;
    size_t members = 0;
    size_t firstEnd = 0;
    while (at + 512 <= inSent.size()) {
        const unsigned char* block = inSent.data() + at;
        if (std::all_of(block, block + 512, [](unsigned char c) { return c == 0; })) {
            if (firstEnd == 0 && at + 1024 <= inSent.size() &&
                std::all_of(block + 512, block + 1024, [](unsigned char c) { return c == 0; }))
                firstEnd = at;
            // Tar readers stop at a lone one.
            else if (firstEnd == 0)
                return ::testing::AssertionFailure() << "a zero block before the end at byte " << at;
            at += 512;
            continue;
        }
        const CKOBHeader header(block);
        if (!header.IsLegal())
            return ::testing::AssertionFailure() << "no header at byte " << at;
        const char type = static_cast<char>(block[156]);
        const std::string name(reinterpret_cast<const char*>(block),
                               strnlen(reinterpret_cast<const char*>(block), 100));
        // A prefix only under the ustar magic, which every reader takes as one.
        const bool prefix = block[345] != 0;
        if (type == 'L' || type == 'K' || type == 'x' || type == 'g' || !inFolder(header.GetFilePath()) ||
            (prefix ? std::memcmp(block + 257, "ustar", 6) != 0 : !inFolder(name)))
            return ::testing::AssertionFailure() << "sent " << header.GetFilePath() << " (type " << type << ")";
        ++members;
        at += 512 + CKOBHeader::DataBlocks(header.GetFileSize()) * 512;
    }
    if (members == 0)
        return ::testing::AssertionFailure() << "no member sent";
    if (firstEnd + 1024 != inSent.size())
        return ::testing::AssertionFailure() << "the end marker at " << firstEnd << " of " << inSent.size();
    return ::testing::AssertionSuccess();
}

// Every folder in the bytes, up to their first zero block, has a header of
// inType with its '/' and a size of 0, every file one of type '0', and there
// are inFolders folders.
inline ::testing::AssertionResult FoldersAs(const tBytes& inBytes, char inType, size_t inFolders)
{
    std::vector<CSimulatedCardArchive::stMember> members;
    std::string error;
    if (!CSimulatedCardArchive::Parse(inBytes, members, error))
        return ::testing::AssertionFailure() << error;
    size_t folders = 0;
    for (const CSimulatedCardArchive::stMember& member : members) {
        if (member.mFolder && (member.mType != inType || member.mPath.back() != '/' || member.mSize != 0))
            return ::testing::AssertionFailure()
                   << member.mPath << ": type '" << member.mType << "', size " << member.mSize;
        if (!member.mFolder && member.mType != '0')
            return ::testing::AssertionFailure() << member.mPath << ": type '" << member.mType << "'";
        folders += member.mFolder ? 1 : 0;
    }
    if (folders != inFolders)
        return ::testing::AssertionFailure() << folders << " folders, not " << inFolders;
    return ::testing::AssertionSuccess();
}

class CRestoreFixture : public CCardOpsFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(mFolder.isValid()); }

    QString WriteArchive(const QString& inFileName, const tBytes& inBytes)
    {
        const QString path = mFolder.path() + QLatin1Char('/') + inFileName;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(inBytes.data()), static_cast<qint64>(inBytes.size()));
        return path;
    }

    static tBytes ReadFile(const QString& inPath)
    {
        QFile file(inPath);
        if (!file.open(QIODevice::ReadOnly))
            return tBytes();
        const QByteArray data = file.readAll();
        return tBytes(data.begin(), data.end());
    }

    QStringList FolderContents() const
    {
        return QDir(mFolder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    static QSet<CProgressWidget*> ProgressWindows()
    {
        QSet<CProgressWidget*> found;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* progress = dynamic_cast<CProgressWidget*>(widget))
                found.insert(progress);
        }
        return found;
    }

    // Starts a restore as the browsers do; false when none started.
    bool StartRestore(const QStringList& inPaths)
    {
        const QSet<CProgressWidget*> before = ProgressWindows();
        const size_t steps = mProgress.mSteps.size();
        Manager().RestoreProjects(mToken, inPaths);
        for (CProgressWidget* widget : ProgressWindows()) {
            if (!before.contains(widget))
                mRestoreWindow = widget;
        }
        mProgress.Watch(mRestoreWindow);
        if (mRestoreWindow == nullptr)
            return false;
        // Started: the window was told so (it may have ended already).
        QCoreApplication::sendPostedEvents(mRestoreWindow);
        for (size_t i = steps; i < mProgress.mSteps.size(); ++i) {
            if (mProgress.mSteps[i].mText == "Requesting Project Restore")
                return true;
        }
        return false;
    }

    // Waits for the restore's end: whenever the console and the host have
    // nothing more to say and the restore still waits, its deadline passes.
    bool FinishRestore()
    {
        for (int turn = 0; turn < 20; ++turn) {
            if (!mHost.Settle())
                return false;
            if (Manager().GetStatus(mToken) != kProjMgrStatus_Restore) {
                // What the restore showed last was posted before it ended.
                QCoreApplication::sendPostedEvents();
                return mHost.Settle();
            }
            if (!PassDeadline())
                return false;
        }
        return false;
    }

    bool Restore(const QStringList& inPaths) { return StartRestore(inPaths) && FinishRestore(); }

    // Replies with the letter: the inNth (from 1) is handed to inFault,
    // which may change it or clear it (lost).
    void FaultReply(uint8_t inLetter, int inNth, std::function<void(tBytes&)> inFault)
    {
        auto seen = std::make_shared<std::atomic<int>>(0);
        mConsole->SetReplyFilter([seen, inLetter, inNth, inFault](tBytes& ioReply) {
            if (ioReply.size() > 5 && ioReply[5] == inLetter && ++*seen == inNth)
                inFault(ioReply);
        });
    }

    std::vector<std::string> DeleteRequests() const
    {
        std::vector<std::string> names;
        for (const stCardRequest& request : Requests(0x16))
            names.push_back(request.mText);
        return names;
    }

    QTemporaryDir mFolder;
    CProgressWidget* mRestoreWindow = nullptr;
};

} // namespace NKDATest
