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

// Splits text into lines at CR, LF or CRLF; reports the first line end seen.
std::vector<std::string> splitLines(std::string_view text, std::string& eol) {
    std::vector<std::string> lines;
    bool eolSeen = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') {
            continue;
        }
        lines.emplace_back(text.substr(start, i - start));
        const bool crlf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (!eolSeen) {
            eol = crlf ? "\r\n" : std::string(1, text[i]);
            eolSeen = true;
        }
        if (crlf) {
            ++i;
        }
        start = i + 1;
    }
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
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

// Does `path` lie at or below `ancestor`? Both are folded.
bool atOrBelow(std::string_view path, std::string_view ancestor) {
    return path == ancestor ||
           (path.size() > ancestor.size() && path.substr(0, ancestor.size()) == ancestor &&
            path[ancestor.size()] == '\\');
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

Entry valueEntry(const StoredValue& v) {
    Entry e;
    e.kind = Entry::Kind::Value;
    e.lines = {formatValue(v)};
    e.value = v;
    e.valid = true;
    return e;
}

Entry keyEntry(std::string_view path) {
    Entry e;
    e.kind = Entry::Kind::Key;
    e.path = std::string(path);
    e.lines = {"[" + e.path + "]"};
    e.valid = true;
    return e;
}

// Appends a blank line unless the document already ends with one.
void appendSeparator(Document& doc) {
    if (doc.entries.empty() || !trim(doc.entries.back().lines.back()).empty()) {
        Entry blank;
        blank.lines = {""};
        doc.entries.push_back(blank);
    }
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

Document parseDocument(std::string_view text) {
    Document doc;
    std::string decoded;
    if (text.substr(0, 2) == "\xFF\xFE") {
        if (!decodeUtf16(text, decoded)) {
            doc.readable = false;
            return doc;
        }
        text = decoded;
    }
    if (text.find('\0') != std::string_view::npos) {
        doc.readable = false;
        return doc;
    }
    std::vector<std::string> lines = splitLines(text, doc.eol);
    const bool anyText = std::any_of(lines.begin(), lines.end(),
                                     [](const std::string& l) { return !trim(l).empty(); });
    if (!anyText) {
        return doc;
    }
    std::string_view first = lines[0];
    if (first.substr(0, 3) == "\xEF\xBB\xBF") {
        first.remove_prefix(3);
    }
    first = trimRight(first);
    if (first != signature4 && first != signature5) {
        doc.readable = false;
        return doc;
    }
    doc.signature = lines[0];

    for (size_t i = 1; i < lines.size(); ++i) {
        Entry e;
        e.lines = {lines[i]};
        const std::string_view t = trim(lines[i]);
        if (t.empty() || t.front() == ';' || t.front() == '#') {
            doc.entries.push_back(std::move(e));
            continue;
        }
        if (t.front() == '[') {
            if (t.back() == ']') {
                std::string_view inner = t.substr(1, t.size() - 2);
                e.kind = Entry::Kind::Key;
                if (!inner.empty() && inner.front() == '-') {
                    e.kind = Entry::Kind::DeleteKey;
                    inner.remove_prefix(1);
                }
                e.path = normalizePath(inner);
                e.valid = !e.path.empty();
            }
            doc.entries.push_back(std::move(e));
            continue;
        }
        if (t.front() == '"' || t.front() == '@') {
            size_t used = 1;
            if (t.front() == '"') {
                used = parseQuoted(t, e.value.name);
            }
            std::string_view rest = used == 0 ? std::string_view() : trimLeft(t.substr(used));
            if (used != 0 && !rest.empty() && rest.front() == '=') {
                std::string data(trimLeft(rest.substr(1)));
                // Hex data may go on over further lines, each ending in a backslash.
                if (startsWithFolded(data, "hex")) {
                    while (!trimRight(data).empty() && trimRight(data).back() == '\\' &&
                           i + 1 < lines.size()) {
                        data = std::string(trimRight(data));
                        data.pop_back();
                        e.lines.push_back(lines[++i]);
                        data += trim(lines[i]);
                    }
                }
                parseData(data, e);
            }
        }
        doc.entries.push_back(std::move(e));
    }
    return doc;
}

std::string serializeDocument(const Document& doc) {
    std::string out = doc.signature.empty() ? std::string(signature4) : doc.signature;
    out += doc.eol;
    for (const Entry& e : doc.entries) {
        for (const std::string& line : e.lines) {
            out += line;
            out += doc.eol;
        }
    }
    return out;
}

Model::Model(const Document& doc) {
    if (!doc.readable) {
        return;
    }
    std::vector<StoredValue>* current = nullptr;
    for (const Entry& e : doc.entries) {
        switch (e.kind) {
        case Entry::Kind::Other:
            break;
        case Entry::Kind::Key:
            current = e.valid ? &keys_[fold(e.path)] : nullptr;
            break;
        case Entry::Kind::DeleteKey: {
            current = nullptr;
            if (!e.valid) {
                break;
            }
            const std::string gone = fold(e.path);
            for (auto it = keys_.begin(); it != keys_.end();) {
                it = atOrBelow(it->first, gone) ? keys_.erase(it) : std::next(it);
            }
            break;
        }
        case Entry::Kind::Value:
        case Entry::Kind::DeleteValue: {
            if (current == nullptr || !e.valid) {
                break;
            }
            const std::string name = fold(e.value.name);
            auto same = [&](const StoredValue& v) { return fold(v.name) == name; };
            auto it = std::find_if(current->begin(), current->end(), same);
            if (e.kind == Entry::Kind::DeleteValue) {
                if (it != current->end()) {
                    current->erase(it);
                }
            } else if (it != current->end()) {
                *it = e.value;
            } else {
                current->push_back(e.value);
            }
            break;
        }
        }
    }
}

bool Model::keyExists(std::string_view path) const {
    const std::string folded = fold(path);
    for (auto it = keys_.lower_bound(folded);
         it != keys_.end() && it->first.compare(0, folded.size(), folded) == 0; ++it) {
        if (atOrBelow(it->first, folded)) {
            return true;
        }
    }
    return false;
}

const StoredValue* Model::findValue(std::string_view path, std::string_view name) const {
    const auto key = keys_.find(fold(path));
    if (key == keys_.end()) {
        return nullptr;
    }
    const std::string folded = fold(name);
    for (const StoredValue& v : key->second) {
        if (fold(v.name) == folded) {
            return &v;
        }
    }
    return nullptr;
}

void setValue(Document& doc, std::string_view path, const StoredValue& value) {
    const std::string key = fold(path);
    // The last section of the key decides, unless a later [-key] of it or of a parent removes it.
    size_t header = doc.entries.size();
    for (size_t i = 0; i < doc.entries.size(); ++i) {
        const Entry& e = doc.entries[i];
        if (!e.valid) {
            continue;
        }
        if (e.kind == Entry::Kind::Key && fold(e.path) == key) {
            header = i;
        } else if (e.kind == Entry::Kind::DeleteKey && atOrBelow(key, fold(e.path))) {
            header = doc.entries.size();
        }
    }
    if (header == doc.entries.size()) {
        appendSeparator(doc);
        doc.entries.push_back(keyEntry(path));
        doc.entries.push_back(valueEntry(value));
        return;
    }
    size_t end = header + 1;
    while (end < doc.entries.size() && doc.entries[end].kind != Entry::Kind::Key &&
           doc.entries[end].kind != Entry::Kind::DeleteKey) {
        ++end;
    }
    const std::string name = fold(value.name);
    size_t insertAt = header + 1;
    for (size_t i = end; i-- > header + 1;) {
        Entry& e = doc.entries[i];
        const bool isValue = e.kind == Entry::Kind::Value || e.kind == Entry::Kind::DeleteValue;
        if (isValue && e.valid && fold(e.value.name) == name) {
            e = valueEntry(value);
            return;
        }
        if (isValue && insertAt == header + 1) {
            insertAt = i + 1;
        }
    }
    doc.entries.insert(doc.entries.begin() + static_cast<std::ptrdiff_t>(insertAt),
                       valueEntry(value));
}

bool createKey(Document& doc, std::string_view path) {
    if (Model(doc).keyExists(path)) {
        return false;
    }
    appendSeparator(doc);
    doc.entries.push_back(keyEntry(path));
    return true;
}

} // namespace core::reg
