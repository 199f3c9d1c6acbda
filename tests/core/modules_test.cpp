// The in-process module table and the stand-in modules of platform/testing.h.
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

namespace {

// GetProcAddress returns an untyped FARPROC, so each export's signature is restated here. It must
// agree with the export in arguments and in calling convention (WINAPI), because the call goes
// through this type unchecked.
typedef BOOL(WINAPI* VerifyFn)(HWND);
typedef DWORD(WINAPI* ChangePasswordFn)(LPCSTR, HWND, DWORD, DWORD);
typedef HIMC(WINAPI* AssociateFn)(HWND, HIMC);

// The step through void (*)() is the neutral function pointer type that compilers accept without a
// warning about mismatched signatures. Nothing compares F with the export: a wrong F still
// compiles, and calling the result is then undefined.
template <typename F>
F as(FARPROC p) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

HWND fakeWindow(uintptr_t v) {
    return reinterpret_cast<HWND>(v);
}

// The module table and the call records belong to the process, not to a test. They are reset
// before each test, so that earlier leftovers do not count, and after it, so that installed
// modules do not reach other suites.
class Modules : public ::testing::Test {
  protected:
    void SetUp() override { headless::resetSystem(); }
    void TearDown() override { headless::resetSystem(); }
};

TEST_F(Modules, NoSystemComponentExistsUnlessInstalled) {
    // A null name means the running program itself, which has a handle even though every named
    // module below is absent, kernel32.dll included.
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
    for (const char* name : {"PASSWORD.CPL", "MPR.DLL", "IMM32.DLL", "kernel32.dll"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoadLibraryA(name), nullptr);
        EXPECT_EQ(GetModuleHandleA(name), nullptr);
    }
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(LoadLibraryA(""), nullptr);
    EXPECT_EQ(GetProcAddress(GetModuleHandleA(nullptr), "VerifyScreenSavePwd"), nullptr);
}

TEST_F(Modules, LoadsAreCountedAndOnlyLoadedModulesAreFound) {
    headless::installPasswordCpl(TRUE);
    // Installing only makes the module available: its count is 0 and GetModuleHandleA does not
    // find it until the first load. A name that is not installed at all counts as -1.
    EXPECT_EQ(headless::moduleRefCount("PASSWORD.CPL"), 0);
    EXPECT_EQ(GetModuleHandleA("PASSWORD.CPL"), nullptr);

    HMODULE first = LoadLibraryA("PASSWORD.CPL");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, GetModuleHandleA(nullptr));
    // A second load under another spelling gives the same handle and raises the count to 2, so two
    // releases are needed to unload.
    EXPECT_EQ(LoadLibraryA("password.cpl"), first);
    EXPECT_EQ(headless::moduleRefCount("PASSWORD.CPL"), 2);
    EXPECT_EQ(GetModuleHandleA("Password.Cpl"), first);
    EXPECT_EQ(headless::moduleRefCount("PASSWORD.CPL"), 2) << "GetModuleHandleA takes no reference";

    EXPECT_TRUE(FreeLibrary(first));
    // One of the two references is left, so the handle and its exports must still work.
    EXPECT_EQ(GetModuleHandleA("PASSWORD.CPL"), first);
    EXPECT_NE(GetProcAddress(first, "VerifyScreenSavePwd"), nullptr);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(headless::moduleRefCount("PASSWORD.CPL"), 0);
    EXPECT_EQ(GetModuleHandleA("PASSWORD.CPL"), nullptr);
    // The variable still holds the old value, but with the count at 0 that value is no longer a
    // valid module for lookups or for another release.
    EXPECT_EQ(GetProcAddress(first, "VerifyScreenSavePwd"), nullptr) << "unloaded";
    EXPECT_FALSE(FreeLibrary(first)) << "a release without a load";
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST_F(Modules, NamesMatchAsWin32MatchesThem) {
    headless::installMpr();
    headless::installImm32(false, nullptr);
    struct Case {
        const char* asked;
        const char* module;
    };
    // Letter case and folder are ignored, and a name without an extension gets .DLL. Each load is
    // checked by asking for the full name and comparing handles.
    for (Case c : {Case{"mpr.dll", "MPR.DLL"}, Case{"MPR", "MPR.DLL"},
                   Case{"C:\\Windows\\System\\mpr.dll", "MPR.DLL"}, Case{"imm32", "IMM32.DLL"}}) {
        SCOPED_TRACE(c.asked);
        HMODULE m = LoadLibraryA(c.asked);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(GetModuleHandleA(c.module), m);
        // Balances the load, so that the next spelling of the same module starts from a count of 0
        // again.
        EXPECT_TRUE(FreeLibrary(m));
    }
    // MPR.DL already has an extension, so nothing is added to it, and neither a shortened name nor
    // one with a further suffix counts as a match.
    EXPECT_EQ(LoadLibraryA("MPR.DL"), nullptr);
    EXPECT_EQ(LoadLibraryA("MPR.DLL.bak"), nullptr);
}

TEST_F(Modules, PasswordStandInAnswersThroughItsCallbackAndCountsCalls) {
    BOOL answer = FALSE;
    int pumped = 0;
    // The callback captures both locals by reference, which lets the test change the answer
    // between calls: FALSE for the first window, TRUE for the second.
    headless::installPasswordCpl([&](HWND) {
        ++pumped; // where a test would pump messages as the modal dialog does
        return answer;
    });
    HMODULE m = LoadLibraryA("PASSWORD.CPL");
    auto verify = as<VerifyFn>(GetProcAddress(m, "VerifyScreenSavePwd"));
    ASSERT_NE(verify, nullptr);
    EXPECT_EQ(GetProcAddress(m, "verifyscreensavepwd"), nullptr) << "export names are exact";
    // An ordinal arrives as a small number in place of the name pointer, so it must be recognised
    // before the name is read as a string.
    EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(1)), nullptr) << "no ordinals";

    EXPECT_FALSE(verify(fakeWindow(0x1234)));
    answer = TRUE;
    EXPECT_TRUE(verify(fakeWindow(0x5678)));
    EXPECT_EQ(pumped, 2);
    EXPECT_EQ(headless::passwordVerifyCalls(),
              (std::vector<HWND>{fakeWindow(0x1234), fakeWindow(0x5678)}));
}

TEST_F(Modules, PasswordStandInWithoutExport) {
    headless::installPasswordCplWithoutExport();
    // Loading succeeds while the lookup fails. Callers therefore have to check the function
    // pointer as well as the module handle.
    HMODULE m = LoadLibraryA("PASSWORD.CPL");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetProcAddress(m, "VerifyScreenSavePwd"), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(Modules, MprStandInRecordsItsArguments) {
    headless::installMpr();
    HMODULE m = LoadLibraryA("MPR.DLL");
    auto change = as<ChangePasswordFn>(GetProcAddress(m, "PwdChangePasswordA"));
    ASSERT_NE(change, nullptr);
    change("SCRSAVE", fakeWindow(42), 0, 0);
    // This is an ASSERT because the next line indexes the list, which must not be empty.
    ASSERT_EQ(headless::mprCalls().size(), 1u);
    const headless::MprCall& call = headless::mprCalls()[0];
    EXPECT_EQ(call.provider, "SCRSAVE");
    EXPECT_EQ(call.parent, fakeWindow(42));
    EXPECT_EQ(call.reserved1, 0u);
    EXPECT_EQ(call.reserved2, 0u);
}

TEST_F(Modules, ImmStandInReturnsThePreviousContext) {
    HIMC initial = reinterpret_cast<HIMC>(uintptr_t{0x77});
    // With true the module starts with one reference, as if the program had linked to it, so
    // GetModuleHandleA finds it without a load.
    headless::installImm32(true, initial);
    HMODULE m = GetModuleHandleA("IMM32.DLL");
    ASSERT_NE(m, nullptr) << "registered as already loaded";
    EXPECT_EQ(headless::moduleRefCount("IMM32.DLL"), 1);
    auto associate = as<AssociateFn>(GetProcAddress(m, "ImmAssociateContext"));
    ASSERT_NE(associate, nullptr);

    HWND a = fakeWindow(1);
    HWND b = fakeWindow(2);
    // Each call returns the context that it replaces. Window a goes from initial to null and back,
    // so its calls return initial and then null; b still returns initial in between, untouched by
    // the change to a.
    EXPECT_EQ(associate(a, nullptr), initial);
    EXPECT_EQ(associate(b, nullptr), initial) << "each window has its own association";
    EXPECT_EQ(associate(a, initial), nullptr);
    ASSERT_EQ(headless::immCalls().size(), 3u);
    EXPECT_EQ(headless::immCalls()[2].window, a);
    EXPECT_EQ(headless::immCalls()[2].context, initial);
    EXPECT_EQ(headless::immCalls()[2].previous, nullptr);
}

TEST_F(Modules, RemovedModulesLeaveNoValidHandle) {
    headless::installPasswordCpl(TRUE);
    HMODULE old = LoadLibraryA("PASSWORD.CPL");
    // The modules are removed while a reference is still held, which must leave the old handle
    // dead, not merely uncounted.
    headless::removeModules();
    EXPECT_EQ(headless::moduleRefCount("PASSWORD.CPL"), -1);
    EXPECT_FALSE(FreeLibrary(old));
    EXPECT_EQ(GetProcAddress(old, "VerifyScreenSavePwd"), nullptr);
    EXPECT_TRUE(headless::passwordVerifyCalls().empty());

    headless::installPasswordCpl(FALSE);
    HMODULE fresh = LoadLibraryA("PASSWORD.CPL");
    // A new handle value keeps a stale handle from acting on the reinstalled module. The reference
    // taken before the removal is not carried over either.
    EXPECT_NE(fresh, old);
    EXPECT_EQ(headless::moduleRefCount("PASSWORD.CPL"), 1) << "a reinstall starts unloaded";
}

} // namespace
