// imageinfo [--max-pixels N] FILE...: what the library reads from each file.
// A ".bin" file is read with the geometry of the ".txt" beside it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imagelib.h"
#include "type8/type8.h"

int main(int argc, char **argv)
{
    int first = 1;
    // The option counts only as the first argument. Given "--max-pixels N" and no file, first
    // becomes 3, equals argc, and the usage text follows.
    if (argc > 2 && std::strcmp(argv[1], "--max-pixels") == 0) {
        set_image_pixel_limit(std::atoll(argv[2]));
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: imageinfo [--max-pixels N] FILE...\n");
        return 2;
    }
    int failed = 0;
    for (int i = first; i < argc; ++i) {
        const size_t length = std::strlen(argv[i]);
        if (length > 4 && std::strcmp(argv[i] + length - 4, ".bin") == 0) {
            int compression = 0, width = 0, height = 0;
            // The geometry must be in place before read_image_file, whose arguments pass none in
            // for a .bin file.
            if (read_type8_geometry(argv[i], &compression, &width, &height) == TYPE8_GEOMETRY_OK)
                set_bin_image_params(width, height, compression);
        }
        int width = 0, height = 0;
        unsigned char *planes = nullptr;
        int status = read_image_file(argv[i], &width, &height, &planes);
        // Status 1 is the success value here. An image with a zero side counts as a failure too,
        // and the loop goes on to the next file.
        if (status != 1 || width == 0 || height == 0) {
            std::printf("%s: cannot be read (status %d)\n", argv[i], status);
            ++failed;
            continue;
        }
        std::printf("%s: %d x %d", argv[i], width, height);
        if (const char *comment = get_wsq_comment())
            std::printf(", ppi %d, implementation %d, comment \"%s\"", get_wsq_ppi(), get_wsq_implementation_number(),
                        comment);
        std::printf("\n");
    }
    // Exit status: 0 when every file was read, 1 when at least one failed, 2 for a usage error.
    return failed ? 1 : 0;
}
