#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "TestFiles.h"
#include "VersionInfo.h"

namespace {

std::string Fixture()
{
    // The name is appended directly, so ProgramFolder() has to end with a separator.
    return ProgramFolder() + "deskherald_versioned_fixture.dll";
}

TEST(VersionInfo, FileVersionDwords)
{
    DWORD ms = 0, ls = 0;
    ASSERT_TRUE(GetFileVersion(Fixture().c_str(), &ms, &ls));
    // 2.1.4.192, as the status reply sends it: 131073 and 262336.
    EXPECT_EQ(ms, 131073u);
    // Each DWORD packs two parts, the first in the high word: 2 * 65536 + 1 = 131073 and 4 * 65536
    // + 192 = 262336.
    EXPECT_EQ(ls, 262336u);
    EXPECT_FALSE(GetFileVersion(nullptr, &ms, &ls));  // the test program has no version record
    EXPECT_FALSE(GetFileVersion((ProgramFolder() + "no-such-file.dll").c_str(), &ms, &ls));
}

TEST(VersionInfo, CopyrightOfTheFirstTranslationThatHasOne)
{
    char text[64] = "";
    ASSERT_TRUE(GetLegalCopyright(Fixture().c_str(), text, sizeof text));
    EXPECT_STREQ(text, "Copyright (C) Halvorn Systems 2026");
    // Room for nine characters and the NUL. A cut text still counts as success.
    char cut[10];
    ASSERT_TRUE(GetLegalCopyright(Fixture().c_str(), cut, sizeof cut));
    EXPECT_STREQ(cut, "Copyright");
    EXPECT_FALSE(GetLegalCopyright(nullptr, text, sizeof text));
}

TEST(VersionInfo, WindowsVersion)
{
    OSVERSIONINFOA version = {};
    // GetVersionExA fails unless the size is set first.
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    // The bounds are derived from the reported version, so the test holds on whatever system runs
    // it: equal passes, one higher in major or minor does not.
    EXPECT_TRUE(IsWindowsVersionAtLeast(version.dwMajorVersion, version.dwMinorVersion, 0));
    EXPECT_TRUE(IsWindowsVersionAtLeast(5, 0, 0));
    EXPECT_FALSE(IsWindowsVersionAtLeast(version.dwMajorVersion + 1, 0, 0));
    EXPECT_FALSE(IsWindowsVersionAtLeast(version.dwMajorVersion, version.dwMinorVersion + 1, 0));
}

}  // namespace
