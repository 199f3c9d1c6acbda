#include "platform/core/registry_file.h"

#include <algorithm>
#include <cstdio>

namespace core::reg {

namespace {

constexpr std::string_view signature4 = "REGEDIT4";
constexpr std::string_view signature5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view knownRoots[] = {"hkey_current_user", "hkey_local_machine",
                                           "hkey_classes_root", "hkey_users",
                                           "hkey_current_config"};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::string_view trim(std::string_view s) {
    return trimRight(trimLeft(s));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Parses 1 to 8 hex digits, the whole of `s`.
bool parseHex32(std::string_view s, uint32_t& out) {
    if (s.empty() || s.size() > 8) {
        return false;
    }
    uint32_t v = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        if (d < 0) {
            return false;
        }
        v = v << 4 | static_cast<uint32_t>(d);
    }
    out = v;
    return true;
}

bool startsWithFolded(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && fold(s.substr(0, prefix.size())) == prefix;
}

// Reads a quoted string at the start of `s` (which begins with '"'), with \" and \\ escapes.
// Returns the number of characters consumed, or 0 when the string is malformed.
size_t parseQuoted(std::string_view s, std::string& out) {
    out.clear();
    for (size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            return i + 1;
        }
        if (c == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '"' && s[i + 1] != '\\')) {
                return 0;
            }
            out.push_back(s[++i]);
            continue;
        }
        out.push_back(c);
    }
    return 0;
}

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Comma-separated bytes of one or two hex digits; blanks around them and a final comma allowed.
bool parseHexBytes(std::string_view s, std::vector<uint8_t>& out) {
    out.clear();
    s = trim(s);
    if (s.empty()) {
        return true;
    }
    if (s.back() == ',') {
        s.remove_suffix(1);
    }
    while (true) {
        const size_t comma = s.find(',');
        const std::string_view token = trim(s.substr(0, comma));
        uint32_t v = 0;
        if (token.size() > 2 || !parseHex32(token, v)) {
            return false;
        }
        out.push_back(static_cast<uint8_t>(v));
        if (comma == std::string_view::npos) {
            return true;
        }
        s.remove_prefix(comma + 1);
    }
}

// Parses the data after "=" into the entry: a string, dword:, hex:, hex(n): or "-".
void parseData(std::string_view data, Entry& e) {
    data = trim(data);
    e.kind = Entry::Kind::Value;
    e.valid = false;
    if (data == "-") {
        e.kind = Entry::Kind::DeleteValue;
        e.valid = true;
        return;
    }
    if (!data.empty() && data.front() == '"') {
        std::string text;
        const size_t used = parseQuoted(data, text);
        if (used == 0 || !trim(data.substr(used)).empty()) {
            return;
        }
        e.value.type = REG_SZ;
        e.value.data.assign(text.begin(), text.end());
        e.value.data.push_back(0);
        e.valid = true;
        return;
    }
    if (startsWithFolded(data, "dword:")) {
        uint32_t v = 0;
        if (!parseHex32(data.substr(6), v)) {
            return;
        }
        e.value.type = REG_DWORD;
        e.value.data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        e.valid = true;
        return;
    }
    if (startsWithFolded(data, "hex:")) {
        e.value.type = REG_BINARY;
        e.valid = parseHexBytes(data.substr(4), e.value.data);
        return;
    }
    if (startsWithFolded(data, "hex(")) {
        const size_t close = data.find("):");
        uint32_t type = 0;
        if (close == std::string_view::npos || !parseHex32(data.substr(4, close - 4), type)) {
            return;
        }
        e.value.type = type;
        e.valid = parseHexBytes(data.substr(close + 2), e.value.data);
    }
}

// A key path under a known root, without trailing backslashes; empty when it is not one.
std::string normalizePath(std::string_view path) {
    while (!path.empty() && path.back() == '\\') {
        path.remove_suffix(1);
    }
    const std::string_view root = path.substr(0, path.find('\\'));
    const std::string folded = fold(root);
    for (std::string_view known : knownRoots) {
        if (folded == known) {
            return std::string(path);
        }
    }
    return {};
}

std::string hexList(const std::vector<uint8_t>& data) {
    std::string out;
    char byte[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : ",%02x", data[i]);
        out += byte;
    }
    return out;
}

bool isPlainString(const std::vector<uint8_t>& data) {
    if (data.empty() || data.back() != 0) {
        return false;
    }
    return std::none_of(data.begin(), data.end() - 1,
                        [](uint8_t c) { return c == 0 || c == '\r' || c == '\n'; });
}

std::string formatValue(const StoredValue& v) {
    std::string line = v.name.empty() ? "@" : quote(v.name);
    line += '=';
    if (v.type == REG_SZ && isPlainString(v.data)) {
        line += quote(
            std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        char digits[16];
        const uint32_t d =
            static_cast<uint32_t>(v.data[0]) | static_cast<uint32_t>(v.data[1]) << 8 |
            static_cast<uint32_t>(v.data[2]) << 16 | static_cast<uint32_t>(v.data[3]) << 24;
        std::snprintf(digits, sizeof digits, "dword:%08x", d);
        line += digits;
    } else if (v.type == REG_BINARY) {
        line += "hex:" + hexList(v.data);
    } else {
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(v.type));
        line += prefix + hexList(v.data);
    }
    return line;
}

// Appends a code point as UTF-8.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes UTF-16LE text after its byte-order mark (the form regedit exports on Windows) into
// UTF-8. Returns false for an odd length or a broken surrogate pair.
bool decodeUtf16(std::string_view bytes, std::string& out) {
    if (bytes.size() % 2 != 0) {
        return false;
    }
    auto unit = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    };
    out.clear();
    for (size_t i = 2; i < bytes.size(); i += 2) {
        uint32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00) {
            if (i + 2 >= bytes.size() || unit(i + 2) < 0xDC00 || unit(i + 2) >= 0xE000) {
                return false;
            }
            i += 2;
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i) - 0xDC00);
        } else if (c >= 0xDC00 && c < 0xE000) {
            return false;
        }
        appendUtf8(out, c);
    }
    return true;
}

bool sameFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        x = x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x;
        y = y >= 'A' && y <= 'Z' ? static_cast<char>(y - 'A' + 'a') : y;
        if (x != y) {
            return false;
        }
    }
    return true;
}

// Does `path` lie at or below `ancestor`, compared without regard to case?
bool atOrBelowFolded(std::string_view path, std::string_view ancestor) {
    return path.size() >= ancestor.size() &&
           sameFolded(path.substr(0, ancestor.size()), ancestor) &&
           (path.size() == ancestor.size() || path[ancestor.size()] == '\\');
}

// One line of a text: [begin, end) without its line end (CR, LF or CRLF); `next` is where the
// following line starts, the text's size when none follows.
struct Line {
    size_t begin;
    size_t end;
    size_t next;
};

Line lineAt(std::string_view text, size_t begin) {
    const size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) {
        return {begin, text.size(), text.size()};
    }
    size_t next = end + 1;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') {
        ++next;
    }
    return {begin, end, next};
}

// Reads one line after the signature into an entry; false for a line that means nothing. A hex
// value takes in further lines while its data ends in a backslash; `pos` moves past them.
bool parseLine(std::string_view text, Line line, size_t& pos, bool& openEnd, Entry& e) {
    const std::string_view t = trim(text.substr(line.begin, line.end - line.begin));
    if (t.empty() || t.front() == ';' || t.front() == '#') {
        return false;
    }
    e.begin = line.begin;
    e.end = line.end;
    if (t.front() == '[') {
        if (t.back() != ']') {
            return false;
        }
        std::string_view inner = t.substr(1, t.size() - 2);
        e.kind = Entry::Kind::Key;
        if (!inner.empty() && inner.front() == '-') {
            e.kind = Entry::Kind::DeleteKey;
            inner.remove_prefix(1);
        }
        e.path = normalizePath(inner);
        e.valid = !e.path.empty();
        return true;
    }
    if (t.front() != '"' && t.front() != '@') {
        return false;
    }
    const size_t used = t.front() == '"' ? parseQuoted(t, e.value.name) : 1;
    const std::string_view rest = used == 0 ? std::string_view() : trimLeft(t.substr(used));
    if (rest.empty() || rest.front() != '=') {
        return false;
    }
    std::string data(trimLeft(rest.substr(1)));
    if (startsWithFolded(data, "hex")) {
        while (!trimRight(data).empty() && trimRight(data).back() == '\\') {
            if (pos >= text.size()) {
                openEnd = true;
                break;
            }
            data.resize(trimRight(data).size() - 1);
            const Line more = lineAt(text, pos);
            pos = more.next;
            e.end = more.end;
            data += trim(text.substr(more.begin, more.end - more.begin));
        }
    }
    parseData(data, e);
    return true;
}

// Shifts the text positions of the entries from `first` on by `delta` bytes.
void shiftEntries(Document& doc, size_t first, std::ptrdiff_t delta) {
    for (size_t i = first; i < doc.entries.size(); ++i) {
        doc.entries[i].begin =
            static_cast<size_t>(static_cast<std::ptrdiff_t>(doc.entries[i].begin) + delta);
        doc.entries[i].end =
            static_cast<size_t>(static_cast<std::ptrdiff_t>(doc.entries[i].end) + delta);
    }
}

// Gets the text ready for lines appended at its end: a signature line when it is empty, a line
// end after its last line, and an open hex continuation closed with a comment line. The reader
// takes that line in as the value's last, which leaves the value as unreadable as it was, and so
// nothing written after it can become part of the value.
void prepareAppend(Document& doc) {
    std::string& text = doc.text;
    if (text.empty()) {
        text = std::string(signature4) + doc.eol;
        return;
    }
    if (text.back() != '\r' && text.back() != '\n') {
        text += doc.eol;
    }
    if (doc.openEnd) {
        text += ';';
        doc.entries.back().end = text.size();
        text += doc.eol;
        doc.openEnd = false;
    }
}

// Is the last line of the text blank? The text ends with a line end; the signature line does not
// count.
bool endsWithBlankLine(std::string_view text) {
    size_t end = text.size() - 1;
    if (text[end] == '\n' && end > 0 && text[end - 1] == '\r') {
        --end;
    }
    const size_t lineEnd = end == 0 ? std::string_view::npos : text.find_last_of("\r\n", end - 1);
    return lineEnd != std::string_view::npos &&
           trim(text.substr(lineEnd + 1, end - lineEnd - 1)).empty();
}

// Appends a line as a new entry at the end of the text; the text ends with a line end.
void appendEntry(Document& doc, Entry e, const std::string& line) {
    e.begin = doc.text.size();
    doc.text += line;
    e.end = doc.text.size();
    doc.text += doc.eol;
    doc.entries.push_back(std::move(e));
}

Entry keyEntry(std::string_view path) {
    Entry e;
    e.kind = Entry::Kind::Key;
    e.path = normalizePath(path);
    e.valid = !e.path.empty();
    return e;
}

Entry valueEntry(const StoredValue& v) {
    Entry e;
    e.kind = Entry::Kind::Value;
    e.value = v;
    e.valid = true;
    return e;
}

// Appends a new section for the key, after a blank line unless the text ends with one.
void appendSection(Document& doc, std::string_view path, const StoredValue* value) {
    prepareAppend(doc);
    if (!endsWithBlankLine(doc.text)) {
        // After a lone CR an LF would only complete that line end: the blank line ends as the
        // line before it does.
        doc.text += doc.text.back() == '\r' && doc.eol.front() == '\n' ? "\r" : doc.eol;
    }
    appendEntry(doc, keyEntry(path), "[" + std::string(path) + "]");
    if (value != nullptr) {
        appendEntry(doc, valueEntry(*value), formatValue(*value));
    }
}

// Puts a value's line after the line on which entry `index` ends.
void insertValueAfter(Document& doc, size_t index, const StoredValue& value) {
    std::string& text = doc.text;
    size_t pos = doc.entries[index].end;
    // The new line ends as the entry's own line does. The file's first line end could join the
    // line end that follows (a CR before an LF) and take a line of the file with it.
    std::string eol = doc.eol;
    if (pos < text.size()) {
        const size_t length =
            text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
        eol = text.substr(pos, length);
        pos += length;
    }
    if (pos == text.size()) {
        // Entry `index` is the last: the value goes at the end of the text.
        prepareAppend(doc);
        appendEntry(doc, valueEntry(value), formatValue(value));
        return;
    }
    const std::string line = formatValue(value);
    text.insert(pos, line + eol);
    shiftEntries(doc, index + 1, static_cast<std::ptrdiff_t>(line.size() + eol.size()));
    Entry e = valueEntry(value);
    e.begin = pos;
    e.end = pos + line.size();
    doc.entries.insert(doc.entries.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(e));
}

// Rewrites entry `index` (all of its lines) as the value.
void replaceValue(Document& doc, size_t index, const StoredValue& value) {
    Entry& e = doc.entries[index];
    const std::string line = formatValue(value);
    doc.text.replace(e.begin, e.end - e.begin, line);
    const auto delta =
        static_cast<std::ptrdiff_t>(line.size()) - static_cast<std::ptrdiff_t>(e.end - e.begin);
    e.end = e.begin + line.size();
    e.kind = Entry::Kind::Value;
    e.valid = true;
    e.value = value;
    shiftEntries(doc, index + 1, delta);
}

// A UTF-16 export decoded into `storage`, which `text` then views; false when it is broken.
bool decodeExport(std::string_view& text, std::string& storage) {
    if (text.substr(0, 2) != "\xFF\xFE") {
        return true;
    }
    if (!decodeUtf16(text, storage)) {
        return false;
    }
    text = storage;
    return true;
}

// What a (decoded) text holds before its entries.
struct Start {
    bool readable = true; // false: no signature line, or binary content
    bool blank = false;   // nothing but blanks and line ends
    size_t firstLine = 0; // where the line after the signature starts
};

Start startOf(std::string_view text, std::string& eol) {
    Start start;
    if (text.find('\0') != std::string_view::npos) {
        start.readable = false;
        return start;
    }
    const Line first = lineAt(text, 0);
    if (first.end < text.size()) {
        eol = text.substr(first.end, first.next - first.end);
    }
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        start.blank = true;
        return start;
    }
    std::string_view signature = text.substr(0, first.end);
    if (signature.substr(0, 3) == "\xEF\xBB\xBF") {
        signature.remove_prefix(3);
    }
    signature = trimRight(signature);
    start.readable = signature == signature4 || signature == signature5;
    start.firstLine = first.next;
    return start;
}

// Hands every entry of the text after the signature line to `visit`, in order.
template <class Visit>
void forEachEntry(std::string_view text, size_t pos, bool& openEnd, Visit&& visit) {
    while (pos < text.size()) {
        const Line line = lineAt(text, pos);
        pos = line.next;
        Entry e;
        if (parseLine(text, line, pos, openEnd, e)) {
            visit(std::move(e));
        }
    }
}

} // namespace

std::string fold(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

Document parseDocument(std::string text) {
    Document doc;
    std::string decoded;
    std::string_view view = text;
    if (!decodeExport(view, decoded)) {
        doc.readable = false;
        return doc;
    }
    if (view.data() == decoded.data()) {
        text = std::move(decoded);
    }
    const Start start = startOf(text, doc.eol);
    doc.readable = start.readable;
    if (!start.readable || start.blank) {
        return doc;
    }
    doc.text = std::move(text);
    forEachEntry(doc.text, start.firstLine, doc.openEnd,
                 [&](Entry&& e) { doc.entries.push_back(std::move(e)); });
    return doc;
}

std::string serializeDocument(const Document& doc) {
    return doc.text.empty() ? std::string(signature4) + doc.eol : doc.text;
}

Model::Model(const Document& doc) {
    if (!doc.readable) {
        return;
    }
    Values* current = nullptr;
    for (const Entry& e : doc.entries) {
        apply(current, Entry(e));
    }
}

Model Model::parse(std::string_view text) {
    Model m;
    std::string decoded;
    std::string eol;
    if (!decodeExport(text, decoded)) {
        return m;
    }
    const Start start = startOf(text, eol);
    if (!start.readable || start.blank) {
        return m;
    }
    Values* current = nullptr;
    bool openEnd = false;
    forEachEntry(text, start.firstLine, openEnd,
                 [&](Entry&& e) { m.apply(current, std::move(e)); });
    return m;
}

void Model::apply(Values*& current, Entry&& e) {
    switch (e.kind) {
    case Entry::Kind::Key:
        current = e.valid ? &keys_[fold(e.path)] : nullptr;
        return;
    case Entry::Kind::DeleteKey: {
        current = nullptr;
        if (!e.valid) {
            return;
        }
        // The key and every key below it: the paths from "gone\" up to "gone]".
        const std::string gone = fold(e.path);
        keys_.erase(gone);
        keys_.erase(keys_.lower_bound(gone + '\\'),
                    keys_.lower_bound(gone + static_cast<char>('\\' + 1)));
        return;
    }
    case Entry::Kind::Value:
    case Entry::Kind::DeleteValue:
        if (current == nullptr || !e.valid) {
            return;
        }
        if (e.kind == Entry::Kind::DeleteValue) {
            current->erase(fold(e.value.name));
        } else {
            (*current)[fold(e.value.name)] = std::move(e.value);
        }
        return;
    }
}

bool Model::keyExists(std::string_view path) const {
    const std::string folded = fold(path);
    if (keys_.count(folded) != 0) {
        return true;
    }
    const std::string below = folded + '\\';
    const auto it = keys_.lower_bound(below);
    return it != keys_.end() && it->first.compare(0, below.size(), below) == 0;
}

const StoredValue* Model::findValue(std::string_view path, std::string_view name) const {
    const auto key = keys_.find(fold(path));
    if (key == keys_.end()) {
        return nullptr;
    }
    const auto value = key->second.find(fold(name));
    return value == key->second.end() ? nullptr : &value->second;
}

void setValue(Document& doc, std::string_view path, const StoredValue& value) {
    // The last section of the key decides, unless a later [-key] of it or of a parent removes it.
    size_t header = doc.entries.size();
    for (size_t i = 0; i < doc.entries.size(); ++i) {
        const Entry& e = doc.entries[i];
        if (!e.valid) {
            continue;
        }
        if (e.kind == Entry::Kind::Key && sameFolded(e.path, path)) {
            header = i;
        } else if (e.kind == Entry::Kind::DeleteKey && atOrBelowFolded(path, e.path)) {
            header = doc.entries.size();
        }
    }
    if (header == doc.entries.size()) {
        appendSection(doc, path, &value);
        return;
    }
    size_t end = header + 1;
    while (end < doc.entries.size() && doc.entries[end].kind != Entry::Kind::Key &&
           doc.entries[end].kind != Entry::Kind::DeleteKey) {
        ++end;
    }
    for (size_t i = end; i-- > header + 1;) {
        const Entry& e = doc.entries[i];
        if (e.valid && sameFolded(e.value.name, value.name)) {
            replaceValue(doc, i, value);
            return;
        }
    }
    // After the section's last value, or after its header when it has none.
    insertValueAfter(doc, end - 1, value);
}

bool createKey(Document& doc, std::string_view path) {
    if (Model(doc).keyExists(path)) {
        return false;
    }
    appendSection(doc, path, nullptr);
    return true;
}

} // namespace core::reg
