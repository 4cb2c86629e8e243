// The texts the host's resources must hold, read from gatehub.exe as a user would see them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ScopedHandle.h"
#include "TestFiles.h"
#include "configtext.h"

namespace {

std::string LoadText(HMODULE module, UINT id)
{
    char text[512];
    int length = LoadStringA(module, id, text, sizeof text);
    return length > 0 ? std::string(text, length) : std::string();
}

// The configuration store reports its file errors and questions through the program's own
// string table: without these the gateway's log would say "Unknown resource message".
TEST(HostResources, HoldTheConfigurationTextMessages)
{
    struct Case {
        UINT id;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {IDS_CFG_CANNOT_CREATE, "Cannot create file %s (error %d)"},
        {IDS_CFG_CANNOT_READ,   "Cannot read file %s (%02x).  Please check this file exists and is valid."},
        {IDS_CFG_UNTITLED,      "Untitled"},
        {IDS_CFG_BAD_CHECKSUM,  "File %s has an invalid checksum; this will be corrected when the file is saved."},
        {IDS_CFG_REPLACE,       "Replace existing configuration %s?"},
    };
    // clang-format on
    ModuleHandle module(LoadLibraryExA((ProgramFolder() + "gatehub.exe").c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(module.IsValid()) << GetLastError();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(LoadText(module, c.id), c.text);
    }
}

}  // namespace
