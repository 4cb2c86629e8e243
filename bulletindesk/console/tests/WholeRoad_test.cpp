// The whole road in one run, under the test display: the console, driven as an operator
// would, sends a notification through the real gateway to the installed agent service of
// the ticked department; the service's pop-up shows it, the driver presses its OK, and the
// console's counters show the receipt and then the acknowledgement.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "AgentServiceFixture.h"
#include "ConsoleFixture.h"
#include "PictureCheck.h"

namespace {

const int kPopupCaption = 203, kPopupText = 201, kPopupOk = 202;

class WholeRoadTest : public ConsoleFixture<AgentServiceFixture> {
protected:
    // A pop-up window of the agent showing the caption; null when none came. The service
    // takes the notification from the gateway, then starts the pop-up's process.
    static HWND WaitForPopup(const std::string& caption)
    {
        HWND found = nullptr;
        WaitUntil(
            [&] {
                for (HWND popup : uidriver::FindWindows(uidriver::WindowQuery{"#32770", ""})) {
                    if (GetPropA(popup, "TidewellAgentWindow") && PopupText(popup, kPopupCaption) == caption)
                        found = popup;
                }
                return found != nullptr;
            },
            2 * kAgentWaitMs);
        return found;
    }
    static std::string PopupText(HWND popup, int id) { return uidriver::GetText(uidriver::FindControl(popup, id)); }
};

TEST_F(WholeRoadTest, TheConsolesNotificationPopsUpAndItsAcknowledgementReachesTheCounters)
{
    ASSERT_EQ(LoggedOnUser(), WaitForAgentUser(m_port, LoggedOnUser())) << "the agent service is attached";
    WriteServer("Main", Address(), m_key.text);
    StartConsole();
    HWND main = MainWindow();
    WaitForStartupCheck();

    Type(main, IDC_CAPTION, "Hello");
    Type(main, IDC_TEXT, "Test");
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(main, IDC_SEND_NOW); }));
    Press(main, IDC_SEND_NOW);
    HWND recipients = Window("Notification Recipients");
    ASSERT_TRUE(recipients);
    HWND tree = Item(recipients, IDC_RECIPIENTS_TREE);
    ASSERT_TRUE(WaitUntil([&] { return IndexOf(ItemsOf(tree), "  [ ] Sales (1)") > 0; })) << ItemsOf(tree).size();
    ASSERT_TRUE(uidriver::ClickTreeCheckBox(tree, IndexOf(ItemsOf(tree), "  [ ] Sales (1)")));
    ASSERT_TRUE(WaitUntil([&] { return TextOf(recipients, IDC_RECIPIENT_COUNT) == "1 recipients"; }))
        << TextOf(recipients, IDC_RECIPIENT_COUNT);
    Press(recipients, IDOK);
    ASSERT_TRUE(Gone("Notification Recipients"));

    HWND popup = WaitForPopup("Hello");
    ASSERT_NE(nullptr, popup) << "the agent shows the notification";
    EXPECT_EQ("Test", PopupText(popup, kPopupText));
    auto status = [&] { return TextOf(main, IDC_MESSAGE_STATUS); };
    EXPECT_TRUE(WaitUntil([&] { return status().find("Delivered to 1 PC's, 0 have responded") != std::string::npos; }))
        << "the receipt: " << status();
    EXPECT_TRUE(uidriver::SavePicture(popup, DocsFolder() + "road-popup.png"));

    ASSERT_EQ(uidriver::ClickResult::Done,
              uidriver::Click(uidriver::FindControl(popup, kPopupOk), uidriver::ClickMode::Send));
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(popup); })) << "OK closes the pop-up";
    ASSERT_TRUE(WaitUntil([&] { return status().find("Delivered to 1 PC's, 1 have responded") != std::string::npos; }))
        << "the acknowledgement: " << status();
    EXPECT_NE(std::string::npos, status().find("Message 'Hello'")) << status();
    EXPECT_TRUE(IsEnabled(main, IDC_MESSAGE_STATUS));
    std::string why;
    EXPECT_TRUE(SaveNamedPicture(main, ConsoleProductName() + " Console", DocsFolder() + "road-console.png", &why))
        << why;
}

}  // namespace
