// The binding to kestrelnet.dll: every function found in the stand-in, and a missing
// required one ends the process through the assertion report that names it.
#include <gtest/gtest.h>

#include <string>

#include "CtlApi.h"
#include "Handles.h"
#include "ReportChild.h"

// Checks BindCtlApi from both sides: in this process it fills a CtlApi from the library in the
// program folder, and in a child process it is given a module without the functions, because that
// run must end the process.
TEST(CtlApi, TheStandInBindsEveryFunctionFromTheProgramFolder)
{
    ModuleHandle library(LoadTransportLibrary());
    ASSERT_TRUE(library.IsValid()) << "kestrelnet.dll beside the program";
    char path[MAX_PATH] = "";
    GetModuleFileNameA(library, path, sizeof path);
    EXPECT_EQ(ProgramFolder() + KESTRELNET_DLL, std::string(path));

    CtlApi api;
    BindCtlApi(library, &api);
    // Reads the struct as an array of pointers, which holds only while CtlApi has nothing but
    // function pointers in it.
    const FARPROC* slots = reinterpret_cast<const FARPROC*>(&api);
    for (size_t i = 0; i < sizeof api / sizeof slots[0]; ++i)
        EXPECT_TRUE(slots[i] != NULL) << "function " << i;
    EXPECT_NE((void*)api.ctl_send, (void*)api.ctl_sendex) << "its own ctl_sendex";
    EXPECT_EQ(0, api.ctl_version()) << "the functions the agent never calls answer 0";
    EXPECT_EQ(0, api.ctl_close()) << "closing what was never opened";
}

TEST(CtlApi, AMissingRequiredFunctionIsAnAssertionNamingIt)
{
    for (const char* step : {"no-library", "other-module"}) {
        ChildRun run = RunChild("CtlApi_child", step);
        // Both scenarios return 0 once BindCtlApi comes back, so 3, the exit code of abort, shows
        // that it did not.
        EXPECT_EQ(3u, run.exitCode) << step << "\n" << run.text;
        EXPECT_NE(std::string::npos, run.text.find("reached")) << run.text;
        EXPECT_NE(std::string::npos, run.report.find("ctl_version")) << step << "\n" << run.report;
        EXPECT_NE(std::string::npos, run.report.find("zorbctl32.h")) << step << "\n" << run.report;
    }
}
