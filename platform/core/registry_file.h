// The registry's text form: a REGEDIT4 file read into a document that keeps every line, and the
// key/value model that importing the document in order would give.
//
// The document keeps comments, blank lines, unknown lines and the exact text of every entry, so an
// edit changes only the lines it must: a value is rewritten in place, added to the last section of
// its key, or appended with a new section at the end.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace core::reg {

struct StoredValue {
    std::string name; // "" is the default value, written @
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
};

struct Entry {
    enum class Kind {
        Other,       // comment, blank line, or a line that means nothing
        Key,         // [path]; `path` empty when the path is not under a known root
        DeleteKey,   // [-path]
        Value,       // "name"=data; `valid` false when the data cannot be read
        DeleteValue, // "name"=-
    };
    Kind kind = Kind::Other;
    std::vector<std::string> lines; // the entry's text, one string per physical line
    std::string path;
    StoredValue value;
    bool valid = false;
};

struct Document {
    // False for a file that cannot be parsed at all (no signature line, or binary content).
    bool readable = true;
    std::string signature; // the first line as written; empty for an empty file
    std::string eol = "\n";
    std::vector<Entry> entries;
};

// The keys and values the document defines. Key paths and value names compare without regard to
// ASCII case, as Win32 does.
class Model {
  public:
    explicit Model(const Document& doc);

    // True for a key with its own section and for every ancestor of one.
    bool keyExists(std::string_view path) const;
    const StoredValue* findValue(std::string_view path, std::string_view name) const;

  private:
    std::map<std::string, std::vector<StoredValue>> keys_; // by folded path
};

// Folds ASCII letters to lower case: the form in which paths and names compare.
std::string fold(std::string_view text);

Document parseDocument(std::string_view text);
std::string serializeDocument(const Document& doc);

// Sets a value in the document, creating the key's section when needed.
void setValue(Document& doc, std::string_view path, const StoredValue& value);
// Adds an empty section for the key unless the key exists already. Returns true if it changed.
bool createKey(Document& doc, std::string_view path);

} // namespace core::reg
