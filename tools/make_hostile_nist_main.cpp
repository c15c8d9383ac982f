// Writes the ANSI/NIST-ITL transactions whose cost lies in their structure
// (tools/lib/bombs.h) into a folder, at the sizes the measurements use:
//   cnt_rs_20m.eft       Type-1 whose CNT is 20 MB of RS
//   cnt_rs_2m.eft        the same with 2 MB
//   field_rs_20m.eft     Type-2 field 2.003 of 20 MB of RS
//   field_us_20m.eft     the same with US
//   fields_4m.eft        Type-2 of four million empty fields (20 MB)
//   overflow14.eft       Type-14, HLL 1073764994, VLL 2147437309, BPX 64 and
//                        537552 bytes of DATA
//   records_10000.eft    10,000 Type-14 records of 8 x 8 gray pixels
//   records_10050.eft    10,050 of them (past the reader's 10,000)
//   wsq_records_50.eft   50 Type-4 records, each a 2000 x 2000 flat WSQ
//                        frame from 469 bytes
//   make_hostile_nist OUTPUT_FOLDER
#include <cstdio>
#include <string>

#include "bombs.h"

using lumora::bombs::save;

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_hostile_nist OUTPUT_FOLDER\n");
        return 2;
    }
    namespace n = lumora::bombs::nist;
    const std::string dir = std::string(argv[1]) + "/";
    constexpr size_t kMB = 1000000;
    const bool ok =
        save(dir + "cnt_rs_20m.eft", n::cnt_of_separators(20 * kMB)) &&
        save(dir + "cnt_rs_2m.eft", n::cnt_of_separators(2 * kMB)) &&
        save(dir + "field_rs_20m.eft", n::field_of_separators(20 * kMB, 0x1E)) &&
        save(dir + "field_us_20m.eft", n::field_of_separators(20 * kMB, 0x1F)) &&
        save(dir + "fields_4m.eft", n::many_fields(4 * kMB)) &&
        save(dir + "overflow14.eft", n::uncompressed_record(1073764994, 2147437309, 64, 537552)) &&
        save(dir + "records_10000.eft", n::many_records(10000)) &&
        save(dir + "records_10050.eft", n::many_records(10050)) &&
        save(dir + "wsq_records_50.eft", n::wsq_records(lumora::bombs::wsq_flat(2000, 2000), 2000, 2000, 50));
    if (!ok) {
        std::fprintf(stderr, "make_hostile_nist: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
