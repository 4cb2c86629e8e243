// Child program of ZorbString_test: runs the programming error named by its argument,
// which must end the process through the assertion report (exit code 3). "reached" is
// printed just before the failing call; "survived" after it means the check did not fire.
#include <stdio.h>

#include "ChildMain.h"
#include "ZorbString.h"
#include "zorbassert.h"

namespace {

// Each scenario gets "ab" and an empty string, and returns after its failing call.
typedef void (*StringStep)(ZorbString& s, ZorbString& empty);

template <StringStep step> int Run(int, char**)
{
    ZorbString s("ab");
    ZorbString empty;
    step(s, empty);
    printf("survived\n");
    return 0;
}

void SetAtAtLength(ZorbString& s, ZorbString&)
{
    ChildReached();
    s.SetAt(2, 'x');
}
void DeleteOnEmpty(ZorbString&, ZorbString& empty)
{
    ChildReached();
    empty.Delete(0, 0);
}
void DeletePastEnd(ZorbString& s, ZorbString&)
{
    ChildReached();
    s.Delete(1, 2);
}
void IndexPastLength(ZorbString& s, ZorbString&)
{
    ChildReached();
    printf("%d\n", s[3]);
}
void AppendCountPastText(ZorbString& s, ZorbString&)
{
    ChildReached();
    s.Append("xy", 3);
}
void TruncateShorterThanEnding(ZorbString& s, ZorbString&)
{
    ChildReached();
    s.Truncate(2, "...");
}
void AssignNull(ZorbString& s, ZorbString&)
{
    ChildReached();
    s = static_cast<const char*>(nullptr);
}
void CompareNull(ZorbString& s, ZorbString&)
{
    ChildReached();
    printf("%d\n", s == static_cast<const char*>(nullptr));
}
void InsertPastEnd(ZorbString& s, ZorbString&)
{
    ChildReached();
    s.Insert("x", 3);
}
void FindNull(ZorbString& s, ZorbString&)
{
    ChildReached();
    printf("%p\n", static_cast<const void*>(s.Find(nullptr)));
}
void ReplaceNull(ZorbString& s, ZorbString&)
{
    ChildReached();
    s.Replace(nullptr, "x");
}
void SplitNull(ZorbString& s, ZorbString&)
{
    ZorbString prefix, suffix;
    ChildReached();
    s.Split(nullptr, prefix, suffix);
}
void GrowNegative(ZorbString& s, ZorbString&)
{
    ChildReached();
    s.Grow(-1);
}
void BrokenTerminator(ZorbString& s, ZorbString&)
{
    s.GetBuffer()[2] = 'x';  // overwrites the NUL
    ChildReached();
    s += "c";
}

// The report box closes itself, so that the child ends without a user; the report's
// minidump is left out, as the check's text is all the test reads.
void Prepare()
{
    SetAssertBoxTimeout(1);
    SetAssertPreHook(nullptr);
}

// clang-format off
const ChildScenario kScenarios[] = {
    {"setat-at-length", Run<SetAtAtLength>},
    {"delete-on-empty", Run<DeleteOnEmpty>},
    {"delete-past-end", Run<DeletePastEnd>},
    {"index-past-length", Run<IndexPastLength>},
    {"append-count-past-text", Run<AppendCountPastText>},
    {"truncate-shorter-than-ending", Run<TruncateShorterThanEnding>},
    {"assign-null", Run<AssignNull>},
    {"compare-null", Run<CompareNull>},
    {"insert-past-end", Run<InsertPastEnd>},
    {"find-null", Run<FindNull>},
    {"replace-null", Run<ReplaceNull>},
    {"split-null", Run<SplitNull>},
    {"grow-negative", Run<GrowNegative>},
    {"broken-terminator", Run<BrokenTerminator>},
};
// clang-format on

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios, Prepare);
