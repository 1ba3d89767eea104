/* Build-time tool: writes a square PNG of the given size from a larger or smaller PNG, for the
 * icon theme's sizes. The project's icon is pixel art: enlarging repeats pixels (it stays sharp,
 * as the icon's own large versions are drawn), shrinking averages them. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: png_resize input.png size output.png\n");
    return 2;
  }
  char* end = NULL;
  long size = strtol(argv[2], &end, 10);
  if (*argv[2] == '\0' || *end != '\0' || size < 1 || size > 4096) {
    fprintf(stderr, "png_resize: bad size '%s'\n", argv[2]);
    return 2;
  }
  GError* error = NULL;
  GdkPixbuf* source = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!source) {
    fprintf(stderr, "png_resize: %s\n", error->message);
    return 1;
  }
  int width = gdk_pixbuf_get_width(source), height = gdk_pixbuf_get_height(source);
  if (width != height) {
    fprintf(stderr, "png_resize: %s is %dx%d, not square\n", argv[1], width, height);
    return 1;
  }
  /* Icon themes want RGBA. */
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0);
  GdkInterpType filter = size >= width ? GDK_INTERP_NEAREST : GDK_INTERP_HYPER;
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(rgba, (int)size, (int)size, filter);
  if (!scaled || !gdk_pixbuf_save(scaled, argv[3], "png", &error, NULL)) {
    fprintf(stderr, "png_resize: %s\n", error ? error->message : "out of memory");
    return 1;
  }
  g_object_unref(scaled);
  g_object_unref(rgba);
  g_object_unref(source);
  return 0;
}
