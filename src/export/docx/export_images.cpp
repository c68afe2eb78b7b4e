/*
 * Recognises a picture by its first bytes and returns its size with PNG bytes. PNG input passes a
 * chunk check and is kept byte for byte, while JPEG and WebP are decoded into an RGBA buffer and
 * encoded from there. Each path tests the declared size against the same limits before it
 * allocates pixels or copies the file. A refused picture ends as an empty optional without a
 * reason, and nothing is kept between calls.
 */
#include "export/docx/export_images.hpp"

#include <png.h>
#include <zlib.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace ostrel::chat_export {
namespace {

// Rows have no padding, so row y starts at y * width * 4; both decoders fill the buffer that way
// and encode_png relies on it.
struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<unsigned char> pixels;  // 4 bytes a pixel
};

// The product is taken in 64 bits after the sides are tested, so it can't wrap. At a width of
// 16,384, a height of 2,441 gives 39,993,344 pixels and passes, while 2,442 gives 40,009,728 and
// is refused.
bool within_bounds(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

// `manager` must stay the first member: libjpeg holds only a pointer to it, and jpeg_fail casts
// that pointer back to the whole struct to reach `jump`.
struct JpegErrorExit {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg's error_exit must not return, and the default one ends the process. Jumping back into
// decode_jpeg turns a fatal error into an empty result.
void jpeg_fail(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegErrorExit*>(info->err);
  std::longjmp(error->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

std::optional<Rgba> decode_jpeg(std::string_view bytes) {
  jpeg_decompress_struct info;
  JpegErrorExit error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_fail;
  error.manager.emit_message = jpeg_quiet;
  // Everything the jump can skip past lives outside this frame's locals that
  // need destructors: the pixel buffer is reached through a pointer.
  auto* rgba = new Rgba();
  // Yields 0 at first and 1 when jpeg_fail jumps here. `rgba` isn't reassigned after this point,
  // so the pointer is still valid to delete on the second return.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    delete rgba;
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (!within_bounds(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    delete rgba;
    return std::nullopt;
  }
  // Has to follow jpeg_read_header, which sets a default colour space, and precede
  // jpeg_start_decompress, which acts on the choice.
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  rgba->width = info.output_width;
  rgba->height = info.output_height;
  rgba->pixels.resize(static_cast<std::size_t>(rgba->width) * rgba->height * 4);
  while (info.output_scanline < info.output_height) {
    unsigned char* row = rgba->pixels.data() + static_cast<std::size_t>(info.output_scanline) * rgba->width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::optional<Rgba> out(std::move(*rgba));
  delete rgba;
  return out;
}

std::optional<Rgba> decode_webp(std::string_view bytes) {
  int width = 0;
  int height = 0;
  auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!WebPGetInfo(data, bytes.size(), &width, &height)) return std::nullopt;
  if (!within_bounds(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) return std::nullopt;
  Rgba rgba{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  rgba.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  if (!WebPDecodeRGBAInto(data, bytes.size(), rgba.pixels.data(), rgba.pixels.size(), width * 4)) return std::nullopt;
  return rgba;
}

// PNG numbers are big-endian: 00 00 00 0D gives 13. Going through unsigned char stops bytes from
// 0x80 up being sign-extended. The caller must ensure four bytes exist at `at`.
std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

// Walks the chunks of a PNG: the header first and within bounds, every chunk
// whole with a matching checksum, image data present, the end chunk last. A
// truncated or damaged download fails here.
std::optional<PngPicture> checked_png(std::string_view bytes) {
  constexpr std::size_t kSignature = 8;
  std::size_t at = kSignature;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_data = false;
  for (bool first = true;; first = false) {
    if (bytes.size() - at < 12) return std::nullopt;
    std::uint32_t length = read_u32(bytes, at);
    // A chunk takes 12 bytes besides its data: length, type and checksum, 4 each. The check above
    // guarantees those 12, so this subtraction can't wrap.
    if (length > bytes.size() - at - 12) return std::nullopt;
    std::string_view type = bytes.substr(at + 4, 4);
    std::string_view checked = bytes.substr(at + 4, 4 + std::size_t{length});
    auto crc = crc32(0L, reinterpret_cast<const Bytef*>(checked.data()), static_cast<uInt>(checked.size()));
    if (crc != read_u32(bytes, at + 8 + length)) return std::nullopt;
    if (first) {
      if (type != "IHDR" || length != 13) return std::nullopt;
      width = read_u32(bytes, at + 8);
      height = read_u32(bytes, at + 12);
      if (!within_bounds(width, height)) return std::nullopt;
    }
    if (type == "IDAT") has_data = true;
    // The 13-byte header chunk, for example, moves `at` from 8 to 33.
    at += 12 + std::size_t{length};
    if (type == "IEND") break;
  }
  if (!has_data) return std::nullopt;
  return PngPicture{width, height, std::string(bytes)};
}

std::optional<std::string> encode_png(const Rgba& rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = rgba.width;
  image.height = rgba.height;
  image.format = PNG_FORMAT_RGBA;
  image.flags = PNG_IMAGE_FLAG_FAST;
  png_alloc_size_t size = 0;
  // With no buffer this call only works out the size; the second one writes the bytes. A row
  // stride of 0 means tightly packed rows.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.pixels.data(), 0, nullptr)) return std::nullopt;
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.pixels.data(), 0, nullptr)) return std::nullopt;
  out.resize(size);
  return out;
}

}  // namespace

std::optional<PngPicture> decode_picture_as_png(std::string_view bytes) {
  std::optional<Rgba> rgba;
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) {
    // A PNG whose chunks are all there and intact is stored as it came:
    // decoding and encoding it again would cost far more than the package.
    return checked_png(bytes);
  } else if (starts_with(bytes, "\xff\xd8\xff")) {
    rgba = decode_jpeg(bytes);
  } else if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") {
    rgba = decode_webp(bytes);
  }
  // Also taken when no known signature matched, since `rgba` then stayed empty.
  if (!rgba) return std::nullopt;
  auto png = encode_png(*rgba);
  if (!png) return std::nullopt;
  return PngPicture{rgba->width, rgba->height, std::move(*png)};
}

}  // namespace ostrel::chat_export
