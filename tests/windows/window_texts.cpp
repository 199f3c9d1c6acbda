// Reads a window as the user sees it, for the Wine smoke test: the texts of a setup program's page.
//
// Usage: window_texts <title prefix>. For the newest top-level window whose title starts with the
// prefix it prints "title: <title>" (in brackets, so that a trailing blank shows), then one line
// "<class>: <text>" for each visible control inside it, in the order Windows keeps them, with line
// breaks inside a text turned into blanks. Exits 1 when no such window exists.
#include "platform/win32.h"

#include <cstdio>
#include <string>

namespace {

struct Search {
    std::wstring prefix;
    HWND found = nullptr;
};

std::wstring textOf(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    return text;
}

void print(const std::wstring& line) {
    int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    std::printf("%s\n", bytes.c_str());
}

BOOL CALLBACK topLevel(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    // EnumWindows goes from the top of the Z order down: the first match is the newest wizard.
    if (search->found == nullptr && IsWindowVisible(window) &&
        textOf(window).rfind(search->prefix, 0) == 0)
        search->found = window;
    return TRUE;
}

BOOL CALLBACK control(HWND window, LPARAM) {
    if (!IsWindowVisible(window))
        return TRUE;
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    print(std::wstring(className) + L": " + textOf(window));
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2)
        return 2;
    Search search{argv[1]};
    EnumWindows(topLevel, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr)
        return 1;
    print(L"title: [" + textOf(search.found) + L"]");
    EnumChildWindows(search.found, control, 0);
    return 0;
}
