/* A program outside Lumora's tree that links the installed image library:
 * decodes a WSQ file and writes its gray pixels, width x height bytes with
 * no header, to OUT; prints the size, ppi and library version.
 *   consumer IN.wsq OUT.raw */
#include <lumora/imagelib.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: consumer IN.wsq OUT.raw\n");
        return 2;
    }
    FILE *in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    unsigned char *bytes = NULL;
    long length = 0;
    if (fseek(in, 0, SEEK_END) == 0 && (length = ftell(in)) > 0 && fseek(in, 0, SEEK_SET) == 0)
        bytes = malloc((size_t)length);
    if (!bytes || fread(bytes, 1, (size_t)length, in) != (size_t)length) {
        fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    fclose(in);

    unsigned char *gray = NULL;
    char *comment = NULL;
    int width = 0, height = 0, ppi = 0;
    int status = decode_wsq_from_memory(bytes, (int)length, &gray, &width, &height, &ppi, &comment);
    free(bytes);
    if (status != IMAGELIB_WSQ_DECODED) {
        fprintf(stderr, "%s: %s\n", argv[1], imagelib_status_text(IMAGELIB_SUBSYSTEM_WSQ, status));
        return 1;
    }
    FILE *out = fopen(argv[2], "wb");
    if (!out || fwrite(gray, 1, (size_t)width * height, out) != (size_t)width * height ||
        fclose(out) != 0) {
        fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 1;
    }
    printf("%d x %d, %d ppi, lumora-image %s\n", width, height, ppi, imagelib_version());
    free(gray);
    free(comment);
    return 0;
}
