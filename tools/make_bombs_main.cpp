// Writes the decompression bombs and the oversized images of the trust tests
// into a folder, at the sizes they were first reported with:
//   flat.wsq          WSQ, one-tap filters, nothing coded, SOF SIDE x SIDE
//   black_fli.cel     FLI with one "black" chunk, SIDE x SIDE
//   screen.gif        GIF, 1 x 1 image on a SIDE x SIDE logical screen
//   shared_rows.rgb   SGI run-length, every row pointing at one shared row
//   one_byte.bin/.txt Type-8 Group 4, one byte, geometry SIDE x SIDE
//   empty.jpc         JPEG 2000 code stream, SIDE x SIDE, nothing coded
//   wide.pgm          70000 x 2 (no TGA or SGI file can hold it)
//   tall.pgm          2 x 70000
//   make_bombs OUTPUT_FOLDER [SIDE]   (SIDE defaults to 16000)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bombs.h"

using lumora::bombs::save;

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_bombs OUTPUT_FOLDER [SIDE]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int side = argc == 3 ? std::atoi(argv[2]) : 16000;
    if (side < 1 || side > 65535) {
        std::fprintf(stderr, "make_bombs: SIDE must be 1 to 65535\n");
        return 2;
    }
    using namespace lumora::bombs;
    const std::string geometry = g4_geometry(side, side);
    const bool ok =
        save(dir + "/flat.wsq", wsq_flat(side, side)) && save(dir + "/black_fli.cel", fli_black(side, side)) &&
        save(dir + "/screen.gif", gif_tiny_image(side, side)) &&
        save(dir + "/shared_rows.rgb", sgi_shared_rows(side, side)) && save(dir + "/one_byte.bin", g4_one_byte()) &&
        save(dir + "/one_byte.txt", Bytes(geometry.begin(), geometry.end())) &&
        save(dir + "/empty.jpc", jpc_empty({static_cast<uint32_t>(side), static_cast<uint32_t>(side)})) &&
        save(dir + "/wide.pgm", pgm(70000, 2)) && save(dir + "/tall.pgm", pgm(2, 70000));
    if (!ok) {
        std::fprintf(stderr, "make_bombs: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
