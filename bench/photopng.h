// Genuine PNG pictures for the PNG benchmarks: a photograph-like picture
// (smooth areas and noise) written as PPM and compressed by netpbm's
// pnmtopng, in the temporary folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench_support {

inline std::string TempDir() { return std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp"; }

// Writes the picture of `width` x `height` (Adam7 when `interlaced`) to the
// file `name` in the temporary folder; its path, or "" when pnmtopng is
// missing or failed.
inline std::string MakePhotoPng(const std::string& name, int width, int height, bool interlaced) {
    const std::string ppm = TempDir() + "/" + name + ".ppm", png = TempDir() + "/" + name;
    FILE* f = std::fopen(ppm.c_str(), "wb");
    if (!f) return {};
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    uint32_t seed = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28) - 8;
            const int px[3] = {(x * 255 / width + noise) & 255, (y * 255 / height + noise) & 255,
                               ((x + y) / 16 * 37) & 255};
            for (int c : px) std::fputc(c, f);
        }
    std::fclose(f);
    const std::string cmd = std::string("pnmtopng ") + (interlaced ? "-interlace " : "") + "'" + ppm + "' > '" +
                            png + "' 2>/dev/null";
    const bool ok = std::system(cmd.c_str()) == 0;
    std::remove(ppm.c_str());
    return ok ? png : std::string();
}

}  // namespace bench_support
