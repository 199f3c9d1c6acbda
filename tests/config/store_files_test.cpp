// The store against what a user's file system may hold at its path: files that cannot be read,
// FIFOs and folders, symlinks, left-over temporary files, a lock file that cannot be written, and
// files at the size limit. Nothing the user has is ever lost, and no call blocks.
#include "config/settings_store.h"
#include "platform/core/registry_file.h"
#include "platform/core/registry_store.h"
#include "platform/win32.h"
#include "scene/scene_settings.h"
#include "scene/scene_state.h"
#include "tests/core/store_fixture.h"
#include "tests/support/program_state.h"

#include <chrono>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

const std::string keyPath = "HKEY_CURRENT_USER\\Software\\Nimbrel\\ScreenSavers\\Zephyls";
const std::string header = "REGEDIT4\n\n[" + keyPath + "]\n";
const std::string handEdited = header + "\"DENSITY\"=dword:00000064\n; mine\n\n"
                                        "[HKEY_CURRENT_USER\\Software\\Other]\n\"keep\"=\"me\"\n";

class StoreFiles : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        testsupport::resetProgramState();
    }
    static bool defaultsLoaded() {
        sceneState.sceneSettings = SceneSettings{};
        loadSettings();
        const SceneSettings d{};
        return sceneState.sceneSettings.viewMode == d.viewMode &&
               sceneState.sceneSettings.numZephyls == d.numZephyls &&
               sceneState.sceneSettings.numChasers == d.numChasers &&
               sceneState.sceneSettings.density == d.density;
    }
    static bool keyCanBeCreated() {
        HKEY key = nullptr;
        const LSTATUS status =
            RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Nimbrel\\ScreenSavers\\Zephyls", 0,
                            nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
        // The key is made in the store when it is closed.
        return status == ERROR_SUCCESS && RegCloseKey(key) == ERROR_SUCCESS;
    }
    static std::string textOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static int32_t density(const std::string& text) {
        const core::reg::Model m(core::reg::parseDocument(text));
        const core::reg::StoredValue* v = m.findValue(keyPath, "DENSITY");
        return v == nullptr || v->data.size() != 4 ? -1 : v->data[0] | v->data[1] << 8;
    }
    int unreadableCopies() const {
        int n = 0;
        for (const std::string& name : names()) {
            n += name.rfind("user.reg.unreadable-", 0) == 0 ? 1 : 0;
        }
        return n;
    }
};

// A store left root-owned and 0600 (or any file its user cannot read) reads as empty, and saves
// fail without touching it or making a copy of it.
TEST_F(StoreFiles, AnExistingFileThatCannotBeReadIsLeftAsItIs) {
    openFolderToAll();
    writeStore(handEdited);
    chmod(file().c_str(), 0000);
    EXPECT_EQ(inChild(
                  [] {
                      if (!defaultsLoaded()) {
                          return 1;
                      }
                      sceneState.sceneSettings.density = 999;
                      saveSettings();
                      return keyCanBeCreated() ? 2 : 0;
                  },
                  true),
              0);
    EXPECT_EQ(readStoreText(), handEdited);
    EXPECT_EQ(mode(file()), 0);
    EXPECT_EQ(names(), (std::set<std::string>{"user.reg", "user.reg.lock"}));
}

// A store its user made read-only is read as ever, and saves fail without replacing it: for root
// too, whom the mode would not stop.
TEST_F(StoreFiles, AReadOnlyFileIsReadButNeverReplaced) {
    for (const bool asNobody : {true, false}) {
        SCOPED_TRACE(asNobody ? "its user" : "root");
        std::filesystem::remove_all(folder());
        writeStore(handEdited);
        if (asNobody) {
            openFolderToAll();
        }
        chmod(file().c_str(), 0444);
        EXPECT_EQ(inChild(
                      [] {
                          loadSettings();
                          if (sceneState.sceneSettings.density != 100) {
                              return 1;
                          }
                          sceneState.sceneSettings.density = 999;
                          return saveSettings() ? 2 : 0;
                      },
                      asNobody),
                  0);
        EXPECT_EQ(readStoreText(), handEdited);
        EXPECT_EQ(mode(file()), 0444);
        EXPECT_EQ(names(), (std::set<std::string>{"user.reg", "user.reg.lock"}));
    }
}

// A FIFO or a folder at the store's path: reads give the defaults at once, saves fail at once,
// and the thing at the path stays.
TEST_F(StoreFiles, NonRegularFilesAtTheStorePathNeverBlockAndAreKept) {
    struct Case {
        const char* name;
        std::function<int(const std::string&)> make;
        bool (*still)(const struct stat&);
    };
    const Case cases[] = {
        {"fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0600); },
         [](const struct stat& st) { return S_ISFIFO(st.st_mode); }},
        {"folder", [](const std::string& p) { return mkdir(p.c_str(), 0700); },
         [](const struct stat& st) { return S_ISDIR(st.st_mode); }},
    };
    std::filesystem::create_directories(folder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.make(file()), 0);
        EXPECT_EQ(inChild([] {
                      if (!defaultsLoaded()) {
                          return 1;
                      }
                      saveSettings();
                      return keyCanBeCreated() ? 2 : 0;
                  }),
                  0);
        struct stat st {};
        ASSERT_EQ(lstat(file().c_str(), &st), 0);
        EXPECT_TRUE(c.still(st));
        EXPECT_EQ(names(), (std::set<std::string>{"user.reg", "user.reg.lock"}));
        std::filesystem::remove(file());
    }
}

// Saves killed between creating their temporary file and the rename leave it behind; a later save
// removes those of processes that no longer exist and nothing else.
TEST_F(StoreFiles, SavesRemoveTheTempFilesOfProcessesThatAreGone) {
    writeStore(handEdited);
    const pid_t dead = fork();
    if (dead == 0) {
        _exit(0);
    }
    waitpid(dead, nullptr, 0);
    const pid_t live = fork();
    if (live == 0) {
        // It dies with the test, which a save that crashes would otherwise leave hanging.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        pause();
        _exit(0);
    }
    const std::string deadTemp = ".user.reg." + std::to_string(dead) + ".tmp";
    const std::string liveTemp = ".user.reg." + std::to_string(live) + ".tmp";
    // Names of that shape that no save makes are left alone: no digits, letters among them.
    for (const std::string& name :
         {deadTemp, liveTemp, std::string(".user.reg.12x.tmp"), std::string(".user.reg..tmp"),
          ".other." + std::to_string(dead) + ".tmp"}) {
        std::ofstream(folder() + "/" + name) << "REGEDIT4\n";
    }
    saveSettings();
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
    EXPECT_EQ(names(),
              (std::set<std::string>{"user.reg", "user.reg.lock", liveTemp, ".user.reg.12x.tmp",
                                     ".user.reg..tmp", ".other." + std::to_string(dead) + ".tmp"}));
    EXPECT_EQ(density(readStoreText()), 200);
    EXPECT_NE(readStoreText().find("\"keep\"=\"me\""), std::string::npos);
}

// The reader takes a file of exactly the size limit; a save that would make it larger fails and
// keeps the file, which then still reads as before.
TEST_F(StoreFiles, ASaveNeverTakesTheFilePastTheSizeLimit) {
    std::string text = handEdited;
    const std::string comment = "; " + std::string(97, 'x') + "\n";
    while (text.size() + comment.size() <= core::reg::maxStoreBytes) {
        text += comment;
    }
    text += std::string(core::reg::maxStoreBytes - text.size() - 1, ';') + "\n";
    ASSERT_EQ(text.size(), core::reg::maxStoreBytes);
    writeStore(text);
    loadSettings();
    EXPECT_EQ(sceneState.sceneSettings.density, 100);
    saveSettings();
    EXPECT_TRUE(readStoreText() == text) << "the file is unchanged";
    EXPECT_EQ(unreadableCopies(), 0);
    sceneState.sceneSettings = SceneSettings{};
    loadSettings();
    EXPECT_EQ(sceneState.sceneSettings.density, 100);
}

// A store that is a symlink (into a dotfiles checkout, say) stays one: the save goes to the file it
// names, with its temporary file beside that file. Every save keeps the file's mode.
TEST_F(StoreFiles, SavesWriteThroughSymlinksAndKeepTheMode) {
    struct Case {
        const char* name;
        std::string link;   // what user.reg points to; empty: a plain file
        std::string target; // the file the save must write, relative to the test's root
        int modeBefore;     // -1: the target does not exist yet
        int modeAfter;
    };
    const Case cases[] = {
        {"relative link", "../dotfiles/zephyls.reg", "dotfiles/zephyls.reg", 0640, 0640},
        {"link to a link", "../dotfiles/step.reg", "dotfiles/zephyls.reg", 0604, 0604},
        {"absolute link to no file", "", "dotfiles/new.reg", -1, 0600},
        {"plain file", "", "zephyls/user.reg", 0644, 0644},
    };
    std::filesystem::create_directories(folder());
    std::filesystem::create_directories(root + "/dotfiles");
    std::filesystem::create_symlink("zephyls.reg", root + "/dotfiles/step.reg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = root + "/" + c.target;
        std::filesystem::remove(file());
        std::filesystem::remove(target);
        if (c.modeBefore >= 0) {
            std::ofstream(target) << handEdited;
            chmod(target.c_str(), static_cast<mode_t>(c.modeBefore));
        }
        const std::string link = c.modeBefore < 0 ? target : c.link;
        if (!link.empty()) {
            std::filesystem::create_symlink(link, file());
        }
        sceneState.sceneSettings.density = 321;
        saveSettings();
        EXPECT_EQ(density(textOf(target)), 321);
        EXPECT_EQ(mode(target), c.modeAfter);
        if (!link.empty()) {
            ASSERT_TRUE(std::filesystem::is_symlink(file()));
            EXPECT_EQ(std::filesystem::read_symlink(file()).string(), link);
        }
        if (c.modeBefore >= 0) {
            EXPECT_NE(textOf(target).find("\"keep\"=\"me\""), std::string::npos);
        }
        for (const auto& dir : {folder(), root + "/dotfiles"}) {
            for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
            }
        }
    }
}

// A lock file the user may only read (left by root, say) still serves as the lock.
TEST_F(StoreFiles, ALockFileThatCannotBeWrittenStillLetsSavesThrough) {
    openFolderToAll();
    writeStore(handEdited);
    chmod(file().c_str(), 0666);
    std::ofstream(folder() + "/user.reg.lock").close();
    chmod((folder() + "/user.reg.lock").c_str(), 0444);
    EXPECT_EQ(inChild(
                  [] {
                      sceneState.sceneSettings.density = 300;
                      saveSettings();
                      return 0;
                  },
                  true),
              0);
    EXPECT_EQ(density(readStoreText()), 300);
    EXPECT_NE(readStoreText().find("\"keep\"=\"me\""), std::string::npos);
}

// An unparseable store is kept beside the new file once: saves that fail (here on a file size
// limit, as on a full disk) make no copy and leave it in place.
TEST_F(StoreFiles, AnUnparseableStoreIsCopiedOnlyByTheSaveThatReplacesIt) {
    const std::string junk = "not a registry file\n";
    writeStore(junk);
    EXPECT_EQ(inChild([] {
                  signal(SIGXFSZ, SIG_IGN);
                  const rlimit tiny = {8, 8};
                  setrlimit(RLIMIT_FSIZE, &tiny);
                  saveSettings();
                  saveSettings();
                  return 0;
              }),
              0);
    EXPECT_EQ(unreadableCopies(), 0);
    EXPECT_EQ(readStoreText(), junk);
    saveSettings();
    saveSettings();
    EXPECT_EQ(unreadableCopies(), 1);
    for (const std::string& name : names()) {
        if (name.rfind("user.reg.unreadable-", 0) == 0) {
            EXPECT_EQ(textOf(folder() + "/" + name), junk);
        }
    }
    EXPECT_EQ(density(readStoreText()), 200);
}

} // namespace

// What root may do with a store that another user controls (`sudo zephyls /c` that keeps HOME),
// and what any user may do with a folder of someone else: read the settings, write nothing there
// and nothing through a link planted there. Each case gives the folder (or what it links to) to
// nobody; the save is made by root, or by a child that becomes nobody when `asNobody`.
TEST_F(StoreFiles, NoSaveWritesIntoAFolderOrThroughALinkOfAnotherUser) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give files to another user";
    }
    struct Case {
        const char* name;
        bool asNobody;
        int32_t density; // what the load gives
        std::function<void()> plant;
    };
    const auto give = [](const std::string& path) {
        ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
    };
    const Case cases[] = {
        {"store owned by its user", false, 100,
         [&] {
             writeStore(handEdited);
             give(folder());
             give(file());
         }},
        {"store linked to another file", false, 100,
         [&] {
             std::filesystem::create_directories(folder());
             std::ofstream(root + "/victim.reg") << handEdited;
             std::filesystem::create_symlink(root + "/victim.reg", file());
             give(folder());
             give(file());
         }},
        {"lock linked to a new file", false, 100,
         [&] {
             writeStore(handEdited);
             std::filesystem::create_symlink(root + "/planted", folder() + "/user.reg.lock");
             give(folder());
             give(file());
             give(folder() + "/user.reg.lock");
         }},
        // A folder of root's that others may write into (group-writable, say), with their links.
        {"link of another user in root's folder", false, 100,
         [&] {
             std::filesystem::create_directories(folder());
             std::ofstream(root + "/victim.reg") << handEdited;
             std::filesystem::create_symlink(root + "/victim.reg", file());
             std::ofstream(folder() + "/user.reg.lock").close();
             give(file());
         }},
        {"lock of another user in root's folder", false, 100,
         [&] {
             writeStore(handEdited);
             std::filesystem::create_symlink(root + "/planted", folder() + "/user.reg.lock");
             give(folder() + "/user.reg.lock");
         }},
        {"no store folder yet", false, 200, [&] { give(root); }},
        // An unparseable file in another user's sticky folder: the copy that a replacing save
        // makes first could not be removed again when the rename is refused.
        {"store linked into a sticky folder of root", true, 200,
         [&] {
             openFolderToAll();
             std::filesystem::create_directories(root + "/sticky");
             chmod((root + "/sticky").c_str(), 01777);
             std::ofstream(root + "/sticky/user.reg") << "not a registry file\n";
             chmod((root + "/sticky/user.reg").c_str(), 0666);
             std::filesystem::create_symlink(root + "/sticky/user.reg", file());
             std::ofstream(folder() + "/user.reg.lock").close();
             give(file());
             give(folder() + "/user.reg.lock");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        c.plant();
        std::map<std::string, std::string> before;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            before[entry.path().string()] = entry.is_regular_file() ? textOf(entry.path()) : "";
        }
        const int32_t expected = c.density;
        EXPECT_EQ(inChild(
                      [expected] {
                          loadSettings();
                          if (sceneState.sceneSettings.density != expected) {
                              return 1;
                          }
                          sceneState.sceneSettings.density = 999;
                          return saveSettings() || saveSettings() ? 2 : 0;
                      },
                      c.asNobody),
                  0);
        std::map<std::string, std::string> after;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            after[entry.path().string()] = entry.is_regular_file() ? textOf(entry.path()) : "";
        }
        EXPECT_EQ(after, before);
    }
}

// Another process holds the lock (a save of its own that hangs, say): a save that would change the
// file waits a little and gives up with the file untouched, and the process's later saves do not
// wait again; a save that changes nothing needs no lock. Once the lock is free, saves go through.
TEST_F(StoreFiles, ALockHeldByAnotherProcessStopsNoSaveForLong) {
    const std::string complete = header +
                                 "\"NUM_ZEPHYLS\"=dword:0000000a\n\"VIEW_MODE\"=dword:00000000\n"
                                 "\"NUM_CHASERS\"=dword:00000019\n\"DENSITY\"=dword:00000064\n";
    writeStore(complete);
    int held = open((folder() + "/user.reg.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // The child dies of its alarm after 20 seconds if a save waits for ever.
    EXPECT_EQ(inChild([] {
                  loadSettings();
                  if (!saveSettings()) {
                      return 1; // the values the file holds: no lock needed
                  }
                  sceneState.sceneSettings.density = 300;
                  const auto start = std::chrono::steady_clock::now();
                  for (int i = 0; i < 10; ++i) {
                      if (saveSettings()) {
                          return 2;
                      }
                  }
                  const auto waited = std::chrono::steady_clock::now() - start;
                  return waited < std::chrono::seconds(5) ? 0 : 3;
              }),
              0);
    EXPECT_EQ(readStoreText(), complete);
    close(held);
    sceneState.sceneSettings.density = 300;
    EXPECT_TRUE(saveSettings());
    EXPECT_EQ(density(readStoreText()), 300);
}

// A lock that passes from save to save of another process is waited for no longer than one that
// stays put: while the other's saves go on, the save gives up, with the file as the other left it.
TEST_F(StoreFiles, ALockOfSavesThatNeverEndIsGivenUpOn) {
    writeStore(handEdited);
    const int held =
        open((folder() + "/user.reg.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const pid_t saver = fork();
    if (saver == 0) {
        alarm(30);
        close(held); // the lock stays the parent's alone
        sceneState.sceneSettings.density = 300;
        _exit(saveSettings() ? 1 : 0);
    }
    // Another writer's saves, one every 50 ms for 12 s, each a new file in the store's place;
    // the lock is let go only after them.
    for (int i = 0; i < 240; ++i) {
        usleep(50000);
        const std::string temp = folder() + "/other.tmp";
        std::ofstream(temp) << handEdited << "; save " << i << "\n";
        ASSERT_EQ(rename(temp.c_str(), file().c_str()), 0);
    }
    close(held);
    int status = 0;
    ASSERT_EQ(waitpid(saver, &status, 0), saver);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save waited them out";
    EXPECT_EQ(density(readStoreText()), 100);
}

// The kernel follows 40 symlinks in a path: through as many the store is read and saved, through
// one more neither.
TEST_F(StoreFiles, SavesFollowAsManyLinksAsTheKernel) {
    for (const int links : {40, 41}) {
        SCOPED_TRACE(links);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(folder());
        const std::string target = root + "/target.reg";
        std::ofstream(target) << handEdited;
        std::string next = target;
        for (int i = 1; i < links; ++i) {
            const std::string link = root + "/link" + std::to_string(i);
            std::filesystem::create_symlink(next, link);
            next = link;
        }
        std::filesystem::create_symlink(next, file());
        const bool followed = links <= 40;
        sceneState.sceneSettings = SceneSettings{};
        loadSettings();
        EXPECT_EQ(sceneState.sceneSettings.density, followed ? 100 : 200);
        sceneState.sceneSettings.density = 300;
        EXPECT_EQ(saveSettings(), followed);
        EXPECT_EQ(density(textOf(target)), followed ? 300 : 100);
    }
}

// A refused save says so in one line on stderr that names the file and the reason, however many
// calls of the save fail alike; the program goes on.
TEST_F(StoreFiles, ARefusedSaveIsToldInOneLine) {
    writeStore(handEdited);
    chmod(file().c_str(), 0444);
    const std::string errors = root + "/stderr";
    EXPECT_EQ(inChild([&errors] {
                  if (freopen(errors.c_str(), "w", stderr) == nullptr) {
                      return 1;
                  }
                  sceneState.sceneSettings.density = 999;
                  const bool saved = saveSettings() || saveSettings();
                  std::fflush(stderr);
                  return saved ? 2 : 0;
              }),
              0);
    EXPECT_EQ(textOf(errors),
              "zephyls: settings not saved to " + file() + ": the file is read-only\n");
}

// XDG_CONFIG_HOME, then HOME, then the password database; a relative or empty path of either is
// ignored, so the store never lands in whatever folder the process was started from.
TEST_F(StoreFiles, TheStoreFolderIsFoundByTheXdgRules) {
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    const std::string account = pw->pw_dir;
    struct Case {
        const char* xdg; // nullptr: unset
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/x/config", "/h", "/x/config/zephyls"},
        {"x/config", "/h", "/h/.config/zephyls"},
        {"", "/h", "/h/.config/zephyls"},
        {nullptr, "/h", "/h/.config/zephyls"},
        {nullptr, "h", account + "/.config/zephyls"},
        {nullptr, "", account + "/.config/zephyls"},
        {nullptr, nullptr, account + "/.config/zephyls"},
    };
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg != nullptr ? c.xdg : "(unset)") + ", " +
                     (c.home != nullptr ? c.home : "(unset)"));
        for (const auto& [name, value] : {std::pair{"XDG_CONFIG_HOME", c.xdg}, {"HOME", c.home}}) {
            if (value != nullptr) {
                setenv(name, value, 1);
            } else {
                unsetenv(name);
            }
        }
        EXPECT_EQ(core::reg::storeFolder(), c.expected);
    }
    setenv("HOME", home.c_str(), 1);
}
