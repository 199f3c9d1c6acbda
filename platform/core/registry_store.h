// The per-user registry store: $XDG_CONFIG_HOME/zephyls/user.reg (~/.config when XDG_CONFIG_HOME
// is unset, empty or relative).
//
// Readers take the file as it is; rename() makes every save appear whole. A save re-reads the
// file under an advisory lock, applies its edit and renames a flushed temporary file over it, so
// concurrent saves never lose each other's keys and a crash leaves the old file intact. A symlinked
// store is written through the link, and a save keeps the file's mode.
//
// A save writes only into folders and through links that this process's user owns, waits a
// bounded time for another process's lock, and takes none when the edit leaves the bytes as they
// are. A refused save says why in one line on stderr.
//
// Only a file that does not exist is missing. A file that exists but cannot be opened or read, or
// is not a regular file, reads as empty and is never replaced: saves fail. A file that is read but
// cannot be parsed (or is larger than a store can be) reads as empty too, and the first save keeps
// it beside the new one as user.reg.unreadable-<time>.
#pragma once

#include "platform/core/registry_file.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace core::reg {

// The largest store file, in bytes, that is read and that a save may write.
constexpr size_t maxStoreBytes = 16 << 20;

// The store's folder; empty when no home folder can be found.
std::string storeFolder();

// The store as it is now: an absent, unreadable or unparseable file gives an empty model. The file
// is read each time but parsed again only when its content has changed.
std::shared_ptr<const Model> readStore();

// Applies `edit` to the current document and writes the result. `edit` returns false when it
// changed nothing, and then nothing is written; nor is anything when the result is the file's
// bytes as they are. Returns ERROR_SUCCESS, or ERROR_ACCESS_DENIED when the store cannot be read,
// made or written, belongs to another user, stays locked, or would grow past maxStoreBytes (the
// old file is then untouched).
LSTATUS updateStore(const std::function<bool(Document&)>& edit);

// How long a save waits for another process's lock, in milliseconds; a negative value puts back
// the default of a second and a half. A test of many writers that must all get the lock sets it
// long, so that a slow machine cannot turn the contention into refused saves.
void setLockWaitMs(int ms);

// Lets go of the parsed copy of the store that calls share.
void releaseStore();

// ---- Edits not yet saved (registry_pending.cpp) ----
// Key creations and value writes made through open keys: readStore() shows them, and
// savePending() saves them all in one updateStore, so that they land together or not at all.

void addPendingKey(std::string_view path);
void addPendingValue(std::string_view path, const StoredValue& value);
bool hasPending();
// Puts the edits into a document; true when that changed it.
bool applyPending(Document& doc);
// Saves the edits and forgets them, saved or refused; gives updateStore's result.
LSTATUS savePending();

// ---- Overrides (registry_overrides.cpp) ----
// Values this process sees in place of the stored ones (a run with settings of its own):
// readStore() shows them, keys included, and a write of one changes only the process's copy.

// Overrides (path, value.name) with `value`, until clearOverrides().
void overrideValue(std::string_view path, const StoredValue& value);
// True while any value is overridden.
bool hasOverrides();
// Puts every override into a document read from the file.
void applyOverrides(Document& doc);
// True when (path, value.name) is overridden; the override then takes `value`.
bool absorbOverridden(std::string_view path, const StoredValue& value);
void clearOverrides();

} // namespace core::reg
