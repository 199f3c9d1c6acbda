// The fault guard on 64-bit Windows, built without compiler support for __try/__except.
//
// x64 exceptions are dispatched through unwind tables, not through frames pushed on the stack.
// guardTrampoline is a small function written in assembly whose unwind data names
// guardFrameHandler as its exception handler, so every fault raised below it in the mode reaches
// that handler. The handler asks UnhandledExceptionFilter and acts on the answer; to handle the
// fault it unwinds the stack back into the trampoline (running the cleanups of the frames in
// between), which then returns to runGuarded as though the mode had returned.
#include "host/fault_guard.h"

#include "host/dismissal.h"
#include "platform/win32.h"

#include <cstdint>

extern "C" {
int guardTrampoline(int (*mode)(void*), void* arg);
extern const char guardTrampolineResume[];
EXCEPTION_DISPOSITION guardFrameHandler(EXCEPTION_RECORD* record, void* establisherFrame,
                                        CONTEXT* context, DISPATCHER_CONTEXT* dispatch);
}

// The trampoline keeps the 32-byte home area that the callee may use and the stack aligned to 16.
// The nop keeps the call's return address inside the function, where the unwinder looks it up.
// RtlUnwindEx resumes at guardTrampolineResume with the trampoline's own stack frame restored.
asm(R"(
    .text
    .globl guardTrampoline
    .globl guardTrampolineResume
    .def guardTrampoline; .scl 2; .type 32; .endef
    .seh_proc guardTrampoline
guardTrampoline:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    nop
guardTrampolineResume:
    addq $40, %rsp
    ret
    .seh_handler guardFrameHandler, @except
    .seh_endproc
)");

namespace {

// Set by the handler just before it unwinds; the process has a single thread.
bool faultHandled = false;

} // namespace

EXCEPTION_DISPOSITION guardFrameHandler(EXCEPTION_RECORD* record, void* establisherFrame,
                                        CONTEXT* context, DISPATCHER_CONTEXT* dispatch) {
    // During an unwind the handler is only told that the frame goes away: nothing to clean up.
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        return ExceptionContinueSearch;
    }
    EXCEPTION_POINTERS pointers = {record, context};
    switch (UnhandledExceptionFilter(&pointers)) {
    case EXCEPTION_CONTINUE_EXECUTION:
        return ExceptionContinueExecution;
    case EXCEPTION_EXECUTE_HANDLER:
        faultHandled = true;
        RtlUnwindEx(establisherFrame, const_cast<char*>(guardTrampolineResume), record,
                    reinterpret_cast<void*>(static_cast<intptr_t>(faultExitCode)),
                    dispatch->ContextRecord, dispatch->HistoryTable);
        return ExceptionContinueSearch; // RtlUnwindEx does not return
    default:
        return ExceptionContinueSearch;
    }
}

int runGuarded(int (*mode)(void*), void* arg) {
    faultHandled = false;
    const int result = guardTrampoline(mode, arg);
    if (faultHandled) {
        faultHandled = false;
        setScreenSaverRunning(0);
        return faultExitCode;
    }
    return result;
}
