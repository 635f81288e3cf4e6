/*
 * Loads the font files of one folder into the application font database when a loader is built,
 * and removes them again when it is destroyed. Both constructors end in LoadApplicationFonts,
 * which first drops the ids it recorded, so calling it again replaces the fonts rather than adding
 * them twice. The ids kept in mFontIds are exactly what RemoveFonts hands back to the database.
 * Each step that touches the database first checks that the application object is a GUI one, so in
 * a console process a loader does nothing.
 */
#include "ApplicationFontLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

// Only warnings and above are printed by default, so the qCInfo lines below stay silent unless the
// category is enabled.
Q_LOGGING_CATEGORY(lcKDAResources, "kda.resources", QtWarningMsg)

CApplicationFontLoader::CApplicationFontLoader() : CApplicationFontLoader(DefaultResourcesFolder())
{
}

// Loading happens here, so the folder is fixed for the whole life of the loader.
CApplicationFontLoader::CApplicationFontLoader(const QString& inFolder) : mFolder(inFolder)
{
    LoadApplicationFonts();
}

CApplicationFontLoader::~CApplicationFontLoader()
{
    // Without the application object the font database is gone already.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    RemoveFonts();
}

// Clearing the list after removal keeps a later call from passing the same ids to the database
// again.
void CApplicationFontLoader::RemoveFonts()
{
    for (int id : mFontIds)
        QFontDatabase::removeApplicationFont(id);
    mFontIds.clear();
}

QString CApplicationFontLoader::DefaultResourcesFolder()
{
    return DefaultResourcesFolder(QCoreApplication::applicationDirPath());
}

// A Resources folder beside the executable wins. Otherwise the relative install path is joined to
// the executable's folder, and cleanPath folds away any '.' and '..' steps that it brings.
QString CApplicationFontLoader::DefaultResourcesFolder(const QString& inExecutableFolder)
{
    const QDir executableFolder(inExecutableFolder);
    const QString beside = executableFolder.filePath(QStringLiteral("Resources"));
    if (QFileInfo(beside).isDir())
        return beside;
    return QDir::cleanPath(executableFolder.filePath(QStringLiteral(KDA_INSTALLED_RESOURCES_FROM_BINDIR)));
}

void CApplicationFontLoader::LoadApplicationFonts()
{
    // The font database needs a GUI application object.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    // Loading again replaces what was loaded, never doubles it.
    RemoveFonts();
    const QDir folder(mFolder);
    if (mFolder.isEmpty() || !folder.exists()) {
        qCInfo(lcKDAResources) << "no resources folder at" << mFolder;
        return;
    }
    static const QStringList kFontPatterns = {
        QStringLiteral("*.ttf"), QStringLiteral("*.ttc"), QStringLiteral("*.otf"),  QStringLiteral("*.otc"),
        QStringLiteral("*.pfa"), QStringLiteral("*.pfb"), QStringLiteral("*.woff"), QStringLiteral("*.woff2")};
    // Only readable regular files directly in the folder are taken, and subfolders are not
    // searched. Sorting by name adds the fonts in a stable order.
    const QFileInfoList files = folder.entryInfoList(kFontPatterns, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& file : files) {
        const int id = QFontDatabase::addApplicationFont(file.absoluteFilePath());
        // A negative id means the database refused the file. The file is still logged, but its id
        // is not kept, so RemoveFonts never receives it.
        if (id >= 0)
            mFontIds.append(id);
        qCInfo(lcKDAResources).noquote() << "font" << file.absoluteFilePath() << "families:"
                                         << (id >= 0 ? QFontDatabase::applicationFontFamilies(id).join(QLatin1Char(','))
                                                     : QStringLiteral("(refused)"));
    }
}
