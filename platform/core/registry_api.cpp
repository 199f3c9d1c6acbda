// RegOpenKeyExA, RegOpenKeyA, RegCreateKeyExA, RegQueryValueExA, RegSetValueExA and RegCloseKey
// over the per-user store (registry_store.h). Only HKEY_CURRENT_USER has a store; the other
// predefined roots hold no keys and cannot be written.
//
// Handles: a table of open keys, each with its full path and the access it was opened with. Handle
// values count up and are never reused within a process, so a closed handle stays invalid. While
// keys are open the store keeps its parsed copy, so the calls on one key parse the file once.
//
// A key created and the values written through an open key are edits of the process's own until
// that key is closed: every read sees them at once, and RegCloseKey saves them all in one locked
// transaction, so that a program's save of several values lands whole or not at all. A write
// through a predefined root, which is never closed, is saved by itself at once.
#include "platform/core/registry_store.h"
#include "platform/win32.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

constexpr std::string_view userRoot = "HKEY_CURRENT_USER";

struct OpenKey {
    std::string path;
    REGSAM access = 0;
    bool edited = false; // an edit made through the key waits for its close
};

std::unordered_map<uintptr_t, OpenKey> openKeys;
uintptr_t nextHandle = 0x1000;

// The key behind a handle: the root for HKEY_CURRENT_USER, an open key from the table otherwise.
bool lookUp(HKEY key, OpenKey& out) {
    if (key == HKEY_CURRENT_USER) {
        out = {std::string(userRoot), KEY_ALL_ACCESS};
        return true;
    }
    const auto it = openKeys.find(reinterpret_cast<uintptr_t>(key));
    if (it == openKeys.end()) {
        return false;
    }
    out = it->second;
    return true;
}

bool isPredefined(HKEY key) {
    const auto v = reinterpret_cast<uintptr_t>(key);
    return v >= reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT) &&
           v <= reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT) + 0x10;
}

HKEY addHandle(std::string path, REGSAM access) {
    nextHandle += 4;
    openKeys[nextHandle] = {std::move(path), access};
    return reinterpret_cast<HKEY>(nextHandle);
}

// Notes that the key has an edit to save when it is closed; a predefined root has no close, so its
// edit is saved now.
LSTATUS editedThrough(HKEY key) {
    const auto it = openKeys.find(reinterpret_cast<uintptr_t>(key));
    if (it == openKeys.end()) {
        return core::reg::savePending();
    }
    it->second.edited = true;
    return ERROR_SUCCESS;
}

// The store's parsed copy lives as long as keys are open.
void releaseUnlessOpen() {
    if (openKeys.empty()) {
        core::reg::releaseStore();
    }
}

// Joins a subkey to a key's path. Empty path components (leading, doubled) are refused; a
// trailing backslash is dropped.
bool joinPath(const std::string& base, LPCSTR subKey, std::string& out) {
    out = base;
    if (subKey == nullptr) {
        return true;
    }
    std::string_view sub(subKey);
    while (!sub.empty() && sub.back() == '\\') {
        sub.remove_suffix(1);
    }
    if (sub.empty()) {
        return true;
    }
    if (sub.front() == '\\' || sub.find("\\\\") != std::string_view::npos) {
        return false;
    }
    out += '\\';
    out += sub;
    return true;
}

bool keyExists(const core::reg::Model& model, const std::string& path) {
    return path == userRoot || model.keyExists(path);
}

LSTATUS openKey(HKEY key, LPCSTR subKey, REGSAM access, HKEY* result) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    OpenKey base;
    if (!lookUp(key, base)) {
        return isPredefined(key) ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_HANDLE;
    }
    std::string path;
    if (!joinPath(base.path, subKey, path)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!keyExists(*core::reg::readStore(), path)) {
        releaseUnlessOpen();
        return ERROR_FILE_NOT_FOUND;
    }
    *result = addHandle(std::move(path), access);
    return ERROR_SUCCESS;
}

} // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM desired, HKEY* result) {
    return openKey(key, subKey, desired, result);
}

LSTATUS RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result) {
    return openKey(key, subKey, KEY_ALL_ACCESS, result);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM desired,
                        LPSECURITY_ATTRIBUTES, HKEY* result, LPDWORD disposition) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    OpenKey base;
    if (!lookUp(key, base)) {
        return isPredefined(key) ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
    }
    std::string path;
    if (!joinPath(base.path, subKey, path)) {
        return ERROR_INVALID_PARAMETER;
    }
    const bool created = !keyExists(*core::reg::readStore(), path);
    if (created && (base.access & KEY_CREATE_SUB_KEY) == 0) {
        releaseUnlessOpen();
        return ERROR_ACCESS_DENIED;
    }
    if (created) {
        core::reg::addPendingKey(path);
    }
    if (disposition != nullptr) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    *result = addHandle(std::move(path), desired);
    return created ? editedThrough(*result) : ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
    OpenKey k;
    if (!lookUp(key, k)) {
        return ERROR_INVALID_HANDLE;
    }
    if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    if ((k.access & KEY_QUERY_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    const std::shared_ptr<const core::reg::Model> model = core::reg::readStore();
    const core::reg::StoredValue* v =
        model->findValue(k.path, valueName == nullptr ? std::string_view() : valueName);
    if (v == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (type != nullptr) {
        *type = v->type;
    }
    const auto size = static_cast<DWORD>(v->data.size());
    if (data == nullptr) {
        if (dataSize != nullptr) {
            *dataSize = size;
        }
        return ERROR_SUCCESS;
    }
    if (size > *dataSize) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (size > 0) {
        std::memcpy(data, v->data.data(), size);
    }
    *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataSize) {
    OpenKey k;
    if (!lookUp(key, k)) {
        return ERROR_INVALID_HANDLE;
    }
    if (data == nullptr && dataSize != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    if ((k.access & KEY_SET_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    core::reg::StoredValue value;
    value.name = valueName == nullptr ? "" : valueName;
    value.type = type;
    if (dataSize != 0) {
        value.data.assign(data, data + dataSize);
    }
    if (core::reg::absorbOverridden(k.path, value)) {
        return ERROR_SUCCESS;
    }
    core::reg::addPendingValue(k.path, value);
    return editedThrough(key);
}

LSTATUS RegCloseKey(HKEY key) {
    if (isPredefined(key)) {
        return ERROR_SUCCESS;
    }
    const auto it = openKeys.find(reinterpret_cast<uintptr_t>(key));
    if (it == openKeys.end()) {
        return ERROR_INVALID_HANDLE;
    }
    const bool edited = it->second.edited;
    openKeys.erase(it);
    // The save's result is the close's: a program that wants to know whether its values landed
    // looks at it, one that does not ignores it as Win32 programs do.
    const LSTATUS status = edited ? core::reg::savePending() : ERROR_SUCCESS;
    releaseUnlessOpen();
    return status;
}
