#include "audio/mp3/mp3_huffman.h"

#include <cstring>
#include <vector>

#include "audio/mp3/mp3_huffman_tables.h"
#include "audio/mp3/mp3_math_tables.h"

namespace aircaster::mp3 {

namespace {

// A lookup entry is either a leaf, (code length << 8) | (x << 4) | y, or a link to a
// second-level table, kLink | (offset << 5) | its index bits.
constexpr uint32_t kLink = 0x80000000u;
constexpr int kRootBits = 8;

struct Lookup {
    std::vector<uint32_t> entries;
    int rootBits = 0;
};

Lookup buildLookup(const uint16_t* codes, const uint8_t* lengths, int count) {
    Lookup l;
    int maxLen = 0;
    for (int i = 0; i < count; ++i) maxLen = lengths[i] > maxLen ? lengths[i] : maxLen;
    l.rootBits = maxLen < kRootBits ? maxLen : kRootBits;
    int root = l.rootBits;
    // Longest code under each root prefix decides the size of its second-level table.
    std::vector<int> subBits(size_t{1} << root, 0);
    for (int i = 0; i < count; ++i) {
        if (lengths[i] > root) {
            uint32_t prefix = codes[i] >> (lengths[i] - root);
            int extra = lengths[i] - root;
            if (extra > subBits[prefix]) subBits[prefix] = extra;
        }
    }
    l.entries.assign(size_t{1} << root, 0);
    for (size_t p = 0; p < subBits.size(); ++p) {
        if (subBits[p] == 0) continue;
        uint32_t offset = static_cast<uint32_t>(l.entries.size());
        l.entries[p] = kLink | (offset << 5) | static_cast<uint32_t>(subBits[p]);
        l.entries.resize(l.entries.size() + (size_t{1} << subBits[p]), 0);
    }
    int size = 0;
    while (size * size < count) ++size;
    for (int i = 0; i < count; ++i) {
        uint32_t leaf = (static_cast<uint32_t>(lengths[i]) << 8) |
                        (static_cast<uint32_t>(i / size) << 4) | static_cast<uint32_t>(i % size);
        int len = lengths[i];
        if (len <= root) {
            uint32_t first = static_cast<uint32_t>(codes[i]) << (root - len);
            for (uint32_t j = 0; j < (1u << (root - len)); ++j) l.entries[first + j] = leaf;
        } else {
            uint32_t prefix = codes[i] >> (len - root);
            uint32_t link = l.entries[prefix];
            int sub = static_cast<int>(link & 31);
            uint32_t offset = (link & ~kLink) >> 5;
            uint32_t low = codes[i] & ((1u << (len - root)) - 1);
            uint32_t first = low << (sub - (len - root));
            for (uint32_t j = 0; j < (1u << (sub - (len - root))); ++j) {
                l.entries[offset + first + j] = leaf;
            }
        }
    }
    return l;
}

struct Lookups {
    Lookup pairs[32];  // by table number; empty for 0, 4 and 14
    Lookup quadA;
    Lookup quadB;
};

const Lookups& lookups() {
    static Lookups all;
    static const bool built = [] {
        for (int t = 0; t < 32; ++t) {
            const HuffTableInfo& info = kHuffTables[t];
            if (info.codes == nullptr) continue;
            if (t > 16 && t < 24) {
                all.pairs[t] = all.pairs[16];
                continue;
            }
            if (t > 24) {
                all.pairs[t] = all.pairs[24];
                continue;
            }
            all.pairs[t] = buildLookup(info.codes, info.lengths, info.size * info.size);
        }
        // Quadruples reuse the pair builder with a 4 x 4 layout: x = vw, y = xy.
        uint16_t codesA[16];
        uint16_t codesB[16];
        uint8_t lenB[16];
        for (int i = 0; i < 16; ++i) {
            codesA[i] = kQuadCodeA[i];
            codesB[i] = static_cast<uint16_t>(15 - i);
            lenB[i] = 4;
        }
        all.quadA = buildLookup(codesA, kQuadLenA, 16);
        all.quadB = buildLookup(codesB, lenB, 16);
        return true;
    }();
    (void)built;
    return all;
}

// Decodes one codeword; returns its leaf.
inline uint32_t decodeSymbol(Mp3BitReader& bits, const Lookup& l) {
    uint32_t window = bits.peek32();
    uint32_t e = l.entries[window >> (32 - l.rootBits)];
    if (e & kLink) {
        int sub = static_cast<int>(e & 31);
        uint32_t offset = (e & ~kLink) >> 5;
        e = l.entries[offset + ((window << l.rootBits) >> (32 - sub))];
    }
    bits.skip(static_cast<int>(e >> 8));
    return e;
}

// v with its sign bit set when `negative` is 1.
inline float withSign(float v, uint32_t negative) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits |= negative << 31;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

}  // namespace

void decodeHuffmanPairs(Mp3BitReader& bits, int table, float* out, int begin, int end) {
    const Lookup& l = lookups().pairs[table & 31];
    if (l.entries.empty()) {
        for (int i = begin; i < end; ++i) out[i] = 0.0f;
        return;
    }
    const float* pow43 = mp3MathTables().pow43;
    const int linbits = kHuffTables[table & 31].linbits;
    // A local copy of the reader lets the compiler keep its state in registers.
    Mp3BitReader local = bits;
    for (int i = begin; i < end; i += 2) {
        uint32_t e = decodeSymbol(local, l);
        uint32_t x = (e >> 4) & 15;
        uint32_t y = e & 15;
        float fx;
        float fy;
        if (linbits && (x == 15 || y == 15)) {
            fx = 0.0f;
            fy = 0.0f;
            if (x != 0) {
                // Every value stays below kMaxQuantised + 1: 15 plus at most 13 linbits.
                if (x == 15) x += local.read(linbits);
                fx = local.readBit() ? -pow43[x] : pow43[x];
            }
            if (y != 0) {
                if (y == 15) y += local.read(linbits);
                fy = local.readBit() ? -pow43[y] : pow43[y];
            }
        } else {
            // Sign bits without branches: one follows each non-zero value.
            const uint32_t w = local.peek32();
            const uint32_t nx = x != 0;
            const uint32_t ny = y != 0;
            const uint32_t sx = (w >> 31) & nx;
            const uint32_t sy = (w >> (31 - nx)) & ny;
            local.skip(static_cast<int>(nx + ny));
            fx = withSign(pow43[x], sx);
            fy = withSign(pow43[y], sy);
        }
        out[i] = fx;
        out[i + 1] = fy;
    }
    bits = local;
}

int decodeHuffmanQuads(Mp3BitReader& bits, bool tableB, float* out, int begin, size_t endBit) {
    const Lookup& l = tableB ? lookups().quadB : lookups().quadA;
    Mp3BitReader local = bits;
    int i = begin;
    while (i + 4 <= kGranuleLines && local.bitPosition() < endBit) {
        uint32_t e = decodeSymbol(local, l);
        const uint32_t value = ((e >> 4) & 15) * 4 + (e & 15);
        // Each of the four values (v, w, x, y: bits 3..0) is 0 or 1; a sign bit follows each 1.
        const uint32_t window = local.peek32();
        float q[4];
        int used = 0;
        for (int k = 0; k < 4; ++k) {
            const uint32_t one = (value >> (3 - k)) & 1;
            const uint32_t sign = (window >> (31 - used)) & one;
            used += static_cast<int>(one);
            q[k] = withSign(static_cast<float>(one), sign);
        }
        local.skip(used);
        if (local.bitPosition() > endBit) break;  // the quadruple ran past the granule's bits
        for (int k = 0; k < 4; ++k) out[i + k] = q[k];
        i += 4;
    }
    bits = local;
    return i;
}

}  // namespace aircaster::mp3
