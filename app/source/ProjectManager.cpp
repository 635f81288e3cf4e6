/*
 * Makes the single project manager on the first request and returns that same object afterwards;
 * its MIDI and polling handlers take no action.
 */
#include "ProjectManager.h"

CProjectManager* CProjectManager::sThis = nullptr;

CProjectManager& CProjectManager::Instance()
{
    if (sThis == nullptr)
        sThis = new CProjectManager();
    return *sThis;
}

void CProjectManager::MIDIEvent(unsigned inDeviceId, unsigned inLength, const unsigned char* inBytes)
{
}

void CProjectManager::PollingEvent(uint64_t inNow)
{
}
