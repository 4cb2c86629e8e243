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
#include "ChildMain.h"
#include "ReportBoxWatch.h"
#include "crashbox.h"
#include "zorbassert.h"

#include <cstdio>
#include <string>

namespace {

__attribute__((noinline)) void RaiseChildAssertion(const char* text)
{
    SetLastError(5);
    ZORB_ASSERT_TEXT(text == nullptr, text);
    __asm__ __volatile__("" ::: "memory");
}

int ShowBoxesAndCheckQuit(int, char**)
{
    SetAssertBoxTimeout(1);
    zorbcrash::ShowReportBox("timed box", "Assert failed - test");
    MSG msg;
    if (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        return 10;
    PostQuitMessage(42);
    zorbcrash::ShowReportBox("box closed by the thread's quit", "Assert failed - test");
    if (!PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) || msg.wParam != 42)
        return 11;
    return 0;
}

void WriteMarker(const char* path, const char* text)
{
    if (FILE* out = fopen(path, "wb")) {
        fputs(text, out);
        fclose(out);
    }
}

// argv: the text, the output file.
int Box(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    reportbox::StartWatching(argv[1]);
    RaiseChildAssertion(argv[0]);
    return 2;
}

int NoBox(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    AssertFailedNoBox(argv[0], __FILE__, __LINE__);
    return 2;
}

int Log(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string first = std::string("first-") + argv[0];
    std::string second = std::string("second-") + argv[0];
    AssertLog(first.c_str(), __FILE__, __LINE__);
    WriteMarker(argv[1], "returned");
    AssertFailed(second.c_str(), __FILE__, __LINE__);
    return 2;
}

void Prepare()
{
    SetThreadName("AssertMain");
    SetAssertBoxTimeout(2);
}

// clang-format off
const ChildScenario kScenarios[] = {
    {"box", Box},
    {"nobox", NoBox},
    {"log", Log},
    {"quit", ShowBoxesAndCheckQuit},
};
// clang-format on

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios, Prepare);
