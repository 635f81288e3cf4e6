#pragma once

#include <QFile>
#include <QString>

#include <functional>
#include <string>

// A project archive on the host: a ustar archive of 512-byte blocks, one
// member header (CKOBHeader) before each member's data, two zero blocks at
// the end. Member paths are 8-bit and pass to and from QString as Latin-1,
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

    // The member path of the first header.
    QString RootPath();
    // From the current position: the first member of non-zero size whose path
    // ends with inName (case-sensitive). When found, the file stands at the
    // member's data and its size goes through outSize when given.
    bool FindFile(const QString& inName, unsigned long* outSize);
    // From the start of the archive: the first member of non-zero size whose
    // path is exactly inPath; otherwise as FindFile.
    bool FindExactly(const QString& inPath, unsigned long* outSize);
    // The folder that holds every member: the leading path components that
    // all members share (a file member by its folder, a folder member by
    // itself), without a trailing '/'. Throws when the members share none.
    QString ProjectFolder();
    // Replaces the member inMemberPath by inText (one byte per character); an
    // empty text removes it. The archive is rewritten next to itself and
    // renamed over the original only when the whole copy reached the disk,
    // so a failure leaves it as it was; a failure to write throws with the
    // system's reason. A path inside a file member is refused. The archive
    // is closed afterwards.
    void WriteFile(const QString& inMemberPath, const QString& inText);

private:
    void RequireReadable();
    // Reads one whole block; false when the file ends before a whole block.
    bool ReadWholeBlock(char* outBlock);
    void SkipDataBlocks(unsigned long inSize);
    // From the current position: the first member of non-zero size whose
    // path inMatches takes.
    bool FindMember(const std::function<bool(const std::string&)>& inMatches, unsigned long* outSize);
};
