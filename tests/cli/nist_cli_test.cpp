// lumora-cli nist list / extract and info on the transaction fixtures of
// tests/data/nist: the listing against the manifest their writer made, kept
// streams against the embedded bytes, converted images (read back by
// ImageMagick) against their sources, damaged files record by record, and
// texts with control characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "bombs.h"
#include "nist_fixtures.h"

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;
using namespace imagelib::nist;

// Result of one lumora-cli run. code stays -1 when system() reports no normal exit. A crash that
// the shell reports as 128 plus the signal number also differs from the 0 and 1 the tests expect.
struct CliRun {
    int code = -1;
    std::string out, err;
};

// Binary mode keeps every byte as written, which the exact comparisons need. A file that can't be
// opened gives the same empty string as an empty file.
std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Single quotes make the shell take the text literally, spaces and newlines included;
// ControlCharactersAreEscaped passes a file name with a newline this way. The text itself must
// hold no single quote, since that would end the quoting.
std::string quoted(const std::string &s) { return "'" + s + "'"; }

// Runs the program through the shell and returns its exit code and both outputs. arguments goes
// into the command as it stands, so callers wrap their paths in quoted(). The two capture files
// lie in scratch itself, so tests that list the output folder use a subfolder of it.
CliRun cli(const std::string &arguments, const TempDir &scratch)
{
    const std::string out = scratch.file(".out"), err = scratch.file(".err");
    // Standard input comes from /dev/null, so a command that reads it meets the end of input at
    // once instead of waiting for a terminal.
    const int status =
        std::system((quoted(LUMORA_CLI_PATH) + " " + arguments + " </dev/null >" + out + " 2>" + err).c_str());
    CliRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

std::string fixturePath(const std::string &name) { return data_path("nist/" + name).string(); }

// A parse error is recorded without ending the test. The object is then empty, so the caller's
// later look-ups fail as well instead of crashing.
QJsonObject jsonLine(const std::string &line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    return doc.object();
}

// Maps a coding of the manifest to the word the program prints. at() throws on a coding the table
// lacks, so a new one in the manifest fails the test until its word is added. The "-" of records
// without an image is not in the table, and callers skip those rows first.
const char *compressionWord(const std::string &coding)
{
    static const std::map<std::string, const char *> kWords = {
        {"NONE", "uncompressed"}, {"WSQ", "WSQ"},
        {"PNG", "PNG"},           {"JPEGB", "JPEG"},
        {"JP2", "JPEG 2000"},     {"JP2L", "lossless JPEG 2000"},
        {"G4", "Group 4"},        {"VECTOR", "pen vectors"},
    };
    return kWords.at(coding);
}

// The rows of one fixture in manifest order, read anew at each call. An unknown file name gives an
// empty list, with which a loop over the rows would check nothing.
std::vector<ManifestRow> rowsOf(const std::string &file)
{
    std::vector<ManifestRow> rows;
    for (const ManifestRow &m : load_manifest())
        if (m.file == file)
            rows.push_back(m);
    return rows;
}

// The one file in folder whose name starts with prefix and ends with ext
// (any ext when empty); empty when there is none or more than one.
fs::path fileStarting(const fs::path &folder, const std::string &prefix, const std::string &ext = "")
{
    fs::path found;
    int n = 0;
    for (const auto &e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // rfind with position 0 matches at the start only. Without ext the .txt files are passed
        // over, because a headerless stream is written as a pair: signatures_02_type8_idc1.bin and
        // .txt would otherwise count as two matches and give an empty path.
        if (name.rfind(prefix, 0) == 0 &&
            (ext.empty() ? e.path().extension() != ".txt" : e.path().extension() == ext)) {
            found = e.path();
            ++n;
        }
    }
    return n == 1 ? found : fs::path();
}

// The start of an extracted file's name: "signatures.eft" and 2 give "signatures_02_". The index
// has at least two digits, and the closing underscore keeps record 10 from matching a file of
// record 100.
std::string prefixFor(const std::string &file, size_t index)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "_%02zu_", index);
    return fs::path(file).stem().string() + buf;
}

// Each NistCliFileTest runs once for each of these; a further intact fixture also needs its rows
// in the manifest.
const char *const kIntactFiles[] = {"tenprint.eft", "fingers14.eft", "faces.eft", "signatures.eft"};

class NistCliFileTest : public ::testing::TestWithParam<const char *> {};

// Checks the JSON listing against the manifest row by row. The counts are asserted equal first, so
// the rows cover every listed record and no index falls outside the array.
TEST_P(NistCliFileTest, ListJsonHasEveryRecord)
{
    TempDir dir;
    const std::string file = GetParam();
    const CliRun r = cli("nist list --json --fields " + quoted(fixturePath(file)), dir);
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonObject o = jsonLine(r.out);
    const QJsonArray records = o["records"].toArray();
    const auto rows = rowsOf(file);
    ASSERT_EQ(size_t(records.size()), rows.size());
    for (const ManifestRow &m : rows) {
        SCOPED_TRACE(m.index);
        const QJsonObject rec = records[qsizetype(m.index)].toObject();
        EXPECT_EQ(rec["type"].toInt(), m.type);
        // A null IDC is compared as -1. toInt() would turn null into 0, which could not be told
        // from a record whose IDC really is 0.
        EXPECT_EQ(rec["idc"].isNull() ? -1 : rec["idc"].toInt(), m.idc);
        EXPECT_EQ(rec["status"].toString(), "ok");
        EXPECT_GT(rec["size"].toInt(), 0);
        const QJsonArray fields = rec["fields"].toArray();
        ASSERT_FALSE(fields.isEmpty());
        // The first field of each record is its length field, numbered 001 under the record's own
        // type: "4.001" for a Type-4 record.
        EXPECT_EQ(fields[0].toObject()["tag"].toString().toStdString(), std::to_string(m.type) + ".001");
        EXPECT_EQ(rec["image"].toBool(), m.coding != "-");
        // Records without an image have none of the values checked below; compressionWord would
        // throw on their "-".
        if (m.coding == "-")
            continue;
        EXPECT_EQ(rec["compression"].toString().toStdString(), compressionWord(m.coding));
        EXPECT_EQ(rec["width"].toInt(), m.width);
        EXPECT_EQ(rec["height"].toInt(), m.height);
        EXPECT_EQ(size_t(rec["data_size"].toInteger()), m.data_length);
        EXPECT_TRUE(rec.contains("position"));
    }
}

// With --keep each stream must come out byte for byte, so its length and its FNV-1a hash are
// compared with the manifest, and no decoder takes part.
TEST_P(NistCliFileTest, ExtractKeepWritesTheEmbeddedStreams)
{
    TempDir dir;
    const std::string file = GetParam();
    const fs::path out = dir.path() / "out";
    const CliRun r = cli("nist extract --keep " + quoted(fixturePath(file)) + " " + quoted(out.string()), dir);
    ASSERT_EQ(r.code, 0) << r.err;
    size_t images = 0;
    for (const ManifestRow &m : rowsOf(file)) {
        if (m.coding == "-")
            continue;
        SCOPED_TRACE(m.index);
        ++images;
        const fs::path kept = fileStarting(out, prefixFor(file, m.index));
        ASSERT_FALSE(kept.empty());
        const auto bytes = read_file(kept);
        EXPECT_EQ(bytes.size(), m.data_length);
        EXPECT_EQ(fnv1a64(bytes), m.data_fnv);
        // Type-8 data that is uncompressed or Group 4 coded carries no size of its own, so a text
        // file beside it gives three lines: 1 for Group 4 or 0 for uncompressed, then width, then
        // height.
        if (m.type == 8 && (m.coding == "NONE" || m.coding == "G4")) {
            EXPECT_EQ(kept.extension(), ".bin");
            // replace_extension changes the path it is called on, hence the copy of kept.
            const std::string geometry = slurp(fs::path(kept).replace_extension(".txt"));
            EXPECT_EQ(geometry, (m.coding == "G4" ? "1\n" : "0\n") + std::to_string(m.width) + "\n" +
                                    std::to_string(m.height) + "\n");
        }
    }
    // Nothing but the images (and their .txt files) was written, each named on stdout.
    size_t streams = 0;
    for (const auto &e : fs::directory_iterator(out)) {
        streams += e.path().extension() != ".txt";
        EXPECT_NE(r.out.find(e.path().filename().string()), std::string::npos);
    }
    // The loop over the rows found a file for every image, so equal counts leave no room for an
    // extra stream.
    EXPECT_EQ(streams, images);
}

// Extracting over what is there: an existing file is replaced by the
// complete new one and keeps its permission bits; a record one of whose
// names is taken by a folder fails whole (neither file of its pair is put
// in place) and the others are extracted; no temporary remains.
TEST(NistCliTest, ExtractReplacesFilesButNotFolders)
{
    TempDir dir;
    const fs::path out = dir.path() / "out";
    // The folder takes the name of the .txt half only. The .bin name of record 3 stays free, which
    // shows whether half a pair would be left behind. This call also creates out itself.
    fs::create_directories(out / "signatures_03_type8_idc2.txt");
    // Three bytes stand for an older file; the size of 960 checked below shows that they were
    // replaced and not added to.
    write_file(out / "signatures_02_type8_idc1.bin", {1, 2, 3});
    fs::permissions(out / "signatures_02_type8_idc1.bin", fs::perms(0640));
    const CliRun r = cli("nist extract " + quoted(fixturePath("signatures.eft")) + " " + quoted(out.string()), dir);
    // One failed record is enough for exit code 1, although the other records are written.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(
        r.err.find("record 3 (Type-8 IDC 2): " + (out / "signatures_03_type8_idc2.txt").string() + " is a folder"),
        std::string::npos)
        << r.err;
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(out))
        names.insert(e.path().filename().string());
    // The signatures_03 .txt entry is the folder made above. Comparing the whole set also catches
    // a stray .bin of record 3 or a temporary file under whatever name.
    EXPECT_EQ(names, (std::set<std::string>{"signatures_02_type8_idc1.bin", "signatures_02_type8_idc1.txt",
                                            "signatures_03_type8_idc2.txt", "signatures_04_type8_idc3.vec"}));
    EXPECT_EQ(fs::file_size(out / "signatures_02_type8_idc1.bin"), 960u);
    EXPECT_EQ(fs::status(out / "signatures_02_type8_idc1.bin").permissions(), fs::perms(0640));
}

// The library's decode of a record as a test picture.
Picture libraryPicture(const std::string &file, size_t index)
{
    // Written with its namespace, because plain Picture is the test support's type here, which
    // to_picture makes from the library's.
    imagelib::nist::Picture p;
    EXPECT_EQ(decode_record(fixture(file), index, p), NIST_OK);
    return to_picture(p);
}

// Reads an image with ImageMagick, as a check independent of the library. Depth 8 gives one byte
// per sample, and PPM gives three colours even for a grey image. Every call with the same dir
// overwrites peer.ppm, which is fine since the pixels are in memory by then.
Picture peerRead(const fs::path &path, const TempDir &dir)
{
    const std::string ppm = dir.file("peer.ppm");
    EXPECT_TRUE(run("convert " + quoted(path.string()) + " -depth 8 ppm:" + quoted(ppm)));
    Picture p;
    EXPECT_TRUE(parse_pnm(read_file(ppm), p));
    return p;
}

// The largest difference between two samples at the same place. Only the common length is
// compared, so callers must check width and height first; two empty pictures give 0.
int largestDifference(const Picture &a, const Picture &b)
{
    int d = 0;
    for (size_t i = 0; i < a.planes.size() && i < b.planes.size(); ++i)
        d = std::max(d, std::abs(int(a.planes[i]) - int(b.planes[i])));
    return d;
}

// Extracts each file twice, once converted to PNG and once in the default form, and picks the
// comparison by coding: exact against the source when nothing was lost, otherwise against another
// decode of the same stream.
TEST_P(NistCliFileTest, ExtractedImagesDecodeToTheirSources)
{
    TempDir dir;
    const std::string file = GetParam();
    const fs::path out = dir.path() / "png", kept = dir.path() / "kept";
    ASSERT_EQ(cli("nist extract --to png " + quoted(fixturePath(file)) + " " + quoted(out.string()), dir).code, 0);
    ASSERT_EQ(cli("nist extract " + quoted(fixturePath(file)) + " " + quoted(kept.string()), dir).code, 0);
    for (const ManifestRow &m : rowsOf(file)) {
        if (m.coding == "-")
            continue;
        SCOPED_TRACE(m.index);
        const fs::path png = fileStarting(out, prefixFor(file, m.index), ".png");
        ASSERT_FALSE(png.empty());
        const Picture got = peerRead(png, dir);
        const bool lossless =
            m.coding == "NONE" || m.coding == "PNG" || m.coding == "JP2L" || m.coding == "G4" || m.coding == "VECTOR";
        if (lossless) {
            EXPECT_TRUE(same_picture(got, source_picture(m.source)));
        } else if (m.coding == "JPEGB") {
            // Qt's JPEG reader against ImageMagick's on the kept stream.
            const Picture peer = peerRead(fileStarting(kept, prefixFor(file, m.index)), dir);
            ASSERT_EQ(got.width, peer.width);
            ASSERT_EQ(got.height, peer.height);
            // Two JPEG decoders may round differently in the inverse transform and the colour
            // conversion, so samples may differ by up to 2.
            EXPECT_LE(largestDifference(got, peer), 2);
        } else {
            // The lossy codings left, WSQ and JP2, can't be held to the source. The PNG must
            // instead equal the library's own decode exactly, as PNG itself loses nothing.
            EXPECT_TRUE(same_picture(got, libraryPicture(file, m.index)));
        }
    }
}

// Test names may hold only letters, digits and underscores, so the extension is dropped:
// "tenprint.eft" runs as "tenprint".
INSTANTIATE_TEST_SUITE_P(Fixtures, NistCliFileTest, ::testing::ValuesIn(kIntactFiles),
                         [](const auto &info) { return fs::path(info.param).stem().string(); });

// One damaged file and what the listing must say of it. records counts the listed records, damaged
// ones included. An empty damaged set means that exit code 0 is expected and error is not looked
// at.
struct DamagedCase {
    const char *file;
    size_t records;
    std::set<int> damaged;  // record indexes
    const char *error;      // part of the first damaged record's text
};

class NistCliDamagedTest : public ::testing::TestWithParam<DamagedCase> {};

// A damaged record must be reported under its own index in both outputs while its neighbours stay
// readable. The second half extracts the damaged file and the intact damaged_base.eft and compares
// them record by record.
TEST_P(NistCliDamagedTest, PerRecordErrorsAndTheReadableRecords)
{
    const DamagedCase &d = GetParam();
    TempDir dir;
    const CliRun list = cli("nist list --json " + quoted(fixturePath(d.file)), dir);
    EXPECT_EQ(list.code, d.damaged.empty() ? 0 : 1) << list.err;
    const QJsonArray records = jsonLine(list.out)["records"].toArray();
    ASSERT_EQ(size_t(records.size()), d.records);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject rec = records[i].toObject();
        EXPECT_EQ(rec["status"].toString(), d.damaged.count(int(i)) ? "error" : "ok") << i;
        if (d.damaged.count(int(i))) {
            EXPECT_NE(list.err.find("record " + std::to_string(i) + ": "), std::string::npos) << list.err;
        }
    }
    // The set is sorted, so begin() is the lowest damaged index: 2 for {2, 3}. It must not be
    // dereferenced when the set is empty.
    if (!d.damaged.empty()) {
        EXPECT_NE(records[*d.damaged.begin()].toObject()["error"].toString().toStdString().find(d.error),
                  std::string::npos);
    }

    // Every readable image record is extracted as in the intact file.
    const fs::path out = dir.path() / "out", base = dir.path() / "base";
    const CliRun extract = cli("nist extract --keep " + quoted(fixturePath(d.file)) + " " + quoted(out.string()), dir);
    EXPECT_EQ(extract.code, d.damaged.empty() ? 0 : 1);
    ASSERT_EQ(
        cli("nist extract --keep " + quoted(fixturePath("damaged_base.eft")) + " " + quoted(base.string()), dir).code,
        0);
    // The same index is used for both files, so a damaged fixture must keep its records in the
    // places they have in damaged_base.eft.
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject rec = records[i].toObject();
        const fs::path got = fileStarting(out, prefixFor(d.file, size_t(i)));
        // A damaged record must leave no file at all, just like one without an image.
        if (!rec["image"].toBool() || rec["status"].toString() != "ok") {
            EXPECT_TRUE(got.empty()) << i;
            continue;
        }
        ASSERT_FALSE(got.empty()) << i;
        EXPECT_EQ(read_file(got), read_file(fileStarting(base, prefixFor("damaged_base.eft", size_t(i))))) << i;
    }
}

// damaged_len_long.eft lists 3 records where the others list 5: nothing after its damaged record 2
// is listed. damaged_cnt.eft must pass with no damaged record and exit code 0, while
// damaged_cnt_short.eft makes records 2 and 3 fail.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, NistCliDamagedTest,
    ::testing::Values(DamagedCase{"damaged_len_long.eft", 3, {2}, "does not end where a record starts"},
                      DamagedCase{"damaged_len_short.eft", 5, {4}, "does not end at the record's FS"},
                      DamagedCase{"damaged_missing_fs.eft", 5, {1}, "is not ended by GS or FS"},
                      DamagedCase{"damaged_cnt.eft", 5, {}, ""},
                      DamagedCase{"damaged_cnt_short.eft", 5, {2, 3}, "CNT gives no type"},
                      DamagedCase{"damaged_truncated.eft", 5, {4}, "past the end of the file"},
                      DamagedCase{"damaged_field.eft", 5, {1}, "does not start a field tag"},
                      DamagedCase{"damaged_size.eft", 5, {3}, "DATA holds 576"}),
    [](const auto &info) { return fs::path(info.param.file).stem().string(); });

TEST(NistCliTest, InfoSummarisesATransaction)
{
    TempDir dir;
    const CliRun r = cli("info --json " + quoted(fixturePath("tenprint.eft")), dir);
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonObject o = jsonLine(r.out);
    EXPECT_EQ(o["format"].toString(), "ANSI/NIST-ITL transaction");
    // One Type-1, one Type-2 and 15 Type-4 records make 17, and the 15 Type-4 records are the
    // images.
    EXPECT_EQ(o["records"].toInt(), 17);
    EXPECT_EQ(o["images"].toInt(), 15);
    const QJsonObject types = o["types"].toObject();
    EXPECT_EQ(types["1"].toInt(), 1);
    EXPECT_EQ(types["2"].toInt(), 1);
    EXPECT_EQ(types["4"].toInt(), 15);

    // A damaged record makes the exit code 1 but does not suppress the summary, and it still
    // counts among the 5 records.
    const CliRun damaged = cli("info " + quoted(fixturePath("damaged_size.eft")), dir);
    EXPECT_EQ(damaged.code, 1);
    EXPECT_NE(damaged.out.find("records: 5"), std::string::npos) << damaged.out;
    EXPECT_NE(damaged.err.find("record 3: "), std::string::npos) << damaged.err;
}

// A Type-2 text carrying an escape sequence and a file whose name holds a
// newline: the terminal sees them escaped, the JSON stays valid.
TEST(NistCliTest, ControlCharactersAreEscaped)
{
    TempDir dir;
    auto bytes = read_file(fixturePath("damaged_base.eft"));
    // "2.020:Applicant" becomes "2.020:ESC[2 CSI cant" (ESC and the C1 control
    // U+009B; same length, so LEN stays true).
    const std::string marker = "2.020:App";
    const auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    ASSERT_NE(at, bytes.end());
    // Offsets 0 to 5 hold "2.020:", so these five bytes replace "Appli" and leave "cant". 0xc2
    // 0x9b is the UTF-8 form of U+009B, which takes two bytes.
    at[6] = 0x1b;
    at[7] = '[';
    at[8] = '2';
    at[9] = 0xc2;
    at[10] = 0x9b;
    const std::string name = dir.file("odd\nname.eft");
    write_file(name, bytes);

    const CliRun text = cli("nist list --fields " + quoted(name), dir);
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
    EXPECT_NE(text.out.find("\\x1b[2\\u009bcant"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(text.out.find("odd\\nname.eft"), std::string::npos) << text.out;

    const CliRun json = cli("nist list --json --fields " + quoted(name), dir);
    EXPECT_EQ(json.code, 0);
    EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
    // The only newline is the one that ends the line: the newline in the file name must be
    // escaped, or a reader taking one object per line would see two.
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);
    const QJsonObject o = jsonLine(json.out);
    // Parsing gives back the name with its real newline, so the escaping loses nothing.
    EXPECT_EQ(o["file"].toString().toStdString(), name);
    EXPECT_NE(json.out.find("\\u001b[2\\u009bcant"), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("\xc2\x9b"), std::string::npos);
}

// --- What hostile transactions cost lumora-cli

struct Measured {
    // Like CliRun, with the peak resident memory in KiB; 0 means that no figure was read.
    int code = -1;
    std::string out, err;
    long peakKiB = 0;
};

// Runs lumora-cli with arguments, its output into files, and takes its peak
// resident memory from /usr/bin/time (a small parent: a child of the test
// program would count the test's own memory, which it shares until it
// starts the program). The sanitizers keep no quarantine of freed memory
// here, so that the peak is the program's own.
Measured measured(const std::vector<std::string> &arguments, const TempDir &scratch)
{
    const std::string out = scratch.file(".out"), err = scratch.file(".err"), peak = scratch.file(".peak");
    // -f %M prints the peak in KiB, and -o sends it to a file of its own, so it can't mix with the
    // error output the tests check.
    std::string command = "ASAN_OPTIONS=quarantine_size_mb=0:detect_leaks=0 /usr/bin/time -f %M -o " + peak + " " +
                          quoted(LUMORA_CLI_PATH);
    for (const std::string &a : arguments)
        command += " " + quoted(a);
    const int status = std::system((command + " </dev/null >" + out + " 2>" + err).c_str());
    Measured m;
    m.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.out = slurp(out);
    m.err = slurp(err);
    // The last line (a failing run's first line says it failed).
    const std::string peakText = slurp(peak);
    // The search starts before the final newline, or it would find that one. "failed\n5120\n" has
    // 12 characters: the search from 10 finds the newline at 6, and the number is read from 7.
    // "5120\n" has no earlier newline and is read from 0.
    const size_t line = peakText.find_last_of('\n', peakText.size() >= 2 ? peakText.size() - 2 : 0);
    m.peakKiB = std::atol(peakText.c_str() + (line == std::string::npos ? 0 : line + 1));
    EXPECT_GT(m.peakKiB, 0) << "no peak from /usr/bin/time";
    return m;
}

// Every path over files whose weight is their structure: peak memory within
// 8 times the file and a constant (the program and its sanitizers), repeated
// warnings in one line, a field of separators listed in full.
TEST(NistCliCost, HostileFilesCostAFewTimesTheirSize)
{
    namespace hostile = lumora::bombs::nist;
    TempDir dir;
    struct Row {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *listed;  // in the output of list --fields
    };
    // The first text shows the folding of warnings: of 2000000 bad subfields the first is spelled
    // out and the other 1999999 are only counted.
    const Row rows[] = {
        {"cnt.eft", hostile::cnt_of_separators(2000000), "CNT subfield 2 does not parse (and 1999999 more like it)"},
        {"rs.eft", hostile::field_of_separators(2000000, 0x1E), "2.003:  |  |  | "},
        {"fields.eft", hostile::many_fields(400000), "2.003: \n      2.003: \n"},
    };
    constexpr long kConstantKiB = 64 * 1024;
    for (const Row &row : rows) {
        const std::string file = (dir.path() / row.name).string();
        write_file(file, row.bytes);
        const std::vector<std::vector<std::string>> runs = {{"info", file},
                                                            {"nist", "list", file},
                                                            {"nist", "list", "--fields", file},
                                                            {"nist", "list", "--json", "--fields", file},
                                                            {"nist", "extract", file, (dir.path() / "out").string()}};
        for (const auto &args : runs) {
            std::string shown = row.name;
            for (const std::string &a : args)
                shown += " " + a;
            SCOPED_TRACE(shown);
            // Tells the runs that print every field from the short ones; the checks below also use
            // the argument count to tell the commands apart.
            const bool fields = std::count(args.begin(), args.end(), "--fields") == 1;
            const Measured m = measured(args, dir);
            EXPECT_EQ(m.code, 0) << m.err;
            // A file of 2000000 bytes may take 15625 KiB for its size plus the constant 65536, so
            // 81161 KiB in all.
            EXPECT_LE(m.peakKiB, long(8 * row.bytes.size() / 1024) + kConstantKiB);
            // Only the plain listing has three arguments. It must stay within 10 lines however
            // many fields the file holds.
            if (args.size() == 3 && args[1] == "list") {
                EXPECT_LE(std::count(m.out.begin(), m.out.end(), '\n'), 10);
            }
            // Four arguments with --fields is the text listing; the JSON run has five, and its
            // output is not searched for this text.
            if (fields && args.size() == 4) {
                EXPECT_NE(m.out.find(row.listed), std::string::npos);
            }
        }
    }
}

// Records past the reader's 10000 make the run fail, with a line that says
// so; the image among those read is extracted (its pair complete, no
// temporary left).
TEST(NistCliCost, RecordsPastTheLimitFailTheRun)
{
    TempDir dir;
    const fs::path file = dir.path() / "many.eft";
    // The LEN fields are true: 9 and 11 bytes make 20 here, and 9 and 9 make 18 in the Type-2
    // records below. The literals are split after \x1d because the digit that follows would
    // otherwise be read as part of the escape.
    std::string bytes = "1.001:20\x1d"
                        "1.002:0502\x1c";
    // An image of 8 x 8 pixels at 8 bits, uncompressed, so 64 bytes of data. It stands second in
    // the file, well inside the limit, and has to be extracted.
    bytes += lumora::bombs::nist::tagged(
        14, {{2, "1"}, {6, "8"}, {7, "8"}, {11, "NONE"}, {12, "8"}, {999, std::string(64, '\x40')}});
    // With the two records above this makes 10052, so 52 lie past the limit.
    for (int i = 0; i < 10050; ++i)
        bytes += "2.001:18\x1d"
                 "2.002:00\x1c";
    write_file(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    const fs::path out = dir.path() / "out";
    for (const char *command : {"list", "extract"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args{"nist", command, file.string()};
        // Comparing with a std::string compares the text; two const char pointers would be
        // compared by address.
        if (command == std::string("extract"))
            args.push_back(out.string());
        const Measured m = measured(args, dir);
        EXPECT_EQ(m.code, 1);
        EXPECT_NE(m.err.find("many.eft: the records after the first 10000 are not read"), std::string::npos) << m.err;
    }
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(out))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"many_01_type14_idc1.raw", "many_01_type14_idc1.txt"}));
    EXPECT_EQ(fs::file_size(out / "many_01_type14_idc1.raw"), 64u);
}

}  // namespace
}  // namespace lumora::testing
