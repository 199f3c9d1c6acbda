// Single-line edit controls: text with a selection, EN_UPDATE before a change is shown and
// EN_CHANGE after it, ES_NUMBER refusing typed non-digits (pasted text goes in as it is).
#include "platform/core/dialog_internal.h"

#include <algorithm>

namespace core {
namespace {

int clampIndex(const DialogControl& c, int i) {
    return std::clamp(i, 0, static_cast<int>(c.text.size()));
}

bool allDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

} // namespace

void setEditText(Dialog& d, DialogControl& c, const std::string& text, int caret) {
    c.text = text;
    c.selStart = c.selEnd = clampIndex(c, caret);
    notifyParent(d, c, EN_UPDATE);
    mirrorControl(d, c);
    notifyParent(d, c, EN_CHANGE);
}

void editInput(Dialog& d, DialogControl& c, const std::string& text, bool typed) {
    if (typed && (c.style & ES_NUMBER) != 0 && !allDigits(text)) {
        return;
    }
    size_t from = static_cast<size_t>(clampIndex(c, std::min(c.selStart, c.selEnd)));
    size_t to = static_cast<size_t>(clampIndex(c, std::max(c.selStart, c.selEnd)));
    std::string updated = c.text.substr(0, from) + text + c.text.substr(to);
    setEditText(d, c, updated, static_cast<int>(from + text.size()));
}

void editKey(Dialog& d, DialogControl& c, int vk) {
    size_t from = static_cast<size_t>(clampIndex(c, std::min(c.selStart, c.selEnd)));
    size_t to = static_cast<size_t>(clampIndex(c, std::max(c.selStart, c.selEnd)));
    if (from == to) {
        // Without a selection the key takes one character before (Backspace) or after the caret.
        if (vk == VK_BACK && from > 0) {
            --from;
        } else if (vk == VK_DELETE && to < c.text.size()) {
            ++to;
        } else {
            return;
        }
    }
    setEditText(d, c, c.text.substr(0, from) + c.text.substr(to), static_cast<int>(from));
}

LRESULT editMessage(Dialog& d, DialogControl& c, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT) {
        const char* text = reinterpret_cast<const char*>(lParam);
        setEditText(d, c, text != nullptr ? text : "", 0);
        return TRUE;
    }
    bool handled = false;
    LRESULT result = textMessage(c, message, wParam, lParam, &handled);
    if (handled) {
        return result;
    }
    if (message == EM_SETSEL) {
        // -1 as the start removes the selection; an end of -1 means the end of the text.
        int start = static_cast<int>(static_cast<intptr_t>(wParam));
        int end = static_cast<int>(lParam);
        if (start < 0) {
            c.selStart = c.selEnd;
        } else {
            c.selStart = clampIndex(c, start);
            c.selEnd = end < 0 ? static_cast<int>(c.text.size()) : clampIndex(c, end);
            if (c.selStart > c.selEnd) {
                std::swap(c.selStart, c.selEnd);
            }
        }
        mirrorControl(d, c);
    }
    return 0;
}

} // namespace core
