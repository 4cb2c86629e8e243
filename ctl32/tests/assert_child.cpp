// Child of the assertion report tests: assert_child <mode> <text> <output file>
//   box    a failed ZORB_ASSERT_TEXT with the text; the box's caption and text go to the file
//   nobox  AssertFailedNoBox with the text
//   log    AssertLog with "first-<text>", "returned" to the file, then AssertFailed with
//          "second-<text>"
//   quit   two boxes: one that times out (no quit message may stay behind), one closed by
//          the thread's own quit message (which must stay, with its code); exit code 0 when
//          both hold, 10 or 11 when not
// Report boxes close after two seconds (one in quit mode). Each assertion mode ends with the
// assertion's exit code.
#include "crashbox.h"
#include "reportbox_watch.h"
#include "zorbassert.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

__attribute__((noinline)) void RaiseChildAssertion(const char* text) {
    SetLastError(5);
    ZORB_ASSERT_TEXT(text == nullptr, text);
    __asm__ __volatile__("" ::: "memory");
}

int ShowBoxesAndCheckQuit() {
    SetAssertBoxTimeout(1);
    zorbcrash::ShowReportBox("timed box", "Assert failed - test");
    MSG msg;
    if (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return 10;
    PostQuitMessage(42);
    zorbcrash::ShowReportBox("box closed by the thread's quit", "Assert failed - test");
    if (!PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) || msg.wParam != 42) return 11;
    return 0;
}

void WriteMarker(const char* path, const char* text) {
    if (FILE* out = fopen(path, "wb")) {
        fputs(text, out);
        fclose(out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const char* mode = argv[1];
    const char* text = argv[2];
    const char* output = argv[3];
    SetThreadName("AssertMain");
    SetAssertBoxTimeout(2);
    if (strcmp(mode, "quit") == 0) return ShowBoxesAndCheckQuit();
    if (strcmp(mode, "box") == 0) {
        reportbox::StartWatching(output);
        RaiseChildAssertion(text);
    } else if (strcmp(mode, "nobox") == 0) {
        AssertFailedNoBox(text, __FILE__, __LINE__);
    } else if (strcmp(mode, "log") == 0) {
        std::string first = std::string("first-") + text;
        std::string second = std::string("second-") + text;
        AssertLog(first.c_str(), __FILE__, __LINE__);
        WriteMarker(output, "returned");
        AssertFailed(second.c_str(), __FILE__, __LINE__);
    }
    return 2;
}
