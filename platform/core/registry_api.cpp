// RegOpenKeyExA, RegOpenKeyA, RegCreateKeyExA, RegQueryValueExA, RegSetValueExA and RegCloseKey
// over the per-user store (registry_store.h). Only HKEY_CURRENT_USER has a store; the other
// predefined roots hold no keys and cannot be written.
//
// Handles: a table of open keys, each with its full path and the access it was opened with. Handle
// values count up and are never reused within a process, so a closed handle stays invalid. While
// keys are open the store keeps its parsed copy, so the calls on one key parse the file once.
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

bool closeHandle(HKEY key) {
    return openKeys.erase(reinterpret_cast<uintptr_t>(key)) == 1;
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
    bool created = false;
    if (!keyExists(*core::reg::readStore(), path)) {
        LSTATUS status = ERROR_ACCESS_DENIED;
        if ((base.access & KEY_CREATE_SUB_KEY) != 0) {
            status = core::reg::updateStore([&](core::reg::Document& doc) {
                created = core::reg::createKey(doc, path);
                return created;
            });
        }
        if (status != ERROR_SUCCESS) {
            releaseUnlessOpen();
            return status;
        }
    }
    if (disposition != nullptr) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    *result = addHandle(std::move(path), desired);
    return ERROR_SUCCESS;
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
    return core::reg::updateStore([&](core::reg::Document& doc) {
        core::reg::setValue(doc, k.path, value);
        return true;
    });
}

LSTATUS RegCloseKey(HKEY key) {
    if (isPredefined(key)) {
        return ERROR_SUCCESS;
    }
    if (!closeHandle(key)) {
        return ERROR_INVALID_HANDLE;
    }
    releaseUnlessOpen();
    return ERROR_SUCCESS;
}
