// Puts every process-wide value of the program back to the value it has when the process starts:
// the state of scene, render and host, each by its own reset. Each fixture that runs program code
// calls it first, so no test sees what an earlier one left behind.
#pragma once

namespace testsupport {

void resetProgramState();

} // namespace testsupport
