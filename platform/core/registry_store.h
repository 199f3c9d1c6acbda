// The per-user registry store: $XDG_CONFIG_HOME/zephyls/user.reg (~/.config when XDG_CONFIG_HOME
// is unset, empty or relative).
//
// Readers take the file as it is; rename() makes every save appear whole. A save re-reads the
// file under an advisory lock, applies its edit and renames a flushed temporary file over it, so
// concurrent saves never lose each other's keys and a crash leaves the old file intact. A file that
// cannot be parsed is kept beside the new one as user.reg.unreadable-<time>.
#pragma once

#include "platform/core/registry_file.h"

#include <functional>
#include <string>

namespace core::reg {

// The store's folder; empty when no home folder can be found.
std::string storeFolder();

// The store as it is now: an absent or unreadable file gives an empty model.
Document readStore();

// Applies `edit` to the current document and writes the result. `edit` returns false when it
// changed nothing, and then nothing is written. Returns ERROR_SUCCESS, or ERROR_ACCESS_DENIED when
// the folder or file cannot be made or written (the old file is then untouched).
LSTATUS updateStore(const std::function<bool(Document&)>& edit);

// ---- Overrides (registry_overrides.cpp) ----
// Values this process sees in place of the stored ones (a run with settings of its own):
// readStore() shows them, keys included, and a write of one changes only the process's copy.

// Overrides (path, value.name) with `value`, until clearOverrides().
void overrideValue(std::string_view path, const StoredValue& value);
// Puts every override into a document read from the file.
void applyOverrides(Document& doc);
// True when (path, value.name) is overridden; the override then takes `value`.
bool absorbOverridden(std::string_view path, const StoredValue& value);
void clearOverrides();

} // namespace core::reg
