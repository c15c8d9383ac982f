/* A program outside Lumora's tree that links the installed image library:
 * reads an image (a WSQ print) and writes its gray pixels, width x height
 * bytes with no header, to OUT; prints the size, ppi and library version.
 *   consumer IN.wsq OUT.raw */
#include <lumora/lumora.h>

#include <stdio.h>

int main(int argc, char **argv)
{
    lumora_image *image = NULL;
    lumora_read_options options = {0};
    size_t bytes;
    FILE *out;
    if (argc != 3) {
        fprintf(stderr, "usage: consumer IN.wsq OUT.raw\n");
        return 2;
    }
    if (lumora_read_file(argv[1], &options, &image) != LUMORA_OK) {
        fprintf(stderr, "%s\n", lumora_last_error());
        return 1;
    }
    if (image->channels != 1) {
        fprintf(stderr, "%s: not a gray picture\n", argv[1]);
        lumora_image_free(image);
        return 1;
    }
    bytes = (size_t)image->width * (size_t)image->height;
    out = fopen(argv[2], "wb");
    if (!out || fwrite(image->pixels, 1, bytes, out) != bytes || fclose(out) != 0) {
        fprintf(stderr, "%s: cannot be written\n", argv[2]);
        lumora_image_free(image);
        return 1;
    }
    printf("%d x %d, %d ppi, lumora-image %s\n", image->width, image->height, image->ppi, lumora_version());
    lumora_image_free(image);
    return 0;
}
