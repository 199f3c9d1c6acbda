// The guard around the mode that the command line picked.
//
// runGuarded calls mode(arg) and returns its result. On Windows a fault (a structured exception
// such as an access violation) that escapes the mode is put to UnhandledExceptionFilter:
// - EXCEPTION_EXECUTE_HANDLER: call setScreenSaverRunning(0), so that Windows 9x no longer
//   believes a saver runs, and return faultExitCode;
// - EXCEPTION_CONTINUE_SEARCH: the fault goes on to the system;
// - EXCEPTION_CONTINUE_EXECUTION: execution resumes where the fault happened.
// Elsewhere there are no structured exceptions and the mode simply runs.
#pragma once

// The exit code after a fault that the guard has handled: the code of a mode that did not run.
constexpr int faultExitCode = -1;

int runGuarded(int (*mode)(void*), void* arg);
