// Child program of DataStream_test: runs the contract violation named by its argument,
// which must end the process through the assertion report (exit code 3). "reached" is
// printed just before the failing call; "survived" after it means the check did not fire.
#include <windows.h>

#include <stdio.h>

#include "ChildMain.h"
#include "DataStream.h"
#include "zorbassert.h"

namespace {

typedef void (*StreamStep)();

template <StreamStep step> int Run(int, char**)
{
    step();
    printf("survived\n");
    return 0;
}

void SeekPastLength()
{
    CDataStream s;
    s.WriteInt32(7).WriteInt32(1).WriteText("abc");
    ChildReached();
    s.Seek(100);
}

void WriteReadOnly()
{
    BYTE buffer[4] = {};
    CDataStream view(static_cast<const void*>(buffer), sizeof buffer);
    ChildReached();
    view.WriteInt32(1);
}

void GrowView()
{
    BYTE buffer[4] = {};
    CDataStream view(buffer, sizeof buffer, false);
    ChildReached();
    view.WriteInt32(1);
}

void NegativeSize()
{
    CDataStream s;
    ChildReached();
    s.Write("x", -1);
}

void DataWithoutSize()
{
    CDataStream s;
    ChildReached();
    s.Write(nullptr, 4);
}

void OverwritePastLength()
{
    CDataStream s;
    s.WriteInt32(0).WriteInt32(0);
    ChildReached();
    s.Overwrite(6, "abc", 3);
}

void SingleInt64Variant()
{
    VARIANT v;
    v.vt = VT_I8;
    v.llVal = 1;
    CDataStream s;
    ChildReached();
    s.WriteVariant(v);
}

void Prepare()
{
    SetAssertBoxTimeout(1);
    SetAssertPreHook(nullptr);
}

const ChildScenario kScenarios[] = {
    {"seek-past-length", Run<SeekPastLength>},
    {"write-read-only", Run<WriteReadOnly>},
    {"grow-view", Run<GrowView>},
    {"negative-size", Run<NegativeSize>},
    {"data-without-size", Run<DataWithoutSize>},
    {"overwrite-past-length", Run<OverwritePastLength>},
    {"single-int64-variant", Run<SingleInt64Variant>},
};

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios, Prepare);
