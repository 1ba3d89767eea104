/* Build-time tool: decodes a PNG into a C++ source holding its RGBA bytes
 * (not premultiplied, rows top to bottom, no padding), so the program carries
 * the icon as constant data and decodes nothing at run time. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: png2rgba input.png output.cpp [function]\n");
    return 2;
  }
  const char* function = argc == 4 ? argv[3] : "default_window_icon";
  GError* error = NULL;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!pixbuf) {
    fprintf(stderr, "png2rgba: %s\n", error->message);
    return 1;
  }
  int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  FILE* out = fopen(argv[2], "w");
  if (!out) return 1;
  fprintf(out, "// Generated from %s; do not edit.\n#include \"config/icon.h\"\n", argv[1]);
  fprintf(out, "namespace pivlo::config {\nnamespace {\nconst std::uint8_t kPixels[] = {");
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      unsigned alpha = channels == 4 ? p[3] : 255;
      fprintf(out, "%s%u,%u,%u,%u", (x % 4 == 0) ? "\n  " : "", p[0], p[1], p[2], alpha);
      if (!(y == height - 1 && x == width - 1)) fputc(',', out);
    }
  }
  fprintf(out, "};\n}  // namespace\n");
  fprintf(out, "Icon %s() { return Icon{kPixels, %d, %d}; }\n", function, width, height);
  fprintf(out, "}  // namespace pivlo::config\n");
  fclose(out);
  g_object_unref(pixbuf);
  return 0;
}
