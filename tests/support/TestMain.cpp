// Shared main of every test program. The QApplication is made only when tests
// run: listing them (test discovery) must work without a display. Settings go
// to a temporary folder so that no test reads or writes the user's own, and no
// session bus is reached.
#include "QtHandOffs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    NKDATest::ShowQtHandOffsToThreadSanitizer();
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            listing = true;
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();

    QTemporaryDir configDir;
    if (!configDir.isValid())
        return 2;
    const QByteArray path = configDir.path().toUtf8();
    setenv("XDG_CONFIG_HOME", path.constData(), 1);
    setenv("XDG_DATA_HOME", path.constData(), 1);
    setenv("XDG_CACHE_HOME", path.constData(), 1);
    // A session bus address that fails at once, for this program and the
    // ones it starts. Without an address the D-Bus library forks a launcher
    // as Qt's accessibility bridge first asks for the bus; under
    // AddressSanitizer a fork while another thread holds one of the
    // sanitizer's locks leaves the child stuck before exec, and the program
    // waits for its launcher for ever.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path + "/no-bus").constData(), 1);
    QStandardPaths::setTestModeEnabled(true);

    QApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configDir.path());
    return RUN_ALL_TESTS();
}
