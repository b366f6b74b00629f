// TIFF IFD reader: header, tables, entries, values and capped walks.
//
// Portable: no platform headers.
#include "tiffifd.h"

#include <cstring>

#include "../checked.h"

namespace {

// Each IFD entry is 12 bytes: tag (2), type (2), count (4), then a 4-byte field that holds the
// value itself or its offset.
constexpr uint64_t kEntryBytes = 12;
// Byte size of one element of each type code, indexed by the code; code 0 has size 0, and
// TiffTypeSize gives 0 for any code past the table, which ReadIfdEntry treats as unusable.
constexpr uint8_t kTypeSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

uint16_t Get16(const uint8_t* p, bool big) { return TiffU16(p, big); }

uint32_t Get32(const uint8_t* p, bool big) { return TiffU32(p, big); }

// The two 32-bit halves are read in file order; big-endian puts the first half high, little-endian
// puts it low, so bytes 01 00 00 00 02 00 00 00 read little-endian give 0x0000000200000001.
uint64_t Get64(const uint8_t* p, bool big) {
    const uint64_t a = Get32(p, big);
    const uint64_t b = Get32(p + 4, big);
    return big ? a << 32 | b : b << 32 | a;
}

}  // namespace

// Element `index` is 8 bytes at p + 8*index: a 32-bit numerator, then a 32-bit denominator;
// SRATIONAL sign-extends both halves, RATIONAL zero-extends them, so 0xFFFFFFFF reads as -1 or
// 4294967295.
void TiffElementRational(const uint8_t* p, uint32_t type, uint32_t index, bool big, int64_t* numerator,
                         int64_t* denominator) {
    const uint8_t* q = p + 8 * size_t(index);
    const uint32_t n = Get32(q, big);
    const uint32_t d = Get32(q + 4, big);
    if (type == kTiffSRational) {
        *numerator = int32_t(n);
        *denominator = int32_t(d);
    } else {
        *numerator = n;
        *denominator = d;
    }
}

// Reads element `index` as a double; the caller must have checked that the element lies inside the
// data, because no bound is checked here.
double TiffElementNumber(const uint8_t* p, uint32_t type, uint32_t index, bool big) {
    const uint8_t* q = p + size_t(TiffTypeSize(type)) * index;
    switch (type) {
    case kTiffByte: return q[0];
    case kTiffSByte: return int8_t(q[0]);
    case kTiffShort: return Get16(q, big);
    case kTiffSShort: return int16_t(Get16(q, big));
    case kTiffLong: return Get32(q, big);
    case kTiffSLong: return int32_t(Get32(q, big));
    case kTiffRational:
    case kTiffSRational: {
        int64_t n;
        int64_t d;
        TiffElementRational(p, type, index, big, &n, &d);
        // A zero denominator gives 0.0 instead of dividing.
        return d == 0 ? 0.0 : double(n) / double(d);
    }
    case kTiffFloat: {
        const uint32_t bits = Get32(q, big);
        float f;
        // The float's bits are copied through memcpy, keeping the byte order already fixed by
        // Get32.
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    case kTiffDouble: {
        const uint64_t bits = Get64(q, big);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // Unknown types read as 0.
    default: return 0;
    }
}

uint32_t TiffTypeSize(uint32_t type) {
    // sizeof kTypeSizes is 13 because its elements are single bytes.
    return type < sizeof kTypeSizes ? kTypeSizes[type] : 0;
}

// On failure *out stays 0, so a caller that ignores the result reads 0.
bool TiffView::U16At(uint64_t offset, uint16_t* out) const {
    *out = 0;
    if (!RangeInside(offset, 2, size)) return false;
    *out = Get16(data + offset, bigEndian);
    return true;
}

bool TiffView::U32At(uint64_t offset, uint32_t* out) const {
    *out = 0;
    if (!RangeInside(offset, 4, size)) return false;
    *out = Get32(data + offset, bigEndian);
    return true;
}

// A view of the bytes from `offset` on, with the same byte order; an offset past the end leaves
// the returned view's data and size at their defaults.
TiffView TiffView::From(uint64_t offset) const {
    TiffView v;
    v.bigEndian = bigEndian;
    if (offset <= size) {
        v.data = data + offset;
        v.size = size - static_cast<size_t>(offset);
    }
    return v;
}

// Accepts "II" (little-endian) or "MM" (big-endian) followed by 42, and takes IFD0's offset from
// bytes 4..7. That offset is not checked here; ReadIfdTable checks it later.
bool OpenTiffView(const uint8_t* data, size_t size, TiffView* view, uint32_t* ifd0) {
    *view = TiffView();
    *ifd0 = 0;
    if (!data || size < 8) return false;
    bool big;
    if (data[0] == 'I' && data[1] == 'I') big = false;
    else if (data[0] == 'M' && data[1] == 'M') big = true;
    else return false;
    if (Get16(data + 2, big) != 42) return false;
    view->data = data;
    view->size = size;
    view->bigEndian = big;
    *ifd0 = Get32(data + 4, big);
    return true;
}

// Example: a table at 8 with 3 entries ends at 8 + 2 + 36 = 46, so it fits only if the view holds
// 46 bytes. The link is read from 46..49, and hasNext is false when those bytes are missing.
bool ReadIfdTable(const TiffView& view, uint64_t at, IfdTable* table) {
    *table = IfdTable();
    uint16_t count;
    if (!view.U16At(at, &count)) return false;
    const uint64_t entriesEnd = at + 2 + kEntryBytes * count;  // at < 2^32 + size: no wrap
    if (entriesEnd > view.size) return false;
    table->at = at;
    table->count = count;
    table->hasNext = view.U32At(entriesEnd, &table->next);
    return true;
}

// An index past the table returns a default IfdEntry.
IfdEntry ReadIfdEntry(const TiffView& view, const IfdTable& table, uint32_t index) {
    IfdEntry e;
    if (index >= table.count) return e;
    e.entryAt = table.at + 2 + kEntryBytes * index;
    const uint8_t* p = view.data + e.entryAt;  // ReadIfdTable checked the whole table
    const bool big = view.bigEndian;
    e.tag = Get16(p, big);
    e.type = Get16(p + 2, big);
    e.count = Get32(p + 4, big);
    e.field = Get32(p + 8, big);
    // A 32-bit count times a size of at most 8 cannot overflow 64 bits.
    e.size = uint64_t(TiffTypeSize(e.type)) * e.count;
    // Values of 4 bytes or fewer sit in the entry's own field at entryAt + 8; larger ones are at
    // the offset in `field`.
    e.inLine = e.size <= 4;
    e.valueAt = e.inLine ? e.entryAt + 8 : e.field;
    // A zero size (unknown type or count 0) or a value running past the view makes the entry
    // unusable, and every reader below then returns null or 0.
    e.usable = e.size != 0 && RangeInside(e.valueAt, e.size, view.size);
    return e;
}

const uint8_t* IfdValueBytes(const TiffView& view, const IfdEntry& entry) {
    return entry.usable ? view.data + entry.valueAt : nullptr;
}

// Both outputs are zeroed first; the call fails for other types or an index at or past count.
bool IfdRational(const TiffView& view, const IfdEntry& entry, uint32_t index, int64_t* numerator,
                 int64_t* denominator) {
    *numerator = 0;
    *denominator = 0;
    if (!entry.usable || index >= entry.count) return false;
    if (entry.type != kTiffRational && entry.type != kTiffSRational) return false;
    TiffElementRational(view.data + entry.valueAt, entry.type, index, view.bigEndian, numerator, denominator);
    return true;
}

double IfdNumber(const TiffView& view, const IfdEntry& entry, uint32_t index) {
    if (!entry.usable || index >= entry.count) return 0;
    return TiffElementNumber(view.data + entry.valueAt, entry.type, index, view.bigEndian);
}

int64_t IfdInteger(const TiffView& view, const IfdEntry& entry, uint32_t index) {
    const double v = IfdNumber(view, entry, index);
    // NaN and values beyond 64 bits (from FLOAT, DOUBLE) read as 0.
    if (!(v > -9.2e18 && v < 9.2e18)) return 0;
    // The conversion truncates toward zero, so 2.9 reads as 2 and -2.9 as -2.
    return int64_t(v);
}

// Copies at most capacity-1 bytes and always NUL-terminates when capacity > 0; for example,
// capacity 8 with a 20-byte value copies 7. An unusable entry gives an empty string and returns 0.
size_t CopyIfdValue(const TiffView& view, const IfdEntry& entry, char* out, size_t capacity) {
    if (capacity == 0) return 0;
    out[0] = 0;
    const uint8_t* p = IfdValueBytes(view, entry);
    if (!p) return 0;
    const size_t n = entry.size < capacity - 1 ? static_cast<size_t>(entry.size) : capacity - 1;
    std::memcpy(out, p, n);
    out[n] = 0;
    return n;
}

// Refuses an offset already entered, which breaks IFD loops, and refuses any offset once
// kMaxIfdsPerWalk are recorded; the scan is linear in the entries so far.
bool IfdVisits::Enter(uint64_t at) {
    if (count >= kMaxIfdsPerWalk) return false;
    for (int i = 0; i < count; ++i)
        if (seen[i] == at) return false;
    seen[count++] = at;
    return true;
}

namespace {

// `kind` is reported to the visitor; `wanted` is the mask of kinds whose sub-IFD pointers this IFD
// may follow.
struct PendingIfd {
    uint64_t at;
    uint32_t kind;
    uint32_t wanted;
};

// The sub-IFD pointers of a table, in the order they are walked.
int SubIfds(const TiffView& view, const IfdTable& table, uint32_t wanted, PendingIfd out[3]) {
    static const struct {
        uint16_t tag;
        uint32_t kind;
    } kPointers[3] = {{kTagExifIfd, kIfdExif}, {kTagInteropIfd, kIfdInterop}, {kTagGpsIfd, kIfdGps}};
    bool have[3] = {false, false, false};
    uint64_t where[3] = {0, 0, 0};
    for (uint32_t i = 0; i < table.count; ++i) {
        const IfdEntry e = ReadIfdEntry(view, table, i);
        for (int k = 0; k < 3; ++k) {
            // The first pointer of each kind counts; one outside the view is
            // none. An IFD (whose size the type table leaves unknown) is one
            // offset in the entry, as a LONG is, only when it is one value.
            if (e.tag != kPointers[k].tag || have[k] || e.count == 0) continue;
            if (e.type != kTiffLong && e.type != kTiffShort && e.type != kTiffIfd) continue;
            if (e.type == kTiffIfd ? e.count != 1 : !e.inLine) continue;
            // A SHORT pointer's first value is the field's high half in big-endian files and its
            // low half in little-endian ones, since `field` was read as one 32-bit number.
            const uint64_t at = e.type == kTiffShort ? (view.bigEndian ? e.field >> 16 : e.field & 0xFFFF) : e.field;
            if (at >= view.size) continue;
            have[k] = true;
            where[k] = at;
        }
    }
    int n = 0;
    for (int k = 0; k < 3; ++k) {
        if (!have[k] || !(wanted & kPointers[k].kind)) continue;
        // Output order is Exif, Interop, GPS. An Exif IFD gets kIfdAllKinds as its own mask, so
        // pointers inside it are filtered by that mask and not by the caller's.
        out[n++] = {where[k], kPointers[k].kind, kPointers[k].kind == kIfdExif ? uint32_t(kIfdAllKinds) : wanted};
    }
    return n;
}

}  // namespace

// Walks depth first from `start`, then along the link chain. It returns true only when the visitor
// stops the walk; a finished walk, an unreadable chain head or an exceeded byte budget all return
// false.
bool WalkTiffIfds(const TiffView& view, uint64_t start, const IfdWalkOptions& options, IfdVisitor visitor,
                  void* context) {
    IfdVisits visits;
    // Every IFD is pushed at most once per entry into `visits`, and each
    // entered IFD pushes at most three: the stack stays within this bound.
    PendingIfd stack[3 * kMaxIfdsPerWalk + 1];
    // The bytes of the IFDs entered (count, entries and link): a walk, like
    // a decoder, is paid by the bytes it reads, again where IFDs overlap,
    // and ends once it has read more than the view holds, which the IFDs of
    // a sound block never do.
    uint64_t paid = 0;
    uint64_t chainAt = start;
    uint32_t chainKind = options.startKind;
    bool chainGoes = true;
    while (chainGoes) {
        chainGoes = false;
        int depth = 0;
        stack[depth++] = {chainAt, chainKind, options.kindsWanted};
        bool chainHead = true;
        while (depth > 0) {
            const PendingIfd p = stack[--depth];
            IfdTable table;
            // An unreadable or repeated sub-IFD is skipped, but the same failure at a chain head
            // ends the walk.
            if (!visits.Enter(p.at) || !ReadIfdTable(view, p.at, &table)) {
                if (chainHead) return false;
                continue;
            }
            // Example: 10 entries with a link cost 2 + 120 + 4 = 126 bytes.
            paid += 2 + kEntryBytes * table.count + (table.hasNext ? 4 : 0);
            if (paid > view.size) return false;
            if (!visitor(context, p.kind, view, table)) return true;
            if (chainHead) {
                chainHead = false;
                // A link of 0 or one past the view ends the chain; every IFD after the first in
                // the chain is reported as kIfdThumbnail.
                if (options.followChain && table.hasNext && table.next != 0 && table.next < view.size) {
                    chainGoes = true;
                    chainAt = table.next;
                    chainKind = kIfdThumbnail;
                }
            }
            // Sub-IFDs hang off IFD0 and Exif IFDs only.
            if (p.kind != kIfdMain && p.kind != kIfdExif) continue;
            PendingIfd subs[3];
            const int n = SubIfds(view, table, p.wanted, subs);
            // Pushed in reverse so they are popped in SubIfds order, Exif first.
            for (int k = n - 1; k >= 0; --k) stack[depth++] = subs[k];
        }
    }
    return false;
}

namespace {

struct EntryWalk {
    uint8_t* data;
    IfdEntryCallback callback;
    void* context;
};

// Hands every usable entry to the callback except MakerNote and the three sub-IFD pointers; a
// false return from the callback stops the walk.
bool HandEntries(void* context, uint32_t kind, const TiffView& view, const IfdTable& table) {
    auto* w = static_cast<EntryWalk*>(context);
    for (uint32_t i = 0; i < table.count; ++i) {
        const IfdEntry e = ReadIfdEntry(view, table, i);
        if (!e.usable) continue;
        if (e.tag == kTagMakerNote || e.tag == kTagExifIfd || e.tag == kTagInteropIfd || e.tag == kTagGpsIfd)
            continue;
        // The value pointer is taken from the writable base `w->data`, at the same offset as in
        // the view.
        if (!w->callback(kind, e.tag, e.type, e.count, static_cast<size_t>(e.size), w->data + e.valueAt,
                         view.bigEndian ? 1 : 0, w->context))
            return false;
    }
    return true;
}

}  // namespace

// Walks one IFD and its sub-IFDs without following the chain; it returns 1 only when a callback
// stopped the walk.
int WalkIfd(uint8_t* tiff, size_t length, uint32_t ifd, int bigEndian, uint32_t kind, uint32_t kindsWanted,
            IfdEntryCallback callback, void* context) {
    if (!tiff || !callback) return 0;
    TiffView view;
    view.data = tiff;
    view.size = length;
    view.bigEndian = bigEndian != 0;
    IfdWalkOptions options;
    options.startKind = kind;
    options.kindsWanted = kindsWanted;
    options.followChain = false;
    EntryWalk walk{tiff, callback, context};
    return WalkTiffIfds(view, ifd, options, HandEntries, &walk) ? 1 : 0;
}

// The block must start with "Exif" and two zero bytes; all offsets are then relative to the TIFF
// header that follows, and the byte order is reported through bigEndian when it is non-null.
int WalkExifIfds(uint8_t* block, size_t length, uint32_t kindsWanted, IfdEntryCallback callback, void* context,
                 int* bigEndian) {
    static const uint8_t kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (!block || length < 6 || std::memcmp(block, kPrefix, 6) != 0) return 0;
    TiffView view;
    uint32_t ifd0;
    if (!OpenTiffView(block + 6, length - 6, &view, &ifd0)) return 0;
    if (bigEndian) *bigEndian = view.bigEndian ? 1 : 0;
    return WalkIfd(block + 6, length - 6, ifd0, view.bigEndian ? 1 : 0, kIfdMain, kindsWanted, callback, context);
}
