// The deflate compressor's state and the helpers its two halves share: the
// matcher (deflate.cpp) and the block and Huffman coder (deflatetrees.cpp).
// Internal to zip/.
#pragma once

#include <cstdint>

#include "zip/deflate.h"

constexpr uint32_t kWindowSize = 32768;       // positions are masked with kWindowMask
constexpr uint32_t kWindowMask = kWindowSize - 1;
constexpr uint32_t kWindowBytes = 2 * kWindowSize;  // the window's data: two halves
static_assert(kWindowBytes <= 0x10000, "window positions must fit the 16-bit chain entries");
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kMinLookahead = kMaxMatch + kMinMatch + 1;  // 262
constexpr uint32_t kMaxDistance = kWindowSize - kMinLookahead;  // 32506
constexpr uint32_t kChainKeyBytes = 6;         // chains: strings keyed on their first 6 bytes
constexpr uint32_t kChainLinks = 8;            // chain positions kept per string (ChainLinks)
constexpr uint32_t kHashBits = 15;             // slots of the chains and of the 4-byte table
constexpr uint32_t kHashSize = 1u << kHashBits;
constexpr uint32_t kHash3Bits = 16;            // latest string of each 3-byte key slot
constexpr uint32_t kHash3Size = 1u << kHash3Bits;
constexpr uint32_t kTooFar = 4096;             // farthest match of 3 before the literals' cost is known
// A block holds at most kBlockSymbols symbols, where fresh trees start to
// pay; a block of near-incompressible data (compressed pictures, noise),
// whose statistics hardly change and which pays some 75 bytes for each
// block's trees, holds up to kLongBlockBytes of input: whole stored blocks
// when it goes out stored.
//
// A long block keeps all its bytes (those that slid out of the window in
// `slid`), so that it can go out stored; they also give its literals, so
// the literal buffer holds only kBlockSymbols. Its matches, which are few,
// share one buffer with other blocks' (a block ends when it fills).
constexpr uint32_t kMaxStored = 0xFFFF;          // bytes of one stored block
constexpr uint32_t kBlockSymbols = 0x7FFF;
constexpr uint32_t kLiteralBufferSize = kBlockSymbols + 1;
constexpr uint32_t kMatchBufferSize = 0x8000;
constexpr uint32_t kLongBlockStored = 4;
constexpr uint32_t kLongBlockBytes = kLongBlockStored * kMaxStored;
constexpr uint32_t kLongBlockSymbols = kLongBlockStored * 0x10000 - 1;  // more than its bytes
static_assert((kLongBlockSymbols + 1) % 8 == 0, "the flags of a long block's symbols fill whole bytes");
// A block ends once kLongBlockBytes are in; its last match may take up to
// kMaxMatch - 1 more.
constexpr uint32_t kSlidBytes = kLongBlockBytes + kMaxMatch;
constexpr uint32_t kSlideAt = kWindowSize + kMaxDistance;  // 65274
constexpr uint32_t kKindCheck = 512;           // symbols between two looks at the block's kinds of data
constexpr uint32_t kFirstEstimate = 2 * kKindCheck;  // symbols of a block before it is first judged long or not
constexpr uint32_t kSegment = 4096;            // symbols between two looks at whether a long block's data compresses
constexpr uint32_t kMinChangedBlock = 1024;    // symbols a block holds before it may end for a change of data
constexpr int kSymbolKinds = 20;               // literals by their top 4 bits, matches by length (deflatetrees.cpp)

constexpr int kLengthCodes = 29;
constexpr int kLiterals = 256;
constexpr int kEndBlock = 256;
constexpr int kLCodes = kLiterals + 1 + kLengthCodes;  // 286
constexpr int kDCodes = 30;
constexpr int kBLCodes = 19;
constexpr int kHeapSize = 2 * kLCodes + 1;  // 573
constexpr int kMaxBits = 15;
constexpr int kMaxBLBits = 7;

// The positions that follow one string in its chain, nearest first
// (0 = none).
struct alignas(16) ChainLinks {
    uint16_t next[kChainLinks];
};

// A tree entry: frequency (while building) or code, and parent (while
// building) or code length.
struct TreeNode {
    uint32_t freqOrCode;
    uint16_t dadOrLen;
};

struct TreeDesc {
    TreeNode* dynTree;
    const TreeNode* staticTree;  // null for the bit-length tree
    const uint8_t* extraBits;
    int extraBase;               // first code with extra bits
    int elems;
    int maxLength;
    int maxCode;                 // largest code in use
};

struct DeflateState {
    // Parameters.
    void* arg;
    int level;
    DeflateReadFn read;
    DeflateFlushFn flush;
    const char* error;

    // Huffman coding.
    TreeNode dynLtree[kHeapSize];
    TreeNode dynDtree[2 * kDCodes + 1];
    TreeNode blTree[2 * kBLCodes + 1];
    TreeNode staticLtree[kLCodes + 2];
    TreeNode staticDtree[kDCodes];
    TreeDesc lDesc, dDesc, blDesc;
    uint16_t blCount[kMaxBits + 1];
    int heap[kHeapSize];
    int heapMax;
    uint8_t lengthCode[256];   // match length - 3 -> length code
    uint8_t distCode[512];     // see DistCode
    int baseLength[kLengthCodes];
    int baseDist[kDCodes];
    bool tablesBuilt;
    // Symbol i's literal (or, unread, its match length - 3) at litBuf[i %
    // kLiteralBufferSize]: past kBlockSymbols only the latest are there.
    uint8_t litBuf[kLiteralBufferSize];
    uint8_t lengthBuf[kMatchBufferSize];     // match lengths - 3
    uint16_t distBuf[kMatchBufferSize];      // match distances - 1
    uint8_t flagBuf[(kLongBlockSymbols + 1) / 8];  // one bit per symbol, 1 = match
    uint32_t lastLit, lastDist, lastFlags;
    // A block ends at this many symbols: kLongBlockSymbols in a long block
    // (one that keeps all its bytes, BlockBytesKept), else kBlockSymbols.
    uint32_t symbolLimit;
    uint32_t segmentStart[kLiterals];  // the literals' frequencies at the start of the block's last segment
    uint32_t blockKinds[kSymbolKinds];   // the block's symbols up to the last look, by kind
    uint8_t flags, flagBit;
    int64_t optLen;            // bits of the block with its dynamic trees
    int64_t staticLen;         // bits of the block with the fixed trees
    uint64_t compressedLen;    // bits so far, as predicted
    uint16_t* fileType;

    // Bit output.
    uint64_t bitBuf;           // pending bits, the first sent in bit 0
    int bitCount;              // at most 31 between calls
    uint8_t* out;
    uint32_t outSize;
    uint32_t outOffset;
    uint64_t bitsSent;
    uint64_t bytesOut;         // bytes handed to the flush callback

    // Matcher. The window has 8 bytes of slack for word-wise comparison.
    uint8_t window[kWindowBytes + 8];
    // The latest string of each slot: its window position (which fits 16
    // bits; 0 = none) and above it a tag, the rest of its key (deflate.cpp).
    uint32_t head[kHashSize];     // each chain's latest entry
    uint32_t head4[kHashSize];    // each 4-byte slot's latest entry
    uint32_t head3[kHash3Size];   // each 3-byte slot's latest entry
    // The positions after each one in its chain: a walk waits on memory
    // once per kChainLinks strings it looks at, not at every one.
    ChainLinks links[kWindowSize];
    int64_t blockStart;           // negative once the block's start has slid out
    uint8_t slid[kSlidBytes];     // the block's bytes that slid out of the window
    uint32_t slidLength;
    uint32_t strStart;            // the first byte not yet tallied
    uint32_t insertAt;            // the first position not yet in the hash tables
    uint32_t lastFound;           // string start of the last search that found a match
    bool eofile;
    uint32_t lookahead;
    uint32_t maxChain, maxLazy, goodMatch, niceMatch;
    uint32_t lazyDepth;           // positions looked ahead for a better match (0: greedy)
    uint32_t reach3;              // farthest distance at which a match of 3 beats its literals
    uint16_t literalBits16[kLiterals];  // each literal's estimated cost, in 1/16ths of a bit
    uint16_t match3Bits16[kDCodes];     // a match of 3's, by its distance code, in 1/16ths of a bit
    bool noisy;                   // literals cost over 6 bits: only the 3-byte table is kept (SetNoisy)
    bool chainsStale;             // the window slid while noisy: the chains and the 4-byte table are out of date
};

// Records the first message; every loop stops once one is recorded.
inline void DeflateFail(DeflateState* s, const char* message) {
    if (!s->error) s->error = message;
}

inline uint32_t DistCode(const DeflateState* s, uint32_t dist) {
    return dist < 256 ? s->distCode[dist] : s->distCode[256 + (dist >> 7)];
}

extern const uint8_t kExtraDistBits[kDCodes];

// Switches the matcher to noisy data or back (deflate.cpp).
void SetNoisy(DeflateState* s, bool noisy);

// Called after every kKindCheck symbols: updates the matcher's estimates of
// what literals cost, and tells whether the block should end here.
bool BlockCheckpoint(DeflateState* s);

// Buffers one symbol: a literal (dist 0) or a match of length lc + 3 at
// distance dist. True when the block should be emitted now.
inline bool ct_tally(DeflateState* s, uint32_t dist, uint32_t lc) {
    s->litBuf[s->lastLit++ & (kLiteralBufferSize - 1)] = uint8_t(lc);
    if (dist == 0) {
        s->dynLtree[lc].freqOrCode++;
    } else {
        --dist;
        const uint32_t dcode = DistCode(s, dist);
        if (dist >= kMaxDistance || lc > kMaxMatch - kMinMatch || dcode >= uint32_t(kDCodes)) {
            DeflateFail(s, "ct_tally: bad match");
            return true;
        }
        s->dynLtree[s->lengthCode[lc] + kLiterals + 1].freqOrCode++;
        s->dynDtree[dcode].freqOrCode++;
        s->lengthBuf[s->lastDist] = uint8_t(lc);
        s->distBuf[s->lastDist++] = uint16_t(dist);
        s->flags |= s->flagBit;
    }
    s->flagBit = uint8_t(s->flagBit << 1);
    if ((s->lastLit & 7) == 0) {
        s->flagBuf[s->lastFlags++] = s->flags;
        s->flags = 0;
        s->flagBit = 1;
    }
    if ((s->lastLit & (kKindCheck - 1)) == 0 && BlockCheckpoint(s)) return true;
    return s->lastLit >= s->symbolLimit || s->lastDist == kMatchBufferSize;
}
// True while every byte of the block is at hand: in the window, or in
// `slid` for those that slid out of it.
inline bool BlockBytesKept(const DeflateState* s) {
    const uint32_t inWindow = s->blockStart > 0 ? uint32_t(s->blockStart) : 0;
    return uint64_t(int64_t(s->strStart) - s->blockStart) == uint64_t(s->slidLength) + (s->strStart - inWindow);
}

// Emits the buffered block, stored when that is the shortest form and its
// bytes are kept; returns the compressed size so far.
uint32_t EmitBlock(DeflateState* s, bool last);
void SetupTreeDescriptors(DeflateState* s);
