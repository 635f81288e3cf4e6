// Listings and file transfers of the card service, both ways, driven with
// raw frames as a backup, a restore and the memo editor send them.
#include "SimulatedCardFixture.h"

#include "ChildStacks.h"
#include "MIDIUtils.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace NKDATest;

// kProject is Live Show's folder on a default KX-1600 console; kDate is the date shown for the
// typical project's items.
const char* const kProject = "/KORVID_KX-1600/bank001/Live Show";
const char* const kDate = "2007/03/05 09:07:00";

// Listings show this date as 2009/01/02 03:04:05, and the tar test reads it as UTC.
stCardDate LoopDate()
{
    return stCardDate(2009, 1, 2, 3, 4, 5);
}

// The added 100-byte file under Audio/Loops also gives the Loops folder, which the listings show
// with LoopDate.
CSimulatedCardModel LiveShow()
{
    CSimulatedCardModel card;
    card.AddTypicalProject("Live Show")
        .AddFile("Audio/Loops/Beat.wav", CSimulatedCardModel::PatternBytes(100, 9), LoopDate());
    card.mCurrentProject = "Live Show";
    return card;
}

// The std::string is built from a byte range, so NULs inside the field are kept and compared.
std::string Field(const tBytes& inBlock, size_t inAt, size_t inWidth)
{
    return std::string(inBlock.begin() + static_cast<std::ptrdiff_t>(inAt),
                       inBlock.begin() + static_cast<std::ptrdiff_t>(inAt + inWidth));
}

// The header's bytes as signed values, its checksum field counted as blanks.
int SignedSum(const tBytes& inHeader)
{
    // Each byte is added as int8_t, so bytes at 0x80 and above count as negative. The eight
    // checksum bytes, 148 to 155, count as blanks: a header of zeros adds 8 × 32 = 256.
    int sum = 0;
    for (size_t i = 0; i < 512; ++i)
        sum += i >= 148 && i < 156 ? ' ' : static_cast<int8_t>(inHeader[i]);
    return sum;
}

class SimulatedCardTransferTest : public CSimulatedCardFixture
{
protected:
    void SetUp() override { Start(stConsoleConfig(), LiveShow()); }

    // The listing of a folder: its fragments joined, after checking their
    // frames, counters and the closing 'Q'.
    std::string List(uint8_t inToken, const std::string& inPath)
    {
        // Every reply but the last must be a 0x50 fragment with the token and a counter of i &
        // 0x7F, so counters wrap from 127 to 0. Its payload runs from index 8 up to the checksum.
        // The last reply must be the closing 0x51 frame; with no replies, that check fails and the
        // text is empty.
        const std::vector<tBytes> replies = mHost->Exchange(PathRequest(0x10, inToken, inPath));
        std::string xml;
        for (size_t i = 0; i + 1 < replies.size(); ++i) {
            const tBytes& fragment = replies[i];
            EXPECT_EQ(HexOf(tBytes{0xF0, 0x7D, 0x7F, 0x21, 0x00, 0x50, inToken, static_cast<uint8_t>(i & 0x7F)}),
                      HexOf(tBytes(fragment.begin(), fragment.begin() + 8)));
            // The checksum sits second from the end, before F7.
            EXPECT_EQ(FrameChecksum(fragment), fragment[fragment.size() - 2]);
            xml.append(fragment.begin() + 8, fragment.end() - 2);
        }
        EXPECT_EQ(HexOf(StorageFrame(0x51, tBytes{inToken})), replies.empty() ? "" : HexOf(replies.back()));
        return xml;
    }

    // Asks for a file and takes its packets, acknowledging each; the
    // packet numbered inNakAt is first asked for again. The member bytes.
    tBytes Fetch(uint8_t inToken, const std::string& inPath, int inNakAt = -1)
    {
        // Packets are read one at a time with Next, because the card sends the next packet only
        // after the answer to this one. The expected counter wraps at 128, as in the listing.
        mHost->Send(PathRequest(0x11, inToken, inPath));
        tBytes member;
        for (uint8_t expected = 0;; expected = static_cast<uint8_t>((expected + 1) & 0x7F)) {
            tBytes packet = mHost->Next();
            // An empty result from a Next time-out also lands here; a well-formed end packet has
            // exactly 10 bytes.
            if (packet.size() < 10) {
                ADD_FAILURE() << "no packet " << int(expected) << " of " << inPath;
                return member;
            }
            EXPECT_EQ(inToken, packet[6]);
            EXPECT_EQ(expected, packet[7]);
            EXPECT_EQ(FrameChecksum(packet), packet[packet.size() - 2]);
            // Code 1 asks for the same packet again, and the card must resend it byte for byte
            // before the real acknowledgement.
            if (inNakAt == expected) {
                mHost->Send(AckNak(inToken, expected, 1, "short packet"));
                EXPECT_EQ(HexOf(packet), HexOf(mHost->Next())) << "sent again unchanged";
            }
            mHost->Send(AckNak(inToken, expected, 0, "no error"));
            // After 0x55, end of file, has been acknowledged, nothing more may arrive.
            if (packet[5] == 0x55) {
                EXPECT_EQ(10u, packet.size());
                EXPECT_TRUE(mHost->Settle().empty()) << "nothing after the end of " << inPath;
                return member;
            }
            EXPECT_EQ(0x54, packet[5]);
            // The packed length takes five bytes, indices 8 to 12, and data starts at 13. The
            // frame is therefore 13 + packed + checksum + F7: for 448 bytes, packed to 512, that
            // is 527, which is packed + 15.
            const uint32_t packed = CMIDIUtils::UnpackUint32(&packet[8]);
            EXPECT_EQ(packed + 15, packet.size());
            // The buffer is sized for the worst case, then cut to the byte count the conversion
            // returns.
            tBytes data(static_cast<size_t>(CMIDIUtils::BytesNeededToUnpack7BitData(static_cast<int>(packed))));
            data.resize(
                static_cast<size_t>(CMIDIUtils::Convert7BitTo8Bit(&packet[13], data.data(), static_cast<int>(packed))));
            member.insert(member.end(), data.begin(), data.end());
        }
    }

    // Sends a stream as the restore does: file send request, 256-byte
    // pieces, end of file. The replies to the end of file.
    std::vector<tBytes> Upload(uint8_t inToken, const tBytes& inStream)
    {
        // The file send request must get a single 0x52 reply with the token. Each piece must then
        // be acknowledged with 0x53, the token, its number and code 0.
        EXPECT_EQ(std::vector<std::string>{HexOf(StorageFrame(0x52, tBytes{inToken}))},
                  Exchange(StorageFrame(0x12, tBytes{inToken, 0x41})));
        uint8_t packet = 0;
        for (size_t at = 0; at < inStream.size(); at += 256) {
            const std::vector<tBytes> replies = mHost->Exchange(DataPacket(inToken, packet, inStream, at));
            EXPECT_EQ(std::vector<std::string>{HexOf(StorageFrame(0x53, tBytes{inToken, packet, 0}))}, HexOf(replies));
            // Piece numbers wrap at 128. A 600-byte stream goes as pieces 0, 1 and 2, and the end
            // of file carries 3.
            packet = static_cast<uint8_t>((packet + 1) & 0x7F);
        }
        return mHost->Exchange(StorageFrame(0x55, tBytes{inToken, packet}));
    }

    static tBytes DataPacket(uint8_t inToken, uint8_t inPacket, const tBytes& inStream, size_t inAt)
    {
        // The last piece is whatever remains, e.g. 600 − 512 = 88 bytes.
        const int length = static_cast<int>(std::min<size_t>(256, inStream.size() - inAt));
        tBytes packed(static_cast<size_t>(CMIDIUtils::BytesNeededToPack8BitData(length)));
        CMIDIUtils::Convert8BitTo7Bit(&inStream[inAt], packed.data(), length);
        tBytes body{inToken, inPacket, 0, 0, 0, 0, 0};
        // PackUint32 fills body[2] to body[6] with the packed length, the same five bytes Fetch
        // unpacks.
        CMIDIUtils::PackUint32(static_cast<uint32_t>(packed.size()), &body[2]);
        return StorageFrame(0x54, Concat(body, packed));
    }
};

TEST_F(SimulatedCardTransferTest, ListsAProjectFolderByFolder)
{
    const std::string entry = std::string("<date>") + kDate + "</date>";
    // A listing names the listed folder itself by its parent dir, name, date and size 0. Then come
    // its files and after them its folders, also with size 0.
    EXPECT_EQ("<dirlist><dir>/KORVID_KX-1600/bank001</dir><name>Live Show</name>" + entry +
                  "<size>0</size><file><name>Live Show.prj</name>" + entry +
                  "<size>1234</size></file><file><name>memo.txt</name>" + entry +
                  "<size>18</size></file><directory><name>Audio</name>" + entry +
                  "<size>0</size></directory></dirlist>",
              List(1, kProject));
    EXPECT_EQ("<dirlist><dir>/KORVID_KX-1600/bank001/Live Show</dir><name>Audio</name>" + entry +
                  "<size>0</size><file><name>Take 1.wav</name>" + entry +
                  "<size>1000</size></file><file><name>Take 2.wav</name>" + entry +
                  "<size>600</size></file><directory><name>Loops</name><date>2009/01/02 03:04:05</date>"
                  "<size>0</size></directory></dirlist>",
              List(2, std::string(kProject) + "/Audio"));
    EXPECT_EQ("<dirlist><dir>/KORVID_KX-1600/bank001/Live Show/Audio</dir><name>Loops</name><date>2009/01/02 "
              "03:04:05</date><size>0</size><file><name>Beat.wav</name><date>2009/01/02 03:04:05</date>"
              "<size>100</size></file></dirlist>",
              List(3, std::string(kProject) + "/Audio/Loops/"));
    EXPECT_EQ("<dirlist><dir>/KORVID_KX-1600</dir><name>bank001</name>" + entry +
                  "<size>0</size><directory><name>Live Show</name>" + entry + "<size>0</size></directory></dirlist>",
              List(4, "/KORVID_KX-1600/bank001"));

    // A file or a folder that is not there: status 3 with the token.
    for (const std::string& path : {std::string(kProject) + "/memo.txt", std::string(kProject) + "/Video",
                                    std::string("/KORVID_KX-1600/bank001/Other")}) {
        // memo.txt is a file shown in the listing above, yet a listing request for it gets status
        // 3 just like the absent Video and Other folders.
        EXPECT_EQ(std::vector<std::string>{HexOf(StorageFrame(0x53, tBytes{5, 0, 3}))},
                  Exchange(PathRequest(0x10, 5, path)))
            << path;
    }
}

TEST_F(SimulatedCardTransferTest, FragmentCountersWrapAfter127)
{
    const std::string whole = List(1, kProject);
    // One byte a fragment; at over 256 bytes, the counters in List pass 127 at least twice.
    mCard->SetFragmentSize(1);
    ASSERT_GT(whole.size(), 256u);
    EXPECT_EQ(whole, List(2, kProject)) << "one byte a fragment, counters 0..127, 0..";
}

TEST_F(SimulatedCardTransferTest, SendsAProjectFileByFileAsABackupDoes)
{
    // Folder after folder, the project file last.
    const std::vector<std::string> all = {"",
                                          "memo.txt",
                                          "Audio",
                                          "Audio/Take 1.wav",
                                          "Audio/Take 2.wav",
                                          "Audio/Loops",
                                          "Audio/Loops/Beat.wav",
                                          "Live Show.prj"};
    // The project folder comes first, each folder before its contents, and the project file last.
    EXPECT_EQ(all, CSimulatedCardArchive::BackupOrder(mCard->GetModel().mProjects[0]));

    tBytes archive;
    for (const std::string& item : all) {
        const std::string path = item.empty() ? kProject : std::string(kProject) + "/" + item;
        // Take 1.wav is sent with a NAK at packet 2, so the resend path is taken in the middle of
        // a file.
        const tBytes member = Fetch(7, path, item == "Audio/Take 1.wav" ? 2 : -1);
        EXPECT_EQ(HexOf(mCard->BuildMember("Live Show", item)), HexOf(member)) << item;
        archive.insert(archive.end(), member.begin(), member.end());
        // Each member is padded to a whole number of 512-byte blocks before the next one.
        archive.resize((archive.size() + 511) / 512 * 512, 0);
    }
    // Two zero blocks close the archive after the last member.
    archive.resize(archive.size() + 1024, 0);
    EXPECT_TRUE(archive == mCard->BuildArchive("Live Show")) << "the archive a backup writes";
    EXPECT_FALSE(mCard->IsSendingFile());

    // The memo's header, field by field.
    const tBytes memo(mCard->BuildMember("Live Show", "memo.txt"));
    // The header is one block; the 18 data bytes follow, and BuildMember does not pad them.
    ASSERT_EQ(512u + 18u, memo.size());
    EXPECT_EQ(std::string("KORVID_KX-1600/bank001/Live Show/memo.txt") + std::string(59, '\0'), Field(memo, 0, 100));
    EXPECT_EQ(std::string("   666 \0", 8), Field(memo, 100, 8));
    EXPECT_EQ(std::string("     0 \0", 8), Field(memo, 108, 8));
    EXPECT_EQ(std::string("     0 \0", 8), Field(memo, 116, 8));
    // The size is octal: 22 octal is 18, the memo's length.
    EXPECT_EQ(std::string("        22 \0", 12), Field(memo, 124, 12));
    EXPECT_EQ(std::string("10572756664\0", 12), Field(memo, 136, 12));
    // Type '0' marks a regular file.
    EXPECT_EQ("0", Field(memo, 156, 1));
    EXPECT_EQ(std::string("ustar\0\0\0", 8), Field(memo, 257, 8));
    EXPECT_EQ(" KX-1600" + std::string(23, ' ') + std::string(1, '\0'), Field(memo, 265, 32));
    EXPECT_EQ(" KORVID" + std::string(24, ' ') + std::string(1, '\0'), Field(memo, 297, 32));
    EXPECT_EQ(std::string(512 - 329, '\0'), Field(memo, 329, 512 - 329));
    // The six octal digits of the checksum field must equal SignedSum of the same header.
    EXPECT_EQ(SignedSum(memo), std::stoi(Field(memo, 148, 6), nullptr, 8));
    EXPECT_EQ(std::string(" \0", 2), Field(memo, 154, 2));
    EXPECT_EQ("Memo of Live Show\n", Field(memo, 512, 18));

    const tBytes folder(mCard->BuildMember("Live Show", "Audio"));
    ASSERT_EQ(512u, folder.size());
    EXPECT_EQ(std::string("KORVID_KX-1600/bank001/Live Show/Audio/\0", 40), Field(folder, 0, 40));
    // A folder is a header alone, with type '5' and size 0, and its name ends with '/'.
    EXPECT_EQ("5", Field(folder, 156, 1));
    EXPECT_EQ(std::string("         0 \0", 12), Field(folder, 124, 12));
}

TEST_F(SimulatedCardTransferTest, ItsArchivesAreReadByGnuTar)
{
    mCard->EditModel([](CSimulatedCardModel& card) {
        // A path over 100 characters needs the prefix field.
        card.mProjects[0].AddFile("Audio/" + std::string(90, 'L') + "/take.wav", tBytes{1, 2, 3});
    });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("Live Show.kob"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const tBytes archive = mCard->BuildArchive("Live Show");
    file.write(reinterpret_cast<const char*>(archive.data()), static_cast<qint64>(archive.size()));
    file.close();

    QProcess tar;
    // tar must exit with 0 and no stderr output. Then each item is checked on disk for kind, time
    // and content against the model.
    tar.start("tar", QStringList() << "-xf" << file.fileName() << "-C" << dir.path());
    // A non-empty result means tar did not finish in 60 s and is reported as the failure.
    const std::string hung = NKDATest::WaitOrKillWithStacks(tar, 60000);
    ASSERT_TRUE(hung.empty()) << hung;
    EXPECT_EQ(0, tar.exitCode());
    EXPECT_EQ("", tar.readAllStandardError().toStdString());

    const CSimulatedCardModel card = mCard->GetModel();
    const stCardProject& project = card.mProjects[0];
    const QString root = dir.filePath("KORVID_KX-1600/bank001/Live Show/");
    for (const stCardItem& item : project.mItems) {
        const QFileInfo info(root + QString::fromStdString(item.mPath));
        ASSERT_TRUE(info.exists()) << item.mPath;
        EXPECT_EQ(item.mFolder, info.isDir()) << item.mPath;
        // Folders take the time of the files extracted into them later.
        if (item.mFolder)
            continue;
        EXPECT_EQ(item.mDate.ToEpoch(), info.lastModified().toSecsSinceEpoch()) << item.mPath;
        QFile extracted(info.filePath());
        ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
        const QByteArray bytes = extracted.readAll();
        EXPECT_TRUE(tBytes(bytes.begin(), bytes.end()) == item.mData) << item.mPath;
    }
    // Beat.wav's time must match LoopDate read as UTC.
    EXPECT_EQ(QDateTime(QDate(2009, 1, 2), QTime(3, 4, 5), Qt::UTC).toSecsSinceEpoch(),
              QFileInfo(root + "Audio/Loops/Beat.wav").lastModified().toSecsSinceEpoch());
}

TEST_F(SimulatedCardTransferTest, PacesPacketsByTheHostsAnswers)
{
    const std::string take = std::string(kProject) + "/Audio/Take 1.wav";
    // 448 bytes pack into 448 × 8 / 7 = 512 bytes, so the first frame is 512 + 15 long.
    mCard->SetPacketDataSize(448);
    mHost->Send(PathRequest(0x11, 3, take));
    tBytes first = mHost->Next();
    ASSERT_EQ(512u + 15u, first.size()) << "448 bytes fill 512 packed";
    EXPECT_TRUE(mHost->Settle().empty()) << "no second packet before the answer";

    // An answer for another packet is not the one awaited.
    mHost->Send(AckNak(3, 5, 0, "no error"));
    EXPECT_TRUE(mHost->Settle().empty());
    mHost->Send(AckNak(3, 0, 0, "no error"));
    const tBytes second = mHost->Next();
    ASSERT_GT(second.size(), 8u);
    EXPECT_EQ(1, second[7]);

    // Codes other than 0 and 1 end the transfer.
    mHost->Send(AckNak(3, 1, 11, "Abort"));
    mHost->Send(AckNak(3, 1, 0, "no error"));
    mHost->Send(AckNak(3, 1, 1, "no error"));
    EXPECT_TRUE(mHost->Settle().empty());
    EXPECT_FALSE(mCard->IsSendingFile());

    // A file request starts afresh.
    mHost->Send(PathRequest(0x11, 4, take));
    const tBytes again = mHost->Next();
    ASSERT_EQ(first.size(), again.size());
    EXPECT_EQ(4, again[6]);
    EXPECT_EQ(0, again[7]);
    EXPECT_TRUE(std::equal(first.begin() + 8, first.end() - 2, again.begin() + 8));
    EXPECT_TRUE(mCard->IsSendingFile());

    // A file the listing shows but that cannot be read.
    mCard->SetMissingFile(take);
    EXPECT_EQ(std::vector<std::string>{HexOf(StorageFrame(0x53, tBytes{5, 0, 3}))},
              Exchange(PathRequest(0x11, 5, take)));
}

// A project as a backup of another card stored it, to restore here.
stCardProject OldTour()
{
    // Built in a separate model, so the card under test does not have this project until it is
    // restored.
    CSimulatedCardModel other;
    stCardProject& project = other.AddTypicalProject("Old Tour", LoopDate());
    project.AddFile("Empty.txt", tBytes(), LoopDate());
    // Over 128 packets of 256 bytes: the packet numbers wrap.
    project.AddFile("Audio/Long.wav", CSimulatedCardModel::PatternBytes(40000, 5), LoopDate());
    // A member path over 100 characters, in the prefix field.
    project.AddFile("Audio/" + std::string(90, 'L') + "/take.wav", tBytes{1, 2, 3}, LoopDate());
    return project;
}

void ExpectSameProject(const stCardProject& inExpected, const stCardProject* inActual)
{
    // Items are matched by path, so their order may differ; a restored project is never protected.
    ASSERT_NE(nullptr, inActual);
    EXPECT_EQ(inExpected.mDate, inActual->mDate);
    EXPECT_FALSE(inActual->mProtected);
    ASSERT_EQ(inExpected.mItems.size(), inActual->mItems.size());
    for (const stCardItem& item : inExpected.mItems) {
        const stCardItem* found = inActual->Find(item.mPath);
        ASSERT_NE(nullptr, found) << item.mPath;
        EXPECT_EQ(item.mFolder, found->mFolder) << item.mPath;
        EXPECT_TRUE(item.mData == found->mData) << item.mPath;
        EXPECT_EQ(item.mDate, found->mDate) << item.mPath;
    }
}

TEST_F(SimulatedCardTransferTest, TakesARestoredProject)
{
    const stCardProject tour = OldTour();
    const tBytes archive = CSimulatedCardArchive::Archive("KORVID_KX-1600", tour);
    // Over 129 pieces, the end-of-file number wraps as well.
    ASSERT_GT(archive.size(), 129u * 256u);

    // Exclusive access is taken first with token 1, and given back after the upload with token 2.
    EXPECT_EQ(std::vector<std::string>{"F0 7D 7F 21 00 53 00 00 00 70 F7"}, Exchange(StorageFrame(0x14, tBytes{1})));
    // The end of file carries the next number after the last piece: (size + 255) / 256 pieces, mod
    // 128. A 600-byte stream gives 3.
    const uint8_t last = static_cast<uint8_t>((archive.size() + 255) / 256 % 128);
    // The status of the end of file, then the project-added notice.
    EXPECT_EQ(
        (std::vector<std::string>{HexOf(StorageFrame(0x53, tBytes{4, last, 0})), "F0 7D 7F 21 00 41 01 00 63 F7"}),
        HexOf(Upload(4, archive)));
    ExpectSameProject(tour, mCard->GetModel().FindProject("Old Tour"));
    EXPECT_FALSE(mCard->IsReceivingFile());
    ASSERT_EQ(1u, mCard->GetUploads().size());
    EXPECT_TRUE(archive == mCard->GetUploads()[0]);
    // The release reply carries 04, the upload's token, at index 6.
    EXPECT_EQ(std::vector<std::string>{"F0 7D 7F 21 00 53 04 00 00 74 F7"}, Exchange(StorageFrame(0x14, tBytes{2})));

    // Restored again over itself: the project is made anew, in its place.
    mCard->EditModel([](CSimulatedCardModel& card) { card.FindProject("Old Tour")->AddTextFile("extra.txt", "x"); });
    // extra.txt must be gone afterwards, because ExpectSameProject compares item counts. The
    // project count stays at 2, Live Show and Old Tour.
    const std::vector<tBytes> replies = Upload(5, archive);
    ASSERT_EQ(2u, replies.size());
    EXPECT_EQ(0, replies[0][8]);
    ExpectSameProject(tour, mCard->GetModel().FindProject("Old Tour"));
    EXPECT_EQ(2u, mCard->GetModel().mProjects.size());
}

// A folder's header in either form a console's config chooses: type '5', or
// type '0' as a file's; the path ends with '/' and the size is 0 both ways,
// and the console takes its own backup of that form back.
TEST_F(SimulatedCardTransferTest, SendsFolderHeadersInTheFormItsConfigChooses)
{
    // Each case builds a fresh console through Start, so GetUploads below holds just that case's
    // upload.
    struct stCase {
        const char* mName;
        bool mFoldersAsFiles;
        const char* mType;
    };
    const stCase cases[] = {{"type 5", false, "5"}, {"type 0 with a slash", true, "0"}};
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mName);
        stConsoleConfig config;
        config.mFoldersAsFiles = c.mFoldersAsFiles;
        Start(config, LiveShow());

        const tBytes folder = Fetch(1, std::string(kProject) + "/Audio");
        EXPECT_EQ(HexOf(mCard->BuildMember("Live Show", "Audio")), HexOf(folder));
        ASSERT_EQ(512u, folder.size());
        EXPECT_EQ(std::string("KORVID_KX-1600/bank001/Live Show/Audio/") + std::string(61, '\0'),
                  Field(folder, 0, 100));
        // Folders get mode 777 in both forms, against 666 for the memo.
        EXPECT_EQ(std::string("   777 \0", 8), Field(folder, 100, 8));
        EXPECT_EQ(std::string("     0 \0", 8), Field(folder, 108, 8));
        EXPECT_EQ(std::string("     0 \0", 8), Field(folder, 116, 8));
        EXPECT_EQ(std::string("         0 \0", 12), Field(folder, 124, 12));
        EXPECT_EQ(std::string("10572756664\0", 12), Field(folder, 136, 12));
        EXPECT_EQ(c.mType, Field(folder, 156, 1));
        EXPECT_EQ(std::string(100, '\0'), Field(folder, 157, 100)) << "no link";
        EXPECT_EQ(std::string("ustar\0\0\0", 8), Field(folder, 257, 8));
        EXPECT_EQ(" KX-1600" + std::string(23, ' ') + std::string(1, '\0'), Field(folder, 265, 32));
        EXPECT_EQ(" KORVID" + std::string(24, ' ') + std::string(1, '\0'), Field(folder, 297, 32));
        EXPECT_EQ(std::string(512 - 329, '\0'), Field(folder, 329, 512 - 329));
        // Six octal digits after blanks, a blank and a NUL: the sum of the
        // bytes with the field itself counted as blanks.
        char checksum[8];
        // %6o writes the sum right-aligned in six octal digits, padded with blanks.
        std::snprintf(checksum, sizeof(checksum), "%6o", SignedSum(folder));
        EXPECT_EQ(std::string(checksum) + std::string(" \0", 2), Field(folder, 148, 8));

        // The project folder and a folder below a folder alike.
        for (const std::string& item : {std::string(), std::string("Audio/Loops")}) {
            const tBytes header = Fetch(2, item.empty() ? kProject : std::string(kProject) + "/" + item);
            ASSERT_EQ(512u, header.size()) << item;
            // MemberPath joins the model folder, bank, project and item; an empty item gives the
            // project folder itself.
            const std::string path = CSimulatedCardArchive::MemberPath("KORVID_KX-1600", "Live Show", item) + "/";
            EXPECT_EQ(path + std::string(100 - path.size(), '\0'), Field(header, 0, 100)) << item;
            EXPECT_EQ(c.mType, Field(header, 156, 1)) << item;
            EXPECT_EQ(std::string("         0 \0", 12), Field(header, 124, 12)) << item;
        }

        // Its own backup taken back: the folders are folders again.
        const tBytes archive = mCard->BuildArchive("Live Show");
        const CSimulatedCardModel before = mCard->GetModel();
        // Index 8 of the first reply is the end-of-file status, which must be 0.
        EXPECT_EQ(0, Upload(3, archive)[0][8]);
        ExpectSameProject(before.mProjects[0], mCard->GetModel().FindProject("Live Show"));
        ASSERT_EQ(1u, mCard->GetUploads().size());
        EXPECT_TRUE(archive == mCard->GetUploads()[0]);
    }
}

TEST_F(SimulatedCardTransferTest, ChecksTheRestoresPackets)
{
    const tBytes archive = CSimulatedCardArchive::Archive("KORVID_KX-1600", OldTour());
    // The lambda returns token, packet number and code, the bytes from index 6 up to the checksum,
    // or "?" unless exactly one reply came.
    const auto status = [this](const tBytes& inRequest) {
        const std::vector<tBytes> replies = mHost->Exchange(inRequest);
        return replies.size() == 1 ? HexOf(tBytes(replies[0].begin() + 6, replies[0].end() - 2)) : "?";
    };

    // Code 4 answers a data packet with no file send open, a packet with another token and one out
    // of order.
    EXPECT_EQ("06 00 04", status(DataPacket(6, 0, archive, 0))) << "no file send request";
    Exchange(StorageFrame(0x12, tBytes{6, 0x41}));
    EXPECT_EQ("07 00 04", status(DataPacket(7, 0, archive, 0))) << "another token";
    EXPECT_EQ("06 01 04", status(DataPacket(6, 1, archive, 0))) << "out of order";
    // One refusal with code 1, to be sent again; the same packet 0 is then accepted.
    mCard->FailRequests(0x54, 1);
    EXPECT_EQ("06 00 01", status(DataPacket(6, 0, archive, 0))) << "to be sent again";
    EXPECT_EQ("06 00 00", status(DataPacket(6, 0, archive, 0)));
    EXPECT_EQ("06 00 00", status(DataPacket(6, 0, archive, 0))) << "a repeat, not stored twice";
    EXPECT_EQ("repeated packet, not stored again", mCard->GetLog().back().mProblem);
    // Packet 1 carries bytes 256 to 511 of the archive.
    EXPECT_EQ("06 01 00", status(DataPacket(6, 1, archive, 256)));
    // The end of file claims number 3 where 2 is next, so it is refused with code 4 and the
    // receive stays open.
    EXPECT_EQ("06 03 04", status(StorageFrame(0x55, tBytes{6, 3}))) << "end of file out of order";
    EXPECT_TRUE(mCard->IsReceivingFile());
    // The upload so far holds just the two accepted pieces, the first 512 bytes.
    EXPECT_TRUE(tBytes(archive.begin(), archive.begin() + 512) == mCard->GetUploads().back());

    // Cancelled: what came is thrown away.
    mHost->Send(AckNak(6, 0, 11, "Abort"));
    EXPECT_TRUE(mHost->Settle().empty());
    EXPECT_FALSE(mCard->IsReceivingFile());
    EXPECT_EQ(nullptr, mCard->GetModel().FindProject("Old Tour"));
    // After the abort, an end of file finds no open receive: code 4.
    EXPECT_EQ("06 02 04", status(StorageFrame(0x55, tBytes{6, 2})));

    // A damaged header: refused as malformed, the card unchanged.
    tBytes damaged = archive;
    // Byte 600 lies in the archive's second 512-byte block.
    damaged[600] ^= 0x20;
    // The refusal comes only on the end of file, with code 9, after every piece was acknowledged.
    EXPECT_EQ(std::vector<std::string>{HexOf(
                  StorageFrame(0x53, tBytes{8, static_cast<uint8_t>((damaged.size() + 255) / 256 % 128), 9}))},
              HexOf(Upload(8, damaged)));
    EXPECT_EQ(nullptr, mCard->GetModel().FindProject("Old Tour"));
    EXPECT_EQ(1u, mCard->GetModel().mProjects.size());
}

TEST_F(SimulatedCardTransferTest, TakesAMemoAsTheMemoEditorSendsIt)
{
    const std::string memo = std::string(kProject) + "/memo.txt";
    // A delete request for the memo with token 2; the memo is gone before the editor sends the new
    // one.
    EXPECT_EQ(std::vector<std::string>{HexOf(StorageFrame(0x53, tBytes{2, 0, 0}))},
              Exchange(StorageFrame(0x13, Concat(tBytes{2, 0x41, 1, 0}, Text(memo)))));
    EXPECT_EQ(nullptr, mCard->GetModel().mProjects[0].Find("memo.txt"));

    // One member, padded, without the closing blocks.
    const std::string text = "Set list:\n1. Intro";
    // One header and the text, padded to 1024 bytes, are four pieces of 256 bytes, so the end of
    // file carries 4. Only the status comes back, with no project-added notice.
    tBytes stream =
        CSimulatedCardArchive::Header(memo.substr(1), false, static_cast<uint32_t>(text.size()), 0, "KORVID_KX-1600");
    stream.insert(stream.end(), text.begin(), text.end());
    stream.resize(1024, 0);
    EXPECT_EQ(std::vector<std::string>{HexOf(StorageFrame(0x53, tBytes{3, 4, 0}))}, HexOf(Upload(3, stream)))
        << "no project-added notice";
    const CSimulatedCardModel card = mCard->GetModel();
    const stCardItem* written = card.mProjects[0].Find("memo.txt");
    ASSERT_NE(nullptr, written);
    EXPECT_EQ(text, std::string(written->mData.begin(), written->mData.end()));

    // An empty memo is the header alone.
    tBytes empty = CSimulatedCardArchive::Header(memo.substr(1), false, 0, 0, "KORVID_KX-1600");
    EXPECT_EQ(0, Upload(4, empty)[0][8]);
    EXPECT_TRUE(mCard->GetModel().mProjects[0].Find("memo.txt")->mData.empty());

    // A memo for a project the card does not have.
    tBytes stray = CSimulatedCardArchive::Header("KORVID_KX-1600/bank001/Gone/memo.txt", false, 0, 0, "KORVID_KX-1600");
    // The path names a project the card lacks: code 3, and the log names the path.
    EXPECT_EQ(3, Upload(5, stray)[0][8]);
    EXPECT_EQ("no project for KORVID_KX-1600/bank001/Gone/memo.txt", mCard->GetLog().back().mProblem);
}

// A file request or a file send request refused on purpose: 'S' with the
// code, and no file goes out or is expected.
TEST_F(SimulatedCardTransferTest, RefusesFileRequestsWhenTold)
{
    const std::string memo = std::string(kProject) + "/memo.txt";
    // The file request is refused once with code 7 and token 6, and no packet follows.
    mCard->FailRequests(0x11, 7);
    EXPECT_EQ(std::vector<std::string>{HexOf(StorageFrame(0x53, tBytes{6, 0, 7}))},
              Exchange(PathRequest(0x11, 6, memo)));
    EXPECT_FALSE(mCard->IsSendingFile());
    // A file send request is refused once with code 10. The following one, token 8, gets the
    // normal 0x52 reply.
    mCard->FailRequests(0x12, 10);
    EXPECT_EQ(std::vector<std::string>{HexOf(StorageFrame(0x53, tBytes{7, 0, 10}))},
              Exchange(StorageFrame(0x12, tBytes{7, 0x41})));
    EXPECT_FALSE(mCard->IsReceivingFile());
    // Only the next one.
    EXPECT_EQ(HexOf(StorageFrame(0x52, tBytes{8})), Exchange(StorageFrame(0x12, tBytes{8, 0x41})).front());
}

} // namespace
