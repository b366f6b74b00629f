// The ZIP layer's file helpers over imagelib's file layer.
#include "zipfs.h"

#include <new>
#include <string>

#include "imagelib/fileio.h"
#include "imagelib/textutil.h"

FILE* ZipOpenReplacement(const wchar_t* path, FileReplacement** replacement, FileReplacement::Links links) {
    *replacement = nullptr;
    // A null or empty path fails with *replacement already cleared by the line above, so the
    // caller never sees a stale pointer.
    if (!path || !*path) return nullptr;
    const std::wstring target = NativeSeparators(path);
    auto* r = new (std::nothrow) FileReplacement;
    if (!r) return nullptr;
    FILE* f = nullptr;
    // Begin chooses the route: kReady opens the new file at the temporary path beside the target;
    // kNotAFile opens the target itself and drops the record, leaving *replacement null; any other
    // result fails below.
    switch (r->Begin(target, L"zp", links)) {
        case FileReplacement::kReady:
            f = OpenWidePath(r->temp().c_str(), "wb");
            break;
        case FileReplacement::kNotAFile:
            f = OpenWidePath(target.c_str(), "wb");
            delete r;
            return f;
        default:
            break;
    }
    if (!f) {
        delete r;
        return nullptr;
    }
    *replacement = r;
    return f;
}

int ZipEndReplacement(FileReplacement** replacement, bool keep) {
    if (!*replacement) return 0;
    // Only keep with a failed Commit gives -1; the record is deleted either way.
    const int result = keep && (*replacement)->Commit() != 0 ? -1 : 0;
    delete *replacement;  // removes a new file not committed
    *replacement = nullptr;
    return result;
}

bool ZipPathIsFolder(const wchar_t* path) {
    WideFileInfo info;
    return StatWidePath(path, &info) == 0 && info.isFolder;
}

bool ZipStreamCanSeek(FILE* stream, uint64_t* position, uint64_t* end) {
    *position = 0;
    // Only regular files count: on some systems a seek on a pipe "succeeds".
    if (!stream || !StreamIsRegularFile(stream) || SeekStream64(stream, 0, SEEK_CUR) != 0) return false;
    const int64_t at = TellStream64(stream);
    if (at < 0) return false;
    *position = static_cast<uint64_t>(at);
    // A null end skips the seek to the end, so the stream is never moved.
    if (!end) return true;
    if (SeekStream64(stream, 0, SEEK_END) != 0) return false;
    const int64_t last = TellStream64(stream);
    // The stream goes back to where it stood before the result is reported: opened at 100 with 500
    // bytes gives *position 100 and *end 500, and the stream stays at 100.
    if (SeekStream64(stream, at, SEEK_SET) != 0 || last < at) return false;
    *end = static_cast<uint64_t>(last);
    return true;
}
