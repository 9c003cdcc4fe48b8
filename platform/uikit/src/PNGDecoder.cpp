// PNG decoding with libpng. libpng reports errors by longjmp, so everything
// with a destructor lives in the caller's frame (decodePNG) and the function
// that sets the jump point (readInto) holds only plain values.
#include "PNGDecoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace uikit::detail {
namespace {

struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->offset) png_error(png, "truncated PNG data");
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

void failQuietly(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

// Images larger than this are refused rather than allocated: a corrupt header
// must not make us reserve gigabytes.
constexpr std::uint32_t maximumSide = 16384;

struct Target {
    std::vector<std::uint8_t>* pixels;
    std::vector<png_bytep>* rows;
    std::uint32_t width;
    std::uint32_t height;
};

// Reads the header, sizes the caller's buffers, then reads the pixels.
// Answers false for every failure, including those libpng jumps out of.
bool readInto(png_structp png, png_infop info, Target* target) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > maximumSide || height > maximumSide) return false;

    int colorType = png_get_color_type(png, info);
    int bitDepth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) return false;

    target->width = width;
    target->height = height;
    target->pixels->resize(static_cast<std::size_t>(width) * height * 4);
    target->rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y) (*target->rows)[y] = target->pixels->data() + std::size_t(y) * width * 4;
    png_read_image(png, target->rows->data());
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

std::optional<DecodedImage> decodePNG(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, ignoreWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    MemoryReader reader{bytes.data(), bytes.size(), 0};
    png_set_read_fn(png, &reader, readFromMemory);

    DecodedImage image;
    std::vector<png_bytep> rows;
    Target target{&image.rgba, &rows, 0, 0};
    bool ok = readInto(png, info, &target);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return std::nullopt;
    image.width = target.width;
    image.height = target.height;
    return image;
}

}  // namespace uikit::detail
