#pragma once

#include <QList>
#include <QString>

// Makes the fonts shipped in the application's resources folder available to
// the process while the loader lives. A missing folder or a file the font
// database refuses is passed over silently.
class CApplicationFontLoader
{
public:
    // The resources folder beside the executable.
    CApplicationFontLoader();
    explicit CApplicationFontLoader(const QString& inFolder);
    ~CApplicationFontLoader();

    CApplicationFontLoader(const CApplicationFontLoader&) = delete;
    CApplicationFontLoader& operator=(const CApplicationFontLoader&) = delete;

    // Adds every font file found directly in the folder (in place of any
    // loaded before).
    void LoadApplicationFonts();

    static QString DefaultResourcesFolder();

private:
    void RemoveFonts();

    QString mFolder;
    QList<int> mFontIds;
};
