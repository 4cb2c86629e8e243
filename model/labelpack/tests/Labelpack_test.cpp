// The labelpack helpers against the stand-in labelpack.dll beside the tests, and without it.
#include "Labelpack.h"

#include <gtest/gtest.h>

#include <string>

#include "Handles.h"

namespace {

// TearDown drops the loaded library and returns to the default path, so a test that names another
// path cannot affect the one after it.
class LabelpackTest : public testing::Test {
protected:
    void TearDown() override { SetLabelpackPath(nullptr); }
};

TEST_F(LabelpackTest, EveryIdTheProgramsReadExists)
{
    const UINT strings[] = {LABEL_PRODUCT_NAME, LABEL_CAPTION_COLOUR, LABEL_COMPANY_NAME, LABEL_PRODUCT_ABBREVIATION,
                            LABEL_HEADING_COLOUR};
    for (UINT id : strings)
        EXPECT_STRNE("", LoadLabelString(id)) << "string " << id;
    EXPECT_STREQ("Tidewell", LoadLabelString(LABEL_PRODUCT_NAME));
    EXPECT_STREQ("TWL", LoadLabelString(LABEL_PRODUCT_ABBREVIATION));
    EXPECT_STREQ("", LoadLabelString(4242)) << "an id that does not exist";

    for (UINT id = 12; id <= 17; ++id) {
        GdiObject<HBITMAP> bitmap(LoadLabelBitmap(id));
        EXPECT_TRUE(bitmap.IsValid()) << "bitmap " << id;
    }
    // Icons have no helper of their own, so they are loaded by name through the module handle.
    // Without LR_SHARED each one belongs to the caller, hence DestroyIcon.
    for (const char* name : {"IDI_CRITICAL", "IDI_ALERT", "IDI_TECHNICAL", "IDI_MESSAGE", "IDI_NEWS"}) {
        HICON icon = (HICON)LoadImageA(GetLabelModule(), name, IMAGE_ICON, 32, 32, 0);
        EXPECT_TRUE(icon != NULL) << name;
        if (icon)
            DestroyIcon(icon);
    }
}

TEST_F(LabelpackTest, ColoursAreThreeNumbersSeparatedByCommas)
{
    // Starting from -1 tells a parsed 0, as expected for red, from an output that was never
    // written.
    int red = -1, green = -1, blue = -1;
    EXPECT_TRUE(GetLabelColour(LABEL_CAPTION_COLOUR, &red, &green, &blue));
    EXPECT_EQ(0, red);
    EXPECT_EQ(51, green);
    EXPECT_EQ(153, blue);
    EXPECT_TRUE(GetLabelColour(LABEL_HEADING_COLOUR, &red, &green, &blue));

    // The successful calls above left real values behind, so the outputs are reset before checking
    // which ones a failed call touches.
    red = green = blue = -1;
    EXPECT_FALSE(GetLabelColour(LABEL_PRODUCT_ABBREVIATION, &red, &green, &blue)) << "one piece only";
    EXPECT_EQ(0, red) << "TWL reads as 0";
    EXPECT_EQ(-1, green) << "a missing piece leaves its output";
    EXPECT_EQ(-1, blue);
}

TEST_F(LabelpackTest, EachLookupOverwritesTheSharedBuffer)
{
    const char* first = LoadLabelString(LABEL_PRODUCT_NAME);
    const char* second = LoadLabelString(LABEL_COMPANY_NAME);
    // Compares the pointers, not the texts: both calls must return the same buffer, so the first
    // pointer now reads the second string.
    EXPECT_EQ(first, second);
    EXPECT_STREQ("Halvorn", first);
}

TEST_F(LabelpackTest, WithoutTheLibraryTextsSayItIsMissingAndTheNextCallTriesAgain)
{
    // Setting the path also releases any library already loaded, so the next lookup has to try
    // this path and fail.
    SetLabelpackPath("C:\\no-such-folder\\labelpack.dll");
    EXPECT_STREQ("labelpack.dll missing!", LoadLabelString(LABEL_PRODUCT_NAME));
    EXPECT_TRUE(GetLabelModule() == NULL);
    int red = -1, green = -1, blue = -1;
    EXPECT_FALSE(GetLabelColour(LABEL_CAPTION_COLOUR, &red, &green, &blue));
    EXPECT_TRUE(LoadLabelBitmap(12) == NULL);

    // The failed loads above must not be remembered: once the default path is back, the same
    // lookup succeeds.
    SetLabelpackPath(nullptr);
    EXPECT_STREQ("Tidewell", LoadLabelString(LABEL_PRODUCT_NAME));
}

}  // namespace
