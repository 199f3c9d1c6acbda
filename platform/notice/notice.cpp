/*
 * Formats each notice into a fixed buffer, cutting it at 1023 characters, and prints it only if
 * that finished text is new to a set kept for the whole process.
 */
#include "platform/notice/notice.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace notice {

void say(const char* format, ...) {
    static std::set<std::string> said;
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (!said.insert(text).second) {
        return;
    }
    std::fprintf(stderr, "zephyls: %s\n", text);
}

bool debugging() {
    const char* value = std::getenv("ZEPHYLS_DEBUG");
    // Only exactly "1" counts.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

} // namespace notice
