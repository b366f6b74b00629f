// One archive, three ways in: a block of memory, a file by name and an open
// stream of that file. Each must give the same answer: the open's result,
// the item count, every item's record and result, and what each item
// extracts to, piece by piece.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/fileio.h"
#include "tempfiles.h"
#include "zip/zipreader.h"
#include "zip_fuzz.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

constexpr int32_t kMaxItems = 32;
constexpr size_t kOutputBudget = 1u << 20;  // bytes extracted per way

// Everything the reader says about the archive, in order.
std::vector<uint8_t> Answers(ZipHandle* h) {
    std::vector<uint8_t> out;
    const auto word = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    const auto code = [&word](uint32_t r) {
        Check(fuzzing::IsZipReaderCode(r));
        word(r);
    };
    code(LastZipReaderResult);
    if (!h) return out;
    ZipItem all;
    code(GetZipItem(h, -1, &all));
    word(uint32_t(all.index));
    const int32_t count = all.index < kMaxItems ? all.index : kMaxItems;
    std::vector<uint8_t> piece(997);
    size_t budget = kOutputBudget;
    for (int32_t i = 0; i < count; ++i) {
        ZipItem item;
        std::memset(&item, 0, sizeof item);
        const uint32_t got = GetZipItem(h, i, &item);
        code(got);
        if (got == kZipOk) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&item);
            out.insert(out.end(), bytes, bytes + sizeof item);
        }
        for (;;) {
            const uint32_t r = UnzipItemToMemory(h, i, piece.data(), uint32_t(piece.size()));
            code(r);
            if (r != kZipMoreData) break;
            out.insert(out.end(), piece.begin(), piece.end());
            if (budget < piece.size()) break;
            budget -= piece.size();
        }
    }
    Check(CloseZipReader(h) == kZipOk);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20) || fuzzing::ScratchStem().empty()) return 0;
    const std::wstring path = fuzzing::ScratchStem() + L".zip";
    if (!fuzzing::WriteScratchFile(path, data, size)) return 0;
    // Odd sizes carry a password, so encrypted items get decrypted too.
    const char* password = (size & 1) ? "pw" : nullptr;
    const std::vector<uint8_t> fromMemory = Answers(OpenZipMemory(data, uint32_t(size), password));
    Check(Answers(OpenZipFile(path.c_str(), password)) == fromMemory);
    if (FILE* stream = OpenWidePath(path.c_str(), "rb")) {
        Check(Answers(OpenZipSource(stream, 0, kZipKindHandle, password)) == fromMemory);
        std::fclose(stream);
    }
    DeletePictureFile(path.c_str());
    return 0;
}
