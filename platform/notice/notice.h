// The one way the Linux layer tells the user something that only Linux has (a missing GL, a
// compositor without the layer shell, a settings file that cannot be written): one line on stderr,
// "zephyls: " and the text, each text said once in the process. Win32 itself is silent there.
#pragma once

namespace notice {

// Says the printf-formatted text once: a text said already is not said again.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// True when ZEPHYLS_DEBUG=1 asks for what the layer chose (the GL it draws with, say).
bool debugging();

} // namespace notice
