// Palettes by octree quantisation of a true-colour image.
#include <memory>
#include <vector>

#include "brixbmp.h"
#include "brixbmp_internal.h"

namespace {

// Caps the leaf count in CreateOctreePalette, so the cast of entries.size() to WORD cannot cut it.
const int kMaxPaletteEntries = 65535;  // palNumEntries is a WORD

// A leaf's sums and count cover the pixels that ended in it; an inner node keeps zeros until
// Reduce folds it. Parents own their children, while pNextReducible is only a borrowed link.
struct OctreeNode {
    bool bLeaf = false;
    unsigned nPixels = 0;
    unsigned long long sumRed = 0, sumGreen = 0, sumBlue = 0;
    std::unique_ptr<OctreeNode> children[8];
    OctreeNode* pNextReducible = nullptr;
};

class Octree {
public:
    Octree(int nDepth, int nMaxColours) : m_nDepth(nDepth), m_nMaxColours(nMaxColours) {}

    void Add(BYTE red, BYTE green, BYTE blue)
    {
        Insert(&m_root, 0, red, green, blue);
        // Folding a node with a single child leaves the leaf count unchanged, hence the loop. It
        // ends at the latest when the root itself is a leaf and Reduce returns false.
        while (m_nLeaves > m_nMaxColours && Reduce()) {
        }
    }
    // The leaves' average colours in tree order.
    void Collect(std::vector<PALETTEENTRY>* pEntries) const { Collect(m_root.get(), pEntries); }

private:
    void Insert(std::unique_ptr<OctreeNode>* ppNode, int nLevel, BYTE red, BYTE green, BYTE blue)
    {
        if (!*ppNode) {
            ppNode->reset(new OctreeNode);
            OctreeNode* pNew = ppNode->get();
            if (nLevel == m_nDepth) {
                pNew->bLeaf = true;
                m_nLeaves++;
            } else {
                // New inner nodes go to the head of their level's list, so Reduce takes the newest
                // first. Inner levels stop at m_nDepth - 1, at most 7, which fits the eight slots.
                pNew->pNextReducible = m_reducible[nLevel];
                m_reducible[nLevel] = pNew;
            }
        }
        OctreeNode* pNode = ppNode->get();
        // A folded node is a leaf above m_nDepth, so the descent can end early and the colour's
        // lower bits no longer count.
        if (pNode->bLeaf) {
            pNode->nPixels++;
            pNode->sumRed += red;
            pNode->sumGreen += green;
            pNode->sumBlue += blue;
            return;
        }
        int shift = 7 - nLevel;
        // One bit of each channel, highest first, picks the child. For (200, 100, 50) level 0
        // gives bits 1, 0, 0, index 4, and level 1 gives 1, 1, 0, index 6.
        int index = ((red >> shift) & 1) << 2 | ((green >> shift) & 1) << 1 | ((blue >> shift) & 1);
        Insert(&pNode->children[index], nLevel + 1, red, green, blue);
    }

    // Folds the first node of the deepest reducible level into one leaf.
    bool Reduce()
    {
        // Starting at the deepest level ensures that the children are all leaves, so no node still
        // linked in a reducible list is destroyed with them.
        int nLevel = m_nDepth - 1;
        while (nLevel >= 0 && !m_reducible[nLevel])
            nLevel--;
        if (nLevel < 0)
            return false;
        OctreeNode* pNode = m_reducible[nLevel];
        m_reducible[nLevel] = pNode->pNextReducible;
        int nChildren = 0;
        for (auto& child : pNode->children) {
            if (!child)
                continue;
            pNode->nPixels += child->nPixels;
            pNode->sumRed += child->sumRed;
            pNode->sumGreen += child->sumGreen;
            pNode->sumBlue += child->sumBlue;
            child.reset();
            nChildren++;
        }
        pNode->bLeaf = true;
        // The children go and this node becomes a leaf: three children lower the count by two.
        m_nLeaves -= nChildren - 1;
        return true;
    }

    static void Collect(const OctreeNode* pNode, std::vector<PALETTEENTRY>* pEntries)
    {
        if (!pNode)
            return;
        if (pNode->bLeaf) {
            unsigned n = pNode->nPixels ? pNode->nPixels : 1;
            pEntries->push_back(
                {(BYTE)(pNode->sumRed / n), (BYTE)(pNode->sumGreen / n), (BYTE)(pNode->sumBlue / n), 0});
            return;
        }
        for (const auto& child : pNode->children)
            Collect(child.get(), pEntries);
    }

    int m_nDepth;
    int m_nMaxColours;
    int m_nLeaves = 0;
    std::unique_ptr<OctreeNode> m_root;
    OctreeNode* m_reducible[8] = {};
};

}  // namespace

HPALETTE CreateOctreePalette(HBITMAP hBitmap, int nMaxColours, int nDepth)
{
    // With nDepth 8 the deepest inner level is 7, which uses a channel's last bit; a deeper tree
    // would need a negative shift.
    if (nDepth < 0 || nDepth > 8 || nMaxColours < 1)
        return NULL;
    PixelImage image;
    if (!image.Load(hBitmap))
        return NULL;
    Octree tree(nDepth, nMaxColours < kMaxPaletteEntries ? nMaxColours : kMaxPaletteEntries);
    // Rows run in memory order, bottom row first. The order can affect the palette, because folds
    // happen while pixels are still arriving.
    for (int y = image.Height() - 1; y >= 0; y--)
        for (int x = 0; x < image.Width(); x++) {
            const BYTE* p = image.At(x, y);
            tree.Add(p[2], p[1], p[0]);
        }
    std::vector<PALETTEENTRY> entries;
    tree.Collect(&entries);
    std::vector<BYTE> buffer(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
    LOGPALETTE* pPalette = reinterpret_cast<LOGPALETTE*>(buffer.data());
    pPalette->palVersion = 0x300;
    pPalette->palNumEntries = (WORD)entries.size();
    for (size_t i = 0; i < entries.size(); i++)
        pPalette->palPalEntry[i] = entries[i];
    return CreatePalette(pPalette);
}
