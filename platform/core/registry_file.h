// The registry's text form: a REGEDIT4 file read into a document that keeps every byte of the
// text, and the key/value model that importing the document in order would give.
//
// The document holds the file's text as it is and, for each line that means something (a key, a
// value, a deletion), where it lies in that text. Comments, blank lines and lines that mean nothing
// are only text. An edit changes only the text it must: a value is rewritten in place, added to the
// last section of its key, or appended with a new section at the end.
#pragma once

#include "platform/win32.h"

#include <cstddef>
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
        Key,         // [path]; `path` empty when the path is not under a known root
        DeleteKey,   // [-path]
        Value,       // "name"=data; `valid` false when the data cannot be read
        DeleteValue, // "name"=-
    };
    Kind kind = Kind::Key;
    bool valid = false;
    // The entry's text in Document::text: from its first character to the end of its last line
    // (a hex value may go on over several lines), the line end not included.
    size_t begin = 0;
    size_t end = 0;
    std::string path;
    StoredValue value;
};

struct Document {
    // False for a file that cannot be parsed at all (no signature line, or binary content).
    bool readable = true;
    // The text, every byte as read (a UTF-16 export decoded to UTF-8); empty for a file without
    // any text, which is written with a fresh signature line.
    std::string text;
    std::string eol = "\n"; // the first line end of the text; new lines end with it
    std::vector<Entry> entries;
    // The text ends inside a hex value's continuation, which would take in a line written after it.
    bool openEnd = false;
};

// The keys and values the document defines. Key paths and value names compare without regard to
// ASCII case, as Win32 does.
class Model {
  public:
    // A key's values by folded name.
    using Values = std::map<std::string, StoredValue>;

    explicit Model(const Document& doc);
    // The model of a file's text, read without keeping a document: what
    // Model(parseDocument(text)) gives.
    static Model parse(std::string_view text);

    // True for a key with its own section and for every ancestor of one.
    bool keyExists(std::string_view path) const;
    const StoredValue* findValue(std::string_view path, std::string_view name) const;
    // Every key with a section of its own, by folded path.
    const std::map<std::string, Values>& keys() const { return keys_; }

  private:
    Model() = default;
    // Imports one entry; `current` is the key that the last section header opened.
    void apply(Values*& current, Entry&& e);

    std::map<std::string, Values> keys_;
};

// Folds ASCII letters to lower case: the form in which paths and names compare.
std::string fold(std::string_view text);

Document parseDocument(std::string text);
std::string serializeDocument(const Document& doc);

// Sets a value in the document, creating the key's section when needed.
void setValue(Document& doc, std::string_view path, const StoredValue& value);
// Adds an empty section for the key unless the key exists already. Returns true if it changed.
bool createKey(Document& doc, std::string_view path);

} // namespace core::reg
