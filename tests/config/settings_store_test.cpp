#include "config/settings_store.h"
#include "platform/core/registry_file.h"
#include "platform/core/registry_store.h"
#include "scene/scene_settings.h"
#include "scene/scene_state.h"
#include "tests/core/store_fixture.h"
#include "tests/support/program_state.h"

#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string keyPath = "HKEY_CURRENT_USER\\Software\\Nimbrel\\ScreenSavers\\Zephyls";
const std::string header = "REGEDIT4\n\n[" + keyPath + "]\n";

class SettingsStore : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        testsupport::resetProgramState();
    }
    void TearDown() override {
        core::reg::clearOverrides();
        StoreTest::TearDown();
    }
    core::reg::Model model() const {
        return core::reg::Model(core::reg::parseDocument(readStoreText()));
    }
    int32_t stored(const char* name) const {
        const core::reg::Model m = model();
        const core::reg::StoredValue* v = m.findValue(keyPath, name);
        EXPECT_NE(v, nullptr) << name;
        if (v == nullptr || v->data.size() != 4) {
            return INT32_MIN;
        }
        return static_cast<int32_t>(v->data[0] | v->data[1] << 8 | v->data[2] << 16 |
                                    static_cast<uint32_t>(v->data[3]) << 24);
    }
    static void expectSettings(int32_t view, int32_t zephyls, int32_t chasers, int32_t density) {
        EXPECT_EQ(sceneState.sceneSettings.viewMode, view);
        EXPECT_EQ(sceneState.sceneSettings.numZephyls, zephyls);
        EXPECT_EQ(sceneState.sceneSettings.numChasers, chasers);
        EXPECT_EQ(sceneState.sceneSettings.density, density);
    }
};

TEST_F(SettingsStore, NoKeyKeepsDefaultsAndSaveWritesAllFour) {
    loadSettings();
    expectSettings(0, 10, 25, 200);
    saveSettings();
    // The values appear in the order they are written.
    EXPECT_EQ(readStoreText(), header + "\"NUM_ZEPHYLS\"=dword:0000000a\n"
                                        "\"VIEW_MODE\"=dword:00000000\n"
                                        "\"NUM_CHASERS\"=dword:00000019\n"
                                        "\"DENSITY\"=dword:000000c8\n");
    const std::string once = readStoreText();
    saveSettings();
    EXPECT_EQ(readStoreText(), once);
}

// A saver that ends stores every setting again. When that would write the bytes the file holds,
// the file is left as it is (still the file at the path, old mtime, no temporary file, no lock
// taken: a held lock cannot stall it); a save
// that changes a value still replaces it. An open descriptor keeps the first file's inode from
// being reused, so "still the file at the path" is a fair question.
TEST_F(SettingsStore, AnUnchangedSaveLeavesTheFileAsItIs) {
    writeStore(header + "\"NUM_ZEPHYLS\"=dword:0000000a\n; mine\n\"VIEW_MODE\"=dword:00000000\n"
                        "\"NUM_CHASERS\"=dword:00000019\n\"DENSITY\"=dword:000000c8\n");
    const timespec old[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file().c_str(), old, 0), 0);
    const int original = open(file().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(original, 0);
    const auto stillTheFile = [&] {
        struct stat held {};
        struct stat now {};
        return fstat(original, &held) == 0 && stat(file().c_str(), &now) == 0 &&
               held.st_ino == now.st_ino && held.st_nlink == 1 &&
               now.st_mtim.tv_sec == old[1].tv_sec;
    };
    loadSettings();
    saveSettings();
    saveSettings();
    EXPECT_TRUE(stillTheFile());
    EXPECT_EQ(names(), std::set<std::string>{"user.reg"}) << "no lock was taken";

    sceneState.sceneSettings.density = 300;
    saveSettings();
    EXPECT_FALSE(stillTheFile());
    EXPECT_EQ(stored("DENSITY"), 300);
    EXPECT_NE(readStoreText().find("; mine\n"), std::string::npos);
    close(original);
}

TEST_F(SettingsStore, PartialKeyLoadsWhatIsThereAndSaveAddsTheRest) {
    writeStore(header + "\"DENSITY\"=dword:00000064\n");
    loadSettings();
    expectSettings(0, 10, 25, 100);
    saveSettings();
    EXPECT_EQ(stored("DENSITY"), 100);
    EXPECT_EQ(stored("NUM_ZEPHYLS"), 10);
    EXPECT_EQ(stored("VIEW_MODE"), 0);
    EXPECT_EQ(stored("NUM_CHASERS"), 25);
}

// A run with settings of its own: the saver loads them in place of the stored ones and saves,
// as it always does when it ends, without any of them reaching the file.
TEST_F(SettingsStore, OverriddenValuesAreLoadedButNeverSaved) {
    const auto dword = [](uint32_t v) {
        return core::reg::StoredValue{"",
                                      REG_DWORD,
                                      {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                       static_cast<uint8_t>(v >> 16),
                                       static_cast<uint8_t>(v >> 24)}};
    };
    const auto overrideSetting = [&](const char* name, uint32_t v) {
        core::reg::StoredValue value = dword(v);
        value.name = name;
        // The case of the path does not matter, as for every registry path.
        core::reg::overrideValue("hkey_current_user\\software\\nimbrel\\screensavers\\zephyls",
                                 value);
    };
    struct Case {
        const char* name;
        std::string before; // the file before the run; "" for none
    };
    const Case cases[] = {
        {"storeWithTheKey", header + "\"NUM_ZEPHYLS\"=dword:0000000c\n"
                                     "\"DENSITY\"=dword:00000005\n"},
        {"noStore", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder());
        if (!c.before.empty()) {
            writeStore(c.before);
        }
        sceneState.sceneSettings = SceneSettings{};
        overrideSetting("NUM_ZEPHYLS", 200);
        overrideSetting("view_mode", 1);
        loadSettings();
        expectSettings(1, 200, 25, c.before.empty() ? 200 : 5);
        sceneState.sceneSettings.numChasers = 40;
        saveSettings();
        core::reg::clearOverrides();
        sceneState.sceneSettings = SceneSettings{};
        loadSettings();
        // What the file holds now: the values that were not overridden, as saved.
        expectSettings(0, c.before.empty() ? 10 : 12, 40, c.before.empty() ? 200 : 5);
        EXPECT_EQ(readStoreText().find("VIEW_MODE"), std::string::npos);
    }
}

TEST_F(SettingsStore, StoredValuesAndTheirFailures) {
    struct Case {
        const char* name;
        std::string data;
        SceneSettings expect;
    };
    // Start values differ from the defaults so that a kept value is visible.
    const SceneSettings start{1, 11, 22, 333};
    const Case cases[] = {
        {"NUM_CHASERS", "\"1234\"", {1, 11, 22, 333}},         // string: ERROR_MORE_DATA
        {"VIEW_MODE", "dword:00000007", {7, 11, 22, 333}},     // any view mode is kept
        {"VIEW_MODE", "dword:ffffffff", {-1, 11, 22, 333}},    // all bits set
        {"NUM_ZEPHYLS", "hex:2c,01,00,00", {1, 300, 22, 333}}, // 4 bytes of another type
        {"NUM_ZEPHYLS", "hex(b):f4,01,00,00", {1, 500, 22, 333}},
        {"DENSITY", "hex:05", {1, 11, 22, 5}}, // short: zero-filled
        // A short value after a longer one reads as its own bytes, then zeros.
        {"VIEW_MODE", "dword:7f3a5c1e\n\"NUM_ZEPHYLS\"=hex:0c,00", {0x7f3a5c1e, 12, 22, 333}},
        {"NUM_CHASERS", "hex:", {1, 11, 22, 333}}, // empty: 0 is out of range
        {"VIEW_MODE", "hex:", {0, 11, 22, 333}},
        {"NUM_ZEPHYLS", "dword:00000000", {1, 11, 22, 333}}, // out of range: kept
        {"NUM_ZEPHYLS", "dword:000001f5", {1, 11, 22, 333}},
        {"NUM_CHASERS", "dword:ffffffff", {1, 11, 22, 333}},
        {"NUM_CHASERS", "dword:00000001", {1, 11, 1, 333}},
        {"DENSITY", "dword:00007530", {1, 11, 22, 30000}},
        {"DENSITY", "dword:00007531", {1, 11, 22, 333}},
        {"DENSITY", "dword:80000000", {1, 11, 22, 333}},
        {"DENSITY", "dword:", {1, 11, 22, 333}}, // malformed: absent
    };
    for (const Case& c : cases) {
        writeStore(header + "\"" + c.name + "\"=" + c.data + "\n");
        sceneState.sceneSettings = start;
        loadSettings();
        SCOPED_TRACE(std::string(c.name) + "=" + c.data);
        expectSettings(c.expect.viewMode, c.expect.numZephyls, c.expect.numChasers,
                       c.expect.density);
    }
}

// The hack's -fps is any non-zero number under SHOW_FPS; the scene's values do not count.
TEST_F(SettingsStore, FrameRateIsShownForAnyNonZeroNumber) {
    struct Case {
        const char* data; // nullptr: no SHOW_FPS at all
        bool shown;
    };
    const Case cases[] = {
        {nullptr, false},         {"dword:00000000", false}, {"dword:00000001", true},
        {"dword:00000002", true}, {"dword:ffffffff", true},  {"hex:01", true},
        {"hex:00,01", true},      {"hex:", false},           {"\"12345\"", false},
    };
    EXPECT_FALSE(frameRateRequested()) << "no file";
    for (const Case& c : cases) {
        const std::string line =
            c.data != nullptr ? std::string("\"SHOW_FPS\"=") + c.data + "\n" : std::string();
        writeStore(header + "\"VIEW_MODE\"=dword:00000001\n" + line);
        EXPECT_EQ(frameRateRequested(), c.shown) << (c.data != nullptr ? c.data : "absent");
    }
}

TEST_F(SettingsStore, AStringValueDoesNotStopTheNextQuery) {
    writeStore(header + "\"NUM_CHASERS\"=\"12345678\"\n\"DENSITY\"=dword:00000032\n"
                        "\"VIEW_MODE\"=dword:00000007\n");
    loadSettings();
    expectSettings(7, 10, 25, 50);
    saveSettings();
    EXPECT_EQ(stored("VIEW_MODE"), 7);
    EXPECT_EQ(stored("NUM_CHASERS"), 25) << "the string is replaced by the loaded value";
}

TEST_F(SettingsStore, HandEditedFileKeepsCommentsAndOtherKeys) {
    const std::string hand = "REGEDIT4\n"
                             "; my settings\n"
                             "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
                             "\"ScreenSaveUsePassword\"=dword:00000000\n"
                             "\n"
                             "[" +
                             keyPath +
                             "]\n"
                             "# fewer chasers\n"
                             "\"NUM_CHASERS\"=dword:00000005\n"
                             "\"Extra\"=\"kept\"\n"
                             "\n"
                             "[HKEY_CURRENT_USER\\Software\\Another]\n"
                             "\"blob\"=hex:01,02,\\\n"
                             "  03\n";
    writeStore(hand);
    loadSettings();
    expectSettings(0, 10, 5, 200);
    sceneState.sceneSettings.density = 1000;
    saveSettings();
    EXPECT_EQ(readStoreText(), "REGEDIT4\n"
                               "; my settings\n"
                               "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
                               "\"ScreenSaveUsePassword\"=dword:00000000\n"
                               "\n"
                               "[" +
                                   keyPath +
                                   "]\n"
                                   "# fewer chasers\n"
                                   "\"NUM_CHASERS\"=dword:00000005\n"
                                   "\"Extra\"=\"kept\"\n"
                                   "\"NUM_ZEPHYLS\"=dword:0000000a\n"
                                   "\"VIEW_MODE\"=dword:00000000\n"
                                   "\"DENSITY\"=dword:000003e8\n"
                                   "\n"
                                   "[HKEY_CURRENT_USER\\Software\\Another]\n"
                                   "\"blob\"=hex:01,02,\\\n"
                                   "  03\n");
}

// The file ends inside a hex value's continuation: what a save appends still reads back, and a
// second save finds and rewrites it rather than adding it again.
TEST_F(SettingsStore, ASaveAfterAnOpenHexContinuationReadsBack) {
    writeStore(header + "\"Blob\"=hex:01,02,\\");
    // A view mode of four distinct bytes shows each byte's place in the file.
    sceneState.sceneSettings = SceneSettings{0x7f3a5c1e, 42, 43, 44};
    saveSettings();
    sceneState.sceneSettings = SceneSettings{};
    loadSettings();
    expectSettings(0x7f3a5c1e, 42, 43, 44);
    const std::string once = readStoreText();
    EXPECT_NE(once.find("\"VIEW_MODE\"=dword:7f3a5c1e\n"), std::string::npos) << once;
    saveSettings();
    EXPECT_EQ(readStoreText(), once);
    EXPECT_EQ(once.find("NUM_ZEPHYLS"), once.rfind("NUM_ZEPHYLS")) << once;
}

TEST_F(SettingsStore, UnwritableStoreIsSilent) {
    std::ofstream(root + "/zephyls") << "in the way";
    sceneState.sceneSettings.numChasers = 3;
    saveSettings();
    loadSettings();
    expectSettings(0, 10, 3, 200);
}

// Many processes save at once, each its own values, many times, some killed mid-save; a reader
// checks the file meanwhile. The file ends with the whole of one save.
TEST_F(SettingsStore, ConcurrentSavesNeverTearTheFile) {
    writeStore("REGEDIT4\n; shared\n[HKEY_CURRENT_USER\\Software\\Another]\n\"keep\"=dword:1\n");
    constexpr int writers = 8;
    constexpr int rounds = 15;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            sceneState.sceneSettings = SceneSettings{w, 100 + w, 200 + w, 1000 + w};
            for (int r = 0; r < rounds; ++r) {
                saveSettings();
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        for (int i = 0; i < 200; ++i) {
            const std::string text = readStoreText();
            const core::reg::Document doc = core::reg::parseDocument(text);
            if (!doc.readable || text.find("\"keep\"=dword:1\n") == std::string::npos) {
                _exit(1);
            }
        }
        _exit(0);
    }
    children.push_back(reader);
    // Writers killed in the middle of their saves leave the last whole file behind.
    constexpr int killed = 3;
    for (int k = 0; k < killed; ++k) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            sceneState.sceneSettings = SceneSettings{writers + k, 100 + writers + k,
                                                     200 + writers + k, 1000 + writers + k};
            while (true) {
                saveSettings();
            }
        }
        usleep(static_cast<useconds_t>(5000 + 7000 * k));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid;
    }

    // The four values of one writer's save, never a mix of several saves.
    const int32_t last = stored("VIEW_MODE");
    EXPECT_TRUE(last >= 0 && last < writers + killed) << last;
    EXPECT_EQ(stored("NUM_ZEPHYLS"), 100 + last);
    EXPECT_EQ(stored("NUM_CHASERS"), 200 + last);
    EXPECT_EQ(stored("DENSITY"), 1000 + last);
    const std::string text = readStoreText();
    EXPECT_NE(text.find("; shared\n"), std::string::npos);
    EXPECT_NE(model().findValue("HKEY_CURRENT_USER\\Software\\Another", "keep"), nullptr);
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos);
    }
    // One section for the key, whatever the interleaving.
    EXPECT_EQ(text.find("[" + keyPath + "]"), text.rfind("[" + keyPath + "]"));
}

} // namespace
