// The edits this process has made through open keys and not yet saved: key creations and value
// writes, in the order they were made. They are saved together, as one edit of the store, when a
// key that made one of them is closed.
#include "platform/core/registry_store.h"

#include <vector>

namespace core::reg {
namespace {

struct Pending {
    std::string path;
    bool createOnly = false; // a key creation; a value write otherwise
    StoredValue value;
};

std::vector<Pending> pending;

} // namespace

void addPendingKey(std::string_view path) {
    pending.push_back({std::string(path), true, {}});
}

void addPendingValue(std::string_view path, const StoredValue& value) {
    // A value written again replaces its earlier write, so that a key kept open long does not
    // gather every write it was given.
    const std::string folded = fold(path);
    const std::string name = fold(value.name);
    for (Pending& p : pending) {
        if (!p.createOnly && fold(p.path) == folded && fold(p.value.name) == name) {
            p.value = value;
            return;
        }
    }
    pending.push_back({std::string(path), false, value});
}

bool hasPending() {
    return !pending.empty();
}

bool applyPending(Document& doc) {
    bool changed = false;
    for (const Pending& p : pending) {
        if (p.createOnly) {
            changed = createKey(doc, p.path) || changed;
        } else {
            setValue(doc, p.path, p.value);
            changed = true;
        }
    }
    return changed;
}

LSTATUS savePending() {
    if (pending.empty()) {
        return ERROR_SUCCESS;
    }
    const LSTATUS status = updateStore(applyPending);
    // Saved or refused, the edits are done with: a refused save leaves the file, and what reads
    // see, as they were.
    pending.clear();
    return status;
}

} // namespace core::reg
