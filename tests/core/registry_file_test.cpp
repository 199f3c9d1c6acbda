/*
 * Checks the reading, querying and editing of registry files as text. parseDocument turns text
 * into a Document, a Model built from it answers key and value lookups, setValue and createKey
 * change the Document, and serializeDocument gives the text back. The reading tests go from text
 * to Model. The editing tests compare the saved text, or look values up in a Model built after the
 * edit, often from the saved text parsed again. The tests share one key path and otherwise build
 * their own text.
 */
#include "platform/core/registry_file.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using core::reg::Document;
using core::reg::Model;
using core::reg::StoredValue;

// The doubled backslashes are C++ escapes, so the string holds single ones, just as a section line
// in the file does.
const char* const key = "HKEY_CURRENT_USER\\Software\\Test";

// Wraps the given lines in a header and one section, so that a case needs to state only its value
// lines. The result is a copy because the Document and Model end with this call, and a pointer
// from findValue must not be relied on after them. An empty result means that the reader did not
// take the value.
std::optional<StoredValue> valueOf(const std::string& valueLines, const char* name = "v") {
    const Document doc =
        core::reg::parseDocument("REGEDIT4\n\n[" + std::string(key) + "]\n" + valueLines + "\n");
    const Model model(doc);
    const StoredValue* v = model.findValue(key, name);
    return v ? std::optional<StoredValue>(*v) : std::nullopt;
}

TEST(RegistryFile, ReadsWhatRegeditAccepts) {
    struct Case {
        const char* line;
        DWORD type;
        std::vector<uint8_t> data;
    };
    // Data is compared as raw bytes. A dword is hexadecimal and stored low byte first, so 12345678
    // becomes 78 56 34 12, and fewer than eight digits are enough. String data includes its
    // closing zero, so an empty string is one byte and not none. The number in hex(...) is the
    // type, itself in hexadecimal: b is 11, REG_QWORD. A backslash at the end of a line carries
    // the bytes on, so the three lines of the hex(7) case give 61 00 62 00 00.
    const Case cases[] = {
        {"\"v\"=dword:0000000a", REG_DWORD, {10, 0, 0, 0}},
        {"\"v\"=dword:a", REG_DWORD, {10, 0, 0, 0}},
        {"\"v\"=dword:ffffffff", REG_DWORD, {255, 255, 255, 255}},
        {"\"v\"=dword:12345678  ", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"\"v\"=\"a \\\"b\\\" \\\\c\"", REG_SZ, {'a', ' ', '"', 'b', '"', ' ', '\\', 'c', 0}},
        {"\"v\"=\"\"", REG_SZ, {0}},
        {"\"v\"=hex:01,ff,7", REG_BINARY, {1, 255, 7}},
        {"\"v\"=hex:", REG_BINARY, {}},
        {"\"v\"=hex(2):41,00", REG_EXPAND_SZ, {0x41, 0}},
        {"\"v\"=hex(b):01,00,00,00,00,00,00,00", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"\"v\"=hex(7):61,00,\\\n  62,00,\\\n  00", REG_MULTI_SZ, {0x61, 0, 0x62, 0, 0}},
        {"  \"v\" = dword:00000001", REG_DWORD, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto v = valueOf(c.line);
        // Must be an ASSERT, since the next checks dereference the optional. It ends the test at
        // the first missing value, and the streamed line tells which case it was.
        ASSERT_TRUE(v.has_value()) << c.line;
        EXPECT_EQ(v->type, c.type) << c.line;
        EXPECT_EQ(v->data, c.data) << c.line;
    }
}

TEST(RegistryFile, MalformedValuesAreAbsent) {
    // Each line breaks one rule. For instance, 123456789 has nine digits where a dword holds
    // eight, 123 is too long for one byte, \n is not an accepted escape, and a name needs its
    // quotes. The last line shows that a backslash continues hex data only: after a dword it is
    // trailing junk.
    const char* const lines[] = {
        "\"v\"=dword:",   "\"v\"=dword:123456789", "\"v\"=dword:0x10",    "\"v\"=dword:10 junk",
        "\"v\"=dword:-1", "\"v\"=\"open",          "\"v\"=\"text\" tail", "\"v\"=\"bad \\n\"",
        "\"v\"=hex:1g",   "\"v\"=hex:123",         "\"v\"=hex(zz):00",    "\"v\"=word:1",
        "\"v\"=",         "\"v\" dword:1",         "v=dword:1",           "\"v\"=dword:00000001\\"};
    for (const char* line : lines) {
        EXPECT_FALSE(valueOf(line).has_value()) << line;
    }
    // A malformed line leaves an earlier value alone.
    const auto v = valueOf("\"v\"=dword:5\n\"v\"=dword:zz");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->data[0], 5);
}

TEST(RegistryFile, DefaultValueCommentsAndLineEnds) {
    // The same text is tried with each line end, including a lone CR, so nothing in the reader may
    // depend on finding an LF.
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        const std::string e = eol;
        const std::string text = "REGEDIT4" + e + "; a comment" + e + "# another" + e + "[" + key +
                                 "]" + e + "@=\"def\"" + e + "\"x\"=dword:2" + e;
        const Document doc = core::reg::parseDocument(text);
        ASSERT_TRUE(doc.readable);
        // The Document remembers the line end it found.
        EXPECT_EQ(doc.eol, e);
        const Model m(doc);
        // The value written as @ is the key's default value, and it is looked up by an empty name.
        ASSERT_NE(m.findValue(key, ""), nullptr);
        EXPECT_EQ(m.findValue(key, "")->type, static_cast<DWORD>(REG_SZ));
        ASSERT_NE(m.findValue(key, "X"), nullptr) << "value names ignore case";
        EXPECT_EQ(core::reg::serializeDocument(doc), text) << "unchanged text round-trips";
    }
}

TEST(RegistryFile, UnparseableFilesAreUnreadable) {
    // Two of the texts contain zero bytes, so their lengths are given; without them std::string
    // would stop at the first zero. The first literal is split after \x7f because the E that
    // follows is a hexadecimal digit and would join the escape. The other two texts fail on their
    // first line: one has no header, the other an unknown one.
    const std::string junk[] = {std::string("\x7f"
                                            "ELF\x02\x01\x01\0\0\0",
                                            10),
                                "[HKEY_CURRENT_USER\\x]\n\"v\"=dword:1\n", "REGEDIT5\n",
                                std::string("REGEDIT4\n\"v\"=\"a\0b\"\n", 18)};
    for (const std::string& text : junk) {
        const Document doc = core::reg::parseDocument(text);
        EXPECT_FALSE(doc.readable);
        // An unreadable Document yields no keys, even for the second text, which names this very
        // key.
        EXPECT_FALSE(Model(doc).keyExists("HKEY_CURRENT_USER\\x"));
    }
    // Empty or blank text counts as a readable file without entries, so a header is demanded only
    // once there is something else in the text.
    EXPECT_TRUE(core::reg::parseDocument("").readable);
    EXPECT_TRUE(core::reg::parseDocument("\n  \n").readable);
    EXPECT_TRUE(
        core::reg::parseDocument("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n").readable);
}

TEST(RegistryFile, ReadsUtf16Exports) {
    const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[" + std::string(key) +
                             "]\r\n\"v\"=\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\"\r\n";
    // UTF-16LE with its byte-order mark; the test text is ASCII apart from "é" and one emoji.
    std::string utf16 = "\xFF\xFE";
    // Converts the UTF-8 text by hand, so the test does not lean on the code it checks. An ASCII
    // byte becomes itself followed by a zero byte, as the low byte comes first.
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c == 0xC3) {
            // The second byte carries the low six bits: A9 & 3F is 29, and C0 | 29 is E9, the code
            // of é. The increment inside steps over that byte.
            utf16 += static_cast<char>(0xC0 | (static_cast<uint8_t>(text[++i]) & 0x3F));
            utf16 += '\0';
        } else if (c == 0xF0) {
            // The emoji is U+1F600, beyond 16 bits, so it takes the surrogate pair D83D DE00, here
            // low byte first. The length is given because one of the bytes is zero.
            utf16 += std::string("\x3D\xD8\x00\xDE", 4);
            i += 3;
        } else {
            utf16 += static_cast<char>(c);
            utf16 += '\0';
        }
    }
    const Document doc = core::reg::parseDocument(utf16);
    ASSERT_TRUE(doc.readable);
    const Model m(doc);
    const StoredValue* v = m.findValue(key, "v");
    ASSERT_NE(v, nullptr);
    const std::string expected = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80";
    // Strings are held as UTF-8 whatever the encoding of the file. The last byte is left out
    // because it is the closing zero.
    EXPECT_EQ(std::string(v->data.begin(), v->data.end() - 1), expected);
    // Cutting one byte leaves half a UTF-16 unit at the end, which makes the whole file
    // unreadable.
    EXPECT_FALSE(core::reg::parseDocument(utf16.substr(0, utf16.size() - 1)).readable);
    // DC00 is the second half of a surrogate pair and is invalid without a first half.
    EXPECT_FALSE(core::reg::parseDocument(std::string("\xFF\xFE\x00\xDC", 4)).readable);
}

TEST(RegistryFile, KeysDeletionsAndParents) {
    // Sections apply from top to bottom. The lower-case section reopens the key above it, and
    // "W"=- deletes its w. The section starting with a minus removes Gone together with Child, and
    // the orphan line after it must not bring Gone back. A section outside the known roots creates
    // nothing.
    const Document doc = core::reg::parseDocument("REGEDIT4\n"
                                                  "[HKEY_CURRENT_USER\\A\\B\\C]\n"
                                                  "\"v\"=dword:1\n"
                                                  "\"w\"=dword:2\n"
                                                  "[hkey_current_user\\a\\b\\c]\n"
                                                  "\"W\"=-\n"
                                                  "[HKEY_CURRENT_USER\\Gone\\Child]\n"
                                                  "\"v\"=dword:1\n"
                                                  "[-HKEY_CURRENT_USER\\Gone]\n"
                                                  "\"orphan\"=dword:1\n"
                                                  "[NOT_A_ROOT\\X]\n"
                                                  "\"v\"=dword:1\n");
    const Model m(doc);
    // A and A\B have no section of their own; they exist because a key below them does.
    EXPECT_TRUE(m.keyExists("HKEY_CURRENT_USER\\A"));
    EXPECT_TRUE(m.keyExists("HKEY_CURRENT_USER\\a\\B"));
    EXPECT_TRUE(m.keyExists("HKEY_CURRENT_USER\\A\\B\\C"));
    EXPECT_FALSE(m.keyExists("HKEY_CURRENT_USER\\A\\B\\C\\D"));
    // Cx begins with the name of an existing key, so a lookup that compared only prefixes would
    // find it wrongly.
    EXPECT_FALSE(m.keyExists("HKEY_CURRENT_USER\\A\\B\\"
                             "Cx"));
    EXPECT_NE(m.findValue("HKEY_CURRENT_USER\\A\\B\\C", "v"), nullptr);
    EXPECT_EQ(m.findValue("HKEY_CURRENT_USER\\A\\B\\C", "w"), nullptr);
    EXPECT_FALSE(m.keyExists("HKEY_CURRENT_USER\\Gone"));
    EXPECT_FALSE(m.keyExists("HKEY_CURRENT_USER\\Gone\\Child"));
    EXPECT_FALSE(m.keyExists("NOT_A_ROOT\\X"));
}

TEST(RegistryFile, EditsKeepEverythingElse) {
    const std::string before = "REGEDIT4\r\n"
                               "; written by hand\r\n"
                               "\r\n"
                               "[HKEY_CURRENT_USER\\Other]\r\n"
                               "\"keep\"=\"me\"\r\n"
                               "\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Test]\r\n"
                               "\"v\"=dword:00000001 ; not a comment: malformed\r\n"
                               "\"v\"=dword:00000002\r\n"
                               "# trailing comment of the section\r\n"
                               "\r\n"
                               "[HKEY_CURRENT_USER\\Later]\r\n"
                               "\"x\"=hex:01,\\\r\n"
                               "  02\r\n";
    Document doc = core::reg::parseDocument(before);
    // Key and value are found regardless of case, and the line takes the new spelling, V. The edit
    // has to land on the second "v" line, as the malformed first one is no value and must stay as
    // it is.
    core::reg::setValue(doc, "hkey_current_user\\software\\test", {"V", REG_DWORD, {3, 0, 0, 0}});
    // A new value goes right after the section's last value, ahead of the trailing comment, and
    // the quote in its name is escaped.
    core::reg::setValue(doc, key, {"n\"ew", REG_SZ, {'a', 0}});
    // A missing key gets a section at the end of the file, set off by a blank line. The empty name
    // is written as @.
    core::reg::setValue(doc, "HKEY_CURRENT_USER\\Fresh", {"", REG_BINARY, {0xab}});
    // createKey returns true only when it had to add the key, and an existing key leaves the text
    // untouched.
    EXPECT_FALSE(core::reg::createKey(doc, "HKEY_CURRENT_USER\\Other"));
    EXPECT_TRUE(core::reg::createKey(doc, "HKEY_CURRENT_USER\\Empty"));
    EXPECT_EQ(core::reg::serializeDocument(doc),
              "REGEDIT4\r\n"
              "; written by hand\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Other]\r\n"
              "\"keep\"=\"me\"\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Test]\r\n"
              "\"v\"=dword:00000001 ; not a comment: malformed\r\n"
              "\"V\"=dword:00000003\r\n"
              "\"n\\\"ew\"=\"a\"\r\n"
              "# trailing comment of the section\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Later]\r\n"
              "\"x\"=hex:01,\\\r\n"
              "  02\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Fresh]\r\n"
              "@=hex:ab\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Empty]\r\n");
    const Model m(core::reg::parseDocument(core::reg::serializeDocument(doc)));
    EXPECT_EQ(m.findValue("HKEY_CURRENT_USER\\Later", "x")->data, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(m.findValue(key, "v")->data[0], 3);
    EXPECT_EQ(m.findValue(key, "n\"ew")->type, static_cast<DWORD>(REG_SZ));
}

// The lines of a text, split at CR, LF and CRLF as the reader splits them.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(begin, end - begin));
        // At the end of the text, end equals size(), a position compare() still accepts; it finds
        // no CRLF, so begin moves past the end and the loop stops. A closing line end adds no
        // empty line, but a blank line in the middle gives an empty string.
        begin = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// A file whose line ends are mixed: a new line must not end in a way that joins the line end
// after it (a lone CR before an LF), which would swallow a blank line of the file.
TEST(RegistryFile, NewLinesNeverJoinTheLineEndsAroundThem) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines; // after setting "v" in the key
    };
    const std::string k = "[" + std::string(key) + "]";
    // In the first case, a new line ended with the file's CR would stand before the LF of the
    // blank line, and the two would read as one CRLF. In the second, an LF written for the
    // separating blank line would join the CR before it.
    const Case cases[] = {
        {"insert before an LF after a lone CR first line",
         "REGEDIT4\r" + k + "\n\"a\"=dword:1\n\n[HKEY_CURRENT_USER\\Other]\n",
         {"REGEDIT4", k, "\"a\"=dword:1", "\"v\"=dword:00000002", "",
          "[HKEY_CURRENT_USER\\Other]"}},
        {"new section after a lone CR last line",
         "REGEDIT4\n[HKEY_CURRENT_USER\\Other]\r",
         {"REGEDIT4", "[HKEY_CURRENT_USER\\Other]", "", k, "\"v\"=dword:00000002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = core::reg::parseDocument(c.text);
        core::reg::setValue(doc, key, {"v", REG_DWORD, {2, 0, 0, 0}});
        // Compares lines and not bytes, so any line end will do for the new lines as long as no
        // line appears or vanishes.
        EXPECT_EQ(linesOf(core::reg::serializeDocument(doc)), c.lines);
    }
}

TEST(RegistryFile, EditAfterDeletionAddsANewSection) {
    Document doc = core::reg::parseDocument("REGEDIT4\n"
                                            "[HKEY_CURRENT_USER\\Software\\Test]\n"
                                            "\"v\"=dword:1\n"
                                            "[-HKEY_CURRENT_USER\\Software]\n");
    // Written into the old section, w would be wiped by the deletion of its parent further down,
    // so it needs a section after that. The old v must stay deleted.
    core::reg::setValue(doc, key, {"w", REG_DWORD, {2, 0, 0, 0}});
    const Model m(doc);
    EXPECT_EQ(m.findValue(key, "v"), nullptr);
    ASSERT_NE(m.findValue(key, "w"), nullptr);
    EXPECT_EQ(m.findValue(key, "w")->data[0], 2);
}

// A file may end inside a hex value's continuation (its last line ends in a backslash); the
// reader would take the next line in, so an edit must never put one there.
TEST(RegistryFile, NothingWrittenAfterAnOpenContinuationBecomesPartOfIt) {
    const std::string settings = "HKEY_CURRENT_USER\\Software\\Nimbrel\\ScreenSavers\\Zephyls";
    const std::string other = "HKEY_CURRENT_USER\\Software\\Other";
    const std::string fresh = "HKEY_CURRENT_USER\\Software\\Fresh";
    const char* const endings[] = {
        "\"Blob\"=hex:01,02,\\",
        "\"Blob\"=hex:01,02,\\\n",
        "\"Blob\"=hex:01,\\\r\n  02,\\\r\n",
        "\"Blob\"=hex(7):61,00,\\  \n",
        "\"Blob\"=hex:01,02,\\\n\n", // the blank line is the value's last
    };
    const char* const names[] = {"NUM_ZEPHYLS", "VIEW_MODE", "NUM_CHASERS", "DENSITY"};
    for (const char* ending : endings) {
        // In settings the new values belong to the very section that ends in the open value; in
        // other they need a new section after it.
        for (const std::string& section : {settings, other}) {
            SCOPED_TRACE(ending + (" in " + section));
            const std::string text = "REGEDIT4\n\n[" + section + "]\n\"a\"=dword:1\n" + ending;
            Document doc = core::reg::parseDocument(text);
            // Read before the edit, to have the Blob of the untouched file for comparison.
            const Model before(doc);
            auto edit = [&](Document& d) {
                for (uint8_t i = 0; i < 4; ++i) {
                    // The index makes each value's data different, so a mix-up between names would
                    // show.
                    core::reg::setValue(d, settings, {names[i], REG_DWORD, {i, 0, 0, 7}});
                }
                core::reg::createKey(d, fresh);
            };
            edit(doc);
            const std::string saved = core::reg::serializeDocument(doc);
            Document again = core::reg::parseDocument(saved);
            const Model m(again);
            for (uint8_t i = 0; i < 4; ++i) {
                const StoredValue* v = m.findValue(settings, names[i]);
                ASSERT_NE(v, nullptr) << names[i] << " in\n" << saved;
                EXPECT_EQ(v->data, (std::vector<uint8_t>{i, 0, 0, 7})) << names[i];
            }
            const StoredValue* blob = before.findValue(section, "Blob");
            const StoredValue* blobAfter = m.findValue(section, "Blob");
            // Whether an open value can be read at all is left to the reader; the edit must not
            // change the answer.
            ASSERT_EQ(blob == nullptr, blobAfter == nullptr) << saved;
            if (blob != nullptr) {
                EXPECT_EQ(blob->data, blobAfter->data);
            }
            ASSERT_NE(m.findValue(section, "a"), nullptr);
            EXPECT_EQ(m.findValue(section, "a")->data[0], 1);
            EXPECT_TRUE(m.keyExists(fresh)) << saved;
            edit(again);
            EXPECT_EQ(core::reg::serializeDocument(again), saved)
                << "a second save changes nothing";
        }
    }
}

TEST(RegistryFile, EveryTypeRoundTrips) {
    // Several values do not fit the plain form of their type: a string with a line break or
    // without its closing zero, a dword of two bytes, and a type number with no name. Type and
    // bytes must still come back exactly.
    const StoredValue values[] = {
        {"s", REG_SZ, {'q', '"', '\\', 0}},
        {"nl", REG_SZ, {'a', '\n', 'b', 0}},
        {"unterminated", REG_SZ, {'a'}},
        {"d", REG_DWORD, {1, 2, 3, 4}},
        {"short", REG_DWORD, {1, 2}},
        {"b", REG_BINARY, {}},
        {"q", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"odd", 0x12345, {9}},
    };
    // Starts from no text at all, so the saved text must gain a header too, or the parse below
    // would reject it.
    Document doc;
    for (const StoredValue& v : values) {
        core::reg::setValue(doc, key, v);
    }
    const Model m(core::reg::parseDocument(core::reg::serializeDocument(doc)));
    for (const StoredValue& v : values) {
        const StoredValue* got = m.findValue(key, v.name);
        ASSERT_NE(got, nullptr) << v.name;
        EXPECT_EQ(got->type, v.type) << v.name;
        EXPECT_EQ(got->data, v.data) << v.name;
    }
}

} // namespace
