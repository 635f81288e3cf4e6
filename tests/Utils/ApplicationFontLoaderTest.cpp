/*
 * Tests CApplicationFontLoader against a folder of generated files and the process-wide
 * QFontDatabase. WriteRenamedFont copies a system font under a new family name, so that family
 * appears in the database only if the loader registered it. The tests check which files the loader
 * picks up, that its fonts disappear when it is destroyed, that missing or empty folders change
 * nothing, and which resources folder DefaultResourcesFolder picks for an executable folder.
 */
#include "ApplicationFontLoader.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QString>
#include <QTemporaryDir>

namespace {

const char* const kSystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Puts a zero byte before each ASCII character, giving the big-endian UTF-16 form in which a
// TrueType name table stores some names.
QByteArray Utf16BE(const QByteArray& inAscii)
{
    QByteArray out;
    for (char c : inAscii) {
        out.append('\0');
        out.append(c);
    }
    return out;
}

// A copy of a system font whose family is renamed (same length, in both name
// encodings), so that only the loader can make it known.
bool WriteRenamedFont(const QString& inPath, const QByteArray& inFamily)
{
    QFile source(QString::fromLatin1(kSystemFont));
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QByteArray font = source.readAll();
    // Each replacement family has the same length as the original (six characters), so the byte
    // offsets and lengths inside the font's tables stay valid.
    const QByteArray original("DejaVu");
    font.replace(original, inFamily);
    // A name may be stored in either encoding, so both forms are replaced.
    font.replace(Utf16BE(original), Utf16BE(inFamily));
    QFile target(inPath);
    return target.open(QIODevice::WriteOnly) && target.write(font) == font.size();
}

bool WriteFile(const QString& inPath, const QByteArray& inBytes)
{
    QFile file(inPath);
    return file.open(QIODevice::WriteOnly) && file.write(inBytes) == inBytes.size();
}

bool Known(const char* inFamily)
{
    return QFontDatabase::families().contains(QString::fromLatin1(inFamily));
}

} // namespace

TEST(ApplicationFontLoaderTest, FontsLiveAsLongAsTheLoader)
{
    if (!QFile::exists(QString::fromLatin1(kSystemFont)))
        GTEST_SKIP() << "no system font to copy";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    // The files cover the loader's rules: a lower-case and an upper-case font extension, a font in
    // a subfolder, a font under a non-font extension, a non-font file, and an .otf that must
    // simply fail to load.
    ASSERT_TRUE(dir.mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(WriteRenamedFont(dir.filePath(QStringLiteral("Display.ttf")), "KvTstA"));
    ASSERT_TRUE(WriteRenamedFont(dir.filePath(QStringLiteral("UPPER.TTF")), "KvTstB"));
    ASSERT_TRUE(WriteRenamedFont(dir.filePath(QStringLiteral("sub/Nested.ttf")), "KvTstC"));
    ASSERT_TRUE(WriteRenamedFont(dir.filePath(QStringLiteral("Font.dat")), "KvTstD"));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("Readme.rtf")), "{\\rtf1 read me}"));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("Broken.otf")), "not a font at all"));

    // Precondition: the renamed family must be unknown before any loader exists.
    ASSERT_FALSE(Known("KvTstA Sans"));
    {
        CApplicationFontLoader loader(folder.path());
        EXPECT_TRUE(Known("KvTstA Sans"));
        EXPECT_TRUE(Known("KvTstB Sans")) << "extensions are matched in any case";
        EXPECT_FALSE(Known("KvTstC Sans")) << "only the folder itself is searched";
        EXPECT_FALSE(Known("KvTstD Sans")) << "only font files are offered";

        // Loading again must not stack a second copy that outlives the loader.
        loader.LoadApplicationFonts();
        EXPECT_TRUE(Known("KvTstA Sans"));
    }
    // Destroying the loader removes its fonts, even after the second load.
    EXPECT_FALSE(Known("KvTstA Sans"));
    EXPECT_FALSE(Known("KvTstB Sans"));
}

TEST(ApplicationFontLoaderTest, MissingFolderIsSilent)
{
    const QStringList before = QFontDatabase::families();
    {
        CApplicationFontLoader missing(QStringLiteral("/nonexistent/Resources"));
        // Braces are used because empty(QString()) would declare a function instead of an object.
        CApplicationFontLoader empty{QString()};
        // Beside the test program there is no resources folder.
        CApplicationFontLoader standard;
        // None of the three loaders may add a family or fail.
        EXPECT_EQ(QFontDatabase::families(), before);
    }
    EXPECT_EQ(QFontDatabase::families(), before);
}

// Run from its build folder the program finds "Resources" beside itself;
// installed, the resources folder of its prefix, wherever that prefix is.
TEST(ApplicationFontLoaderTest, ResourcesFolderBesideTheProgramFirstThenTheInstalledOne)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("build/app/Resources")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("opt/KD Assistant/bin")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("opt/KD Assistant/share/KDAssistant")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("odd/bin")));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("odd/bin/Resources")), "a file, not a folder"));

    // build/app has a Resources folder, so that folder is chosen. The bin folders without one fall
    // back to the share subfolder of their parent, with or without a trailing slash. In odd/bin,
    // Resources is a file, so it does not count.
    const struct {
        const char* mExecutableFolder;
        const char* mResources;
    } kCases[] = {
        {"build/app", "build/app/Resources"},
        {"opt/KD Assistant/bin", "opt/KD Assistant/share/KDAssistant"},
        {"opt/KD Assistant/bin/", "opt/KD Assistant/share/KDAssistant"},
        {"odd/bin", "odd/share/KDAssistant"},
        // Neither there: the installed place, where a missing folder is silent.
        {"nowhere/bin", "nowhere/share/KDAssistant"},
    };
    for (const auto& item : kCases) {
        // Both sides are built with dir.filePath, so the paths compare as plain strings.
        EXPECT_EQ(
            dir.filePath(QString::fromUtf8(item.mResources)),
            CApplicationFontLoader::DefaultResourcesFolder(dir.filePath(QString::fromUtf8(item.mExecutableFolder))))
            << item.mExecutableFolder;
    }
}
