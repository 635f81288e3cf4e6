#pragma once

#include <functional>

class CApplication;

// The program's start and run: the parameter factory, the application
// object, the fonts of the resources folder, the console search and the event
// loop. inPrepare, when given, runs once the application object exists and
// before the search starts (the simulated-console runner uses it).
int KDAMain(int& ioArgc, char** ioArgv, const std::function<void(CApplication&)>& inPrepare = {});
