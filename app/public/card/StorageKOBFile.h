#pragma once

#include "KOBArchiveWalk.h"

#include <QFile>
#include <QString>

#include <string>
#include <vector>

// A project archive on the host: a ustar archive of 512-byte blocks, one
// member header (CKOBHeader) before each member's data, two zero blocks at
// the end (CKOBArchiveWalk reads them). Member paths are 8-bit and pass to and from QString as Latin-1,
// so that every byte survives the round trip. RootPath, FindFile and
// WriteFile throw CStorageKOBFileException on every failure.
class CStorageKOBFile : public QFile
{
public:
    CStorageKOBFile();
    explicit CStorageKOBFile(const QString& inPath);
    ~CStorageKOBFile() override;

    bool OpenReadOnly();
    // Truncates the file.
    bool OpenWriteOnly();
    // Closes the file first when it is open.
    void SetName(const QString& inPath);
    // Bytes read, 0 at the end, -1 on error.
    int ReadBlock(char* outBuffer, unsigned inLength);
    // Bytes written, -1 on error.
    int WriteBlock(const char* inData, unsigned inLength);
    // Writes the first inLength bytes (at most the whole string).
    int WriteBlock(const std::string& inData, unsigned inLength);
    void Close();
    void Flush();
    bool Delete();
    // Whether a file of the current name exists.
    bool IsValid() const;

    // The path of the first member.
    QString RootPath();
    // The first member of non-zero size whose path ends with inName
    // (case-sensitive), searched from the start. When found, the file stands
    // at the member's data and its size goes through outSize when given.
    bool FindFile(const QString& inName, unsigned long* outSize);
    // The last member (not a folder) whose path is exactly inPath: the one an
    // extraction leaves; otherwise as FindFile.
    bool FindExactly(const QString& inPath, unsigned long* outSize);
    // The project folder as its paths spell it ("[/][cascade/]<console
    // folder>/<bank folder>/<project>", no trailing '/'). Throws unless every
    // member lies in that one project, as a restore requires.
    QString ProjectFolder();
    // Replaces the member inMemberPath by inText (one byte per character); an
    // empty text removes it, and when it was the only member its folder is
    // kept as a folder member. Every other member is copied byte for byte,
    // up to the archive's end. The archive is rewritten next to itself and
    // renamed over the original only when the whole copy reached the disk,
    // so a failure leaves it as it was; a damaged archive is not rewritten.
    // A failure throws with the reason when there is one. A path inside a
    // file member is refused. The archive is closed afterwards. Memory
    // stays a few blocks whatever the members' sizes; running out of it is
    // one more failure.
    void WriteFile(const QString& inMemberPath, const QString& inText);

private:
    void Rewrite(const QString& inMemberPath, const QString& inText);
    void RequireReadable();
    // Every member, by the archive walk; throws at a damaged or cut archive.
    void WalkAll(std::vector<CKOBArchiveWalk::stMember>& outMembers);
    bool StandAtData(const CKOBArchiveWalk::stMember& inMember, unsigned long* outSize);
};
