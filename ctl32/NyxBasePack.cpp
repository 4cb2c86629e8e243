// Run-length packing of interleaved byte planes.
#include "NyxBase.h"

namespace {

const int kMaxCount = 127;

// Output cursor. Every code needs at least 3 bytes of room where it starts.
struct PackOut {
    BYTE* p;
    int room;
    bool CanStartCode() const { return room >= 3; }
    void Put(BYTE b)
    {
        *p++ = b;
        --room;
    }
};

// Packs one row of n samples, sample k at row[k * step]. False when the output is full.
bool PackRow(const BYTE* row, int n, int step, PackOut& out)
{
    auto at = [&](int k) { return row[k * step]; };
    auto runStartsAt = [&](int k) { return k + 2 < n && at(k) == at(k + 1) && at(k) == at(k + 2); };
    int k = 0;
    while (k < n) {
        if (!out.CanStartCode())
            return false;
        if (runStartsAt(k)) {
            int count = 3;
            while (k + count < n && count < kMaxCount && at(k + count) == at(k))
                ++count;
            out.Put(static_cast<BYTE>(0x80 + count));
            out.Put(at(k));
            k += count;
            continue;
        }
        // Literals up to where the next run begins, within the code's limit and the room.
        int limit = out.room - 2;
        if (limit > kMaxCount)
            limit = kMaxCount;
        int count = 1;
        while (k + count < n && count < limit && !runStartsAt(k + count))
            ++count;
        out.Put(static_cast<BYTE>(count));
        for (int i = 0; i < count; ++i)
            out.Put(at(k + i));
        k += count;
    }
    return true;
}

}  // namespace

WORD RlePack(const BYTE* pSrc, int nSamples, BYTE* pOut, int cbOut, int nPlanes, int nRows, int nFirstSkip,
             int nLaterSkip)
{
    // The length is returned in 16 bits: never pack more than that.
    PackOut out = {pOut, cbOut < 0xFFFF ? cbOut : 0xFFFF};
    for (int plane = 0; plane < nPlanes; ++plane) {
        const BYTE* pos = pSrc + plane;
        for (int row = 0; row < nRows; ++row) {
            int skip = row == 0 ? nFirstSkip : nLaterSkip;
            if (skip != 0) {
                if (!out.CanStartCode())
                    return 0;
                out.Put(0x80);
                out.Put(0x01);
                out.Put(static_cast<BYTE>(skip));
                pos += skip;
            }
            if (!PackRow(pos, nSamples, nPlanes, out))
                return 0;
            pos += nSamples * nPlanes;
        }
        if (!out.CanStartCode())
            return 0;
        out.Put(0x00);
    }
    return static_cast<WORD>(out.p - pOut);
}

void StridedCopy(BYTE* pDest, const BYTE* pSrc, int nCount, int nDestStep, int nSrcStep)
{
    for (int i = 0; i < nCount; ++i, pDest += nDestStep, pSrc += nSrcStep)
        *pDest = *pSrc;
}
