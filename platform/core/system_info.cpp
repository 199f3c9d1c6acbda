// System information and process functions: GetVersionExA, GetCommandLineA, CharNextA,
// SystemParametersInfoA and ExitProcess.
#include "platform/core/core_testing.h"
#include "platform/core/system_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace core {
namespace {

// Answers the Win32 queries about platform, command line and screen saver from one shared state
// object. The command line is either stored in advance by a setter or built from the kernel's copy
// on the first GetCommandLineA call, which then keeps it. commandLineArguments goes through that
// same call, so it works in either case and returns a pointer into the stored string. Such
// pointers must not be kept across a later setter call or a reset, as both replace the string.
struct SystemState {
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    bool commandLineSet = false;
    std::string commandLine;
    bool saverRunning = false;
    int saverRunningCalls = 0;
};

SystemState& state() {
    static SystemState s;
    return s;
}

// An empty name needs quotes too, or it would vanish from the joined line. The unsigned cast keeps
// UTF-8 bytes of 0x80 and above from comparing as negative and passing for blanks.
bool needsQuotes(const char* arg) {
    if (*arg == '\0') {
        return true;
    }
    for (const char* p = arg; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) <= ' ') {
            return true;
        }
    }
    return false;
}

std::string joinArguments(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) {
            line += ' ';
        }
        // Only the program name is quoted, so that commandLineArguments can find its end: "/opt/my
        // app" and "-x" join to "/opt/my app" -x, and the skip stops at -x. Later arguments are
        // joined as they are.
        if (i == 0 && needsQuotes(argv[0])) {
            line += '"';
            line += argv[0];
            line += '"';
        } else {
            line += argv[i];
        }
    }
    return line;
}

// When main() did not hand over its arguments, the kernel's copy of them serves.
std::string processCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        // Each argument ends in a NUL; text without a final one still counts as an argument.
        if (end == std::string::npos) {
            end = raw.size();
        }
        args.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& a : args) {
        // These pointers refer into args, which must not change until the join is done.
        argv.push_back(a.data());
    }
    return joinArguments(static_cast<int>(argv.size()), argv.data());
}

// The length of a UTF-8 sequence from its lead byte; a stray continuation or invalid byte is one
// character on its own.
int sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    // 0xC0 and 0xC1 could only start overlong forms, so they count as single bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    return 1;
}

} // namespace

void setCommandLine(int argc, char** argv) {
    state().commandLine = joinArguments(argc, argv);
    state().commandLineSet = true;
}

const char* commandLineArguments() {
    const char* p = GetCommandLineA();
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') {
            ++p;
        }
        if (*p == '"') {
            ++p;
        }
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t') {
            ++p;
        }
    }
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    return p;
}

void setRawCommandLine(const char* line) {
    state().commandLine = line != nullptr ? line : "";
    state().commandLineSet = true;
}

void setPlatformId(DWORD id) {
    state().platformId = id;
}

bool screenSaverRunning() {
    return state().saverRunning;
}

int screenSaverRunningCalls() {
    return state().saverRunningCalls;
}

void resetSystemInfo() {
    // Also clears commandLineSet, so the next GetCommandLineA reads the process's own arguments
    // again.
    state() = SystemState();
}

} // namespace core

using namespace core;

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
    // The caller must fill in the size field before the call.
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        return FALSE;
    }
    info->dwPlatformId = state().platformId;
    if (state().platformId == VER_PLATFORM_WIN32_WINDOWS) {
        // Windows 98.
        info->dwMajorVersion = 4;
        info->dwMinorVersion = 10;
        info->dwBuildNumber = 1998;
    } else {
        info->dwMajorVersion = 10;
        info->dwMinorVersion = 0;
        info->dwBuildNumber = 19045;
    }
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

LPSTR GetCommandLineA() {
    SystemState& s = state();
    if (!s.commandLineSet) {
        s.commandLine = processCommandLine();
        s.commandLineSet = true;
    }
    return s.commandLine.data();
}

LPSTR CharNextA(LPCSTR text) {
    if (text == nullptr || *text == '\0') {
        return const_cast<LPSTR>(text);
    }
    int length = sequenceLength(static_cast<unsigned char>(*text));
    const char* p = text + 1;
    // Stops at the first byte that is no continuation, the terminator included, so a cut-off
    // sequence never leads past the end: for E2 82 00 the length is 3, but the result points at
    // the 00.
    for (int i = 1; i < length && (static_cast<unsigned char>(*p) & 0xC0) == 0x80; ++i) {
        ++p;
    }
    return const_cast<LPSTR>(p);
}

BOOL SystemParametersInfoA(UINT action, UINT uiParam, LPVOID pvParam, UINT /*winIni*/) {
    if (action != SPI_SETSCREENSAVERRUNNING) {
        return FALSE;
    }
    SystemState& s = state();
    if (pvParam != nullptr) {
        // The old state is written out before uiParam replaces it.
        UINT previous = s.saverRunning ? TRUE : FALSE;
        std::memcpy(pvParam, &previous, sizeof previous);
    }
    s.saverRunning = uiParam != 0;
    ++s.saverRunningCalls;
    return TRUE;
}

void ExitProcess(UINT exitCode) {
    std::fflush(nullptr);
    std::exit(static_cast<int>(exitCode));
}
