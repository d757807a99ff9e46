// Build-time tool: turns the window icon PNG into RGBA pixels compiled into the shell,
// so start-up decodes nothing and reads no file.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// Loads the PNG with gdk-pixbuf, gives it an alpha channel and writes a header holding its width,
// height and RGBA bytes, one source line per pixel row. The header is rewritten only when its text
// differs, so an unchanged icon leaves the file untouched.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ferrodoc-icon-rgba <icon.png> <out.h>\n");
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!loaded) {
    std::fprintf(stderr, "ferrodoc-icon-rgba: %s: %s\n", argv[1], error->message);
    return 1;
  }
  // With FALSE, an image without alpha gains an opaque channel, so every pixel is four bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);

  std::ostringstream out;
  out << "#pragma once\n// Generated from " << argv[1] << "\n#include <cstdint>\n"
      << "namespace ferrodoc {\ninline constexpr uint32_t kDefaultIconWidth = " << width
      << ";\ninline constexpr uint32_t kDefaultIconHeight = " << height
      << ";\ninline constexpr uint8_t kDefaultIconRgba[] = {";
  for (int y = 0; y < height; ++y) {
    out << "\n";
    // Reads width * 4 bytes per row, skipping any padding that rowstride adds after them.
    for (int x = 0; x < width * 4; ++x) out << int(pixels[y * stride + x]) << ",";
  }
  out << "\n};\n}  // namespace ferrodoc\n";
  g_object_unref(pixbuf);

  std::string text = out.str();
  std::ifstream existing(argv[2], std::ios::binary);
  std::string old((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
  if (old != text) std::ofstream(argv[2], std::ios::binary) << text;
  return 0;
}
