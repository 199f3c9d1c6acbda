// The reader of the resource script's subset: #include and #define lines, LANGUAGE, DIALOG and
// DIALOGEX with CONTROL lines, ICON, STRINGTABLE and VERSIONINFO.
//
// The Windows build compiles the same script with the resource compiler, so this reader follows
// its rules for what it accepts: expressions of numbers, macros and Win32 constants joined by |,
// +, - and ~, strings with doubled quotes, and BEGIN/END or braces around blocks.
#include "platform/core/resources.h"

#include <cctype>
#include <cstdlib>

namespace core {
namespace {

// Turns resource script text into a ResourceSet in two passes. A Lexer first splits the script and
// the headers it includes into one flat token list, collecting the #define bodies on the way. A
// Parser then expands the macros as it is constructed and walks the result by recursive descent,
// filling in dialogs, icons, strings and version strings. Both passes write their error through
// one shared message pointer. The lexer must finish before the parser starts, because its tokens
// and macros are moved into it.
enum class Tok { End, Ident, Number, String, Punct };

struct Token {
    Tok kind = Tok::End;
    std::string text;
    long long value = 0;
    int line = 0;
};

// The Win32 constants that the subset's scripts use, as the system headers define them.
const std::map<std::string, long long>& knownConstants() {
    // Lookup is by exact case, unlike keywords. Macros are expanded before the parser looks here,
    // so a script's own #define of one of these names takes precedence.
    static const std::map<std::string, long long> m = {
        {"WS_POPUP", WS_POPUP},
        {"WS_CHILD", WS_CHILD},
        {"WS_VISIBLE", WS_VISIBLE},
        {"WS_DISABLED", WS_DISABLED},
        {"WS_CAPTION", WS_CAPTION},
        {"WS_BORDER", WS_BORDER},
        {"WS_SYSMENU", WS_SYSMENU},
        {"WS_GROUP", WS_GROUP},
        {"WS_TABSTOP", WS_TABSTOP},
        {"DS_SETFONT", DS_SETFONT},
        {"DS_MODALFRAME", DS_MODALFRAME},
        {"BS_PUSHBUTTON", BS_PUSHBUTTON},
        {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
        {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
        {"BS_GROUPBOX", BS_GROUPBOX},
        {"ES_LEFT", ES_LEFT},
        {"ES_RIGHT", ES_RIGHT},
        {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
        {"ES_NUMBER", ES_NUMBER},
        {"SS_LEFT", SS_LEFT},
        {"SS_CENTER", SS_CENTER},
        {"SS_RIGHT", SS_RIGHT},
        {"SS_NOTIFY", SS_NOTIFY},
        {"UDS_SETBUDDYINT", UDS_SETBUDDYINT},
        {"UDS_ALIGNRIGHT", UDS_ALIGNRIGHT},
        {"UDS_AUTOBUDDY", UDS_AUTOBUDDY},
        {"UDS_ARROWKEYS", UDS_ARROWKEYS},
        {"UDS_NOTHOUSANDS", UDS_NOTHOUSANDS},
        {"IDOK", IDOK},
        {"IDCANCEL", IDCANCEL},
        {"IDC_STATIC", -1},
        {"LANG_ENGLISH", 0x09},
        {"SUBLANG_ENGLISH_US", 0x01},
        {"VOS__WINDOWS32", 0x4},
        {"VOS_NT_WINDOWS32", 0x40004},
        {"VFT_APP", 0x1},
        {"VS_VERSION_INFO", 1},
    };
    return m;
}

// `word` must be given in upper case, since only the token's letters are folded. The final length
// check makes it a whole-word match: for a DIALOGEX token, "DIALOG" matches six letters but i (6)
// differs from the size (8), so the result is false.
bool isKeyword(const Token& t, const char* word) {
    if (t.kind != Tok::Ident) {
        return false;
    }
    const std::string& s = t.text;
    size_t i = 0;
    for (; word[i] != '\0'; ++i) {
        if (i >= s.size() || std::toupper(static_cast<unsigned char>(s[i])) != word[i]) {
            return false;
        }
    }
    return i == s.size();
}

// A Lexer handles one file or one #define line; directives run a nested Lexer and merge what it
// collected. Tokens are appended in reading order, so included text lands where its #include
// stood.
class Lexer {
  public:
    Lexer(const std::map<std::string, std::string>& includes, std::string* error)
        : includes_(includes), error_(error) {}

    // Turns a file into tokens, running its preprocessor lines; macros are expanded later.
    bool run(const std::string& text, int depth) {
        // The script runs at depth 0 and each #include adds one, so a file that includes itself
        // ends in this error at depth 9 instead of recursing without end.
        if (depth > 8) {
            return fail(0, "#include nested too deeply");
        }
        size_t i = 0;
        int line = 1;
        // Stays true across leading blanks, so an indented # still opens a directive; after the
        // first token of a line a # is plain punctuation.
        bool lineStart = true;
        while (i < text.size()) {
            char c = text[i];
            if (c == '\n') {
                ++line;
                ++i;
                lineStart = true;
                continue;
            }
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
                continue;
            }
            if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
                i = text.find('\n', i);
                // Stops on the newline, not past it, so that the branch above counts the line.
                i = i == std::string::npos ? text.size() : i;
                continue;
            }
            if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
                size_t close = text.find("*/", i + 2);
                if (close == std::string::npos) {
                    return fail(line, "unterminated comment");
                }
                // The jump past the comment bypasses the newline branch, so its lines are counted
                // here to keep later error messages on the right line.
                for (size_t k = i; k < close; ++k) {
                    line += text[k] == '\n' ? 1 : 0;
                }
                i = close + 2;
                continue;
            }
            if (c == '#' && lineStart) {
                size_t end = text.find('\n', i);
                end = end == std::string::npos ? text.size() : end;
                if (!directive(text.substr(i + 1, end - i - 1), line, depth)) {
                    return false;
                }
                // Leaves the newline for the main loop, which counts it and sets lineStart for the
                // next line.
                i = end;
                continue;
            }
            lineStart = false;
            Token t;
            t.line = line;
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                size_t start = i;
                while (i < text.size() &&
                       (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) {
                    ++i;
                }
                t.kind = Tok::Ident;
                t.text = text.substr(start, i - start);
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                char* stop = nullptr;
                // Base 0 lets the prefix choose the radix: 0x10 gives 16, 010 gives 8 and 10 gives
                // 10. A minus sign is never part of the token; primary() applies it.
                t.value = std::strtoll(text.c_str() + i, &stop, 0);
                i = static_cast<size_t>(stop - text.c_str());
                // Type suffixes carry no meaning here: 0x3FL becomes the number 63, and without
                // this loop the L would turn into an identifier of its own.
                while (i < text.size() &&
                       (text[i] == 'L' || text[i] == 'l' || text[i] == 'U' || text[i] == 'u')) {
                    ++i;
                }
                t.kind = Tok::Number;
            } else if (c == '"') {
                if (!readString(text, &i, &line, &t.text)) {
                    return false;
                }
                t.kind = Tok::String;
            } else {
                // Every other character becomes a token of its own, even one the grammar has no
                // use for; the parser rejects it where it turns up.
                t.kind = Tok::Punct;
                t.text = std::string(1, c);
                ++i;
            }
            tokens.push_back(t);
        }
        return true;
    }

    std::vector<Token> tokens;
    // Macro bodies by name, kept as tokens. They are applied only after all the text is read, so a
    // name may be used above its #define.
    std::map<std::string, std::vector<Token>> macros;

  private:
    bool fail(int line, const std::string& what) {
        *error_ = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    // A string literal: "" stands for one quote, and the usual backslash escapes apply.
    bool readString(const std::string& text, size_t* pos, int* line, std::string* out) {
        size_t i = *pos + 1;
        for (;;) {
            // A literal may not run over a line end, so a missing quote is reported on its own
            // line instead of swallowing the following ones.
            if (i >= text.size() || text[i] == '\n') {
                return fail(*line, "unterminated string");
            }
            char c = text[i];
            if (c == '"') {
                // The doubled quote has to be tested before the string is closed: "a""b" yields
                // a"b as one token, not two strings.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    out->push_back('"');
                    i += 2;
                    continue;
                }
                *pos = i + 1;
                return true;
            }
            if (c == '\\' && i + 1 < text.size()) {
                char e = text[i + 1];
                out->push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == '0' ? '\0' : e);
                i += 2;
                continue;
            }
            out->push_back(c);
            ++i;
        }
    }

    // Handles one line, given without its #. The nested Lexer keeps the tokens of an included file
    // or a macro apart until they are known to be good, and shares this one's include table and
    // error text.
    bool directive(const std::string& body, int line, int depth) {
        Lexer sub(includes_, error_);
        std::string word;
        size_t i = 0;
        while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) {
            ++i;
        }
        while (i < body.size() && std::isalpha(static_cast<unsigned char>(body[i]))) {
            word.push_back(body[i++]);
        }
        std::string rest = body.substr(i);
        if (word == "include") {
            size_t open = rest.find_first_of("\"<");
            if (open == std::string::npos) {
                return fail(line, "malformed #include");
            }
            if (rest[open] == '<') {
                return true; // a system header: its constants are known
            }
            size_t close = rest.find('"', open + 1);
            if (close == std::string::npos) {
                return fail(line, "malformed #include");
            }
            // Headers are found by the exact name between the quotes; the map holds their text,
            // and no file is opened here.
            auto it = includes_.find(rest.substr(open + 1, close - open - 1));
            if (it == includes_.end()) {
                return fail(line, "cannot find " + rest.substr(open, close - open + 1));
            }
            if (!sub.run(it->second, depth + 1)) {
                return false;
            }
            tokens.insert(tokens.end(), sub.tokens.begin(), sub.tokens.end());
            // insert() leaves a name that is already defined as it is, whereas a #define in the
            // same text replaces the earlier body.
            macros.insert(sub.macros.begin(), sub.macros.end());
            return true;
        }
        if (word == "define") {
            // The rest of the line is lexed like any script text, so comments drop out of the
            // body. Its first token must be the macro's name.
            if (!sub.run(rest, depth + 1) || sub.tokens.empty() ||
                sub.tokens[0].kind != Tok::Ident) {
                return fail(line, "malformed #define");
            }
            // With "IDC_X 100" the name is IDC_X and the body is the single token 100. A name
            // alone gets an empty body, and its uses then vanish from the token list.
            macros[sub.tokens[0].text].assign(sub.tokens.begin() + 1, sub.tokens.end());
            return true;
        }
        // #pragma, #if and the like do not change the subset's meaning.
        return true;
    }

    const std::map<std::string, std::string>& includes_;
    std::string* error_;
};

// Recursive descent over the expanded tokens. Methods do not throw on an error: fail() clears ok_,
// they return a default value, and the loops test ok_ to unwind.
class Parser {
  public:
    Parser(std::vector<Token> tokens, std::map<std::string, std::vector<Token>> macros,
           std::string* error)
        : macros_(std::move(macros)), error_(error) {
        expand(tokens, 0);
    }

    bool parse(ResourceSet* out) {
        while (at().kind != Tok::End && ok_) {
            statement(out);
        }
        return ok_;
    }

  private:
    // Replaces every macro by its tokens, so the grammar below sees only the script's own words.
    void expand(const std::vector<Token>& in, int depth) {
        for (const Token& t : in) {
            auto it = t.kind == Tok::Ident ? macros_.find(t.text) : macros_.end();
            if (it != macros_.end() && depth < 16) {
                expand(it->second, depth + 1);
            } else {
                tokens_.push_back(t);
            }
        }
    }

    // Reading past the end gives the End token, so callers need no bounds check even after pos_
    // has moved beyond the last token. The references stay valid while parsing because tokens_ no
    // longer changes after construction.
    const Token& at(size_t ahead = 0) const {
        static const Token end;
        return pos_ + ahead < tokens_.size() ? tokens_[pos_ + ahead] : end;
    }

    // Only the first error is kept, since those that follow while the methods unwind are mostly
    // its consequences. The line is that of the current token, so call this before moving on.
    void fail(const std::string& what) {
        if (ok_) {
            *error_ = "line " + std::to_string(at().line) + ": " + what;
        }
        ok_ = false;
    }

    // Consumes the character only when it matches, which lets callers use it to probe for optional
    // parts.
    bool punct(char c) {
        if (at().kind == Tok::Punct && at().text[0] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    void comma() {
        if (!punct(',')) {
            fail("',' expected");
        }
    }

    bool blockOpen() {
        if (isKeyword(at(), "BEGIN") || (at().kind == Tok::Punct && at().text == "{")) {
            ++pos_;
            return true;
        }
        fail("BEGIN expected");
        return false;
    }

    // Reports no error when the block goes on, because it serves as the loop condition. When the
    // script ends too early, the loop body fails on the End token and so stops the loop.
    bool blockClose() {
        if (isKeyword(at(), "END") || (at().kind == Tok::Punct && at().text == "}")) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Signs apply to the single operand after them, so -1+2 is 1. The work is done in long long;
    // ~1 is -2 and becomes 0xFFFFFFFE when a caller casts it to DWORD.
    long long primary() {
        const Token& t = at();
        if (punct('-')) {
            return -primary();
        }
        if (punct('~')) {
            return ~primary();
        }
        if (punct('(')) {
            long long v = expression();
            if (!punct(')')) {
                fail("')' expected");
            }
            return v;
        }
        if (t.kind == Tok::Number) {
            ++pos_;
            return t.value;
        }
        if (t.kind == Tok::Ident) {
            auto it = knownConstants().find(t.text);
            if (it != knownConstants().end()) {
                ++pos_;
                return it->second;
            }
            fail("unknown name " + t.text);
            return 0;
        }
        fail("number expected");
        return 0;
    }

    // The operators share one precedence and group from the left: 1|1+1 is (1|1)+1 = 2, where C
    // would give 3. Parentheses change the order.
    long long expression() {
        long long v = primary();
        while (ok_) {
            if (punct('|')) {
                v |= primary();
            } else if (punct('+')) {
                v += primary();
            } else if (punct('-')) {
                v -= primary();
            } else {
                break;
            }
        }
        return v;
    }

    int number() { return static_cast<int>(expression()); }

    std::string string() {
        if (at().kind != Tok::String) {
            fail("string expected");
            return {};
        }
        return tokens_[pos_++].text;
    }

    // A resource's name: a number or a macro that stands for one.
    int name() {
        // number() fails as well after this, but fail() keeps the first and more specific message.
        if (at().kind != Tok::Number && at().kind != Tok::Ident) {
            fail("resource id expected");
        }
        return number();
    }

    // Reads one top-level statement. Each path either consumes tokens or calls fail(), which is
    // what brings the loop in parse() to an end.
    void statement(ResourceSet* out) {
        if (isKeyword(at(), "LANGUAGE")) {
            ++pos_;
            // The language is checked for form and dropped; resources are not kept apart by
            // language.
            number();
            comma();
            number();
            return;
        }
        if (isKeyword(at(), "STRINGTABLE")) {
            ++pos_;
            stringTable(out);
            return;
        }
        // Macros are already replaced by now, so an identifier can open a resource only if it is a
        // known constant, such as VS_VERSION_INFO.
        if (at().kind == Tok::Number ||
            (at().kind == Tok::Ident && knownConstants().count(at().text) > 0)) {
            int id = name();
            // The reference still names the type word after pos_ moves on, because at() refers
            // into the token list itself.
            const Token& type = at();
            ++pos_;
            if (isKeyword(type, "DIALOG") || isKeyword(type, "DIALOGEX")) {
                dialog(id, isKeyword(type, "DIALOGEX"), out);
            } else if (isKeyword(type, "ICON")) {
                out->icons[id] = string();
            } else if (isKeyword(type, "VERSIONINFO")) {
                versionInfo(out);
            } else {
                fail("unsupported resource type " + type.text);
            }
            return;
        }
        fail("unexpected '" + at().text + "'");
    }

    // Called with the position just after the type word. The dialog is built locally and stored
    // only once its whole block has been read; a later one with the same id replaces it.
    void dialog(int id, bool extended, ResourceSet* out) {
        DialogTemplate d;
        d.id = id;
        d.x = number();
        comma();
        d.y = number();
        comma();
        d.width = number();
        comma();
        d.height = number();
        // Only the extended form may have a fifth number; in a plain DIALOG the comma stays unread
        // and fails as an unsupported option.
        if (extended && punct(',')) {
            number(); // help id
        }
        // Options may come in any order, and a repeated one overrides the earlier. The opening
        // BEGIN or brace is only looked at here, so that blockOpen() can consume it.
        while (ok_ && !isKeyword(at(), "BEGIN") && !(at().kind == Tok::Punct && at().text == "{")) {
            const Token& option = at();
            ++pos_;
            if (isKeyword(option, "STYLE")) {
                d.style = static_cast<DWORD>(expression());
            } else if (isKeyword(option, "EXSTYLE")) {
                d.exStyle = static_cast<DWORD>(expression());
            } else if (isKeyword(option, "CAPTION")) {
                d.caption = string();
            } else if (isKeyword(option, "FONT")) {
                d.pointSize = number();
                comma();
                d.fontName = string();
                while (ok_ && punct(',')) {
                    number(); // weight, italic, charset
                }
            } else if (isKeyword(option, "LANGUAGE")) {
                number();
                comma();
                number();
            } else {
                fail("unsupported dialog option " + option.text);
            }
        }
        if (!blockOpen()) {
            return;
        }
        while (ok_ && !blockClose()) {
            if (!isKeyword(at(), "CONTROL")) {
                fail("CONTROL expected");
                return;
            }
            ++pos_;
            ControlTemplate c;
            c.text = string();
            comma();
            c.id = number();
            comma();
            c.className = string();
            comma();
            c.style = static_cast<DWORD>(expression());
            comma();
            c.x = number();
            comma();
            c.y = number();
            comma();
            c.width = number();
            comma();
            c.height = number();
            // The extended style is the one optional field; without the comma the template's
            // default stands.
            if (punct(',')) {
                c.exStyle = static_cast<DWORD>(expression());
            }
            d.controls.push_back(c);
        }
        if (ok_) {
            out->dialogs[id] = d;
        }
    }

    void stringTable(ResourceSet* out) {
        if (!blockOpen()) {
            return;
        }
        while (ok_ && !blockClose()) {
            int id = number();
            // The comma between id and text is optional, so the result is ignored: 5, "x" and 5
            // "x" mean the same.
            punct(',');
            std::string text = string();
            // Without this test a failed string() would store an empty text under the id.
            if (ok_) {
                out->strings[id] = text;
            }
        }
    }

    void versionInfo(ResourceSet* out) {
        // The fixed part (FILEVERSION 0,1,0,0 and the like) is for Windows' own use.
        while (ok_ && at().kind == Tok::Ident && !isKeyword(at(), "BEGIN")) {
            ++pos_;
            expression();
            while (ok_ && punct(',')) {
                expression();
            }
        }
        versionBlock(out, false);
    }

    // Calls itself for nested blocks. `stringTable` says whether this block's string values are
    // kept; elsewhere they are parsed and dropped.
    void versionBlock(ResourceSet* out, bool stringTable) {
        if (!blockOpen()) {
            return;
        }
        while (ok_ && !blockClose()) {
            if (isKeyword(at(), "BLOCK")) {
                ++pos_;
                std::string blockName = string();
                // A string table's block is named by its language and code page, e.g. "040904E4".
                versionBlock(out, blockName.size() == 8);
            } else if (isKeyword(at(), "VALUE")) {
                ++pos_;
                std::string key = string();
                // A value may list several items. Numbers are read past, and of several strings
                // the last one is kept for the key.
                while (ok_ && punct(',')) {
                    if (at().kind == Tok::String) {
                        std::string value = string();
                        if (stringTable) {
                            out->versionStrings[key] = value;
                        }
                    } else {
                        expression();
                    }
                }
            } else {
                fail("BLOCK or VALUE expected");
            }
        }
    }

    std::vector<Token> tokens_;
    std::map<std::string, std::vector<Token>> macros_;
    std::string* error_;
    size_t pos_ = 0;
    // Once false it stays false, and parse() returns it as the result.
    bool ok_ = true;
};

} // namespace

// On failure *out is left as it was, because the parser fills a local set that is moved out only
// at the end. `error` may be null and is written only when something fails.
bool parseResourceScript(const std::string& script,
                         const std::map<std::string, std::string>& includes, ResourceSet* out,
                         std::string* error) {
    // Gives both passes a valid place to write to when the caller wants no message; it is declared
    // before them because they keep the pointer.
    std::string ignored;
    std::string* message = error != nullptr ? error : &ignored;
    Lexer lexer(includes, message);
    if (!lexer.run(script, 0)) {
        return false;
    }
    ResourceSet result;
    Parser parser(std::move(lexer.tokens), std::move(lexer.macros), message);
    if (!parser.parse(&result)) {
        return false;
    }
    *out = std::move(result);
    return true;
}

} // namespace core
