#pragma once

#include "ConnectionManager.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class CArrowButton;
class CFirmwareManager;
class CProgressWidget;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace NS_FirmwareWidget {
extern const char* const kBootLoaderWarningString;
extern const char* const kFileNotForKX1600;
extern const char* const kInvalidKUPFile;
extern const char* const kNotAKUPFile;
extern const char* const kNoKUPFileFound;
extern const char* const kNotAFile;
extern const char* const kNoFileSelected;
} // namespace NS_FirmwareWidget

// The firmware updater: the target console and a firmware image side by side
// with their versions and a recommendation for each, and the update itself,
// reported in a progress window of its own. Made once by the main window,
// which shows it with show() from its "Firmware Update" command and hands it
// the image named on the command line through SetKUPFile.
//
// The parent given becomes the window's transient parent: made window-modal,
// the window then blocks its parent (the main window, and with it every
// transfer a user could start there) while it is shown. Closing is refused
// while an update runs.
class CFirmwareWindow : public QWidget
{
    Q_OBJECT
public:
    static const char* const kCaption; // "KDA: Firmware Updater"

    // The progress-window argument is not used: the window makes its own.
    CFirmwareWindow(QWidget* inParent, Qt::WindowFlags inFlags, CProgressWidget* inUnused = nullptr);
    ~CFirmwareWindow() override;

    // The target console and the firmware manager's target; nothing is
    // refreshed.
    void SetTargetMixer(tToken inToken);
    tToken GetTargetMixer() const { return mTargetMixer; }
    // Rebuilds the console list (only when consoles were found).
    void UpdateMixerSelector();
    // Refreshes the console's and the file's labels and the Update button.
    void UpdateMixerFileInfo();
    // Selects an image; 1 when the manager loaded it, 0 otherwise (with a
    // warning). An empty path changes nothing.
    int SetKUPFile(const QString& inPath);
    const QString& GetKUPFile() const { return mKUPFile; }
    // Every 200 ms while shown: hides the progress window once the download
    // has accepted a cancel.
    void TimerUpdate();

    CProgressWidget* GetProgressWidget() const { return mProgressWidget; }

    // Replace the boxes (tests and the simulated-console runner): a warning
    // (non-modal by default), the "WARNING" confirmation before writing the
    // boot loader (true goes on), the open-file dialog (the chosen path, or
    // empty). Empty functions put the real ones back.
    void SetWarningHandler(std::function<void(const QString&)> inHandler);
    void SetConfirmHandler(std::function<bool(const QString&)> inHandler);
    void SetOpenFileHandler(std::function<QString(const QString& inStart)> inHandler);

public slots:
    // Shows the window, rebuilds the console list, chooses the first console
    // when none is the target, and enables Update when the update is ready.
    void show();
    void openButton();
    void setMoreInfoBox();
    void burnFirmware();
    void MixerSelected(int inIndex);

protected:
    void paintEvent(QPaintEvent* inEvent) override;
    void closeEvent(QCloseEvent* inEvent) override;
    void dragEnterEvent(QDragEnterEvent* inEvent) override;
    void dropEvent(QDropEvent* inEvent) override;

private:
    static CFirmwareManager& Manager();
    void init();
    void showWarning(const char* inText, bool inUnused = false);
    void setVersionLabel(QLabel* inLabel, bool inPrefix, const std::wstring& inVersion, unsigned inBuild,
                         const std::wstring& inZeroText);
    void setDownloadLabel(QLabel* inLabel, unsigned inCode);
    void updateButton();
    QLabel* makeLabel(QWidget* inParent, const QRect& inGeometry, const QString& inText = QString());

    QFont mFont;
    QComboBox* mMixerList;
    QGroupBox* mMixerStatus;
    QGroupBox* mFileStatus;
    QGroupBox* mInfoBox;
    QWidget* mButtonBar;
    QPushButton* mUpdateButton;
    QString mKUPFile;
    QLabel* mMixerVersion;
    QLabel* mFileRowLabel1;
    QLabel* mFileRowLabel2;
    QLabel* mFileVersion;
    QLabel* mFileLocation;
    QPushButton* mOpenButton;
    QPushButton* mCloseButton;
    QWidget* mArrowContainer;
    CArrowButton* mArrowButton;
    QLabel* mMixerFirmware;
    QLabel* mMixerBootLoader;
    QLabel* mFirmwareDownload;
    QLabel* mFileFirmware;
    QLabel* mFileBootLoader;
    QLabel* mBootLoaderDownload;
    QCheckBox* mForceBootLoader;
    CProgressWidget* mProgressWidget;
    tToken mTargetMixer;
    std::vector<tToken> mMixerTokens;

    std::function<void(const QString&)> mWarningHandler;
    std::function<bool(const QString&)> mConfirmHandler;
    std::function<QString(const QString&)> mOpenFileHandler;
};
