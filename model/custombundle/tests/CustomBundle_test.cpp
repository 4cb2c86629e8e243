// The customisation bundle: written and read back, cut short at every field, and bundles
// with bad lengths or stored names, whose other entries are still read.
#include "CustomBundle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Handles.h"
#include "TempFolder.h"

namespace {

// Bundle bytes written by hand.
class Bytes {
public:
    // Lowest byte first, so 5 becomes 05 00 00 00. The cast to unsigned keeps the shift well
    // defined for the negative lengths of the bad bundles: -1 becomes FF FF FF FF.
    Bytes& Int(int n)
    {
        for (int i = 0; i < 4; i++)
            m_bytes.push_back((BYTE)((unsigned)n >> (8 * i)));
        return *this;
    }
    // Adds neither a length nor a terminating zero, so a test can state a length that does not
    // match the text after it.
    Bytes& Text(const std::string& text)
    {
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }
    // A named item's length and name, as the logo stores them.
    Bytes& Named(const std::string& name) { return Int((int)name.size()).Text(name); }
    // Colours carry no length; the newline ends each one. Two six-digit colours take 14 bytes, so
    // after the version they end at offset 18.
    Bytes& Colours(const std::string& text, const std::string& back) { return Text(text + "\n" + back + "\n"); }
    Bytes& Logo(const std::string& name, const std::string& data)
    {
        return Named(name).Int((int)data.size()).Text(data);
    }
    // A sound begins with its data length, whereas the logo has its name first. That order lets a
    // single zero stand for an empty slot, with no name length after it.
    Bytes& Sound(const std::string& name, const std::string& data)
    {
        return Int((int)data.size()).Named(name).Text(data);
    }
    Bytes& NoSound() { return Int(0); }
    Bytes& NoSounds(int n)
    {
        while (n-- > 0)
            NoSound();
        return *this;
    }
    // The reference is into this object, so a chain begun on a temporary has to be copied within
    // the same expression, as the tests do by initialising a vector from it.
    const std::vector<BYTE>& Get() const { return m_bytes; }

private:
    std::vector<BYTE> m_bytes;
};

std::vector<BYTE> Data(const std::string& text)
{
    return std::vector<BYTE>(text.begin(), text.end());
}

std::string Text(const std::vector<BYTE>& data)
{
    return std::string(data.begin(), data.end());
}

// Slots 1 and 3 stay empty, so a reader that closed the gaps would put tech.wav in the wrong
// place. CutShortKeepsWhatCameBeforeTheCut counts on the lengths of these texts: a longer name or
// other data moves its offsets. Encoded, the bundle is 173 bytes long.
CustomBundle SampleBundle()
{
    CustomBundle bundle;
    bundle.textColour = "FFEE00";
    bundle.backColour = "1A2B3C";
    bundle.logo = {"logo.png", Data("\x89PNG logo bytes")};
    bundle.sounds[0] = {"critical.wav", Data("RIFF....WAVE critical")};
    bundle.sounds[2] = {"tech.wav", Data("RIFF....WAVE technical")};
    bundle.sounds[4] = {"news.wav", Data("RIFF....WAVE news")};
    return bundle;
}

// "colours | logo | sounds" of a bundle, to compare in one line.
std::string Summary(const CustomBundle& bundle)
{
    std::string text = bundle.textColour + "/" + bundle.backColour + " | ";
    text += bundle.logo.IsPresent() ? bundle.logo.name + "=" + Text(bundle.logo.data) : "-";
    text += " |";
    // An empty slot shows as a dash, so a sound read into the wrong slot changes the line. Sounds
    // show their names only; a test that cares about their data has to compare it separately.
    for (const BundleItem& sound : bundle.sounds)
        text += " " + (sound.IsPresent() ? sound.name : "-");
    return text;
}

BundleReadResult Read(const std::vector<BYTE>& bytes, CustomBundle* pBundle, int* pnDropped = nullptr)
{
    return ReadCustomBundle(bytes.data(), bytes.size(), pBundle, pnDropped);
}

// --- round trips ------------------------------------------------------------------------

TEST(CustomBundle, RoundTripKeepsEveryItem)
{
    CustomBundle written = SampleBundle();
    std::vector<BYTE> bytes = EncodeCustomBundle(written, "000000");
    CustomBundle read;
    int nDropped = -1;
    ASSERT_EQ(Read(bytes, &read, &nDropped), BUNDLE_READ_WHOLE);
    EXPECT_EQ(nDropped, 0);
    EXPECT_EQ(Summary(read), Summary(written));
    EXPECT_EQ(read.logo.data, written.logo.data);
    for (int i = 0; i < BUNDLE_SOUND_COUNT; i++)
        EXPECT_EQ(read.sounds[i].data, written.sounds[i].data) << i;
}

TEST(CustomBundle, EmptyBundleIsFiftyBytes)
{
    CustomBundle empty;
    empty.textColour = "FFFFFF";
    empty.backColour = "003366";
    std::vector<BYTE> bytes = EncodeCustomBundle(empty, "000000");
    // The 50 bytes are 4 for the version, 14 for the colours, 8 for the logo's two zero lengths, 4
    // for the count and 4 for each of the five empty sounds.
    std::vector<BYTE> expected =
        Bytes().Int(1).Colours("FFFFFF", "003366").Int(0).Int(0).Int(5).Int(0).Int(0).Int(0).Int(0).Int(0).Get();
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes.size(), (size_t)BUNDLE_EMPTY_SIZE);
    CustomBundle read;
    EXPECT_EQ(Read(bytes, &read), BUNDLE_READ_WHOLE);
    EXPECT_EQ(Summary(read), "FFFFFF/003366 | - | - - - - -");
}

TEST(CustomBundle, WriterTakesTheFilesAndMakesColoursGood)
{
    TempFolder folder("bundle");
    folder.Write("Logo.bmp", "BM logo");
    folder.Write("alert.wav", "RIFF....WAVE alert");
    folder.Write("news.wav", "RIFF....WAVE news");
    CustomBundleFiles files;
    files.textColour = "ff8000";  // upper-cased
    files.backColour = "12345";   // not six digits: the default
    files.logoPath = folder.File("Logo.bmp");
    files.soundPaths[1] = folder.File("alert.wav");
    files.soundPaths[2] = folder.File("deleted.wav");  // gone since it was chosen
    files.soundPaths[4] = folder.File("news.wav");
    std::string path = folder.File("twl-custom.dat");
    // The chosen file that is gone does not fail the write: its slot becomes an empty one and
    // news.wav keeps slot 4.
    ASSERT_TRUE(WriteCustomBundle(path.c_str(), files, "4080C0"));

    // Comparing with bytes laid out by hand catches a change of format made in writer and reader
    // alike, which a round trip would not show.
    std::string file = folder.Read("twl-custom.dat");
    std::vector<BYTE> expected = Bytes()
                                     .Int(1)
                                     .Colours("FF8000", "4080C0")
                                     .Logo("Logo.bmp", "BM logo")
                                     .Int(5)
                                     .NoSound()
                                     .Sound("alert.wav", "RIFF....WAVE alert")
                                     .NoSound()
                                     .NoSound()
                                     .Sound("news.wav", "RIFF....WAVE news")
                                     .Get();
    EXPECT_EQ(file, Text(expected));

    CustomBundle read;
    EXPECT_EQ(ReadCustomBundleFile(path.c_str(), &read), BUNDLE_READ_WHOLE);
    EXPECT_EQ(Summary(read), "FF8000/4080C0 | Logo.bmp=BM logo | - alert.wav - - news.wav");

    // A bare file name is stored whole.
    char previous[MAX_PATH];
    GetCurrentDirectoryA(sizeof previous, previous);
    SetCurrentDirectoryA(folder.Path().c_str());
    CustomBundleFiles bare;
    bare.logoPath = "Logo.bmp";
    // With no colours given, the text becomes FFFFFF and the background takes the default passed
    // here.
    bool written = WriteCustomBundle("bare.dat", bare, "000000");
    // The current folder belongs to the whole process. It is put back before the ASSERT, which
    // leaves the test on failure and would strand later tests in the temporary folder.
    SetCurrentDirectoryA(previous);
    ASSERT_TRUE(written);
    // The bundle still holds the first file's sounds here, so the dashes expected below also show
    // that the reader clears it.
    EXPECT_EQ(ReadCustomBundleFile(folder.File("bare.dat").c_str(), &read), BUNDLE_READ_WHOLE);
    EXPECT_EQ(Summary(read), "FFFFFF/000000 | Logo.bmp=BM logo | - - - - -");

    // A folder that is not there: nothing written, no file left.
    EXPECT_FALSE(WriteCustomBundle(folder.File("missing\\twl-custom.dat").c_str(), files, "000000"));
}

TEST(CustomBundle, ColoursAreSixUpperCaseDigits)
{
    // "#F00AA" has six characters and fails only for its first one, so length and digits are both
    // tested. The default meets the same rule: "abcdef" comes back as ABCDEF, while a bad or null
    // default ends as 000000.
    const struct {
        const char* pszText;
        const char* pszDefault;
        const char* pszExpected;
    } kCases[] = {
        {"FF00AA", "123456", "FF00AA"},  {"ff00aa", "123456", "FF00AA"}, {"FFF", "123456", "123456"},
        {"FF00AA0", "123456", "123456"}, {"#F00AA", "123456", "123456"}, {"GG00AA", "123456", "123456"},
        {"", "abcdef", "ABCDEF"},        {"x", "bad", "000000"},         {"x", nullptr, "000000"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(NormaliseBundleColour(c.pszText, c.pszDefault), c.pszExpected) << c.pszText;
}

// --- cut short ----------------------------------------------------------------------------

TEST(CustomBundle, CutShortKeepsWhatCameBeforeTheCut)
{
    // An entry counts only when it is complete: a cut at 40 falls within the logo data, which runs
    // from 34 to 49, so the logo is lost together with its name. Fewer than 4 bytes hold no
    // version and are not a bundle at all, while 7 bytes end inside the first colour, which stays
    // empty.
    std::vector<BYTE> whole = EncodeCustomBundle(SampleBundle(), "000000");
    // Offsets in the sample: the colours end at 18, the logo name at 30, its data at 49,
    // the count at 53; the first sound runs to 94, the second (empty) to 98, the third to
    // 136.
    const struct {
        size_t cb;
        // A bundle that ends at 49, right after the logo, is whole: the sound count may be missing
        // altogether, but not half there, as at 51.
        BundleReadResult result;
        const char* pszSummary;
    } kCases[] = {
        {0, BUNDLE_NOT_A_BUNDLE, "/ | - | - - - - -"},
        {3, BUNDLE_NOT_A_BUNDLE, "/ | - | - - - - -"},
        {7, BUNDLE_READ_CUT_SHORT, "/ | - | - - - - -"},
        {12, BUNDLE_READ_CUT_SHORT, "FFEE00/ | - | - - - - -"},
        {18, BUNDLE_READ_CUT_SHORT, "FFEE00/1A2B3C | - | - - - - -"},
        {40, BUNDLE_READ_CUT_SHORT, "FFEE00/1A2B3C | - | - - - - -"},
        {49, BUNDLE_READ_WHOLE, "FFEE00/1A2B3C | logo.png=\x89PNG logo bytes | - - - - -"},
        {51, BUNDLE_READ_CUT_SHORT, "FFEE00/1A2B3C | logo.png=\x89PNG logo bytes | - - - - -"},
        {100, BUNDLE_READ_CUT_SHORT, "FFEE00/1A2B3C | logo.png=\x89PNG logo bytes | critical.wav - - - -"},
        {whole.size() - 1, BUNDLE_READ_CUT_SHORT,
         "FFEE00/1A2B3C | logo.png=\x89PNG logo bytes | critical.wav - tech.wav - -"},
        {whole.size(), BUNDLE_READ_WHOLE,
         "FFEE00/1A2B3C | logo.png=\x89PNG logo bytes | critical.wav - tech.wav - news.wav"},
    };
    for (const auto& c : kCases) {
        // A copy of just these bytes, so a read past the cut runs off the vector instead of
        // finding the rest of the sample.
        std::vector<BYTE> cut(whole.begin(), whole.begin() + c.cb);
        CustomBundle read;
        EXPECT_EQ(Read(cut, &read), c.result) << c.cb;
        EXPECT_EQ(Summary(read), c.pszSummary) << c.cb;
    }
}

// --- bad entries --------------------------------------------------------------------------

TEST(CustomBundle, BadEntriesAreDroppedAndTheOthersRead)
{
    const std::string kWav = "RIFF....WAVE";
    // A bundle's version and colours, and with a logo after them.
    auto Start = [] { return Bytes().Int(1).Colours("FFFFFF", "000080"); };
    // The auto return type drops the reference that the chained calls give, so each call hands
    // back its own copy and not a reference to a dead temporary.
    auto WithLogo = [&Start] { return Start().Logo("l.bmp", "L"); };
    const struct {
        const char* pszName;
        // A length of 0x7FFFFFFF is the largest int, and adding it to a positive offset in int
        // would overflow; it has to be held against the bytes that are left. The error page fails
        // at once, as its first four characters do not make the number 1.
        std::vector<BYTE> bytes;
        // A refused entry leaves the bundle whole, because its lengths still tell how far to skip:
        // a name length of -3 counts as no name, and the 4 data bytes are passed over to reach
        // b.wav. A length past the end gives no next position, so reading stops there, cut short,
        // with the earlier entries kept.
        BundleReadResult result;
        // Counts entries that were complete but refused. Entries lost to a cut, sounds beyond the
        // fifth, a bad colour and a logo whose lengths are both negative do not count.
        int nDropped;
        // With a count of 7 the first five slots are filled and the other two ignored, so f.wav
        // does not appear; a count of -5 is taken as none.
        const char* pszSummary;
    } kCases[] = {
        {"sound named into the parent folder",
         WithLogo()
             .Int(5)
             .Sound("a.wav", kWav)
             .Sound("..\\evil.wav", kWav)
             .Sound("c.wav", kWav)
             .NoSound()
             .NoSound()
             .Get(),
         BUNDLE_READ_WHOLE, 1, "FFFFFF/000080 | l.bmp=L | a.wav - c.wav - -"},
        {"logo named with a drive", Start().Logo("C:logo.bmp", "L").Int(5).Sound("a.wav", kWav).NoSounds(4).Get(),
         BUNDLE_READ_WHOLE, 1, "FFFFFF/000080 | - | a.wav - - - -"},
        {"device names",
         Start()
             .Logo("CON", "L")
             .Int(5)
             .Sound("com1.wav", kWav)
             .Sound("NUL.txt", kWav)
             .Sound("lpt9", kWav)
             .Sound("d.wav", kWav)
             .NoSound()
             .Get(),
         BUNDLE_READ_WHOLE, 4, "FFFFFF/000080 | - | - - - d.wav -"},
        {"sound without a name", WithLogo().Int(5).Int(4).Int(0).Text("RIFF").Sound("b.wav", kWav).NoSounds(3).Get(),
         BUNDLE_READ_WHOLE, 1, "FFFFFF/000080 | l.bmp=L | - b.wav - - -"},
        {"sound with a negative name length",
         WithLogo().Int(5).Int(4).Int(-3).Text("RIFF").Sound("b.wav", kWav).NoSounds(3).Get(), BUNDLE_READ_WHOLE, 1,
         "FFFFFF/000080 | l.bmp=L | - b.wav - - -"},
        {"logo data without a name", Start().Int(0).Int(3).Text("xyz").Int(5).Sound("a.wav", kWav).NoSounds(4).Get(),
         BUNDLE_READ_WHOLE, 1, "FFFFFF/000080 | - | a.wav - - - -"},
        {"logo name without data", Start().Named("l.bmp").Int(0).Int(5).Sound("a.wav", kWav).NoSounds(4).Get(),
         BUNDLE_READ_WHOLE, 1, "FFFFFF/000080 | - | a.wav - - - -"},
        {"negative logo lengths", Start().Int(-1).Int(-1).Int(5).Sound("a.wav", kWav).NoSounds(4).Get(),
         BUNDLE_READ_WHOLE, 0, "FFFFFF/000080 | - | a.wav - - - -"},
        {"name length past the end", WithLogo().Int(5).Sound("a.wav", kWav).Int(4).Int(5000).Text("b.wav").Get(),
         BUNDLE_READ_CUT_SHORT, 0, "FFFFFF/000080 | l.bmp=L | a.wav - - - -"},
        {"data length past the end",
         WithLogo().Int(5).Sound("a.wav", kWav).Int(0x7FFFFFFF).Named("b.wav").Text("RIFF").Get(),
         BUNDLE_READ_CUT_SHORT, 0, "FFFFFF/000080 | l.bmp=L | a.wav - - - -"},
        {"logo data past the end", Start().Named("l.bmp").Int(0x40000000).Text("L").Get(), BUNDLE_READ_CUT_SHORT, 0,
         "FFFFFF/000080 | - | - - - - -"},
        {"more than five sounds",
         WithLogo().Int(7).Sound("a.wav", kWav).NoSounds(3).Sound("e.wav", kWav).Sound("f.wav", kWav).NoSound().Get(),
         BUNDLE_READ_WHOLE, 0, "FFFFFF/000080 | l.bmp=L | a.wav - - - e.wav"},
        {"negative sound count", WithLogo().Int(-5).Get(), BUNDLE_READ_WHOLE, 0, "FFFFFF/000080 | l.bmp=L | - - - - -"},
        {"colour that is not hexadecimal", Bytes().Int(1).Colours("ZZ0000", "000080").Logo("l.bmp", "L").Int(0).Get(),
         BUNDLE_READ_WHOLE, 0, "/000080 | l.bmp=L | - - - - -"},
        {"version 2", Bytes().Int(2).Colours("FFFFFF", "000080").Int(0).Int(0).Int(0).Get(), BUNDLE_NOT_A_BUNDLE, 0,
         "/ | - | - - - - -"},
        {"an error page", Bytes().Text("<html><body>Not found</body></html>").Get(), BUNDLE_NOT_A_BUNDLE, 0,
         "/ | - | - - - - -"},
    };
    for (const auto& c : kCases) {
        CustomBundle read;
        // Starts at a value no count can have, so the cases that expect 0 also prove that the
        // reader set it, even for bytes that are not a bundle.
        int nDropped = -1;
        EXPECT_EQ(Read(c.bytes, &read, &nDropped), c.result) << c.pszName;
        EXPECT_EQ(nDropped, c.nDropped) << c.pszName;
        EXPECT_EQ(Summary(read), c.pszSummary) << c.pszName;
    }
}

TEST(CustomBundle, StoredNamesArePlainFileNames)
{
    const struct {
        // The part before the first dot decides whether a name is a device: con.wav.bak is refused
        // as CON is, and so is "aux .txt", where the space before the dot does not help. COM10 has
        // two digits and is an ordinary name.
        const char* pszName;
        // Windows drops a dot or space at the end, so the file made would not bear the stored
        // name; a colon marks a drive or a stream within a file. Two dots together are refused
        // even in the middle, as in a..b.wav.
        bool bPlain;
    } kCases[] = {
        {"logo.png", true},    {"My Logo (2).bmp", true},
        {".hidden.wav", true}, {"con.wav.bak", false},
        {"COM10.wav", true},   {"", false},
        {".", false},          {"..", false},
        {"a..b.wav", false},   {"..\\x.wav", false},
        {"a\\b.wav", false},   {"a/b.wav", false},
        {"C:x.wav", false},    {"x.wav:stream", false},
        {"CON", false},        {"con.wav", false},
        {"Com1.wav", false},   {"LPT9", false},
        {"aux .txt", false},   {"name.", false},
        {"name ", false},      {"a*b", false},
        {"a?b", false},        {"a|b", false},
        {"tab\there", false},  {"a<b>", false},
        {"\"q\"", false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(IsPlainBundleName(c.pszName), c.bPlain) << c.pszName;
    EXPECT_TRUE(IsPlainBundleName(std::string(BUNDLE_MAX_NAME, 'a')));
    EXPECT_FALSE(IsPlainBundleName(std::string(BUNDLE_MAX_NAME + 1, 'a')));

    // The writer leaves out what a reader would drop.
    CustomBundle bundle;
    bundle.logo = {"..\\logo.png", Data("L")};
    bundle.sounds[3] = {"NUL", Data("RIFF")};
    CustomBundle read;
    EXPECT_EQ(Read(EncodeCustomBundle(bundle, "000000"), &read), BUNDLE_READ_WHOLE);
    EXPECT_EQ(Summary(read), "FFFFFF/000000 | - | - - - - -");
}

// --- the file -------------------------------------------------------------------------------

TEST(CustomBundle, FileReadersShareReadAndDelete)
{
    TempFolder folder("bundle");
    std::string path = folder.File("twl-custom.dat");
    std::vector<BYTE> bytes = EncodeCustomBundle(SampleBundle(), "000000");
    ASSERT_TRUE(folder.Write("twl-custom.dat", Text(bytes)));
    CustomBundle read;
    {
        // Another pop-up reading, and a writer that will replace the file by rename.
        KernelHandle reader(
            CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL));
        ASSERT_TRUE(reader.IsValid());
        EXPECT_EQ(ReadCustomBundleFile(path.c_str(), &read), BUNDLE_READ_WHOLE);
        EXPECT_EQ(Summary(read), Summary(SampleBundle()));
        // DELETE is the access a rename needs, and it is granted only while the handles already
        // open on the file share deletion.
        KernelHandle renamer(
            CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL));
        EXPECT_TRUE(renamer.IsValid());
    }
    {
        // The block above has to close its handles first, as an open that shares nothing fails
        // while they exist. Once held, this handle shuts the reader out.
        KernelHandle writer(CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL));
        ASSERT_TRUE(writer.IsValid());
        EXPECT_EQ(ReadCustomBundleFile(path.c_str(), &read), BUNDLE_NOT_OPENED);
    }
    EXPECT_EQ(ReadCustomBundleFile(folder.File("missing.dat").c_str(), &read), BUNDLE_NOT_OPENED);
    // A file that cannot be opened leaves an empty bundle, not the sample that was read earlier.
    EXPECT_EQ(Summary(read), "/ | - | - - - - -");
}

}  // namespace
