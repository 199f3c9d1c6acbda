// Puts every process-wide value of the program (scene, rendering, host and GL window) back to
// the value it has when the process starts. Each fixture that runs program code calls it first,
// so no test sees what an earlier one left behind.
#pragma once

namespace testsupport {

void resetProgramState();

} // namespace testsupport
