/*
 * Checks CKDASettings against its stored settings by reading and writing the same store through a
 * plain QSettings opened with the class's company and application names. The fixture empties that
 * store before and after each test, so every test starts with no keys and only defaults. Tests
 * write through one CKDASettings object and read through a fresh one. They also check the raw keys
 * directly, since other programs read the file by those key names. The last test plants damaged
 * values one key at a time and checks that each getter falls back to its default or to its limit.
 */
#include "KDASettings.h"

#include "DeviceSerialNumber.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

namespace {

QSettings RawSettings()
{
    // Opens the user-scope native store under the names CKDASettings uses. The tests can then see
    // the exact keys and values it writes, without its getters' defaults and limits in the way.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromLatin1(CKDASettings::kCompanyNameWithCom),
                     QString::fromLatin1(CKDASettings::kAppName));
}

class KDASettingsTest : public ::testing::Test
{
protected:
    // Clearing on both sides keeps values from one test, or from an earlier aborted run, out of
    // the next test.
    void SetUp() override { RawSettings().clear(); }
    void TearDown() override { RawSettings().clear(); }
};

TEST_F(KDASettingsTest, LivesInTheTestConfigFolderUnderTheApplicationName)
{
    QSettings raw = RawSettings();
    const QString file = raw.fileName();
    // The store's file name is built from kAppName, so the application name shows up in its path.
    EXPECT_TRUE(file.contains(QStringLiteral("KORVID Desk Assistant"))) << file.toStdString();
    // The shared test main points the user scope at a temporary folder.
    EXPECT_TRUE(file.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")))) << file.toStdString();
    // Guards against a test run writing into the real user configuration folder.
    EXPECT_FALSE(file.startsWith(QDir::homePath() + QStringLiteral("/.config"))) << file.toStdString();
}

TEST_F(KDASettingsTest, EveryGetterGivesItsDefaultWhenNothingIsStored)
{
    const CKDASettings s;
    EXPECT_EQ(0, s.GetMainWindowPosX());
    EXPECT_EQ(50, s.GetMainWindowPosY());
    EXPECT_EQ(800, s.GetMainwindowWidth());
    EXPECT_EQ(600, s.GetMainWindowHeight());
    EXPECT_EQ(0, s.GetMeterWindowPosX());
    EXPECT_EQ(50, s.GetMeterWindowPosY());
    EXPECT_EQ(0, s.GetTCWindowPosX());
    EXPECT_EQ(50, s.GetTCWindowPosY());
    EXPECT_EQ(0, s.GetTCWindowBigWidth());
    EXPECT_EQ(0, s.GetTCWindowBigHeight());
    EXPECT_FALSE(s.GetTCWindowBigMode());
    EXPECT_TRUE(s.GetWindowSaveState());
    EXPECT_TRUE(s.GetShowSplashState());
    EXPECT_FALSE(s.GetSkipBackupRestoreConfirmation());
    EXPECT_TRUE(s.GetQuitConfirmation()); // quit without asking
    EXPECT_FALSE(s.GetHideProgress());
    EXPECT_FALSE(s.GetRestoreTCWindow());
    EXPECT_EQ(QString(), s.GetLastUsedPath());
    // An absent favourite slot or timecode port name reads as the text "invalid", while an absent
    // last-used path reads as an empty string.
    EXPECT_EQ(QStringLiteral("invalid"), s.GetFavPath(0));
    // number starts at 99, so the check below proves the getter writes 0 when nothing is stored
    // instead of leaving the variable alone.
    unsigned number = 99;
    EXPECT_EQ(QStringLiteral("invalid"), s.GetLastUsedMTCPort(&number));
    EXPECT_EQ(0u, number);
    EXPECT_FALSE(s.GetMTCEnabled(0));
    EXPECT_EQ(90, s.GetMeterDecayRate());
    EXPECT_DOUBLE_EQ(3.0, s.GetMeterPeakHoldTime());
    // An absent transport target matches no console.
    EXPECT_EQ(CDeviceSerialNumber(), s.GetTransportMixer());
}

TEST_F(KDASettingsTest, WhatIsWrittenIsReadBackUnderItsOwnKey)
{
    {
        CKDASettings s;
        s.SetMainWindowPos(11, 12, 913, 414);
        s.SetTCWindowPos(21, 22);
        s.SetTCWindowBigWidth(640);
        s.SetTCWindowBigHeight(240);
        s.SetTCWindowBigMode(true);
        s.SetWindowSaveState(false);
        s.SetShowSplashState(false);
        s.SetSkipBackupRestoreConfirmation(true);
        s.SetQuitConfirmation(false);
        s.SetHideProgress(true);
        s.SetRestoreTCWindow(true);
        s.SetLastUsedPath(QStringLiteral("/home/u/backups/"));
        s.SetLastUsedMTCPort(QStringLiteral("KX-2400 Port 3 (MTC)"), 5);
        s.SetMTCEnabled(true, 0);
        s.SaveMeterDecayRate(120);
        s.WriteKDAVersion();
    }
    const CKDASettings s;
    EXPECT_EQ(11, s.GetMainWindowPosX());
    EXPECT_EQ(12, s.GetMainWindowPosY());
    EXPECT_EQ(913, s.GetMainwindowWidth());
    EXPECT_EQ(414, s.GetMainWindowHeight());
    EXPECT_EQ(21, s.GetTCWindowPosX());
    EXPECT_EQ(22, s.GetTCWindowPosY());
    EXPECT_EQ(640, s.GetTCWindowBigWidth());
    EXPECT_EQ(240, s.GetTCWindowBigHeight());
    EXPECT_TRUE(s.GetTCWindowBigMode());
    EXPECT_FALSE(s.GetWindowSaveState());
    EXPECT_FALSE(s.GetShowSplashState());
    EXPECT_TRUE(s.GetSkipBackupRestoreConfirmation());
    EXPECT_FALSE(s.GetQuitConfirmation());
    EXPECT_TRUE(s.GetHideProgress());
    EXPECT_TRUE(s.GetRestoreTCWindow());
    EXPECT_EQ(QStringLiteral("/home/u/backups/"), s.GetLastUsedPath());
    unsigned number = 0;
    EXPECT_EQ(QStringLiteral("KX-2400 Port 3 (MTC)"), s.GetLastUsedMTCPort(&number));
    EXPECT_EQ(5u, number);
    EXPECT_TRUE(s.GetMTCEnabled(0));
    // Slot 1 was never written, so it keeps its default even though slot 0 was set.
    EXPECT_FALSE(s.GetMTCEnabled(1));
    EXPECT_EQ(120, s.GetMeterDecayRate());

    // The keys of the table, as other programs reading the file see them.
    QSettings raw = RawSettings();
    // WriteKDAVersion is checked only here, through the raw app/version key; the key names are
    // compared letter for letter, odd spellings included.
    EXPECT_DOUBLE_EQ(150.0, raw.value(QStringLiteral("app/version")).toDouble());
    EXPECT_EQ(913, raw.value(QStringLiteral("window/width")).toInt());
    EXPECT_EQ(false, raw.value(QStringLiteral("window/quitcong")).toBool());
    EXPECT_EQ(true, raw.value(QStringLiteral("mtcport/enabled0")).toBool());
    EXPECT_EQ(120, raw.value(QStringLiteral("meter/decayrate")).toInt());
}

TEST_F(KDASettingsTest, PeakHoldTimeIsKeptInWholeMilliseconds)
{
    // 1.9999 s is stored as 1999 ms, dropped rather than rounded to 2000. It reads back as 1999 /
    // 1000 = 1.999 s.
    CKDASettings().SaveMeterPeakHoldTime(1.9999);
    EXPECT_EQ(1999, RawSettings().value(QStringLiteral("meter/peakholdtime")).toInt());
    EXPECT_DOUBLE_EQ(1.999, CKDASettings().GetMeterPeakHoldTime());
}

TEST_F(KDASettingsTest, FavouriteSlotsAreIndependent)
{
    CKDASettings().SetFavPath(QStringLiteral("/data/shows"), 3);
    const CKDASettings s;
    EXPECT_EQ(QStringLiteral("/data/shows"), s.GetFavPath(3));
    // Slot 2, next to the written slot 3, and slot 13, further away, both keep the "invalid"
    // default.
    EXPECT_EQ(QStringLiteral("invalid"), s.GetFavPath(2));
    EXPECT_EQ(QStringLiteral("invalid"), s.GetFavPath(13));
}

TEST_F(KDASettingsTest, LastTimecodePortWithoutNumberPointerReadsTheNameOnly)
{
    CKDASettings().SetLastUsedMTCPort(QStringLiteral("KX-1600 Port 3 (MTC)"), 2);
    // The default argument and an explicit nullptr both return only the name, with no port number
    // written anywhere.
    EXPECT_EQ(QStringLiteral("KX-1600 Port 3 (MTC)"), CKDASettings().GetLastUsedMTCPort());
    EXPECT_EQ(QStringLiteral("KX-1600 Port 3 (MTC)"), CKDASettings().GetLastUsedMTCPort(nullptr));
}

TEST_F(KDASettingsTest, TransportTargetIsStoredInTheFixedTextFormAndReadBack)
{
    // Six bytes become three groups of four upper-case hex digits, with leading zeros kept: 0A,03
    // gives 0A03, 1F,2B gives 1F2B and 00,3C gives 003C.
    const uint8_t bytes[6] = {0x0A, 0x03, 0x1F, 0x2B, 0x00, 0x3C};
    const CDeviceSerialNumber tag(bytes);
    CKDASettings().SetTransportMixer(tag);
    EXPECT_EQ(QStringLiteral("0A03-1F2B-003C"),
              RawSettings().value(QStringLiteral("transport/targetmixer")).toString());
    // Reading the text back must give an equal serial number, so the fixed text form round-trips.
    EXPECT_EQ(tag, CKDASettings().GetTransportMixer());
}

TEST_F(KDASettingsTest, MeterBridgeGroupsAreKeptPerConsole)
{
    // The console key is used as given, as a group in the key path. The tests use two shapes,
    // A3-1F2B-03C and 12-34-56, neither of them the fixed serial text form.
    const stMeterBridgeSettings none = CKDASettings().GetMeterBridgeSettings(QStringLiteral("A3-1F2B-03C"));
    EXPECT_FALSE(none.mVisible);
    EXPECT_EQ(0, none.mPosX);
    EXPECT_EQ(50, none.mPosY);
    // With nothing stored, the expansion states default to 2147483647, the largest 32-bit signed
    // value, and the meter type defaults to Regular.
    EXPECT_EQ(2147483647, none.mExpansionStates);
    EXPECT_EQ(QStringLiteral("Regular"), none.mMeterType);

    stMeterBridgeSettings first;
    first.mVisible = true;
    first.mPosX = 300;
    first.mPosY = 400;
    first.mExpansionStates = 0x5;
    first.mMeterType = QStringLiteral("Average");
    CKDASettings().SetMeterBridgeSettings(QStringLiteral("A3-1F2B-03C"), first);

    const stMeterBridgeSettings read = CKDASettings().GetMeterBridgeSettings(QStringLiteral("A3-1F2B-03C"));
    EXPECT_TRUE(read.mVisible);
    EXPECT_EQ(300, read.mPosX);
    EXPECT_EQ(400, read.mPosY);
    EXPECT_EQ(0x5, read.mExpansionStates);
    EXPECT_EQ(QStringLiteral("Average"), read.mMeterType);
    // Each console's values are stored under meterbridge/<console key>/; here posx holds mPosX.
    EXPECT_EQ(300, RawSettings().value(QStringLiteral("meterbridge/A3-1F2B-03C/posx")).toInt());

    // Another console keeps its defaults.
    const stMeterBridgeSettings other = CKDASettings().GetMeterBridgeSettings(QStringLiteral("12-34-56"));
    EXPECT_FALSE(other.mVisible);
    EXPECT_EQ(2147483647, other.mExpansionStates);
}

// A hand-edited or damaged settings file: a value of the wrong type reads as
// its key's default, a number out of range as the nearest limit.
TEST_F(KDASettingsTest, WrongTypesGiveTheDefaultAndValuesOutOfRangeTheirLimit)
{
    // Each case plants one raw value under one key, builds a fresh CKDASettings and compares the
    // getter's result as text. number and flag format ints and bools, so a single expected string
    // column covers every type.
    typedef std::function<QString(const CKDASettings&)> tRead;
    const auto number = [](int inValue) { return QString::number(inValue); };
    const auto flag = [](bool inValue) { return QString::fromLatin1(inValue ? "true" : "false"); };
    const QString bridge = QStringLiteral("meterbridge/A3-1F2B-03C/");
    const auto bridgeSettings = [](const CKDASettings& inS) {
        return inS.GetMeterBridgeSettings(QStringLiteral("A3-1F2B-03C"));
    };
    const QStringList list = {QStringLiteral("a"), QStringLiteral("b")};
    // The expected column shows the rules. Text where a number belongs gives the default even when
    // it parses: "2.5" for peak hold gives 3, and "1e9" for posy gives 50. Numbers are clamped:
    // decay rate -50 gives 10, 1000 gives 200, width -800 gives 0, and peak hold 99999 ms gives
    // 4.3 s. Flags accept "TRUE" and "1" but fall back to the default for "yes", "maybe", "on",
    // "banana" or 7. A list where text belongs gives the default.
    const struct {
        QString key;
        QVariant stored;
        tRead read;
        const char* expected;
    } cases[] = {
        // The main window.
        {"window/posx", "left", [&](const CKDASettings& inS) { return number(inS.GetMainWindowPosX()); }, "0"},
        {"window/posy", "1e9", [&](const CKDASettings& inS) { return number(inS.GetMainWindowPosY()); }, "50"},
        {"window/width", -800, [&](const CKDASettings& inS) { return number(inS.GetMainwindowWidth()); }, "0"},
        {"window/height", "tall", [&](const CKDASettings& inS) { return number(inS.GetMainWindowHeight()); }, "600"},
        {"window/savesize", "maybe", [&](const CKDASettings& inS) { return flag(inS.GetWindowSaveState()); }, "true"},
        {"window/splash", 7, [&](const CKDASettings& inS) { return flag(inS.GetShowSplashState()); }, "true"},
        {"window/brconf", "yes", [&](const CKDASettings& inS) { return flag(inS.GetSkipBackupRestoreConfirmation()); },
         "false"},
        {"window/quitcong", list, [&](const CKDASettings& inS) { return flag(inS.GetQuitConfirmation()); }, "true"},
        {"window/hideprog", "TRUE", [&](const CKDASettings& inS) { return flag(inS.GetHideProgress()); }, "true"},
        {"meter/decayrate", -50, [&](const CKDASettings& inS) { return number(inS.GetMeterDecayRate()); }, "10"},
        {"meter/decayrate", 1000, [&](const CKDASettings& inS) { return number(inS.GetMeterDecayRate()); }, "200"},
        {"meter/decayrate", "fast", [&](const CKDASettings& inS) { return number(inS.GetMeterDecayRate()); }, "90"},
        {"meter/peakholdtime", -3000,
         [&](const CKDASettings& inS) { return QString::number(inS.GetMeterPeakHoldTime()); }, "0"},
        {"meter/peakholdtime", 99999,
         [&](const CKDASettings& inS) { return QString::number(inS.GetMeterPeakHoldTime()); }, "4.3"},
        {"meter/peakholdtime", "2.5",
         [&](const CKDASettings& inS) { return QString::number(inS.GetMeterPeakHoldTime()); }, "3"},
        // The timecode window.
        {"window/tcposx", list, [&](const CKDASettings& inS) { return number(inS.GetTCWindowPosX()); }, "0"},
        {"window/tcposy", "", [&](const CKDASettings& inS) { return number(inS.GetTCWindowPosY()); }, "50"},
        {"window/tcbigwidth", -1, [&](const CKDASettings& inS) { return number(inS.GetTCWindowBigWidth()); }, "0"},
        {"window/tcbigheight", "huge", [&](const CKDASettings& inS) { return number(inS.GetTCWindowBigHeight()); },
         "0"},
        {"window/tcbigmode", "big", [&](const CKDASettings& inS) { return flag(inS.GetTCWindowBigMode()); }, "false"},
        {"window/restore/tc", "1", [&](const CKDASettings& inS) { return flag(inS.GetRestoreTCWindow()); }, "true"},
        // The preferences and the host browser.
        {"mtcport/num", -4,
         [&](const CKDASettings& inS) {
             // port starts at 99, so a result of 0 shows the getter wrote 0 for the stored -4
             // instead of leaving port unchanged.
             unsigned port = 99;
             inS.GetLastUsedMTCPort(&port);
             return number(static_cast<int>(port));
         },
         "0"},
        {"mtcport/lastused", list, [&](const CKDASettings& inS) { return inS.GetLastUsedMTCPort(); }, "invalid"},
        {"mtcport/enabled0", "on", [&](const CKDASettings& inS) { return flag(inS.GetMTCEnabled(0)); }, "false"},
        {"hbrowser/last", list, [&](const CKDASettings& inS) { return inS.GetLastUsedPath(); }, ""},
        {"hbrowser/fav/2", list, [&](const CKDASettings& inS) { return inS.GetFavPath(2); }, "invalid"},
        // A meter bridge.
        {bridge + "visible", "banana", [&](const CKDASettings& inS) { return flag(bridgeSettings(inS).mVisible); },
         "false"},
        {bridge + "posy", "up", [&](const CKDASettings& inS) { return number(bridgeSettings(inS).mPosY); }, "50"},
        {bridge + "expstates", "lots",
         [&](const CKDASettings& inS) { return number(bridgeSettings(inS).mExpansionStates); }, "2147483647"},
        {bridge + "metertype", list, [&](const CKDASettings& inS) { return bridgeSettings(inS).mMeterType; },
         "Regular"},
    };
    for (const auto& c : cases) {
        // Labels any failure in this pass with the key and the stored value, since several cases
        // share a key.
        SCOPED_TRACE((c.key + QStringLiteral(" = ") + c.stored.toStringList().join(QLatin1Char(','))).toStdString());
        {
            // The store is cleared before each case so that values planted by earlier cases cannot
            // hide this one. The QSettings is destroyed at the end of the block, so the value is
            // written before CKDASettings reads it.
            QSettings raw = RawSettings();
            raw.clear();
            raw.setValue(c.key, c.stored);
        }
        // A new CKDASettings is built for each case, so it reads the freshly planted value.
        EXPECT_EQ(QString::fromLatin1(c.expected), c.read(CKDASettings()));
    }
}

} // namespace
