#include "ApplicationFontLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

CApplicationFontLoader::CApplicationFontLoader() : CApplicationFontLoader(DefaultResourcesFolder())
{
}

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

void CApplicationFontLoader::RemoveFonts()
{
    for (int id : mFontIds)
        QFontDatabase::removeApplicationFont(id);
    mFontIds.clear();
}

QString CApplicationFontLoader::DefaultResourcesFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Resources");
}

void CApplicationFontLoader::LoadApplicationFonts()
{
    // The font database needs a GUI application object.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    // Loading again replaces what was loaded, never doubles it.
    RemoveFonts();
    const QDir folder(mFolder);
    if (mFolder.isEmpty() || !folder.exists())
        return;
    static const QStringList kFontPatterns = {
        QStringLiteral("*.ttf"), QStringLiteral("*.ttc"), QStringLiteral("*.otf"),  QStringLiteral("*.otc"),
        QStringLiteral("*.pfa"), QStringLiteral("*.pfb"), QStringLiteral("*.woff"), QStringLiteral("*.woff2")};
    const QFileInfoList files = folder.entryInfoList(kFontPatterns, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& file : files) {
        const int id = QFontDatabase::addApplicationFont(file.absoluteFilePath());
        if (id >= 0)
            mFontIds.append(id);
    }
}
