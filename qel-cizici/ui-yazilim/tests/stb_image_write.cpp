// stb's PNG writer, compiled once for the comparison test.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
