// Window places under a real window manager: the program (KDAssistantSim)
// runs on an X display of its own with openbox, which puts a frame with a
// title bar around each window, and the window system itself is asked where
// the frames are. Without a window manager a window's frame is its inside,
// and the faults these tests look for cannot show.
#include "ChildStacks.h"
#include "KDASettings.h"

#include <QDeadlineTimer>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

const int kScreenWidth = 1280;
const int kScreenHeight = 1024;
const char* const kMainTitle = "KORVID Desk Assistant";
const char* const kTimecodeTitle = "Timecode/Transport";
// A meter bridge is titled with its console's name.
const char* const kBridgeTitle = "KX-1600: Front of House";

// How long a step may take on a loaded machine before the test gives up.
const int kStepMs = 60000;

// A window as the window system has it: its frame and its inside.
struct stPlace {
    QRect mFrame;
    QRect mInside;
    QString mWindow; // the window system's id of the inside
};

std::string Text(const QPoint& inPoint)
{
    return QStringLiteral("%1,%2").arg(inPoint.x()).arg(inPoint.y()).toStdString();
}

std::string Text(const stPlace& inPlace)
{
    const QRect& f = inPlace.mFrame;
    return QStringLiteral("frame %1,%2 %3x%4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height()).toStdString();
}

// Every place where the frame around the window inWindow stood while it was
// mapped, in order ("x,y x,y"), out of a log of xev watching the root
// window's children.
std::string FramePlaces(const QString& inLog, const QString& inWindow)
{
    static const QRegularExpression kEventStart(QStringLiteral("\n(?=\\w+ event, serial)"));
    static const QRegularExpression kReparent(QStringLiteral("window (0x[0-9a-f]+), parent (0x[0-9a-f]+)"));
    static const QRegularExpression kConfigure(
        QStringLiteral("event 0x[0-9a-f]+, window (0x[0-9a-f]+), \\((-?\\d+),(-?\\d+)\\)"));
    static const QRegularExpression kWindow(QStringLiteral("event 0x[0-9a-f]+, window (0x[0-9a-f]+)"));
    QString frame;
    QPoint at;
    bool mapped = false;
    QList<QPoint> places;
    for (const QString& event : inLog.split(kEventStart)) {
        if (event.startsWith(QLatin1String("ReparentNotify"))) {
            const QRegularExpressionMatch m = kReparent.match(event);
            if (m.hasMatch() && m.captured(1) == inWindow && frame.isEmpty())
                frame = m.captured(2);
        } else if (event.startsWith(QLatin1String("ConfigureNotify"))) {
            const QRegularExpressionMatch m = kConfigure.match(event);
            if (m.hasMatch() && !frame.isEmpty() && m.captured(1) == frame) {
                at = QPoint(m.captured(2).toInt(), m.captured(3).toInt());
                if (mapped && (places.isEmpty() || places.back() != at))
                    places.append(at);
            }
        } else if (event.startsWith(QLatin1String("MapNotify")) || event.startsWith(QLatin1String("UnmapNotify"))) {
            const QRegularExpressionMatch m = kWindow.match(event);
            if (m.hasMatch() && !frame.isEmpty() && m.captured(1) == frame) {
                mapped = event.startsWith(QLatin1String("MapNotify"));
                if (mapped && (places.isEmpty() || places.back() != at))
                    places.append(at);
            }
        }
    }
    std::string text;
    for (const QPoint& place : places)
        text += (text.empty() ? "" : " ") + Text(place);
    return text;
}

// An X display with openbox on it, for as long as the object lives.
class CManagedDisplay
{
public:
    ~CManagedDisplay()
    {
        Stop(mWatch);
        Stop(mWindowManager);
        Stop(mServer);
    }

    static QString Missing()
    {
        for (const char* tool : {"Xvfb", "openbox", "xwininfo", "xprop", "xev", "stdbuf"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QString::fromLatin1(tool);
        }
        return QString();
    }

    // The server says which display it took once it accepts clients; the
    // window manager is up once it has announced itself on the root window.
    bool Start()
    {
        mServer.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray number;
        const QDeadlineTimer deadline(kStepMs);
        while (!number.contains('\n') && !deadline.hasExpired() && mServer.waitForReadyRead(kStepMs))
            number += mServer.readAllStandardOutput();
        if (!number.contains('\n'))
            return false;
        mDisplay = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

        mWindowManager.setProcessEnvironment(Environment());
        mWindowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        while (!deadline.hasExpired()) {
            if (Ask(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QStringLiteral("window id")))
                return true;
            if (mWindowManager.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(20);
        }
        return false;
    }

    // Watches the root window's children (the frames) until StopWatch; it
    // watches once a mark set on the root window comes back.
    bool StartWatch()
    {
        mWatch.setProcessEnvironment(Environment());
        mWatch.start(QStringLiteral("stdbuf"),
                     {QStringLiteral("-oL"), QStringLiteral("xev"), QStringLiteral("-root"), QStringLiteral("-event"),
                      QStringLiteral("substructure"), QStringLiteral("-event"), QStringLiteral("property")});
        if (!mWatch.waitForStarted(kStepMs))
            return false;
        // Set again until it comes back: xev may not watch yet when it is set.
        const QDeadlineTimer deadline(kStepMs);
        while (!mWatchLog.contains(QLatin1String("(_KDA_WATCHING)")) && !deadline.hasExpired() &&
               mWatch.state() == QProcess::Running) {
            Ask(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_KDA_WATCHING"), QStringLiteral("8s"),
                 QStringLiteral("-set"), QStringLiteral("_KDA_WATCHING"), QStringLiteral("1")});
            mWatch.waitForReadyRead(100);
            mWatchLog += QString::fromUtf8(mWatch.readAllStandardOutput());
        }
        return mWatchLog.contains(QLatin1String("(_KDA_WATCHING)"));
    }

    QString StopWatch()
    {
        Stop(mWatch);
        const QString log = mWatchLog + QString::fromUtf8(mWatch.readAllStandardOutput());
        mWatchLog.clear();
        return log;
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), mDisplay);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("XAUTHORITY"));
        return env;
    }

    // A tool's answer about this display.
    QString Ask(const QString& inTool, const QStringList& inArgs) const
    {
        QProcess tool;
        tool.setProcessEnvironment(Environment());
        tool.start(inTool, inArgs);
        const std::string hung = NKDATest::WaitOrKillWithStacks(tool, kStepMs);
        EXPECT_TRUE(hung.empty()) << hung;
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    // Where the window system has the window with this title: its inside
    // from xwininfo, and that widened by the frame extents that the window
    // manager set. Null while the window or its extents are not there.
    stPlace Place(const QString& inTitle) const
    {
        const QString info = Ask(QStringLiteral("xwininfo"), {QStringLiteral("-name"), inTitle});
        const QString extents =
            Ask(QStringLiteral("xprop"), {QStringLiteral("-name"), inTitle, QStringLiteral("_NET_FRAME_EXTENTS")});
        const QRegularExpressionMatch x =
            QRegularExpression(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)")).match(info);
        const QRegularExpressionMatch y =
            QRegularExpression(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)")).match(info);
        const QRegularExpressionMatch width = QRegularExpression(QStringLiteral("Width:\\s+(\\d+)")).match(info);
        const QRegularExpressionMatch height = QRegularExpression(QStringLiteral("Height:\\s+(\\d+)")).match(info);
        const QRegularExpressionMatch frame =
            QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents);
        const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("Window id: (0x[0-9a-f]+)")).match(info);
        if (!x.hasMatch() || !y.hasMatch() || !width.hasMatch() || !height.hasMatch() || !frame.hasMatch() ||
            !id.hasMatch())
            return stPlace();
        const int left = frame.captured(1).toInt();
        const int right = frame.captured(2).toInt();
        const int top = frame.captured(3).toInt();
        const int bottom = frame.captured(4).toInt();
        const QRect inside(x.captured(1).toInt(), y.captured(1).toInt(), width.captured(1).toInt(),
                           height.captured(1).toInt());
        return {inside.adjusted(-left, -top, right, bottom), inside, id.captured(1)};
    }

    // The place once its frame is where inTest wants it, or the last one
    // seen when it never gets there: the window manager answers in its own
    // time.
    template <typename T>
    stPlace PlaceWhen(const QString& inTitle, T inTest) const
    {
        const QDeadlineTimer deadline(kStepMs);
        stPlace place;
        do {
            place = Place(inTitle);
            if (!place.mFrame.isNull() && inTest(place.mFrame))
                break;
            QThread::msleep(20);
        } while (!deadline.hasExpired());
        return place;
    }

private:
    static void Stop(QProcess& ioProcess)
    {
        if (ioProcess.state() == QProcess::NotRunning)
            return;
        ioProcess.terminate();
        const std::string hung = NKDATest::WaitOrKillWithStacks(ioProcess, kStepMs);
        EXPECT_TRUE(hung.empty()) << hung;
    }

    QProcess mServer;
    QProcess mWindowManager;
    QProcess mWatch;
    QString mWatchLog;
    QString mDisplay;
};

class WindowPlacesSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString missing = CManagedDisplay::Missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed: no window manager to place windows";
        ASSERT_TRUE(mConfig.isValid());
        mDisplay = std::make_unique<CManagedDisplay>();
        ASSERT_TRUE(mDisplay->Start()) << "no X display with openbox";
    }

    QSettings Settings() const
    {
        return QSettings(mConfig.path() + QLatin1Char('/') + QString::fromLatin1(CKDASettings::kCompanyNameWithCom) +
                             QLatin1Char('/') + QString::fromLatin1(CKDASettings::kAppName) + QStringLiteral(".conf"),
                         QSettings::IniFormat);
    }

    // Starts the program, waits until the windows named are placed, hands
    // the frames that inLook wants to see to it, and closes the main window
    // as a person does. The program's output.
    template <typename T>
    QStringList Run(const QStringList& inWindows, T inLook)
    {
        EXPECT_TRUE(mDisplay->StartWatch()) << "xev does not watch the display";
        QProcess process;
        QProcessEnvironment env = mDisplay->Environment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), mConfig.path());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KDA_SIM_PATH),
                      {QStringLiteral("--console"), QStringLiteral("model=1600"), QStringLiteral("--hold-placed"),
                       inWindows.join(QLatin1Char(','))});
        QString output;
        const QDeadlineTimer deadline(kStepMs);
        while (output.count(QStringLiteral("placed: ")) < inWindows.size() && !deadline.hasExpired() &&
               process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            output += QString::fromUtf8(process.readAllStandardOutput());
        }
        EXPECT_EQ(inWindows.size(), output.count(QStringLiteral("placed: "))) << output.toStdString();
        inLook();
        process.write("close\n");
        process.closeWriteChannel();
        const std::string hung = NKDATest::WaitOrKillWithStacks(process, kStepMs);
        EXPECT_TRUE(hung.empty()) << hung;
        output += QString::fromUtf8(process.readAllStandardOutput());
        mFrames = mDisplay->StopWatch();
        EXPECT_EQ(QProcess::NormalExit, process.exitStatus()) << output.toStdString();
        EXPECT_EQ(0, process.exitCode()) << output.toStdString();
        return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static bool OnScreen(const QRect& inFrame) { return QRect(0, 0, kScreenWidth, kScreenHeight).contains(inFrame); }

    QTemporaryDir mConfig;
    // What the window system said of the frames during the last run.
    QString mFrames;
    std::unique_ptr<CManagedDisplay> mDisplay;
};

// Closed at their places, the main window, the timecode window and a meter
// bridge open there again, start after start: what is saved is what is
// restored, frame and all. Each frame stands at its place from the moment it
// shows, rather than showing elsewhere and being moved there.
TEST_F(WindowPlacesSimTest, WindowsKeepTheirPlacesAcrossRestarts)
{
    const QPoint mainPlace(200, 150);
    const QPoint timecodePlace(700, 830);
    const QPoint bridgePlace(40, 420);
    {
        QSettings settings = Settings();
        settings.setValue(QStringLiteral("window/posx"), mainPlace.x());
        settings.setValue(QStringLiteral("window/posy"), mainPlace.y());
        settings.setValue(QStringLiteral("window/width"), 950);
        settings.setValue(QStringLiteral("window/height"), 620);
        settings.setValue(QStringLiteral("window/tcposx"), timecodePlace.x());
        settings.setValue(QStringLiteral("window/tcposy"), timecodePlace.y());
        settings.setValue(QStringLiteral("window/restore/tc"), true);
    }
    // A bridge's place is kept under its console's serial number: the first
    // start writes it.
    Run({QStringLiteral("main")}, []() {});
    QString bridgeGroup;
    {
        QSettings settings = Settings();
        settings.beginGroup(QStringLiteral("meterbridge"));
        const QStringList consoles = settings.childGroups();
        ASSERT_EQ(1, consoles.size());
        bridgeGroup = QStringLiteral("meterbridge/") + consoles.front() + QLatin1Char('/');
        settings.endGroup();
        settings.setValue(bridgeGroup + QStringLiteral("posx"), bridgePlace.x());
        settings.setValue(bridgeGroup + QStringLiteral("posy"), bridgePlace.y());
        settings.setValue(bridgeGroup + QStringLiteral("visible"), true);
    }
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        stPlace main;
        stPlace timecode;
        stPlace bridge;
        const QStringList lines =
            Run({QStringLiteral("main"), QStringLiteral("TimecodeWindow"), QStringLiteral("Meter Bridge")}, [&]() {
                main = mDisplay->PlaceWhen(QString::fromLatin1(kMainTitle),
                                           [&](const QRect& inFrame) { return inFrame.topLeft() == mainPlace; });
                timecode = mDisplay->PlaceWhen(QString::fromLatin1(kTimecodeTitle), [&](const QRect& inFrame) {
                    return inFrame.topLeft() == timecodePlace;
                });
                bridge = mDisplay->PlaceWhen(QString::fromLatin1(kBridgeTitle),
                                             [&](const QRect& inFrame) { return inFrame.topLeft() == bridgePlace; });
            });
        const std::string dump = lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(mainPlace, main.mFrame.topLeft()) << Text(main) << "\n" << dump;
        EXPECT_EQ(QSize(950, 620), main.mInside.size());
        EXPECT_EQ(timecodePlace, timecode.mFrame.topLeft()) << Text(timecode) << "\n" << dump;
        EXPECT_EQ(bridgePlace, bridge.mFrame.topLeft()) << Text(bridge) << "\n" << dump;
        EXPECT_EQ(Text(mainPlace), FramePlaces(mFrames, main.mWindow));
        EXPECT_EQ(Text(timecodePlace), FramePlaces(mFrames, timecode.mWindow));
        EXPECT_EQ(Text(bridgePlace), FramePlaces(mFrames, bridge.mWindow));
        QSettings settings = Settings();
        EXPECT_EQ(mainPlace.x(), settings.value(QStringLiteral("window/posx")).toInt());
        EXPECT_EQ(mainPlace.y(), settings.value(QStringLiteral("window/posy")).toInt());
        EXPECT_EQ(950, settings.value(QStringLiteral("window/width")).toInt());
        EXPECT_EQ(620, settings.value(QStringLiteral("window/height")).toInt());
        EXPECT_EQ(timecodePlace.x(), settings.value(QStringLiteral("window/tcposx")).toInt());
        EXPECT_EQ(timecodePlace.y(), settings.value(QStringLiteral("window/tcposy")).toInt());
        EXPECT_EQ(bridgePlace.x(), settings.value(bridgeGroup + QStringLiteral("posx")).toInt());
        EXPECT_EQ(bridgePlace.y(), settings.value(bridgeGroup + QStringLiteral("posy")).toInt());
    }
}

// A main window kept with its corner near the screen's bottom-right corner
// opens wholly on the screen, title bar and all; a big timecode window kept
// larger than the screen is held to it with its frame, so that its transport
// buttons at the bottom are in sight.
TEST_F(WindowPlacesSimTest, WindowsKeptPartlyOffTheScreenOpenOnIt)
{
    {
        QSettings settings = Settings();
        settings.setValue(QStringLiteral("window/posx"), kScreenWidth - 30);
        settings.setValue(QStringLiteral("window/posy"), kScreenHeight - 20);
        settings.setValue(QStringLiteral("window/width"), 950);
        settings.setValue(QStringLiteral("window/height"), 620);
        settings.setValue(QStringLiteral("window/tcposx"), 100);
        settings.setValue(QStringLiteral("window/tcposy"), 60);
        settings.setValue(QStringLiteral("window/tcbigwidth"), 3000);
        settings.setValue(QStringLiteral("window/tcbigheight"), 3000);
        settings.setValue(QStringLiteral("window/tcbigmode"), true);
        settings.setValue(QStringLiteral("window/restore/tc"), true);
    }
    stPlace main;
    stPlace timecode;
    const QStringList lines = Run({QStringLiteral("main"), QStringLiteral("TimecodeWindow")}, [&]() {
        main = mDisplay->PlaceWhen(QString::fromLatin1(kMainTitle), OnScreen);
        timecode = mDisplay->PlaceWhen(QString::fromLatin1(kTimecodeTitle), OnScreen);
    });
    const std::string dump = lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(OnScreen(main.mFrame)) << Text(main) << "\n" << dump;
    EXPECT_EQ(QSize(950, 620), main.mInside.size());
    EXPECT_TRUE(OnScreen(timecode.mFrame)) << Text(timecode) << "\n" << dump;
    // As high as the screen lets it be.
    EXPECT_EQ(kScreenHeight, timecode.mFrame.height()) << Text(timecode);
}

} // namespace
