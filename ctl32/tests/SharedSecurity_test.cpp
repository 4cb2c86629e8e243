/*
 * Checks the security attributes meant for shared kernel objects, first by their text form, then
 * by creating a real named event with them.
 */
#include "SharedSecurity.h"

#include <gtest/gtest.h>
#include <sddl.h>

// The descriptor must admit System and Administrators only, and handles made with it must
// not leak into child processes.
TEST(SharedObjectSecurity, SystemAndAdministratorsOnlyNotInheritable)
{
    SECURITY_ATTRIBUTES* sa = SharedObjectSecurity();
    ASSERT_NE(sa, nullptr);
    EXPECT_FALSE(sa->bInheritHandle);
    char* sddl = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptor(sa->lpSecurityDescriptor, SDDL_REVISION_1,
                                                                    DACL_SECURITY_INFORMATION, &sddl, nullptr));
    // P blocks inherited entries; the two others grant full access (GA) to Local System (SY) and
    // the built-in Administrators (BA).
    EXPECT_STREQ(sddl, "D:P(A;;GA;;;SY)(A;;GA;;;BA)");
    LocalFree(sddl);
    // Repeated calls return the same structure, so callers must not free it.
    EXPECT_EQ(SharedObjectSecurity(), sa);
}

TEST(SharedObjectSecurity, NamedEventCreatedWithIt)
{
    HANDLE h = CreateEventA(SharedObjectSecurity(), FALSE, FALSE, "Global\\ZorbSharedSecurityTest");
    ASSERT_NE(h, nullptr);
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(h, &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    CloseHandle(h);
}
