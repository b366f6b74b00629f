// ZipInput and its minizip file-function table.
#include "zipinput.h"

#include <cstdlib>
#include <cstring>

#include <minizip/unzip.h>

#include "imagelib/fileio.h"
#include "zip/zip.h"
#include "zip/zipfs.h"

ZipInput* ZipInputOpen(const void* source, uint32_t length, int kind, uint32_t* error) {
    *error = kZipOk;
    // The kind is checked before the source, so an unknown kind gives kZipBadArguments even when
    // source is null, while a null name gives kZipCannotOpen.
    if (kind != kZipKindHandle && kind != kZipKindFileName && kind != kZipKindMemory) {
        *error = kZipBadArguments;
        return nullptr;
    }
    if (!source) {
        *error = kind == kZipKindFileName ? kZipCannotOpen : kZipBadArguments;
        return nullptr;
    }
    // calloc zeroes the record, so ownedStream, closed, initialOffset and end start at 0; a memory
    // source keeps them so, since seeks there use the block's size.
    auto* in = static_cast<ZipInput*>(std::calloc(1, sizeof(ZipInput)));
    if (!in) {
        *error = kZipNoMemory;
        return nullptr;
    }
    FileSource from;
    if (kind == kZipKindMemory) {
        if (length == 0) {  // no room for even an end record
            std::free(in);
            *error = kZipCannotOpen;
            return nullptr;
        }
        InitMemorySource(&from, static_cast<const uint8_t*>(source), length);
        in->canSeek = 1;
    } else {
        FILE* stream = static_cast<FILE*>(const_cast<void*>(source));
        if (kind == kZipKindFileName) {
            stream = in->ownedStream = OpenWidePath(static_cast<const wchar_t*>(source), "rb");
            if (!stream) {
                std::free(in);
                *error = kZipCannotOpen;
                return nullptr;
            }
        }
        InitFileSource(&from, nullptr);
        from.stream = stream;
        // When the stream cannot seek, ZipStreamCanSeek has already set initialOffset to 0, and
        // end keeps calloc's zero.
        in->canSeek = ZipStreamCanSeek(stream, &in->initialOffset, &in->end) ? 1 : 0;
    }
    // A stream handed in, or opened here, is kept open by the file record.
    in->data = OpenPictureFile(&from, kOpenReadBinary);
    if (!in->data) {
        // Only a stream opened here by name is closed; a handed-in stream stays the caller's.
        if (in->ownedStream) std::fclose(in->ownedStream);
        std::free(in);
        *error = kZipNoMemory;
        return nullptr;
    }
    return in;
}

uint32_t ZipInputRead(void* buffer, uint32_t itemSize, uint32_t itemCount, ZipInput* source) {
    if (!source || itemSize == 0 || source->closed) return 0;
    // The product is taken in 64 bits so it cannot wrap: 0x10000 * 0x10000 is 2^32, which is
    // refused rather than wrapping to a read of 0 bytes.
    const uint64_t wanted = uint64_t(itemSize) * itemCount;
    if (wanted > 0xFFFFFFFFu) return 0;
    // A partial item is dropped: 10 bytes read with itemSize 4 gives 2.
    return uint32_t(ReadFileBytes(source->data, buffer, size_t(wanted))) / itemSize;
}

int ZipInputSeek(ZipInput* source, uint64_t offset, int origin) {
    if (!source || source->closed) return -1;
    PictureFile* f = source->data;
    const bool memory = f->memory != nullptr;
    if (!memory && !source->canSeek) return 29;
    if (origin < 0 || origin > 2) return memory ? -1 : 19;
    // minizip seeks past a field whose length runs beyond the archive: a
    // stream would accept that and read nothing there, a block could not;
    // both refuse it.
    const uint64_t start = memory ? 0 : source->initialOffset;
    const uint64_t end = memory ? f->memorySize : source->end;
    const int64_t here = TellPictureFile(f);
    // Origin 1 uses the absolute position from the file layer, while origin 0 starts at
    // initialOffset. For a stream opened at 100 that ended at 500, origin 0 with offset 50 goes to
    // 150, and origin 2 allows only offset 0.
    const uint64_t base = origin == 0 ? start : origin == 1 ? uint64_t(here < 0 ? 0 : here) : end;
    // The test is written as offset > end - base so that base + offset cannot overflow.
    if (base > end || offset > end - base) return -1;
    return SeekPictureFile(f, int64_t(base + offset), SEEK_SET) == 0 ? 0 : -1;
}

uint64_t ZipInputTell(ZipInput* source) {
    if (!source || source->closed) return 0;
    if (!source->data->memory && !source->canSeek) return 0;
    const int64_t at = TellPictureFile(source->data);
    // Positions are given relative to where the source began: absolute 150 with initialOffset 100
    // reports 50, and a position before the start reports 0.
    if (at < 0 || uint64_t(at) < source->initialOffset) return 0;
    return uint64_t(at) - source->initialOffset;
}

int ZipInputError(ZipInput* source) {
    // Only a failed read counts: minizip's probing seeks may fail harmlessly.
    return source && !source->closed && source->data->stream && std::ferror(source->data->stream) ? 1 : 0;
}

int ZipInputClose(ZipInput* source) {
    if (!source) return -1;
    // The closed flag makes a second close harmless, since minizip closes through CloseCallback
    // and ZipInputFree closes again.
    if (!source->closed) {
        ClosePictureFile(source->data);
        source->data = nullptr;
        if (source->ownedStream) std::fclose(source->ownedStream);
        source->ownedStream = nullptr;
    }
    source->closed = 1;
    return 0;
}

void ZipInputFree(ZipInput* source) {
    if (!source) return;
    ZipInputClose(source);
    std::free(source);
}

// ---------------------------------------------------------------------------
// minizip's callbacks.

namespace {

// The path handed to minizip is the ZipInput itself, so it is returned unchanged as the stream
// handle.
voidpf ZCALLBACK OpenCallback(voidpf, const void* path, int) { return const_cast<void*>(path); }

uLong ZCALLBACK ReadCallback(voidpf, voidpf stream, void* buffer, uLong size) {
    return ZipInputRead(buffer, 1, uint32_t(size), static_cast<ZipInput*>(stream));
}

// Every write reports 0 bytes, since this source only reads.
uLong ZCALLBACK WriteCallback(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellCallback(voidpf, voidpf stream) { return ZipInputTell(static_cast<ZipInput*>(stream)); }

long ZCALLBACK SeekCallback(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    return ZipInputSeek(static_cast<ZipInput*>(stream), offset, origin);
}

int ZCALLBACK CloseCallback(voidpf, voidpf stream) { return ZipInputClose(static_cast<ZipInput*>(stream)); }

int ZCALLBACK ErrorCallback(voidpf, voidpf stream) { return ZipInputError(static_cast<ZipInput*>(stream)); }

}  // namespace

void FillZipInputFunctions(zlib_filefunc64_def_s* functions) {
    functions->zopen64_file = OpenCallback;
    functions->zread_file = ReadCallback;
    functions->zwrite_file = WriteCallback;
    functions->ztell64_file = TellCallback;
    functions->zseek64_file = SeekCallback;
    functions->zclose_file = CloseCallback;
    functions->zerror_file = ErrorCallback;
    // No callback reads the opaque pointer.
    functions->opaque = nullptr;
}
