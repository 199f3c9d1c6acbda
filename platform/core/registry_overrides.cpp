// Values that stand in for stored ones in this process only: a program started with settings of
// its own for one run sees them, and its saves of them never reach the file.
#include "platform/core/registry_store.h"

#include <vector>

namespace core::reg {
namespace {

struct Override {
    std::string path; // folded
    StoredValue value;
};

std::vector<Override> overrides;

bool sameName(const Override& o, std::string_view path, std::string_view name) {
    return o.path == fold(path) && fold(o.value.name) == fold(name);
}

} // namespace

void overrideValue(std::string_view path, const StoredValue& value) {
    for (Override& o : overrides) {
        if (sameName(o, path, value.name)) {
            o.value = value;
            return;
        }
    }
    overrides.push_back({fold(path), value});
}

bool hasOverrides() {
    return !overrides.empty();
}

void applyOverrides(Document& doc) {
    if (!overrides.empty() && !doc.readable) {
        doc = Document{}; // an unreadable file holds nothing, the overrides still count
    }
    for (const Override& o : overrides) {
        setValue(doc, o.path, o.value);
    }
}

bool absorbOverridden(std::string_view path, const StoredValue& value) {
    for (Override& o : overrides) {
        if (sameName(o, path, value.name)) {
            o.value = value;
            return true;
        }
    }
    return false;
}

void clearOverrides() {
    overrides.clear();
}

} // namespace core::reg
