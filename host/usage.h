// What the user sees of a switch that names no mode. On Windows a screen saver has no console, so
// nothing; elsewhere the program may have been started from a terminal, so one line of usage.
#pragma once

void reportUnknownSwitch();
