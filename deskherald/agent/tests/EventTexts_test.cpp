// The agent's message file: every event id the agent reports formats from eventtexts.dll
// with the Windows message call, each insertion string in its place.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFiles.h"

namespace {

// Passes the strings as an array of pointer-sized values, the form FORMAT_MESSAGE_ARGUMENT_ARRAY
// calls for in place of a real va_list. The array only borrows the character pointers, so the
// strings must outlive the call. An id that cannot be formatted gives length 0 and comes back as
// an empty string.
std::string Format(HMODULE file, DWORD id, const std::vector<std::string>& strings)
{
    std::vector<DWORD_PTR> args;
    for (const std::string& text : strings)
        args.push_back((DWORD_PTR)text.c_str());
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the buffer and stores its address
    // here, which is why the address of the pointer is passed as if it were the buffer. It stays
    // null on failure, and LocalFree accepts null.
    char* text = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER, file, id, 0,
        (LPSTR)&text, 0, args.empty() ? nullptr : (va_list*)args.data());
    std::string result = length && text ? std::string(text, length) : std::string();
    LocalFree(text);
    return result;
}

TEST(EventTexts, EveryIdTheAgentReportsFormatsFromTheMessageFile)
{
    // Loaded as a data file, the DLL is mapped without running any code, which is enough for
    // FormatMessageA to find its message table.
    HMODULE file = LoadLibraryExA((ProgramFolder() + "eventtexts.dll").c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, file);
    const std::vector<std::string> shown = {"17 December 2026", "09:15", "Caption", "The text"};
    const struct {
        DWORD id;
        std::vector<std::string> strings;
    } cases[] = {
        {200, shown},
        {201, shown},
        {202, shown},
        {203, {"17 December 2026", "09:16", "alice"}},
        {204, {"17 December 2026", "09:17"}},
        {205, {"17 December 2026", "09:18"}},
        {206, {"Tidewell", "2", "1", "4", "192"}},
        {207, {"Tidewell"}},
        {208, {"127.0.0.1", "Sales"}},
        {209, {"[3:10054]"}},
        {210, {"hashvault.dll", "C:\\Program Files\\Tidewell\\", "2"}},
    };
    for (const auto& c : cases) {
        std::string text = Format(file, c.id, c.strings);
        EXPECT_FALSE(text.empty()) << c.id << ": " << GetLastError();
        for (const std::string& inserted : c.strings)
            EXPECT_NE(std::string::npos, text.find(inserted)) << c.id << ": " << text;
    }
    FreeLibrary(file);
}

}  // namespace
