/*
 * Drives the link code against a real rich edit window, while a recording launcher takes the place
 * of the one that would start a browser. The fixture loads the control's library, creates the
 * window and fills it with a fixed text. Tests then build EN_LINK notifications over parts of that
 * text and pass them straight to OnRichEditLink, without a parent window or message loop. What the
 * launcher has recorded shows which links got through and in what order.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <richedit.h>

#include <string>
#include <vector>

#include "RichEditLinks.h"

namespace {

// Records the links it is asked to open; a user token only when the test gives one.
class RecordingLauncher : public ILinkLauncher {
public:
    HANDLE UserPrimaryToken() override
    {
        // NULL is the answer for "no user"; otherwise the token is that of the test process,
        // opened for queries only.
        HANDLE hToken = NULL;
        if (hasUser)
            OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken);
        return hToken;
    }
    bool Launch(HANDLE, const char* pszLink) override
    {
        opened.push_back(pszLink);
        return true;
    }

    bool hasUser = true;
    std::vector<std::string> opened;
};

TEST(RichEditLinks, PrefixesAreComparedWithExactCase)
{
    struct Case {
        const char* text;
        bool link;
    };
    // The rows expecting false are near misses: a known prefix with one or more capitals, a scheme
    // that is not accepted, and the empty text.
    const Case kCases[] = {
        {"file://server/share", true}, {"ftp://host", true},
        {"http://host/a", true},       {"https://host", true},
        {"mailto:a@b.c", true},        {"www.example.com", true},
        {"Www.example.com", false},    {"HTTP://host", false},
        {"news:group", false},         {"", false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(IsLinkText(c.text), c.link) << c.text;
}

class RichEditControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_library = LoadLibraryA("riched20.dll");
        ASSERT_NE(m_library, (HMODULE)NULL);
        m_hEdit = CreateWindowExA(0, RICHEDIT_CLASSA, "", WS_POPUP | ES_MULTILINE, 0, 0, 300, 100, NULL, NULL,
                                  GetModuleHandleA(NULL), NULL);
        ASSERT_NE(m_hEdit, (HWND)NULL);
        // The control has to hold exactly m_text, because LinkOver computes its character
        // positions from that string.
        SetWindowTextA(m_hEdit, m_text.c_str());
    }
    void TearDown() override
    {
        // Also runs after a failed assertion in SetUp, so either handle may still be NULL. The
        // window goes first, since its window procedure lives in the library.
        if (m_hEdit)
            DestroyWindow(m_hEdit);
        if (m_library)
            FreeLibrary(m_library);
    }
    // A link notification over the first occurrence of the part.
    ENLINK LinkOver(const char* part, UINT msg = WM_LBUTTONDOWN) const
    {
        ENLINK link = {};
        link.nmhdr.hwndFrom = m_hEdit;
        link.nmhdr.code = EN_LINK;
        link.msg = msg;
        link.chrg.cpMin = static_cast<LONG>(m_text.find(part));
        link.chrg.cpMax = link.chrg.cpMin + static_cast<LONG>(strlen(part));
        return link;
    }

    std::string m_text = "see http://example.com/a or www.x.org or Www.y.org";
    HMODULE m_library = NULL;
    HWND m_hEdit = NULL;
};

TEST_F(RichEditControl, DetectionAndLinkNotificationsSwitchOnAndOff)
{
    EnableRichEditLinks(m_hEdit, true);
    EXPECT_TRUE(SendMessageA(m_hEdit, EM_GETEVENTMASK, 0, 0) & ENM_LINK);
    EnableRichEditLinks(m_hEdit, false);
    EXPECT_FALSE(SendMessageA(m_hEdit, EM_GETEVENTMASK, 0, 0) & ENM_LINK);
}

TEST_F(RichEditControl, ALeftPressOnALinkOpensItAsTheUser)
{
    RecordingLauncher launcher;
    ENLINK http = LinkOver("http://example.com/a");
    EXPECT_TRUE(OnRichEditLink(m_hEdit, &http, launcher));
    ENLINK www = LinkOver("www.x.org");
    EXPECT_TRUE(OnRichEditLink(m_hEdit, &www, launcher));
    // The control's text matches here too, but the capital W fails the prefix comparison, so the
    // notification is reported as not handled.
    ENLINK capital = LinkOver("Www.y.org");
    EXPECT_FALSE(OnRichEditLink(m_hEdit, &capital, launcher));
    // Same range as the first link with a different mouse message, which shows that the message
    // decides as well as the text.
    ENLINK hover = LinkOver("http://example.com/a", WM_MOUSEMOVE);
    EXPECT_FALSE(OnRichEditLink(m_hEdit, &hover, launcher));
    // Two entries in order: neither the capital form nor the mouse move may have reached Launch.
    EXPECT_EQ(launcher.opened, (std::vector<std::string>{"http://example.com/a", "www.x.org"}));
}

TEST_F(RichEditControl, WithoutAUserTokenALinkIsIgnored)
{
    RecordingLauncher launcher;
    launcher.hasUser = false;
    ENLINK http = LinkOver("http://example.com/a");
    // Both entry points have to stop before Launch when the launcher yields no token.
    EXPECT_FALSE(OnRichEditLink(m_hEdit, &http, launcher));
    EXPECT_FALSE(OpenLinkAsUser("http://example.com/a", launcher));
    EXPECT_TRUE(launcher.opened.empty());
}

}  // namespace
