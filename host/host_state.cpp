#include "host/host_state.h"

HINSTANCE appInstance = nullptr;
bool isWin9x = false;

bool previewMode = false;
HWND saverWindow = nullptr;
HWND glWindow = nullptr;
WindowSize glWindowSize;
UINT queryCancelAutoPlayMsg = 0;
HMODULE imeModule = nullptr;
ImmAssociateContextFn immAssociateContextFn = nullptr;
HIMC savedImeContext = nullptr;

int32_t closeAllowed = 0;
bool verifyInProgress = false;
POINT lastCursorPos = {0, 0};
uint32_t lastVerifyTick = noVerifyTick;
HMODULE passwordModule = nullptr;
VerifyScreenSavePwdFn verifyPwdFn = nullptr;
