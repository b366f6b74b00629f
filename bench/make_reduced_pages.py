#!/usr/bin/python3
"""Pages of every reader and bit depth for the reduced-load benchmark, drawn
and written by Pillow (and ImageMagick where Pillow writes no such file):
a photo-like page (gradients, shapes, fine texture) and a text page, at
1600 x 1200, and scanned pages of 2400 x 3200 ("scan-" names) for the kinds
scanners write. Icons hold at most 256 x 256 pixels.

    make_reduced_pages.py OUTDIR

Prints one file name a line, as written into OUTDIR.
"""
import os
import random
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFilter

W, H = 1600, 1200


def photo(W=W, H=H):
    rnd = random.Random(7)
    small = Image.new("RGB", (W // 4, H // 4))
    d = ImageDraw.Draw(small)
    for y in range(H // 4):
        t = y / (H // 4)
        d.line([(0, y), (W // 4, y)], fill=(int(60 + 150 * t), int(120 + 80 * t), int(220 - 120 * t)))
    for _ in range(60):
        x, y, r = rnd.randrange(W // 4), rnd.randrange(H // 4), rnd.randrange(4, 40)
        d.ellipse([x - r, y - r, x + r, y + r], fill=(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)))
    img = small.resize((W, H), Image.BICUBIC).filter(ImageFilter.GaussianBlur(2))
    noise = Image.effect_noise((W, H), 24).convert("RGB")
    return Image.blend(img, noise, 0.15)


def text_page(W=W, H=H):
    rnd = random.Random(3)
    img = Image.new("L", (W, H), 255)
    d = ImageDraw.Draw(img)
    words = ["picture", "viewer", "strip", "thumbnail", "page", "scan", "the", "of", "and", "letter"]
    for y in range(40, H - 40, 22):
        x = 60
        while x < W - 200:
            w = " ".join(rnd.choice(words) for _ in range(3))
            d.text((x, y), w, fill=0)
            x += 30 + 6 * len(w)
    return img


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rgb = photo()
    grey = rgb.convert("L")
    text = text_page()
    bits = text.convert("1", dither=Image.NONE)
    p256 = rgb.quantize(256)
    p16 = rgb.quantize(16)
    p4 = rgb.quantize(4)
    rgba = rgb.copy()
    rgba.putalpha(grey)
    written = []

    def save(name, img, **kw):
        img.save(os.path.join(out, name), **kw)
        written.append(name)

    def magick(name, *args, prefix="", source=None):
        src = os.path.join(out, "source.png")
        (source or rgb).save(src)
        subprocess.run(["convert", src, *args, prefix + os.path.join(out, name)], check=True)
        os.remove(src)
        written.append(name)

    save("bmp-1.bmp", bits)
    magick("bmp-4.bmp", "-colors", "16", "-type", "Palette", prefix="BMP3:")
    save("bmp-8.bmp", p256)
    magick("bmp-8-rle.bmp", "-colors", "200", "-type", "Palette", "-compress", "RLE", prefix="BMP3:")
    magick("bmp-16.bmp", "-define", "bmp:subtype=RGB565", prefix="BMP3:")
    save("bmp-24.bmp", rgb)
    save("bmp-32.bmp", rgba)
    save("png-1.png", bits)
    save("png-2.png", p4, bits=2)
    save("png-4.png", p16, bits=4)
    save("png-8-palette.png", p256)
    save("png-8-grey.png", grey)
    save("png-16-grey.png", grey.point(lambda v: v * 257, "I").convert("I;16"))
    save("png-8-grey-alpha.png", rgba.convert("LA"))
    save("png-24.png", rgb)
    magick("png-24-interlaced.png", "-interlace", "PNG")
    save("png-32.png", rgba)
    magick("png-48.png", "-depth", "16", prefix="PNG48:")
    magick("gif-1.gif", "-colors", "2")
    magick("gif-4.gif", "-colors", "16")
    save("gif-8.gif", p256)
    save("gif-8-interlaced.gif", p256, interlace=True)
    save("jpg-grey.jpg", grey, quality=90)
    save("jpg-colour.jpg", rgb, quality=90)
    magick("jpg-cmyk.jpg", "-colorspace", "CMYK", "-quality", "90")
    save("tif-1-g4.tif", bits, compression="group4")
    save("tif-1-none.tif", bits)
    magick("tif-2-grey.tif", "-colorspace", "Gray", "-depth", "2", "-compress", "None")
    magick("tif-4-grey.tif", "-colorspace", "Gray", "-depth", "4")
    save("tif-8-grey-lzw.tif", grey, compression="tiff_lzw")
    save("tif-8-palette.tif", p256)
    magick("tif-16-grey.tif", "-colorspace", "Gray", "-depth", "16", "-compress", "None")
    save("tif-24-lzw.tif", rgb, compression="tiff_lzw")
    save("tif-24-deflate.tif", rgb, compression="tiff_adobe_deflate")
    save("tif-24-packbits.tif", rgb, compression="packbits")
    save("tif-24-jpeg.tif", rgb, compression="jpeg", quality=90)
    magick("tif-24-planar.tif", "-interlace", "Plane", "-compress", "None")
    save("tif-32.tif", rgba, compression="tiff_lzw")
    magick("tif-32-cmyk.tif", "-colorspace", "CMYK", "-compress", "None")
    magick("tif-48.tif", "-depth", "16", "-compress", "None")
    save("pcx-1.pcx", bits)
    save("pcx-8.pcx", p256)
    save("pcx-24.pcx", rgb)
    save("tga-8.tga", grey)
    save("tga-8-rle.tga", grey, compression="tga_rle")
    save("tga-8-palette.tga", p256)
    magick("tga-16.tga", "-depth", "5")
    save("tga-24.tga", rgb)
    save("tga-24-rle.tga", rgb, compression="tga_rle")
    save("tga-32.tga", rgba)
    save("pnm-1.pbm", bits)
    save("pnm-8.pgm", grey)
    magick("pnm-16.pgm", "-colorspace", "Gray", "-depth", "16")
    save("pnm-24.ppm", rgb)
    magick("pnm-48.ppm", "-depth", "16")
    magick("psd-8-grey.psd", "-colorspace", "Gray")
    magick("psd-24.psd")
    icon = rgba.resize((256, 256))
    save("ico-32.ico", icon, sizes=[(256, 256)], bitmap_format="bmp")
    save("ico-png.ico", icon, sizes=[(256, 256)])
    magick("ico-8.ico", "-resize", "256x256!", "-colors", "200", "-type", "Palette", "-compress", "None")

    # Scanned pages: the reduction of a thumbnail of one is about 25x.
    scan_rgb = photo(2400, 3200)
    scan_text = text_page(2400, 3200)
    scan_bits = scan_text.convert("1", dither=Image.NONE)
    save("scan-tif-1-g4.tif", scan_bits, compression="group4")
    save("scan-tif-1-none.tif", scan_bits)
    save("scan-png-1.png", scan_bits)
    save("scan-bmp-1.bmp", scan_bits)
    save("scan-pnm-1.pbm", scan_bits)
    save("scan-png-8-grey.png", scan_text)
    save("scan-tif-8-grey-lzw.tif", scan_text, compression="tiff_lzw")
    save("scan-gif-8.gif", scan_rgb.quantize(256))
    save("scan-png-8-palette.png", scan_rgb.quantize(256))
    save("scan-bmp-4.bmp", scan_rgb.quantize(16))
    save("scan-jpg-colour.jpg", scan_rgb, quality=90)
    save("scan-tif-24-lzw.tif", scan_rgb, compression="tiff_lzw")
    save("scan-pnm-24.ppm", scan_rgb)
    for name in written:
        print(name)


if __name__ == "__main__":
    main()
