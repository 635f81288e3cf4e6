#pragma once

#include "ConnectionManager.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <string>

class CFirmwareReceiver;
class CKUPData;
class CProgress;

// How the target console should be updated from the selected image.
enum tFirmwareRecommendation : int {
    kRecommendation_NotPossible = 0,
    kRecommendation_NotRecommended = 1,
    kRecommendation_NotRequired = 2,
    kRecommendation_Required = 3
};

// Holds the firmware image the user selected (its header only), judges it
// against the target console and starts the download. One instance, used on
// the GUI thread; the upgrading flag is also read from other threads.
class CFirmwareManager : public QObject
{
public:
    static CFirmwareManager* Instance();
    // For the end of the program and for tests: the next Instance starts
    // afresh.
    static void Destroy();

    // Selects an image file and loads its header; an empty path only clears
    // the selection (true). False, with nothing kept, when the file cannot be
    // read as an image, and while an upgrade runs (nothing changes).
    bool SetKUPFile(const std::wstring& inPath);
    void ClearKUPFile();
    bool IsKUPFileValid() const;
    const std::wstring& GetKUPFilePath() const { return mKUPFilePath; }

    // "17 Apr 2008 1:05PM": day, month, year, 12-hour clock; empty without
    // an image.
    std::wstring FirmwareDate() const;
    std::wstring FirmwareVersion() const;
    std::wstring BootLoaderVersion() const;
    // Both the image's firmware build number ("osb#").
    unsigned BuildNumber() const;
    unsigned BootLoaderBuildNumber() const;

    // The image's device codes equal the target console's.
    bool CheckMIDIDeviceCodes() const;
    bool IsUpgradeReadyToGo() const;
    int UpgradeRecommendation() const;
    int BootLoaderUpgradeRecommendation() const;
    bool BootLoaderWillBeUpdated(bool inForce) const;

    // Starts the download of the selected image into the target console,
    // reporting through inProgress (kept for every later upgrade).
    bool StartUpgrade(CProgress& inProgress, bool inForceBootLoader);
    // Called by the download at each of its ends (any thread).
    static void UpgradeIsFinished();
    // Whether a download runs; answered without making the manager.
    static bool IsUpgrading() { return sUpgrading.load(); }
    // Set by the download when the console took the image and was told to
    // reboot; kept for the rest of the run, since its ports go away then.
    static void UpgradeSucceeded();
    static bool HasUpgradeSucceeded() { return sSucceeded.load(); }

    void SetTargetMixerToken(tToken inToken);
    tToken GetTargetMixerToken() const { return mTargetToken; }
    // Points the download at the target console's current output.
    void UpdateCurrentMidiProducer();

    // Null until the first upgrade.
    CFirmwareReceiver* GetReceiver() const { return mReceiver.get(); }

    // A boot-loader version text as a number: "BL" dropped, then leading
    // digits with an optional fraction; 0 when it is no number.
    static float BootLoaderVersionNumber(const std::wstring& inVersion);

protected:
    void customEvent(QEvent* inEvent) override;

private:
    CFirmwareManager();
    ~CFirmwareManager() override;

    // On the GUI thread: points the target's input and output at the ports
    // its console came back with after re-enumerating.
    void ReattachTarget();
    bool ConsolesFoundAndTargetKnown() const;

    static CFirmwareManager* sThis;
    static std::atomic<bool> sUpgrading;
    static std::atomic<bool> sSucceeded;

    std::wstring mKUPFilePath;
    std::unique_ptr<CFirmwareReceiver> mReceiver;
    std::unique_ptr<CKUPData> mKUPData;
    tToken mTargetToken;
    std::atomic<bool> mReattachPosted;
};
