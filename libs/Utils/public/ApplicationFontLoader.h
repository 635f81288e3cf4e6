#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QString>

// "kda.resources": where the resources folder was found and what was taken
// from it; off unless enabled (QT_LOGGING_RULES="kda.resources.info=true").
Q_DECLARE_LOGGING_CATEGORY(lcKDAResources)

// Makes the fonts shipped in the application's resources folder available to
// the process while the loader lives. A missing folder or a file the font
// database refuses is passed over silently.
class CApplicationFontLoader
{
public:
    // The application's resources folder (DefaultResourcesFolder).
    CApplicationFontLoader();
    explicit CApplicationFontLoader(const QString& inFolder);
    ~CApplicationFontLoader();

    CApplicationFontLoader(const CApplicationFontLoader&) = delete;
    CApplicationFontLoader& operator=(const CApplicationFontLoader&) = delete;

    // Adds every font file found directly in the folder (in place of any
    // loaded before).
    void LoadApplicationFonts();

    // The folder "Resources" beside the executable when there is one (a
    // build folder), else the installed one, found from the executable's
    // folder so that any install prefix works.
    static QString DefaultResourcesFolder();
    static QString DefaultResourcesFolder(const QString& inExecutableFolder);

private:
    void RemoveFonts();

    QString mFolder;
    QList<int> mFontIds;
};
