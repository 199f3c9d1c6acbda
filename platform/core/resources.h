// How the layer finds the executable's resources: dialog templates, icons, strings and the version
// block. They are read from the resource script in resources/, the same file that the Windows
// build compiles; resource_script.cpp and executable_resources.cpp implement this header.
#pragma once

#include "platform/win32.h"

#include <map>
#include <string>
#include <vector>

namespace core {

struct ControlTemplate {
    int id = 0;
    std::string className; // as the script writes it: "Button", "Edit", "Static", "msctls_updown32"
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0; // dialog units
    int y = 0;
    int width = 0;
    int height = 0;
};

struct DialogTemplate {
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0; // dialog units
    int y = 0;
    int width = 0;
    int height = 0;
    std::string caption;
    std::string fontName;
    int pointSize = 0;
    std::vector<ControlTemplate> controls; // in template order
};

struct ResourceSet {
    std::map<int, DialogTemplate> dialogs;
    std::map<int, std::string> icons; // id -> icon file named by the script
    std::map<int, std::string> strings;
    std::map<std::string, std::string> versionStrings; // the values of the version block's table
};

// Parses the dialog subset of a resource script. `includes` maps the names that
// `#include "..."` may name to their text; `#include <...>` is skipped, the Win32 constants of
// the subset being known. On failure returns false and describes the first fault in `error`.
bool parseResourceScript(const std::string& script,
                         const std::map<std::string, std::string>& includes, ResourceSet* out,
                         std::string* error);

// The executable's resources, parsed on first use; empty if the script could not be read.
const ResourceSet& executableResources();
// A dialog template of the executable; nullptr when there is none with that id.
const DialogTemplate* findDialogTemplate(int id);
// True when the executable's resources hold an icon with this id (LoadIconA asks).
bool iconResourceExists(int id);

} // namespace core
