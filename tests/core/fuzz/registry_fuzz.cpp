// The .reg reader and writer under a fuzzing engine (or the corpus runner): for any input text,
// reading never fails and reads the same for a document as for a model alone, writing what was
// read and reading it again keeps every key and value, the settings save keeps every other entry
// and reads back, and a second identical save changes nothing. A broken rule aborts with a
// message.
#include "platform/core/registry_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using core::reg::Document;
using core::reg::Model;
using core::reg::StoredValue;

namespace {

const char* const settingsKey = "HKEY_CURRENT_USER\\Software\\Nimbrel\\ScreenSavers\\Zephyls";
const char* const settingNames[] = {"NUM_ZEPHYLS", "VIEW_MODE", "NUM_CHASERS", "DENSITY"};

void check(bool ok, const char* rule, const std::string& text) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n--- text (%zu bytes) ---\n%s\n---\n", rule, text.size(),
                     text.c_str());
        std::abort();
    }
}

bool sameValue(const StoredValue& a, const StoredValue& b) {
    return a.type == b.type && a.data == b.data &&
           core::reg::fold(a.name) == core::reg::fold(b.name);
}

bool isSetting(const std::string& foldedPath, const std::string& foldedName) {
    if (foldedPath != core::reg::fold(settingsKey)) {
        return false;
    }
    for (const char* name : settingNames) {
        if (foldedName == core::reg::fold(name)) {
            return true;
        }
    }
    return false;
}

// Every value of `before` is in `after` unchanged, the four settings aside; `after` has no key
// that `before` lacks but the settings key.
bool keepsEveryEntry(const Model& before, const Model& after, bool settingsChanged) {
    for (const auto& [path, values] : before.keys()) {
        const auto key = after.keys().find(path);
        if (key == after.keys().end()) {
            return false;
        }
        for (const auto& [name, value] : values) {
            if (settingsChanged && isSetting(path, name)) {
                continue;
            }
            const auto found = key->second.find(name);
            if (found == key->second.end() || !sameValue(found->second, value)) {
                return false;
            }
        }
        for (const auto& [name, value] : key->second) {
            if (values.count(name) == 0 && !(settingsChanged && isSetting(path, name))) {
                return false;
            }
        }
    }
    for (const auto& [path, values] : after.keys()) {
        if (before.keys().count(path) == 0 &&
            !(settingsChanged && path == core::reg::fold(settingsKey))) {
            return false;
        }
    }
    return true;
}

// The settings save as the store does it: the key is created, then the four values are set.
void saveSettings(Document& doc, const uint32_t (&values)[4]) {
    core::reg::createKey(doc, settingsKey);
    for (int i = 0; i < 4; ++i) {
        const uint32_t v = values[i];
        core::reg::setValue(doc, settingsKey,
                            {settingNames[i],
                             REG_DWORD,
                             {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)}});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const Document doc = core::reg::parseDocument(input);
    const Model before(doc);
    check(keepsEveryEntry(before, Model::parse(input), false), "reading for a model reads the same",
          input);

    if (doc.readable) {
        const std::string written = core::reg::serializeDocument(doc);
        const Document again = core::reg::parseDocument(written);
        check(again.readable, "what was read reads again", input);
        check(keepsEveryEntry(before, Model(again), false), "writing keeps every entry", input);
    }

    // A store that cannot be parsed is replaced by a fresh one, as the store does.
    Document edited = doc.readable ? doc : Document{};
    const Model kept(edited);
    uint32_t values[4] = {10, 0, 25, 200};
    for (size_t i = 0; i < 4 && size >= 4 * (i + 1); ++i) {
        values[i] = static_cast<uint32_t>(data[4 * i]) |
                    static_cast<uint32_t>(data[4 * i + 1]) << 8 |
                    static_cast<uint32_t>(data[4 * i + 2]) << 16 |
                    static_cast<uint32_t>(data[4 * i + 3]) << 24;
    }
    saveSettings(edited, values);
    const std::string saved = core::reg::serializeDocument(edited);
    Document reread = core::reg::parseDocument(saved);
    check(reread.readable, "a saved file reads", input);
    const Model after(reread);
    check(keepsEveryEntry(kept, after, true), "a save keeps every other entry", input);
    for (int i = 0; i < 4; ++i) {
        const StoredValue* v = after.findValue(settingsKey, settingNames[i]);
        check(v != nullptr && v->type == REG_DWORD && v->data.size() == 4 &&
                  (v->data[0] | v->data[1] << 8 | v->data[2] << 16 |
                   static_cast<uint32_t>(v->data[3]) << 24) == values[i],
              "the four settings read back after a save", input);
    }
    saveSettings(reread, values);
    check(core::reg::serializeDocument(reread) == saved, "a second identical save changes nothing",
          input);
    return 0;
}
