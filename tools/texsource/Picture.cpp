/*
 * Picture.cpp - PNG through libpng and JPEG through libjpeg-turbo, both
 * read from memory and written to memory.
 *
 * Both libraries report fatal errors through callbacks that must not
 * return; they jump back to the call with setjmp, so nothing with a
 * destructor may live between the setjmp and the library calls.
 */
#include "TexSource.h"

#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

namespace texsource {

// Paletted pictures always report no alpha, since a palette entry holds only red, green and blue.
// Otherwise every fourth byte from offset 3 is an RGBA alpha byte, and the first one below 255
// ends the scan. An empty picture reports false.
bool Picture::HasAlpha() const
{
    if (paletted)
        return false;
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255)
            return true;
    return false;
}

// Each index selects a 3-byte palette entry, so index 5 copies palette bytes 15 to 17 and then
// gets alpha 255. Every index must address a whole entry. The PNG path ensures this by padding the
// palette to PALETTE_BYTES and zeroing indices past the real entries.
void Picture::ToRgba()
{
    if (!paletted)
        return;
    rgba.resize(indices.size() * 4);
    for (size_t i = 0; i < indices.size(); i++) {
        memcpy(&rgba[i * 4], &palette[(size_t)indices[i] * 3], 3);
        rgba[i * 4 + 3] = 255;
    }
    paletted = false;
    indices.clear();
    palette.clear();
}

bool Picture_IsPng(const uint8_t *data, size_t size)
{
    // Inputs shorter than the 8-byte signature are rejected before png_sig_cmp reads them.
    return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

bool Picture_IsJpeg(const uint8_t *data, size_t size)
{
    // A JPEG opens with the start-of-image marker FF D8, followed by the FF of the next marker.
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool Picture_Decode(const uint8_t *data, size_t size, Picture &out, std::string &error)
{
    // PNG is tried first. Each decoder checks the signature again, so either one may also be
    // called directly.
    if (Picture_IsPng(data, size))
        return Png_Decode(data, size, out, error);
    if (Picture_IsJpeg(data, size))
        return Jpeg_Decode(data, size, out, error);
    error = "neither a PNG nor a JPEG picture";
    return false;
}

/* ---- PNG ---- */

namespace {

// One instance serves as both libpng's I/O pointer and its error pointer. PngRead advances at
// through data, and PngFail fills message. An empty message means the failure gave no text.
struct PngInput {
    const uint8_t *data;
    size_t         size, at;
    char           message[160];
};

void PngRead(png_structp png, png_bytep to, png_size_t count)
{
    PngInput *in = (PngInput *)png_get_io_ptr(png);
    // Comparing against the bytes left, rather than at + count against size, cannot overflow.
    // png_error does not return, so the memcpy never reads past the end.
    if (count > in->size - in->at)
        png_error(png, "the file ends too early");
    memcpy(to, in->data + in->at, count);
    in->at += count;
}

void PngFail(png_structp png, png_const_charp text)
{
    PngInput *in = (PngInput *)png_get_error_ptr(png);
    snprintf(in->message, sizeof(in->message), "%s", text);
    // Control returns to the setjmp in PngDecodeGuarded or PngEncodeGuarded, which then return
    // false.
    png_longjmp(png, 1);
}

void PngWarn(png_structp, png_const_charp) {}

/* The decode proper: sizes and transforms are set after the header so one
   path gives either indices and palette or RGBA. */
bool PngDecodeInto(png_structp png, png_infop info, Picture &out, PngInput &in, std::vector<png_bytep> &rows)
{
    png_set_read_fn(png, &in, PngRead);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int         type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    if (w == 0 || h == 0 || w > (png_uint_32)PICTURE_SIDE_MAX || h > (png_uint_32)PICTURE_SIDE_MAX) {
        snprintf(in.message, sizeof(in.message), "a picture of %ux%u pixels is larger than %d on a side",
                 (unsigned)w, (unsigned)h, PICTURE_SIDE_MAX);
        return false;
    }
    /* Deflate packs at most 1032 bytes into one: a file too small to hold
       the rows it promises is cut short, found before any room is made
       for its pixels. */
    uint64_t rawRow = ((uint64_t)w * png_get_channels(png, info) * (unsigned)depth + 7) / 8;
    // The +1 counts each row's filter byte. Example: 1000x1000 RGB at 8 bits gives rawRow 3000 and
    // needs 3,001,000 inflated bytes. A 2000-byte file holds at most 2,064,000, so it is refused.
    if ((uint64_t)h * (rawRow + 1) > (uint64_t)in.size * 1032) {
        snprintf(in.message, sizeof(in.message), "the file ends too early");
        return false;
    }
    // The palette is kept only without a tRNS chunk, because per-entry transparency needs an alpha
    // channel that indices cannot carry.
    bool keepPalette = type == PNG_COLOR_TYPE_PALETTE && !png_get_valid(png, info, PNG_INFO_tRNS);
    // With interlace handling on, png_read_image runs every pass and fills complete rows.
    png_set_interlace_handling(png);
    if (keepPalette) {
        // Packing widens 1-, 2- and 4-bit indices to one byte per pixel.
        if (depth < 8)
            png_set_packing(png);
    } else {
        // These transforms turn palettes and low-depth grey into 8-bit samples and tRNS into
        // alpha. 16-bit samples are scaled to 8 bits, grey is widened to RGB, and an opaque alpha
        // is added only where none exists. Every path therefore ends at 4 bytes per pixel.
        png_set_expand(png);
        if (depth == 16)
            png_set_scale_16(png);
        if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    // Must follow all the png_set_ calls so that the row size reflects the transforms.
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    size_t pixelBytes = keepPalette ? 1 : 4;
    // The buffers below are sized on 1 or 4 bytes per pixel. For example, a 100-pixel RGBA row
    // must report 400 bytes, or nothing is read.
    if (rowBytes != (size_t)w * pixelBytes) {
        snprintf(in.message, sizeof(in.message), "an unexpected PNG row layout");
        return false;
    }
    // Only references live in this frame. The vectors belong to the caller, so a jump out of
    // png_read_image leaves no destructor unrun.
    std::vector<uint8_t> &pixels = keepPalette ? out.indices : out.rgba;
    pixels.resize((size_t)w * h * pixelBytes);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; y++)
        rows[y] = pixels.data() + (size_t)y * rowBytes;
    // An error partway through leaves out partly filled. Png_Decode then resets it.
    png_read_image(png, rows.data());
    // Reads the chunks after the image data, so damage there also fails the decode.
    png_read_end(png, nullptr);
    out.width = (int)w;
    out.height = (int)h;
    out.paletted = keepPalette;
    if (keepPalette) {
        png_colorp entries = nullptr;
        int        count = 0;
        png_get_PLTE(png, info, &entries, &count);
        // Entries past the file's palette stay zero, and count is capped at 256.
        out.palette.assign(PALETTE_BYTES, 0);
        for (int i = 0; i < count && i < 256; i++) {
            out.palette[(size_t)i * 3] = entries[i].red;
            out.palette[(size_t)i * 3 + 1] = entries[i].green;
            out.palette[(size_t)i * 3 + 2] = entries[i].blue;
        }
        // Example: with a 16-entry palette, index 200 becomes 0, so every index names a real
        // entry.
        for (uint8_t &index : out.indices)
            if (index >= count)
                index = 0;
    }
    return true;
}

/* Kept apart from PngDecodeInto so the jump lands in a frame without
   objects that have destructors; everything that allocates lives in the
   caller's frame. */
bool PngDecodeGuarded(png_structp png, png_infop info, Picture &out, PngInput &in, std::vector<png_bytep> &rows)
{
    // setjmp returns nonzero only when PngFail jumps back here.
    if (setjmp(png_jmpbuf(png)))
        return false;
    return PngDecodeInto(png, info, out, in, rows);
}

}

bool Png_Decode(const uint8_t *data, size_t size, Picture &out, std::string &error)
{
    // The reset means a failure never leaves an earlier picture in out. The failure path at 195
    // clears any partial fill as well.
    out = Picture();
    if (!Picture_IsPng(data, size)) {
        error = "not a PNG file";
        return false;
    }
    PngInput    in = { data, size, 0, "" };
    // Passing &in as the error pointer makes PngFail write into in.message.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &in, PngFail, PngWarn);
    png_infop   info = png ? png_create_info_struct(png) : nullptr;
    // A null png also yields a null info, so this one check covers both allocation failures.
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "out of memory for PNG";
        return false;
    }
    // With these limits set, libpng rejects oversized headers itself inside png_read_info.
    png_set_user_limits(png, PICTURE_SIDE_MAX, PICTURE_SIDE_MAX);
    // rows lives in this frame, outside the jump's reach, so its destructor runs normally after a
    // failure.
    std::vector<png_bytep> rows;
    bool ok = PngDecodeGuarded(png, info, out, in, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        error = std::string("damaged PNG: ") + (in.message[0] ? in.message : "unreadable");
        out = Picture();
    }
    return ok;
}

namespace {

// Each block that libpng emits is appended to the output vector.
void PngWrite(png_structp png, png_bytep from, png_size_t count)
{
    std::vector<uint8_t> *out = (std::vector<uint8_t> *)png_get_io_ptr(png);
    out->insert(out->end(), from, from + count);
}

void PngFlush(png_structp) {}

bool PngEncodeGuarded(png_structp png, png_infop info, int width, int height, int type, int depth,
                      const uint8_t *pixels, size_t rowBytes, const png_color *palette, int paletteSize)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // These calls can raise png_error, so they run under the guard.
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, depth, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette)
        png_set_PLTE(png, info, palette, paletteSize);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    // Rows are written one at a time at rowBytes stride, without interlacing.
    for (int y = 0; y < height; y++)
        png_write_row(png, pixels + (size_t)y * rowBytes);
    png_write_end(png, nullptr);
    return true;
}

}

bool Png_Encode(int width, int height, int channels, int depth, const uint8_t *pixels, const uint8_t *palette,
                int paletteSize, std::vector<uint8_t> &out)
{
    // Indexed by channel count from 1 to 4. Slot 0 is never used because channels below 1 are
    // refused.
    static const int types[5] = { 0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                  PNG_COLOR_TYPE_RGB_ALPHA };
    // A palette requires one 8-bit channel and 1 to 256 entries.
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4 || (depth != 8 && depth != 16) ||
        (palette && (channels != 1 || depth != 8 || paletteSize < 1 || paletteSize > 256)))
        return false;
    png_color entries[256];
    for (int i = 0; palette && i < paletteSize; i++)
        entries[i] = { palette[3 * i], palette[3 * i + 1], palette[3 * i + 2] };
    out.clear();
    // The write path still needs an error pointer for PngFail. The text it stores is never read.
    PngInput    quiet = { nullptr, 0, 0, "" };        /* the failure text goes nowhere */
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &quiet, PngFail, PngWarn);
    png_infop   info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    // Example: a 64-pixel RGBA row at 16 bits is 64 * 4 * 2 = 512 bytes. A paletted row is one
    // byte per pixel.
    bool ok = PngEncodeGuarded(png, info, width, height, palette ? PNG_COLOR_TYPE_PALETTE : types[channels], depth,
                               pixels, (size_t)width * channels * (depth / 8), palette ? entries : nullptr,
                               paletteSize);
    // On failure out may hold a partial stream, so callers must check the return value.
    png_destroy_write_struct(&png, &info);
    return ok;
}

/* ---- JPEG ---- */

namespace {

// manager must stay the first member, because cinfo->err points at it and JpegFail casts it back
// to the whole struct.
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf        jump;
    char           message[JMSG_LENGTH_MAX];
};

// format_message writes at most JMSG_LENGTH_MAX bytes into message before the jump.
void JpegFail(j_common_ptr cinfo)
{
    JpegError *e = (JpegError *)cinfo->err;
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}

/* A warning (a truncated or corrupt stream) is as fatal as an error: the
   library would otherwise fill the rest of the picture with grey. */
void JpegMessage(j_common_ptr cinfo, int level)
{
    // Negative levels are warnings. Zero and above are trace messages and are ignored.
    if (level < 0)
        JpegFail(cinfo);
}

bool JpegDecodeGuarded(jpeg_decompress_struct &cinfo, JpegError &err, const uint8_t *data, size_t size,
                       std::vector<uint8_t> &rgb, int &width, int &height)
{
    if (setjmp(err.jump))
        return false;
    // Creation runs under the guard, since it can fail through error_exit.
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    // TRUE makes a stream with tables but no image an error.
    jpeg_read_header(&cinfo, TRUE);
    // Sides are checked before jpeg_start_decompress allocates anything.
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > (JDIMENSION)PICTURE_SIDE_MAX ||
        cinfo.image_height > (JDIMENSION)PICTURE_SIDE_MAX) {
        snprintf(err.message, sizeof(err.message), "a picture of %ux%u pixels is larger than %d on a side",
                 (unsigned)cinfo.image_width, (unsigned)cinfo.image_height, PICTURE_SIDE_MAX);
        return false;
    }
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        snprintf(err.message, sizeof(err.message), "CMYK pictures are not taken (save it as RGB)");
        return false;
    }
    // The library converts YCbCr and grey to three bytes per pixel, which matches the rgb stride.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    width = (int)cinfo.output_width;
    height = (int)cinfo.output_height;
    rgb.resize((size_t)width * height * 3);
    // Each row pointer is derived from output_scanline, which jpeg_read_scanlines advances.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb.data() + (size_t)cinfo.output_scanline * width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Reads to the end marker, so damage there also fails the decode.
    jpeg_finish_decompress(&cinfo);
    return true;
}

}

bool Jpeg_Decode(const uint8_t *data, size_t size, Picture &out, std::string &error)
{
    out = Picture();
    if (!Picture_IsJpeg(data, size)) {
        error = "not a JPEG file";
        return false;
    }
    jpeg_decompress_struct cinfo;
    JpegError              err;
    // Both structs are zeroed before the guard, so jpeg_destroy_decompress, called on every path,
    // never meets uninitialised fields.
    memset(&cinfo, 0, sizeof(cinfo));
    memset(&err, 0, sizeof(err));
    // jpeg_std_error fills in defaults, so the two hooks must be replaced after it.
    cinfo.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = JpegFail;
    err.manager.emit_message = JpegMessage;
    std::vector<uint8_t> rgb;
    int                  width = 0, height = 0;
    // rgb, width and height live in this frame, so their destructors run normally after a jump.
    bool                 ok = JpegDecodeGuarded(cinfo, err, data, size, rgb, width, height);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        // out is already empty from the reset at the top.
        error = std::string("damaged JPEG: ") + (err.message[0] ? err.message : "unreadable");
        return false;
    }
    out.width = width;
    out.height = height;
    out.rgba.resize((size_t)width * height * 4);
    // Example: pixel 2 reads rgb bytes 6 to 8, writes rgba bytes 8 to 10, and sets alpha at byte
    // 11.
    for (size_t i = 0; i < (size_t)width * height; i++) {
        memcpy(&out.rgba[i * 4], &rgb[i * 3], 3);
        out.rgba[i * 4 + 3] = 255;
    }
    return true;
}

namespace {

bool JpegEncodeGuarded(jpeg_compress_struct &cinfo, JpegError &err, int width, int height, int channels,
                       const uint8_t *pixels, int quality, unsigned char **buffer, unsigned long *size)
{
    if (setjmp(err.jump))
        return false;
    jpeg_create_compress(&cinfo);
    // jpeg_mem_dest allocates and grows the buffer itself, reporting it through buffer and size.
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = channels;
    // jpeg_set_defaults depends on in_color_space, so it must come after that assignment.
    cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE keeps the quantisation tables within baseline limits.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The cast drops const only because libjpeg takes mutable row pointers.
        JSAMPROW row = (JSAMPROW)(pixels + (size_t)cinfo.next_scanline * width * channels);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

}

bool Jpeg_Encode(int width, int height, int channels, const uint8_t *pixels, int quality, std::vector<uint8_t> &out)
{
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3))
        return false;
    jpeg_compress_struct cinfo;
    JpegError            err;
    memset(&cinfo, 0, sizeof(cinfo));
    memset(&err, 0, sizeof(err));
    cinfo.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = JpegFail;
    // A null buffer makes jpeg_mem_dest allocate a new one.
    unsigned char *buffer = nullptr;
    unsigned long  size = 0;
    bool           ok = JpegEncodeGuarded(cinfo, err, width, height, channels, pixels, quality, &buffer, &size);
    jpeg_destroy_compress(&cinfo);
    // On failure out is left untouched. The buffer is freed on both paths, and free accepts
    // nullptr when allocation never happened.
    if (ok)
        out.assign(buffer, buffer + size);
    free(buffer);
    return ok;
}

}
