#pragma once

class CKXCommunicator;
class CProjectManager;

// What every card service reaches: the consoles' communicator, the project
// manager, and the consoles' metering, which transfers switch off and on.
namespace NCardServices {

CKXCommunicator& Communicator();
CProjectManager& Manager();
// Through the application object; nothing without one (tests).
void SetMetering(bool inOn);

} // namespace NCardServices
