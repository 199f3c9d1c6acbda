/*
 * Checks the registry calls against a store that is a REGEDIT4 text file in a folder chosen by
 * XDG_CONFIG_HOME and HOME. A test plants file text or creates a key, works through the Reg
 * functions, and compares status codes, returned data and the text of the file. Values set through
 * a key can be read in the process at once, but reach the file only when that key is closed, so a
 * failed save shows up as the result of RegCloseKey. The tests of failing saves therefore expect
 * creating and setting to succeed, and the close to be refused.
 */
#include "platform/core/registry_store.h"
#include "platform/win32.h"
#include "tests/core/store_fixture.h"

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Relative to its root key, without a leading backslash; a path that starts with one is refused
// with ERROR_INVALID_PARAMETER.
const char* const sub = "Software\\Nimbrel\\ScreenSavers\\Zephyls";

class RegistryApi : public StoreTest {
  protected:
    // Opens the key if it exists already. KEY_WRITE alone gives no right to query, so a test that
    // reads values back opens the key again with KEY_READ or asks for both rights itself.
    static LSTATUS create(HKEY& key, DWORD* disposition = nullptr) {
        return RegCreateKeyExA(HKEY_CURRENT_USER, sub, 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_WRITE, nullptr, &key, disposition);
    }
    // The size 4 is that of a DWORD, passed as its bytes in memory.
    static LSTATUS setDword(HKEY key, const char* name, DWORD value) {
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    }
};

TEST_F(RegistryApi, StoreFolderFollowsXdgRules) {
    struct Case {
        const char* xdg; // nullptr: unset
        const char* home;
        std::string folder;
    };
    // An absolute XDG_CONFIG_HOME is used as it stands. A relative one counts as unset, so
    // "relative/conf" with the home "/h" gives "/h/.config/zephyls".
    const Case cases[] = {
        {"/x/conf", "/h", "/x/conf/zephyls"},
        {nullptr, "/h", "/h/.config/zephyls"},
        {"", "/h", "/h/.config/zephyls"},
        {"relative/conf", "/h", "/h/.config/zephyls"},
    };
    const char* savedHome = getenv("HOME");
    // Copied, because the setenv calls below may invalidate the text getenv points to. Afterwards
    // savedHome only tells whether HOME was set.
    const std::string home = savedHome ? savedHome : "";
    for (const Case& c : cases) {
        if (c.xdg) {
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        setenv("HOME", c.home, 1);
        EXPECT_EQ(core::reg::storeFolder(), c.folder) << (c.xdg ? c.xdg : "(unset)");
    }
    // Without HOME the password database names the home folder.
    unsetenv("HOME");
    // Unset as well, or it would decide the folder and the password database would not be asked.
    unsetenv("XDG_CONFIG_HOME");
    // The path depends on the account that runs the test, so only its presence is checked.
    EXPECT_FALSE(core::reg::storeFolder().empty());
    if (savedHome) {
        setenv("HOME", home.c_str(), 1);
    }
}

TEST_F(RegistryApi, CreateSetQueryRoundTrip) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(create(key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(setDword(key, "DENSITY", 0xfffffffe), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Checked after the close, which is what writes the file. Both belong to the owner alone.
    EXPECT_EQ(mode(folder()), 0700);
    EXPECT_EQ(mode(file()), 0600);

    // The same call now finds the key saved above and reports it as opened, not created.
    ASSERT_EQ(create(key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(key);

    // Parent keys exist, and paths ignore case.
    HKEY parent = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\NIMBREL", 0, KEY_READ, &parent),
              ERROR_SUCCESS);
    HKEY child = nullptr;
    // The path is taken relative to the parent handle, not to the root.
    ASSERT_EQ(RegOpenKeyExA(parent, "ScreenSavers\\Zephyls", 0, KEY_READ, &child), ERROR_SUCCESS);
    BYTE data[4] = {};
    DWORD type = 0;
    DWORD size = 4;
    ASSERT_EQ(RegQueryValueExA(child, "density", nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(size, 4u);
    // The DWORD comes back low byte first: 0xfffffffe is fe ff ff ff.
    EXPECT_EQ(data[0], 0xfe);
    EXPECT_EQ(data[3], 0xff);
    EXPECT_EQ(RegQueryValueExA(child, "MISSING", nullptr, &type, data, &size),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(child);
    RegCloseKey(parent);
    // The file keeps the name as it was set, though the query above found it as "density".
    EXPECT_NE(readStoreText().find("\"DENSITY\"=dword:fffffffe"), std::string::npos);
}

TEST_F(RegistryApi, QueryFollowsWin32Rules) {
    writeStore("REGEDIT4\n\n"
               "[HKEY_CURRENT_USER\\Software\\Nimbrel\\ScreenSavers\\Zephyls]\n"
               "\"NUM_CHASERS\"=\"1234\"\n"
               "\"bin\"=hex:2a,00,00,00\n"
               "\"qw\"=hex(b):07,00,00,00\n"
               "\"byte\"=hex:05\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, sub, 0, KEY_READ, &key), ERROR_SUCCESS);
    // The nines are markers: one still there after a call shows that nothing was copied.
    BYTE data[4] = {9, 9, 9, 9};
    DWORD type = 0;
    DWORD size = 4;
    // "1234" and its terminating null take 5 bytes and the buffer has 4. The call fails, but still
    // reports the type and the size needed.
    EXPECT_EQ(RegQueryValueExA(key, "NUM_CHASERS", nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(data[0], 9) << "nothing is copied when the buffer is too small";

    size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "NUM_CHASERS", nullptr, nullptr, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 5u) << "a null buffer asks for the size";

    struct Case {
        const char* name;
        DWORD type;
        DWORD size;
        BYTE first;
    };
    // The type comes from the prefix in the file and the size from the number of bytes listed, so
    // "qw" is a REG_QWORD of 4 bytes. The first byte of "bin", 2a, is 42.
    for (const Case& c : {Case{"bin", REG_BINARY, 4, 42}, Case{"qw", REG_QWORD, 4, 7},
                          Case{"byte", REG_BINARY, 1, 5}}) {
        // Each query overwrites size with the length of the value, so the buffer's size has to be
        // set again before the next one.
        size = 4;
        ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, data, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
        EXPECT_EQ(data[0], c.first) << c.name;
    }
    DWORD reserved = 0;
    // The reserved pointer must be null, whatever it points to.
    EXPECT_EQ(RegQueryValueExA(key, "bin", &reserved, &type, data, &size), ERROR_INVALID_PARAMETER);
    // A buffer without a size is refused, as the call could not tell how much fits.
    EXPECT_EQ(RegQueryValueExA(key, "bin", nullptr, &type, data, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(setDword(key, "bin", 1), ERROR_ACCESS_DENIED) << "opened for reading only";
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The first close ended the handle, so a second close and the query below are both refused as
    // invalid.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "bin", nullptr, &type, data, &size), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryApi, ReadsControlPanelDesktop) {
    // The key follows the header line directly here; the parser must not need a blank line between
    // them.
    writeStore("REGEDIT4\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
               "\"ScreenSaveUsePassword\"=dword:00000001\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Control Panel\\Desktop", &key), ERROR_SUCCESS);
    DWORD value = 0;
    DWORD size = sizeof value;
    EXPECT_EQ(RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);
    RegCloseKey(key);
}

TEST_F(RegistryApi, MissingKeysAndBadArguments) {
    // Starts as a non-null value, so the check below shows that a failed open sets it to null.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, sub, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Control Panel\\Desktop", &key), ERROR_FILE_NOT_FOUND);
    // For HKEY_LOCAL_MACHINE an open finds no key and a create is denied, while an unknown root
    // handle is invalid.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(0x12345), "x", 0, KEY_READ, &key),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "\\Software", 0, KEY_READ, &key),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, sub, 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_FALSE(std::filesystem::exists(file())) << "failed calls write nothing";
    // Closing a predefined root succeeds although no call opened it.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST_F(RegistryApi, JunkFileReadsEmptyAndIsKeptOnSave) {
    // The length is passed because the ninth byte is zero, and without it the string would end
    // there. All 16 bytes are needed for the comparison with the kept copy.
    const std::string junk("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    writeStore(junk);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(create(key), ERROR_SUCCESS);
    EXPECT_EQ(setDword(key, "DENSITY", 7), ERROR_SUCCESS);
    RegCloseKey(key);

    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        const std::string name = entry.path().filename().string();
        // The name goes on after this prefix, so only its start is compared.
        if (name.rfind("user.reg.unreadable-", 0) == 0) {
            ++kept;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
            EXPECT_EQ(content, junk);
        }
    }
    // One copy, although the store was read for the failed open and again used for the create and
    // the save.
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(readStoreText().rfind("REGEDIT4\n", 0), 0u);
    EXPECT_NE(readStoreText().find("\"DENSITY\"=dword:00000007"), std::string::npos);
}

// A regular file where the folder should be (no one, not even root, can create it), and a
// read-only folder: the key and its value are the process's until the close, whose save fails.
TEST_F(RegistryApi, UnwritableFolderSavesNothing) {
    // With root as the configuration folder, the store folder would have this very path.
    std::ofstream(root + "/zephyls") << "in the way";
    for (const std::string& config : {root, std::string("/proc/self")}) {
        SCOPED_TRACE(config);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        HKEY key = nullptr;
        // Succeeds although the folder cannot be made, since nothing is written before the close.
        ASSERT_EQ(create(key), ERROR_SUCCESS);
        EXPECT_EQ(setDword(key, "DENSITY", 1), ERROR_SUCCESS);
        EXPECT_EQ(RegCloseKey(key), ERROR_ACCESS_DENIED);
        // The failed save also drops the key from the process, so it is not found afterwards.
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, sub, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    }
}

// What is written through an open key is read at once, through that key and any other, and
// reaches the file only when the key is closed, all in one save. A key made in the same save
// exists for the process from its creation on.
TEST_F(RegistryApi, WritesThroughAnOpenKeyAreReadAtOnceAndSavedByItsClose) {
    writeStore("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"keep\"=\"me\"\n");
    const std::string before = readStoreText();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, sub, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(setDword(key, "DENSITY", 5), ERROR_SUCCESS);
    // Replaces the 5 set just before; only the 6 is read and saved.
    EXPECT_EQ(setDword(key, "DENSITY", 6), ERROR_SUCCESS);
    EXPECT_EQ(setDword(key, "NUM_CHASERS", 3), ERROR_SUCCESS);
    const auto query = [](HKEY k, const char* name) -> long long {
        DWORD value = 0;
        DWORD size = 4;
        return RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                                &size) == ERROR_SUCCESS
                   ? value
                   : -1;
    };
    EXPECT_EQ(query(key, "DENSITY"), 6);
    HKEY other = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, sub, 0, KEY_READ, &other), ERROR_SUCCESS);
    EXPECT_EQ(query(other, "NUM_CHASERS"), 3);
    // Closing this read-only key must not save what was written through the other one, as the next
    // check shows.
    EXPECT_EQ(RegCloseKey(other), ERROR_SUCCESS);
    EXPECT_EQ(readStoreText(), before) << "nothing is saved before the close";

    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    const std::string after = readStoreText();
    // The old text stays byte for byte, and the new key follows after a blank line with its values
    // as eight hex digits each.
    EXPECT_EQ(after, before + "\n[HKEY_CURRENT_USER\\" + sub +
                         "]\n\"DENSITY\"=dword:00000006\n\"NUM_CHASERS\"=dword:00000003\n");
    core::reg::releaseStore();
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, sub, 0, KEY_READ, &other), ERROR_SUCCESS);
    EXPECT_EQ(query(other, "DENSITY"), 6);
    RegCloseKey(other);
}

// A store folder the process may read but not write. Permissions do not bind root, so the calls
// run in a child that gives up root first.
TEST_F(RegistryApi, ReadOnlyFolderReadsButSavesNothing) {
    writeStore("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\ScreenSavers\\Zephyls]\n"
               "\"DENSITY\"=dword:00000009\n");
    const std::string before = readStoreText();
    // The child may run as another user, who needs to pass through root and read the file. The
    // folder's 0555 lets it list and enter, but not create or replace files.
    chmod(root.c_str(), 0755);
    chmod(folder().c_str(), 0555);
    chmod(file().c_str(), 0644);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // A failed expectation in the child would not reach the parent's results, so each step has its
    // own exit code, which the parent compares with 0. _exit leaves without running the test's
    // clean-up a second time.
    if (child == 0) {
        // The group is changed first, because once the user id is given up the process may no
        // longer change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(10);
        }
        HKEY key = nullptr;
        if (create(key) != ERROR_SUCCESS) {
            _exit(11); // the key exists, so it opens
        }
        DWORD value = 0;
        DWORD size = 4;
        if (RegQueryValueExA(key, "DENSITY", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                             &size) != ERROR_ACCESS_DENIED) {
            _exit(12); // opened with KEY_WRITE: no query access
        }
        // The write is refused by the save that the close makes.
        if (setDword(key, "DENSITY", 1) != ERROR_SUCCESS ||
            RegCloseKey(key) != ERROR_ACCESS_DENIED) {
            _exit(13);
        }
        // The same for a key that does not exist yet: it is made in the process, and the close is
        // refused.
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr) != ERROR_SUCCESS ||
            RegCloseKey(key) != ERROR_ACCESS_DENIED) {
            _exit(14);
        }
        // Must read 9, the value in the file: the 1 set above was dropped when its save failed.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, sub, 0, KEY_READ, &key) != ERROR_SUCCESS ||
            RegQueryValueExA(key, "DENSITY", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                             &size) != ERROR_SUCCESS ||
            value != 9) {
            _exit(15);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readStoreText(), before);
    // Write permission is needed again before the file in the folder can be removed.
    chmod(folder().c_str(), 0700);
}

} // namespace
