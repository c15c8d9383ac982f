// imageinfo FILE...: what the library reads from each file.
#include <cstdio>

#include "imagelib.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: imageinfo FILE...\n");
        return 2;
    }
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        int width = 0, height = 0;
        unsigned char *planes = nullptr;
        int status = read_image_file(argv[i], &width, &height, &planes);
        if (status != 1 || width == 0 || height == 0) {
            std::printf("%s: cannot be read (status %d)\n", argv[i], status);
            ++failed;
            continue;
        }
        std::printf("%s: %d x %d", argv[i], width, height);
        if (const char *comment = get_wsq_comment())
            std::printf(", ppi %d, implementation %d, comment \"%s\"", get_wsq_ppi(),
                        get_wsq_implementation_number(), comment);
        std::printf("\n");
    }
    return failed ? 1 : 0;
}
