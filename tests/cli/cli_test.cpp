// lumora-cli as a user runs it: processes in a temporary folder, outputs read
// back by independent tools (netpbm, OpenJPEG's opj_decompress) wherever one
// exists, and by the Type-8 layout itself for packed bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bombs.h"
#include "lumora.h"
#include "support/testing.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using lumora::testing::data_path;
using lumora::testing::read_file;
using lumora::testing::TempDir;
using lumora::testing::write_file;

// ---------------------------------------------------------------- processes

struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
    bool killed = false;  // ended by a signal's default action (code 128 + its number)
};

std::string readText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

pid_t startCli(const std::vector<std::string> &args, const fs::path &outFile, const fs::path &errFile)
{
    std::vector<std::string> all = {LUMORA_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

CliRun finishCli(pid_t pid, const fs::path &outFile, const fs::path &errFile)
{
    CliRun run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status))
            run.code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            run.code = 128 + WTERMSIG(status), run.killed = true;
    }
    run.out = readText(outFile);
    run.err = readText(errFile);
    return run;
}

// Runs lumora-cli to the end; its output goes through files in scratch.
CliRun cli(const std::vector<std::string> &args, const fs::path &scratch)
{
    const fs::path out = scratch / ".cli-stdout", err = scratch / ".cli-stderr";
    CliRun run = finishCli(startCli(args, out, err), out, err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

bool tool(const std::string &command) { return std::system(command.c_str()) == 0; }

std::string q(const fs::path &p) { return "'" + p.string() + "'"; }

// ---------------------------------------------------------------- pictures

struct Gray {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> px;
};

// Binary PBM, PGM (maxval 255) or PPM (maxval 255; the gray value of a pixel
// is (r + g + b) / 3, as the save route makes it).
bool readPnm(const fs::path &path, Gray &image)
{
    std::vector<uint8_t> bytes;
    try {
        bytes = read_file(path);
    } catch (...) {
        return false;
    }
    size_t pos = 0;
    const auto token = [&]() -> std::string {
        for (;;) {
            while (pos < bytes.size() && std::isspace(bytes[pos]))
                ++pos;
            if (pos < bytes.size() && bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
                continue;
            }
            break;
        }
        std::string t;
        while (pos < bytes.size() && !std::isspace(bytes[pos]))
            t += char(bytes[pos++]);
        return t;
    };
    const std::string magic = token();
    image.width = std::atoi(token().c_str());
    image.height = std::atoi(token().c_str());
    const int maxval = magic == "P4" ? 1 : std::atoi(token().c_str());
    ++pos;  // the single blank after the header
    if (image.width <= 0 || image.height <= 0 || (magic != "P4" && maxval != 255))
        return false;
    const size_t n = size_t(image.width) * size_t(image.height);
    image.px.assign(n, 0);
    if (magic == "P5") {
        if (bytes.size() < pos + n)
            return false;
        std::copy_n(bytes.begin() + long(pos), n, image.px.begin());
    } else if (magic == "P6") {
        if (bytes.size() < pos + 3 * n)
            return false;
        for (size_t i = 0; i < n; ++i)
            image.px[i] = uint8_t((bytes[pos + 3 * i] + bytes[pos + 3 * i + 1] + bytes[pos + 3 * i + 2]) / 3);
    } else if (magic == "P4") {
        const size_t stride = (size_t(image.width) + 7) / 8;
        if (bytes.size() < pos + stride * size_t(image.height))
            return false;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const bool black = bytes[pos + size_t(y) * stride + size_t(x) / 8] & (0x80 >> (x % 8));
                image.px[size_t(y) * size_t(image.width) + size_t(x)] = black ? 0 : 255;
            }
    } else {
        return false;
    }
    return true;
}

// Bilevel form: white from the value whiteFrom up (Type-8: above 128).
Gray threshold(const Gray &g, int whiteFrom = 129)
{
    Gray t = g;
    for (uint8_t &v : t.px)
        v = v >= whiteFrom ? 255 : 0;
    return t;
}

// Uncompressed Type-8 data: 1 bit per pixel, rows padded to whole bytes, most
// significant bit leftmost, a 1 bit white.
std::vector<uint8_t> packType8(const Gray &g)
{
    const size_t stride = (size_t(g.width) + 7) / 8;
    std::vector<uint8_t> bytes(stride * size_t(g.height), 0);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (g.px[size_t(y) * size_t(g.width) + size_t(x)] > 128)
                bytes[size_t(y) * stride + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    return bytes;
}

bool unpackType8(const std::vector<uint8_t> &bytes, int width, int height, Gray &g)
{
    const size_t stride = (size_t(width) + 7) / 8;
    if (bytes.size() != stride * size_t(height))
        return false;
    g.width = width;
    g.height = height;
    g.px.assign(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            g.px[size_t(y) * size_t(width) + size_t(x)] =
                bytes[size_t(y) * stride + size_t(x) / 8] & (0x80 >> (x % 8)) ? 255 : 0;
    return true;
}

double meanAbsDiff(const Gray &a, const Gray &b)
{
    double sum = 0;
    for (size_t i = 0; i < a.px.size(); ++i)
        sum += std::abs(int(a.px[i]) - int(b.px[i]));
    return a.px.empty() ? 0.0 : sum / double(a.px.size());
}

std::map<std::string, std::vector<uint8_t>> treeContents(const fs::path &root)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).string()] = read_file(entry.path());
    return files;
}

// ---------------------------------------------------------------- fixtures

// The sources: one print in each family of formats, with the gray image each
// stands for.
class CliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        const fs::path d = dir_->path();
        ASSERT_TRUE(readPnm(data_path("wsq/print-256x240.pgm"), original_));
        Gray wsqDecoded;
        ASSERT_TRUE(readPnm(data_path("wsq/print-256x240-075.decoded.pgm"), wsqDecoded));
        fs::copy_file(data_path("wsq/print-256x240-075.wsq"), d / "src.wsq");
        ASSERT_TRUE(tool("pnmtopng " + q(data_path("wsq/print-256x240.pgm")) + " > " + q(d / "src.png")));
        ASSERT_TRUE(tool("opj_compress -i " + q(data_path("wsq/print-256x240.pgm")) + " -o " + q(d / "src.jp2") +
                         " >/dev/null"));
        write_file(d / "src.bin", packType8(original_));
        write_file(d / "src.txt", {'0', '\n', '2', '5', '6', '\n', '2', '4', '0', '\n'});
        sources_ = {{"wsq", wsqDecoded}, {"png", original_}, {"jp2", original_}, {"bin", threshold(original_)}};
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    const fs::path &sourceDir() const { return dir_->path(); }

    static TempDir *dir_;
    static Gray original_;
    static std::map<std::string, Gray> sources_;
};

TempDir *CliTest::dir_ = nullptr;
Gray CliTest::original_;
std::map<std::string, Gray> CliTest::sources_;

// Reads an output back into a gray image, with a tool other than lumora-cli
// where one exists.
bool readBack(const fs::path &file, const std::string &format, const fs::path &scratch, Gray &g)
{
    const fs::path pnm = scratch / (file.filename().string() + ".readback.pnm");
    static const std::map<std::string, std::string> netpbm = {{"png", "pngtopnm"},  {"bmp", "bmptopnm"},
                                                              {"tif", "tifftopnm"}, {"jpg", "jpegtopnm"},
                                                              {"rgb", "sgitopnm"},  {"tga", "tgatoppm"}};
    if (auto it = netpbm.find(format); it != netpbm.end()) {
        if (!tool(it->second + " " + q(file) + " > " + q(pnm) + " 2>/dev/null"))
            return false;
        return readPnm(pnm, g);
    }
    if (format == "jp2" || format == "jpc") {
        // opj_decompress writes a PGM for one component and a PPM for three.
        const fs::path out = scratch / (file.filename().string() + ".readback.pnm");
        if (!tool("opj_decompress -i " + q(file) + " -o " + q(out) + " >/dev/null 2>&1"))
            return false;
        return readPnm(out, g);
    }
    if (format == "pgm" || format == "ppm" || format == "pbm")
        return readPnm(file, g);
    if (format == "bin") {
        std::ifstream geometry(fs::path(file).replace_extension(".txt"));
        int compression = -1, width = 0, height = 0;
        geometry >> compression >> width >> height;
        return compression == 0 && unpackType8(read_file(file), width, height, g);
    }
    // WSQ and Group 4 Type-8: no independent reader; decode with lumora-cli.
    const fs::path pgm = scratch / (file.filename().string() + ".readback.pgm");
    return cli({"convert", file.string(), pgm.string()}, scratch).code == 0 && readPnm(pgm, g);
}

// ---------------------------------------------------------------- convert

struct Target {
    const char *format;  // the --to value
    const char *extension;
    double tolerance;  // mean absolute difference allowed (0: exact)
    int whiteFrom;     // bilevel output: white from this gray value up (0: not bilevel)
};

// Every source family into every output format (one batch run per format,
// which converts each file through the same path as convert): the output
// read back by a peer equals the source picture, exactly for lossless
// formats and within a bound for WSQ and JPEG.
TEST_F(CliTest, ConvertsBetweenEveryPairOfFormatFamilies)
{
    const Target targets[] = {
        {"wsq", ".wsq", 6.0, 0}, {"png", ".png", 0, 0},      {"bmp", ".bmp", 0, 0}, {"tif", ".tif", 0, 0},
        {"jpg", ".jpg", 5.0, 0}, {"rgb", ".rgb", 0, 0},      {"tga", ".tga", 0, 0}, {"jp2", ".jp2", 0, 0},
        {"jpc", ".jpc", 0, 0},   {"pgm", ".pgm", 0, 0},      {"ppm", ".ppm", 0, 0}, {"pbm", ".pbm", 0, 128},
        {"bin", ".bin", 0, 129}, {"bin-g4", ".bin", 0, 129},
    };
    TempDir work;
    const fs::path in = work.path() / "in";
    fs::create_directories(in);
    for (const auto &[source, picture] : sources_) {
        fs::copy_file(sourceDir() / ("src." + source), in / (source + "-src." + source));
        if (source == "bin")
            fs::copy_file(sourceDir() / "src.txt", in / "bin-src.txt");
    }
    for (const Target &t : targets) {
        SCOPED_TRACE(std::string("to ") + t.format);
        const fs::path out = work.path() / t.format;
        const CliRun run =
            cli({"batch", in.string(), out.string(), "--to", t.format, "--formats", "wsq,png,jp2,bin", "--jobs", "2"},
                work.path());
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        for (const auto &[source, picture] : sources_) {
            SCOPED_TRACE("from " + source);
            const fs::path file = out / (source + "-src" + t.extension);
            Gray back;
            ASSERT_TRUE(readBack(file, t.format, work.path(), back));
            ASSERT_EQ(back.width, 256);
            ASSERT_EQ(back.height, 240);
            // WSQ rings around the hard edges of a bilevel picture.
            const double bound = t.tolerance * (source == "bin" ? 3.0 : 1.0);
            const Gray expected = t.whiteFrom ? threshold(picture, t.whiteFrom) : picture;
            if (bound == 0)
                EXPECT_TRUE(back.px == expected.px) << meanAbsDiff(back, expected);
            else
                EXPECT_LE(meanAbsDiff(back, expected), bound);
        }
        // Only the outputs (with the geometry files of Type-8 outputs) are left.
        size_t files = 0;
        for (const auto &e : fs::directory_iterator(out)) {
            EXPECT_EQ(e.path().filename().string().find(".lumora-tmp-"), std::string::npos);
            ++files;
        }
        EXPECT_EQ(files, std::string(t.extension) == ".bin" ? 8u : 4u);
    }
}

// What a command prints on stdout (binary data included); empty on failure.
std::string toolOutput(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
            out.append(buf, n);
        if (::pclose(pipe) != 0)
            out.clear();
    }
    return out;
}

// Gray pictures reach the platform writers as 8-bit gray, colour pictures as
// colour, with ImageMagick as the judge of the pixels and of what the file
// stores (netpbm's bmptopnm for BMP, which ImageMagick reads as colour): the
// WSQ route (gray from the start) and a PGM (three equal planes from the
// library) give gray files whose pixels are the source's (JPEG: within its
// loss); a colour picture keeps its colours.
TEST_F(CliTest, PlatformWritersGetGrayPicturesAsGray)
{
    TempDir work;
    const fs::path d = work.path();
    fs::copy_file(sourceDir() / "src.wsq", d / "gray-wsq.wsq");
    fs::copy_file(data_path("wsq/print-256x240.pgm"), d / "gray-pgm.pgm");
    const Gray &g = original_;
    std::string colour = "P6\n256 240\n255\n", colourPixels;
    for (uint8_t v : g.px)
        colourPixels += {char(v), char(255 - v), char(v / 2)};
    colour += colourPixels;
    write_file(d / "colour.ppm", std::vector<uint8_t>(colour.begin(), colour.end()));
    const auto bytes = [](const std::vector<uint8_t> &px) { return std::string(px.begin(), px.end()); };
    const std::string wsqPixels = bytes(sources_.at("wsq").px);

    struct Source {
        const char *name;
        bool gray;
        std::string pixels;  // gray or RGB bytes
    };
    const Source sources[] = {
        {"gray-wsq.wsq", true, wsqPixels}, {"gray-pgm.pgm", true, bytes(g.px)}, {"colour.ppm", false, colourPixels}};
    for (const char *format : {"png", "tif", "bmp", "jpg"}) {
        for (const Source &source : sources) {
            SCOPED_TRACE(std::string(source.name) + " to " + format);
            const fs::path out = d / (fs::path(source.name).stem().string() + "." + format);
            ASSERT_EQ(cli({"convert", (d / source.name).string(), out.string()}, d).code, 0);
            if (std::string(format) == "bmp") {
                // bmptopnm tells the bits per pixel, and writes a PGM for a
                // gray palette.
                const std::string header = toolOutput("bmptopnm -verbose " + q(out) + " 2>&1 >/dev/null");
                EXPECT_NE(header.find(source.gray ? "Bits per pixel in raster: 8\n" : "Bits per pixel in raster: 24\n"),
                          std::string::npos)
                    << header;
                EXPECT_EQ(toolOutput("bmptopnm " + q(out) + " 2>/dev/null").substr(0, 2), source.gray ? "P5" : "P6");
            } else {
                EXPECT_EQ(toolOutput("identify -format '%[channels] %[depth]' " + q(out)),
                          source.gray ? "gray 8" : "srgb 8");
            }
            const std::string back = toolOutput("convert " + q(out) + (source.gray ? " gray:-" : " rgb:-"));
            ASSERT_EQ(back.size(), source.pixels.size());
            if (std::string(format) == "jpg") {
                double sum = 0;
                for (size_t i = 0; i < back.size(); ++i)
                    sum += std::abs(int(uint8_t(back[i])) - int(uint8_t(source.pixels[i])));
                // Colour loses more to the halved chroma resolution.
                EXPECT_LE(sum / double(back.size()), source.gray ? 5.0 : 10.0);
            } else {
                EXPECT_TRUE(back == source.pixels);
            }
        }
    }
}

// convert writes exactly the name given, in the format of --to or else of the
// name's extension in any letter case.
TEST_F(CliTest, ConvertChoosesTheFormatFromToOrTheExtension)
{
    struct Row {
        const char *name;
        const char *to;      // null: from the extension
        const char *format;  // how to read the output back
    };
    const Row rows[] = {
        {"out.TIF", nullptr, "tif"}, {"out.Jpeg", nullptr, "jpg"}, {"out.PGM", nullptr, "pgm"},
        {"out.data", "jpc", "jpc"},  {"out.png", "ppm", "ppm"},    {"noextension", "bin", "bin"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TempDir work;
        const fs::path out = work.path() / row.name;
        std::vector<std::string> args = {"convert", (sourceDir() / "src.png").string(), out.string()};
        if (row.to)
            args.insert(args.end(), {"--to", row.to});
        const CliRun run = cli(args, work.path());
        ASSERT_EQ(run.code, 0) << run.err;
        Gray back;
        ASSERT_TRUE(readBack(out, row.format, work.path(), back));
        const Gray expected = std::string(row.format) == "bin" ? threshold(original_) : original_;
        EXPECT_LE(meanAbsDiff(back, expected), std::string(row.format) == "jpg" ? 5.0 : 0.0);
    }
}

// The WSQ settings on the command line, and the input's own ppi when none is
// given; --invert and the Type-8 geometry given on the command line.
TEST_F(CliTest, AppliesWsqSettingsAndType8Options)
{
    TempDir work;
    const fs::path d = work.path();
    ASSERT_EQ(cli({"convert", (sourceDir() / "src.png").string(), (d / "a.wsq").string(), "--ppi", "333", "--bitrate",
                   "2.25", "--comment", "case 17"},
                  d)
                  .code,
              0);
    CliRun info = cli({"info", "--json", (d / "a.wsq").string()}, d);
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("\"ppi\":333"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("WSQ_BITRATE 2.250000"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"case 17\"]"), std::string::npos) << info.out;

    // WSQ to WSQ keeps the input's ppi; the comment is not carried over.
    ASSERT_EQ(cli({"convert", (d / "a.wsq").string(), (d / "b.wsq").string()}, d).code, 0);
    info = cli({"info", "--json", (d / "b.wsq").string()}, d);
    EXPECT_NE(info.out.find("\"ppi\":333"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("case 17"), std::string::npos) << info.out;
    // Any other input gets 500.
    ASSERT_EQ(cli({"convert", (sourceDir() / "src.jp2").string(), (d / "c.wsq").string()}, d).code, 0);
    EXPECT_NE(cli({"info", "--json", (d / "c.wsq").string()}, d).out.find("\"ppi\":500"), std::string::npos);

    // --invert: 255 - v, then the Type-8 threshold.
    ASSERT_EQ(cli({"convert", (sourceDir() / "src.png").string(), (d / "inv.bin").string(), "--invert"}, d).code, 0);
    Gray inverted;
    ASSERT_TRUE(unpackType8(read_file(d / "inv.bin"), 256, 240, inverted));
    Gray expected = original_;
    for (uint8_t &v : expected.px)
        v = uint8_t(255 - v);
    EXPECT_TRUE(inverted.px == threshold(expected).px);

    // A ".bin" without its geometry file: --geometry (compression told apart
    // by the size, or given).
    fs::copy_file(sourceDir() / "src.bin", d / "bare.BIN");
    CliRun run = cli({"convert", (d / "bare.BIN").string(), (d / "bare.pgm").string()}, d);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("geometry file"), std::string::npos) << run.err;
    for (const std::vector<std::string> &extra :
         {std::vector<std::string>{"--geometry", "256x240"},
          std::vector<std::string>{"--geometry=256X240", "--compression", "0"}}) {
        std::vector<std::string> args = {"convert", (d / "bare.BIN").string(), (d / "bare.pgm").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        run = cli(args, d);
        ASSERT_EQ(run.code, 0) << run.err;
        Gray back;
        ASSERT_TRUE(readPnm(d / "bare.pgm", back));
        EXPECT_TRUE(back.px == threshold(original_).px);
    }
    // A Group 4 file of the same picture is shorter than the packed size.
    ASSERT_EQ(cli({"convert", (sourceDir() / "src.png").string(), (d / "g4.bin").string(), "--to", "bin-g4"}, d).code,
              0);
    fs::remove(d / "g4.txt");
    run = cli({"convert", (d / "g4.bin").string(), (d / "g4.pgm").string(), "--geometry", "256x240"}, d);
    ASSERT_EQ(run.code, 0) << run.err;
    Gray back;
    ASSERT_TRUE(readPnm(d / "g4.pgm", back));
    EXPECT_TRUE(back.px == threshold(original_).px);
}

// Extensions in any letter case, as camera and Windows archives name their
// files: read by the same routes as their lower-case forms.
TEST_F(CliTest, ReadsExtensionsInAnyLetterCase)
{
    TempDir work;
    const fs::path d = work.path();
    const fs::path in = d / "in";
    fs::create_directories(in);
    fs::copy_file(sourceDir() / "src.png", in / "scan.PNG");
    fs::copy_file(sourceDir() / "src.wsq", in / "print.WSQ");
    ASSERT_TRUE(tool("pnmtojpeg " + q(data_path("wsq/print-256x240.pgm")) + " > " + q(in / "PHOTO.JPG")));
    struct Row {
        const char *name;
        double tolerance;
    };
    for (const Row &row : {Row{"scan.PNG", 0.0}, Row{"PHOTO.JPG", 5.0}, Row{"print.WSQ", 6.0}}) {
        SCOPED_TRACE(row.name);
        const fs::path out = d / (std::string(row.name) + ".pgm");
        const CliRun run = cli({"convert", (in / row.name).string(), out.string()}, d);
        ASSERT_EQ(run.code, 0) << run.err;
        Gray back;
        ASSERT_TRUE(readPnm(out, back));
        EXPECT_LE(meanAbsDiff(back, original_), row.tolerance);
    }
    // The WSQ details of an upper-case name.
    const CliRun info = cli({"info", (in / "print.WSQ").string()}, d);
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("  format: WSQ\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("  ppi: 500\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("  comment 1: NIST_COM"), std::string::npos) << info.out;
    // The batch command reads all three.
    const CliRun run = cli({"batch", in.string(), (d / "out").string(), "--to", "png"}, d);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("3 files: 3 converted, 0 failed"), std::string::npos) << run.out;
}

// ---------------------------------------------------------------- info

TEST_F(CliTest, InfoDescribesWsqType8AndPlatformFiles)
{
    TempDir work;
    const fs::path d = work.path();
    ASSERT_EQ(cli({"convert", (sourceDir() / "src.png").string(), (d / "sig.bin").string(), "--to", "bin-g4"}, d).code,
              0);
    ASSERT_EQ(cli({"convert", (sourceDir() / "src.png").string(), (d / "q.wsq").string(), "--comment",
                   "line \"one\"\nline\ttwo"},
                  d)
                  .code,
              0);
    write_file(d / "broken.wsq", {0xFF, 0xA0, 0x00});

    struct Row {
        fs::path file;
        std::vector<std::string> text;  // lines of the plain output
        std::string json;               // the JSON line
    };
    const std::string wsq = (sourceDir() / "src.wsq").string();
    const std::string sig = (d / "sig.bin").string();
    const std::string png = (sourceDir() / "src.png").string();
    const std::string jp2 = (sourceDir() / "src.jp2").string();
    const Row rows[] = {
        {wsq,
         {"  format: WSQ", "  width: 256", "  height: 240", "  depth: 8 bits", "  ppi: 500", "  encoder: 2",
          "  implementation number: 0", "  comment 1: NIST_COM 9", "    PIX_WIDTH 256"},
         "{\"file\":\"" + wsq +
             "\",\"format\":\"WSQ\",\"width\":256,\"height\":240,\"depth\":8,\"ppi\":500,"
             "\"encoder\":2,\"implementation_number\":0,\"comments\":[\"NIST_COM 9\\nPIX_WIDTH "
             "256\\nPIX_HEIGHT 240\\nPIX_DEPTH 8\\nPPI 500\\nLOSSY 1\\nCOLORSPACE "
             "GRAY\\nCOMPRESSION WSQ\\nWSQ_BITRATE 0.750000\"]}"},
        {sig,
         {"  format: Type-8", "  depth: 1 bit",
          "  compression: 1 (ANSI/EIA-538-1988 facsimile "
          "compression)",
          "  geometry width: 256", "  geometry height: 240"},
         "{\"file\":\"" + sig +
             "\",\"format\":\"Type-8\",\"width\":256,\"height\":240,\"depth\":1,\"geometry\":{"
             "\"file\":\"" +
             (d / "sig.txt").string() + "\",\"compression\":1,\"width\":256,\"height\":240}}"},
        {png,
         {"  format: PNG", "  width: 256", "  height: 240", "  depth: 8 bits"},
         "{\"file\":\"" + png + "\",\"format\":\"PNG\",\"width\":256,\"height\":240,\"depth\":8}"},
        // OpenJPEG's file of a PGM: one 8-bit gray component.
        {jp2,
         {"  format: JPEG 2000 (JP2)", "  depth: 8 bits"},
         "{\"file\":\"" + jp2 + "\",\"format\":\"JPEG 2000 (JP2)\",\"width\":256,\"height\":240,\"depth\":8}"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file.string());
        const CliRun text = cli({"info", row.file.string()}, d);
        ASSERT_EQ(text.code, 0) << text.err;
        for (const std::string &line : row.text)
            EXPECT_NE(text.out.find(line + "\n"), std::string::npos) << text.out;
        const CliRun json = cli({"info", "--json", row.file.string()}, d);
        ASSERT_EQ(json.code, 0) << json.err;
        EXPECT_EQ(json.out, row.json + "\n");
    }

    // Every comment, escaped for JSON; a failing file gets an error object
    // and the exit status 1, the others are still described.
    const CliRun mixed = cli(
        {"info", "--json", (d / "q.wsq").string(), (d / "broken.wsq").string(), (d / "missing.png").string(), png}, d);
    EXPECT_EQ(mixed.code, 1);
    EXPECT_NE(mixed.out.find("\"line \\\"one\\\"\\nline\\ttwo\"]"), std::string::npos) << mixed.out;
    EXPECT_NE(mixed.out.find("{\"file\":\"" + (d / "broken.wsq").string() + "\",\"error\":"), std::string::npos)
        << mixed.out;
    EXPECT_NE(mixed.out.find("{\"file\":\"" + (d / "missing.png").string() + "\",\"error\":\"no such file\"}"),
              std::string::npos);
    EXPECT_EQ(std::count(mixed.out.begin(), mixed.out.end(), '\n'), 4);
    EXPECT_NE(mixed.err.find("missing.png: no such file"), std::string::npos) << mixed.err;
}

// ---------------------------------------------------------------- batch

// A mixed tree: formats in any letter case, a subfolder, a corrupt file, a
// file of a format not chosen, two inputs that would give the same output.
void makeMixedTree(const fs::path &in, const fs::path &sources)
{
    fs::create_directories(in / "left" / "deep");
    fs::copy_file(sources / "src.png", in / "a.png");
    fs::copy_file(sources / "src.wsq", in / "left" / "b.WSQ");
    fs::copy_file(sources / "src.jp2", in / "left" / "deep" / "c.Jp2");
    fs::copy_file(data_path("wsq/print-203x171.pgm"), in / "left" / "d.pgm");
    fs::copy_file(sources / "src.bin", in / "e.bin");
    fs::copy_file(sources / "src.txt", in / "e.txt");
    write_file(in / "left" / "corrupt.wsq", {'n', 'o', 't', ' ', 'w', 's', 'q'});
    fs::copy_file(sources / "src.png", in / "left" / "skipped.gif.txt");
    // a.jpeg comes first in the converter's order and takes a.wsq.
    fs::copy_file(sources / "src.png", in / "a.jpeg");
}

TEST_F(CliTest, BatchMirrorsTheTreeAndGivesTheSameOutputsWithOneOrTwoJobs)
{
    TempDir work;
    const fs::path in = work.path() / "prints";
    makeMixedTree(in, sourceDir());

    std::map<std::string, std::vector<uint8_t>> first;
    for (const char *jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const fs::path out = work.path() / (std::string("out") + jobs);
        const CliRun run = cli({"batch", in.string(), out.string(), "--to", "wsq", "--recursive", "--formats",
                                "wsq,jp2,jpg,png,pgm,bin", "--jobs", jobs},
                               work.path());
        EXPECT_EQ(run.code, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("failed " + (in / "left" / "corrupt.wsq").string() + ": "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("failed " + (in / "a.png").string() + ": refusing to write " + (out / "a.wsq").string() +
                               ": it is already the output of " + (in / "a.jpeg").string()),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.out.find("7 files: 5 converted, 2 failed"), std::string::npos) << run.out;
        // Not on a terminal: one plain line per converted file.
        EXPECT_NE(run.out.find("converted " + (in / "left" / "b.WSQ").string() + " -> " +
                               (out / "left" / "b.wsq").string() + "\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find('\r'), std::string::npos);
        const auto tree = treeContents(out);
        std::vector<std::string> names;
        for (const auto &[name, bytes] : tree)
            names.push_back(name);
        EXPECT_EQ(names, (std::vector<std::string>{"a.wsq", "e.wsq", "left/b.wsq", "left/d.wsq", "left/deep/c.wsq"}));
        if (first.empty())
            first = tree;
        else
            EXPECT_TRUE(tree == first) << "outputs differ between --jobs 1 and --jobs 2";
    }
    // Each output is the picture of its input: the WSQ input keeps its ppi.
    const CliRun info = cli({"info", "--json", (work.path() / "out1" / "left" / "b.wsq").string()}, work.path());
    EXPECT_NE(info.out.find("\"ppi\":500"), std::string::npos);
    Gray back;
    ASSERT_TRUE(readBack(work.path() / "out1" / "e.wsq", "wsq", work.path(), back));
    EXPECT_LE(meanAbsDiff(back, threshold(original_)), 20.0);

    // Without --recursive only the top folder; to a Type-8 output each file
    // gets its geometry file.
    const fs::path flat = work.path() / "flat";
    const CliRun run = cli(
        {"batch", in.string(), flat.string(), "--to", "bin-g4", "--formats", "png,jpg", "--jobs", "2"}, work.path());
    EXPECT_EQ(run.code, 1);  // a.png and a.jpeg both give a.bin
    const auto tree = treeContents(flat);
    std::vector<std::string> names;
    for (const auto &[name, bytes] : tree)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "a.txt"}));
    EXPECT_EQ(std::string(tree.at("a.txt").begin(), tree.at("a.txt").end()), "1\n256\n240\n");
}

// What the batch command does not take as input: the output tree inside the
// input tree (a second run must not convert the first run's outputs), a
// temporary file left by a killed run, and a named pipe, whose opening would
// block a worker for ever.
TEST_F(CliTest, BatchSkipsItsOwnOutputsTemporaryFilesAndPipes)
{
    TempDir work;
    const fs::path in = work.path() / "in";
    fs::create_directories(in / "sub");
    fs::copy_file(sourceDir() / "src.png", in / "a.png");
    fs::copy_file(sourceDir() / "src.png", in / "sub" / "b.png");
    fs::copy_file(sourceDir() / "src.png", in / ".lumora-tmp-1-0-c.png");
    ASSERT_EQ(mkfifo((in / "pipe.png").c_str(), 0600), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const CliRun run = cli({"batch", in.string(), (in / "out").string(), "--to", "png", "--formats", "png",
                                "--recursive", "--jobs", "2"},
                               work.path());
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("2 files: 2 converted, 0 failed"), std::string::npos) << run.out;
    }
    std::vector<std::string> names;
    for (const auto &[name, bytes] : treeContents(in / "out"))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "sub/b.png"}));
}

// A named pipe or a folder given as input is named for what it is, at once:
// opening a pipe without a writer must not block (the test's timeout would
// end it), and neither "no such file" nor the extension hint is the reason.
TEST_F(CliTest, InputsThatAreNotRegularFilesAreRefusedAtOnce)
{
    TempDir work;
    ASSERT_EQ(mkfifo((work.path() / "p.png").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((work.path() / "p.wsq").c_str(), 0600), 0);
    fs::create_directories(work.path() / "d.wsq");
    const struct {
        std::vector<std::string> args;
        const char *reason;
    } cases[] = {
        {{"info", "p.png"}, "not a regular file"},
        {{"info", "p.wsq"}, "not a regular file"},
        {{"convert", "p.png", "out.wsq"}, "not a regular file"},
        {{"thumbnail", "p.png", "out.png", "--size", "64"}, "not a regular file"},
        {{"thumbnail", "d.wsq", "out.png", "--size", "64"}, "is a folder, not a file"},
        {{"info", "d.wsq"}, "is a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = c.args;
        for (size_t i = 1; i < args.size() && i < 3; ++i)
            args[i] = (work.path() / args[i]).string();
        const CliRun run = cli(args, work.path());
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("no such file"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(work.path() / "out.wsq"));
        EXPECT_FALSE(fs::exists(work.path() / "out.png"));
    }
}

// Pictures of Qt's formats follow the image size limit both ways: one inside
// it but above Qt's own allocation default (9000 x 9000 gray, 324 MB as Qt
// holds it) converts, one above it is refused in the command's words, and Qt's
// own "qt.gui.imageio" lines never reach stderr.
TEST_F(CliTest, QtFormatsFollowTheImageSizeLimit)
{
    TempDir work;
    const fs::path big = work.path() / "big.png";
    {
        std::vector<uint8_t> gray(size_t(9000) * 9000, 0x80);
        lumora_image image;
        lumora_image_init(&image);
        image.width = image.height = 9000;
        image.channels = 1;
        image.pixels = gray.data();
        lumora_write_options options{};
        options.format = LUMORA_FORMAT_PNG;
        options.exact_name = 1;
        ASSERT_EQ(lumora_write_file(big.c_str(), &image, &options), LUMORA_OK) << lumora_last_error();
    }
    const CliRun inside = cli({"convert", big.string(), (work.path() / "big.pgm").string()}, work.path());
    EXPECT_EQ(inside.code, 0) << inside.err;
    EXPECT_GT(fs::file_size(work.path() / "big.pgm"), 81000000u);
    const CliRun above =
        cli({"convert", big.string(), (work.path() / "small.pgm").string(), "--max-pixels", "1000000"}, work.path());
    EXPECT_EQ(above.code, 1);
    EXPECT_NE(above.err.find("exceeds the image size limit of 1000000 pixels"), std::string::npos) << above.err;
    EXPECT_FALSE(fs::exists(work.path() / "small.pgm"));
    for (const CliRun *run : {&inside, &above})
        EXPECT_EQ(run->err.find("qt.gui.imageio"), std::string::npos) << run->err;
}

// A folder that cannot be listed is named and the run ends with status 1,
// since it may hold inputs. (Root lists every folder: nothing to show then.)
TEST_F(CliTest, BatchReportsAFolderItCannotRead)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    TempDir work;
    const fs::path in = work.path() / "in";
    fs::create_directories(in / "locked");
    fs::copy_file(sourceDir() / "src.png", in / "a.png");
    fs::copy_file(sourceDir() / "src.png", in / "locked" / "b.png");
    fs::permissions(in / "locked", fs::perms::none);
    const CliRun run =
        cli({"batch", in.string(), (work.path() / "out").string(), "--to", "wsq", "--recursive"}, work.path());
    fs::permissions(in / "locked", fs::perms::owner_all);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("cannot read folder " + (in / "locked").string()), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("1 files: 1 converted, 0 failed"), std::string::npos) << run.out;
}

// On a terminal: a progress line rewritten in place (files done, failed,
// rate, time left) instead of a line per file, then the summary.
TEST_F(CliTest, BatchShowsAProgressLineOnATerminal)
{
    TempDir work;
    const fs::path in = work.path() / "in";
    fs::create_directories(in);
    for (int i = 0; i < 6; ++i)
        fs::copy_file(sourceDir() / "src.png", in / ("p" + std::to_string(i) + ".png"));
    write_file(in / "broken.png", {'x'});

    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> all = {LUMORA_CLI_PATH, "batch", in.string(), (work.path() / "out").string(),
                                    "--to",          "wsq",   "--jobs",    "2"};
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addclose(&actions, master);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    std::string screen;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;  // EIO once the program has ended
        screen.append(buf, size_t(n));
    }
    close(master);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(screen.find("\r\033[K[7/7] 6 converted, 1 failed, "), std::string::npos) << screen;
    EXPECT_NE(screen.find(" files/s, 0 s left"), std::string::npos) << screen;
    EXPECT_NE(screen.find("failed " + (in / "broken.png").string() + ": "), std::string::npos);
    EXPECT_NE(screen.find("7 files: 6 converted, 1 failed"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("converted " + in.string()), std::string::npos) << screen;
}

// Inputs are never overwritten: convert refuses with status 2, batch refuses
// file by file (also the geometry file of a Type-8 input).
TEST_F(CliTest, RefusesToOverwriteAnInput)
{
    TempDir work;
    const fs::path d = work.path();
    fs::copy_file(sourceDir() / "src.png", d / "a.png");
    fs::copy_file(sourceDir() / "src.bin", d / "s.bin");
    fs::copy_file(sourceDir() / "src.txt", d / "s.txt");
    fs::create_directories(d / "sub");
    const auto before = treeContents(d);

    struct Row {
        std::vector<std::string> args;
        int code;
        std::string error;
    };
    const Row rows[] = {
        {{"convert", (d / "a.png").string(), (d / "a.png").string()}, 2, "it is an input"},
        {{"convert", (d / "a.png").string(), (d / "sub" / ".." / "a.png").string(), "--to", "wsq"},
         2,
         "it is an input"},
        {{"convert", (d / "s.bin").string(), (d / "s.BIN").string(), "--to", "bin"},
         2,
         "refusing to write " + (d / "s.txt").string()},
        {{"batch", d.string(), d.string(), "--to", "png", "--formats", "png"}, 1, "it is an input"},
        {{"batch", d.string(), d.string(), "--to", "bin", "--formats", "bin"}, 1, "it is an input"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args[0] + " " + row.args[2]);
        const CliRun run = cli(row.args, d);
        EXPECT_EQ(run.code, row.code) << run.err;
        EXPECT_NE(run.err.find(row.error), std::string::npos) << run.err;
        EXPECT_TRUE(treeContents(d) == before);
    }
}

// Usage errors give 2, failures 1, help and version 0.
TEST_F(CliTest, ExitStatuses)
{
    TempDir work;
    const fs::path d = work.path();
    const std::string png = (sourceDir() / "src.png").string();
    struct Row {
        std::vector<std::string> args;
        int code;
        std::string text;  // expected in stdout or stderr
    };
    const Row rows[] = {
        {{}, 2, "usage: lumora-cli"},
        {{"--help"}, 0, "usage: lumora-cli"},
        {{"--version"}, 0, "lumora-cli 5.2.0\n"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"info"}, 2, "needs at least one FILE"},
        {{"info", "--help"}, 0, "--json"},
        {{"convert", "--help"}, 0, "--bitrate"},
        {{"batch", "--help"}, 0, "--jobs"},
        {{"convert", png}, 2, "needs INPUT and OUTPUT"},
        {{"convert", png, (d / "x.wsq").string(), "--bitrate", "fast"}, 2, "--bitrate"},
        {{"convert", png, (d / "x.wsq").string(), "--ppi", "-5"}, 2, "--ppi"},
        {{"convert", png, (d / "x.wsq").string(), "--bogus"}, 2, "unknown option --bogus"},
        {{"convert", png, (d / "x.zzz").string()}, 2, "give --to FORMAT"},
        {{"convert", png, (d / "x.wsq").string(), "--to", "gif"}, 2, "unknown output format"},
        {{"convert", png, (d / "x.wsq").string(), "--invert"}, 2, "--invert"},
        {{"convert", png, (d / "x.wsq").string(), "--geometry", "8x8"}, 2, "--geometry"},
        {{"convert", png, (d / "x.bin").string(), "--compression", "1"}, 2, "--compression"},
        {{"convert", (d / "none.png").string(), (d / "x.wsq").string()}, 1, "no such file"},
        {{"convert", png, (d / "no" / "x.wsq").string()}, 1, "does not exist"},
        {{"batch", (d / "nowhere").string(), (d / "out").string(), "--to", "png"}, 2, "does not exist"},
        {{"batch", d.string(), (d / "out").string()}, 2, "needs --to FORMAT"},
        {{"batch", d.string(), (d / "out").string(), "--to", "png", "--jobs", "0"}, 2, "--jobs"},
        {{"batch", d.string(), (d / "out").string(), "--to", "png", "--formats", "wsq,xyz"},
         2,
         "unknown input format 'xyz'"},
        {{"batch", d.string(), (d / "out").string(), "--to", "png"}, 0, "0 files: 0 converted"},
    };
    for (const Row &row : rows) {
        std::string line;
        for (const std::string &a : row.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const CliRun run = cli(row.args, d);
        EXPECT_EQ(run.code, row.code) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(row.text), std::string::npos) << run.out << run.err;
    }
    EXPECT_FALSE(fs::exists(d / "x.wsq"));
}

// Sixty pictures to convert, and the first of them converted by an
// uninterrupted run.
struct Interruptible {
    fs::path in;
    std::vector<uint8_t> expected;
};

Interruptible interruptible(const TempDir &work, const fs::path &source)
{
    Interruptible c;
    c.in = work.path() / "in";
    fs::create_directories(c.in);
    for (int i = 0; i < 60; ++i)
        fs::copy_file(source, c.in / ("p" + std::to_string(i) + ".png"));
    const fs::path reference = work.path() / "reference";
    EXPECT_EQ(cli({"batch", c.in.string(), reference.string(), "--to", "wsq", "--jobs", "1"}, work.path()).code, 0);
    c.expected = read_file(reference / "p0.wsq");
    return c;
}

// Waits until out holds a finished output.
bool firstOutput(const fs::path &out)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        if (fs::is_directory(out, ec))
            for (const auto &e : fs::directory_iterator(out, ec))
                if (e.path().extension() == ".wsq" && e.path().filename().string().rfind(".lumora-tmp-", 0) != 0)
                    return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Every output present is complete (the uninterrupted run's bytes), none is
// a temporary, and the run stopped before the end.
void expectCompleteOutputsOnly(const fs::path &out, const std::vector<uint8_t> &expected)
{
    size_t outputs = 0;
    for (const auto &e : fs::directory_iterator(out)) {
        const std::string name = e.path().filename().string();
        EXPECT_EQ(name.rfind(".lumora-tmp-", 0), std::string::npos) << name;
        EXPECT_EQ(read_file(e.path()), expected) << name;
        ++outputs;
    }
    EXPECT_GE(outputs, 1u);
    EXPECT_LT(outputs, 60u);
}

// A signal that ends a batch (Ctrl-C, kill, the terminal closed, Ctrl-\):
// the run stops and exits with 128 + its number, every output present is
// complete and no temporary file is left.
TEST_F(CliTest, InterruptLeavesNoPartialOutput)
{
    TempDir work;
    const Interruptible c = interruptible(work, sourceDir() / "src.png");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        const fs::path out = work.path() / ("out" + std::to_string(signal));
        const fs::path so = work.path() / "so", se = work.path() / "se";
        const pid_t pid = startCli({"batch", c.in.string(), out.string(), "--to", "wsq", "--jobs", "2"}, so, se);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(firstOutput(out));
        kill(pid, signal);
        const CliRun run = finishCli(pid, so, se);
        EXPECT_FALSE(run.killed);
        EXPECT_EQ(run.code, 128 + signal) << run.out << run.err;
        EXPECT_NE(run.out.find("Interrupted after"), std::string::npos) << run.out;
        expectCompleteOutputsOnly(out, c.expected);
    }
}

// lumora-cli batch ... | head -1: once the reader of its output is gone the
// run stops, with 141 (128 + SIGPIPE), leaving complete outputs only.
TEST_F(CliTest, ClosedOutputEndsTheRun)
{
    TempDir work;
    const Interruptible c = interruptible(work, sourceDir() / "src.png");
    const fs::path out = work.path() / "out";
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::vector<std::string> all = {LUMORA_CLI_PATH, "batch", c.in.string(), out.string(),
                                    "--to",          "wsq",   "--jobs",      "2"};
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path se = work.path() / "se";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, se.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // Like head -1: one line, then the pipe is closed.
    char ch = 0;
    std::string line;
    while (::read(pipeEnds[0], &ch, 1) == 1 && ch != '\n')
        line += ch;
    ::close(pipeEnds[0]);
    EXPECT_NE(line.find("converted"), std::string::npos) << line;
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 128 + SIGPIPE) << readText(se);
    expectCompleteOutputsOnly(out, c.expected);
}

// ---------------------------------------------------------------- trust

void writeBytes(const fs::path &path, const lumora::bombs::Bytes &bytes) { write_file(path, bytes); }

// The temporary outputs left in folder (none is ever expected).
std::vector<std::string> leftTemporaries(const fs::path &folder)
{
    std::vector<std::string> found;
    for (const auto &e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().rfind(".lumora-tmp-", 0) == 0)
            found.push_back(e.path().string());
    return found;
}

size_t countOf(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Decompression bombs: under --max-pixels 2^20 every command refuses them
// with the size, the limit and the option named once, writes nothing and
// shows no raw library line; with the limit raised (the option before or
// after the command) they decode.
TEST_F(CliTest, BombsAreRefusedUnderTheLimitAndDecodeAboveIt)
{
    constexpr int side = 1500;
    using namespace lumora::bombs;
    struct Bomb {
        const char *name;
        Bytes bytes;
    };
    const Bomb rows[] = {
        {"flat.wsq", wsq_flat(side, side)},
        {"black.cel", fli_black(side, side)},
        {"screen.gif", gif_tiny_image(side, side)},
        {"rows.rgb", sgi_shared_rows(side, side)},
        {"one.bin", g4_one_byte()},
        {"empty.jpc", jpc_empty({side, side})},
    };
    for (const Bomb &row : rows) {
        SCOPED_TRACE(row.name);
        TempDir work;
        const fs::path in = work.path() / "in";
        fs::create_directories(in);
        const fs::path file = in / row.name;
        writeBytes(file, row.bytes);
        if (file.extension() == ".bin") {
            const std::string g = g4_geometry(side, side);
            write_file(in / "one.txt", std::vector<uint8_t>(g.begin(), g.end()));
        }
        const fs::path out = work.path() / "out";
        const std::string formats = file.extension() == ".bin" ? "bin" : "all";
        const std::vector<std::vector<std::string>> commands = {
            {"--max-pixels", "1048576", "info", file.string()},
            {"convert", file.string(), (work.path() / "x.pgm").string(), "--max-pixels=1048576"},
            {"batch", in.string(), out.string(), "--to", "pgm", "--formats", formats, "--max-pixels", "1048576"},
        };
        for (const auto &args : commands) {
            SCOPED_TRACE(args[0] == "--max-pixels" ? args[2] : args[0]);
            const CliRun run = cli(args, work.path());
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_EQ(countOf(run.err, "image of 1500 x 1500 pixels exceeds the image size limit "
                                       "of 1048576 pixels (raise the limit with --max-pixels)"),
                      1u)
                << run.err;
            EXPECT_EQ(countOf(run.err, row.name), 1u) << run.err;
            EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
        }
        EXPECT_FALSE(fs::exists(work.path() / "x.pgm"));
        EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));

        const CliRun info = cli({"info", file.string(), "--max-pixels", "4194304"}, work.path());
        EXPECT_EQ(info.code, 0) << info.err;
        EXPECT_NE(info.out.find("width: 1500\n  height: 1500"), std::string::npos) << info.out;
        const CliRun convert =
            cli({"--max-pixels", "4194304", "convert", file.string(), (work.path() / "x.pgm").string()}, work.path());
        EXPECT_EQ(convert.code, 0) << convert.err;
        Gray g;
        EXPECT_TRUE(readPnm(work.path() / "x.pgm", g));
        EXPECT_EQ(g.width, side);
        EXPECT_EQ(leftTemporaries(work.path()), std::vector<std::string>{});
    }
}

// A 70000 x 2 picture into TGA or SGI: refused with the reason, no file.
TEST_F(CliTest, WritersRefuseWhatTheirFormatCannotHold)
{
    TempDir work;
    const fs::path wide = work.path() / "wide.pgm";
    writeBytes(wide, lumora::bombs::pgm(70000, 2));
    for (const char *name : {"w.tga", "w.rgb"}) {
        SCOPED_TRACE(name);
        const CliRun run = cli({"convert", wide.string(), (work.path() / name).string()}, work.path());
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("Image too large for this file format"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(work.path() / name));
    }
    EXPECT_EQ(leftTemporaries(work.path()), std::vector<std::string>{});
}

// A full disk, played by a file-size limit on the child (SIGXFSZ ignored, so
// its writes fail with EFBIG): the file it replaces stays byte for byte and
// no temporary is left, for every kind of writer.
TEST_F(CliTest, SaveUnderAFileSizeLimitKeepsTheOldFile)
{
    TempDir work;
    const fs::path d = work.path();
    const std::vector<uint8_t> old = {'o', 'l', 'd', '\n'};
    for (const char *name : {"x.png", "x.wsq", "x.pgm", "x.tga", "x.bin", "x.data"}) {
        SCOPED_TRACE(name);
        const fs::path target = d / name;
        write_file(target, old);
        if (target.extension() == ".bin")
            write_file(d / "x.txt", {'0', '\n', '8', '\n', '8', '\n'});
        std::vector<std::string> args = {"convert", (sourceDir() / "src.wsq").string(), target.string()};
        if (target.extension() == ".data")
            args.insert(args.end(), {"--to", "pgm"});
        const fs::path so = d / ".so", se = d / ".se";
        // The child inherits the limit and the ignored signal; the test's
        // own limit comes back at once.
        struct rlimit saved, small;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        small = saved;
        small.rlim_cur = 2048;
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const pid_t pid = startCli(args, so, se);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
        ASSERT_GT(pid, 0);
        const CliRun run = finishCli(pid, so, se);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_NE(run.err.find(target.string()), std::string::npos) << run.err;
        EXPECT_EQ(read_file(target), old);
        if (target.extension() == ".bin") {
            const std::vector<uint8_t> geometry = {'0', '\n', '8', '\n', '8', '\n'};
            EXPECT_EQ(read_file(d / "x.txt"), geometry);
        }
        EXPECT_EQ(leftTemporaries(d), std::vector<std::string>{});
    }
}

// Outputs take their source's permission bits: chmod 600 source, 600 output,
// from convert and batch alike.
TEST_F(CliTest, OutputsTakeTheSourcesPermissionBits)
{
    TempDir work;
    const fs::path in = work.path() / "in";
    fs::create_directories(in);
    fs::copy_file(sourceDir() / "src.wsq", in / "a.wsq");
    fs::permissions(in / "a.wsq", fs::perms::owner_read | fs::perms::owner_write);
    const auto mode = [](const fs::path &p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    for (const char *name : {"a.png", "a.pgm", "a.bin"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(cli({"convert", (in / "a.wsq").string(), (work.path() / name).string()}, work.path()).code, 0);
        EXPECT_EQ(mode(work.path() / name), 0600);
    }
    EXPECT_EQ(mode(work.path() / "a.txt"), 0600);
    ASSERT_EQ(cli({"batch", in.string(), (work.path() / "out").string(), "--to", "jp2"}, work.path()).code, 0);
    EXPECT_EQ(mode(work.path() / "out" / "a.jp2"), 0600);
}

// Control characters in file names and WSQ comments reach the terminal only
// as escapes in the text output (info, batch lines, errors); JSON keeps its
// own escapes.
TEST_F(CliTest, EscapesControlCharactersInItsTextOutput)
{
    TempDir work;
    const fs::path in = work.path() / "in";
    fs::create_directories(in);
    const std::string evil = "a\x1b]0;owned\x07\r";
    const fs::path wsq = in / (evil + ".wsq");
    ASSERT_EQ(
        cli({"convert", (sourceDir() / "src.png").string(), wsq.string(), "--comment", "line\x1b[2Jcleared\xc2\x9b"},
            work.path())
            .code,
        0);
    const CliRun info = cli({"info", wsq.string()}, work.path());
    EXPECT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("a\\x1b]0;owned\\x07\\r.wsq"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("line\\x1b[2Jcleared\\u009b"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(info.out.find('\r'), std::string::npos);

    const CliRun json = cli({"info", "--json", wsq.string()}, work.path());
    EXPECT_NE(json.out.find("a\\u001b]0;owned\\u0007\\r.wsq"), std::string::npos) << json.out;

    const CliRun batch = cli({"batch", in.string(), (work.path() / "out").string(), "--to", "pgm"}, work.path());
    EXPECT_EQ(batch.code, 0) << batch.err;
    EXPECT_NE(batch.out.find("converted " + in.string() + "/a\\x1b]0;owned"), std::string::npos) << batch.out;
    EXPECT_EQ(batch.out.find('\x1b'), std::string::npos);

    const CliRun missing = cli({"info", (in / (evil + ".png")).string()}, work.path());
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("a\\x1b]0;owned"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.err.find('\x1b'), std::string::npos);
}

// Each failure once with its file name; the library's raw lines only with
// --verbose.
TEST_F(CliTest, ShowsEachFailureOnceAndRawLinesOnlyWhenVerbose)
{
    TempDir work;
    const fs::path in = work.path() / "in";
    fs::create_directories(in);
    std::vector<uint8_t> broken = read_file(sourceDir() / "src.wsq");
    broken.resize(broken.size() / 3);
    write_file(in / "cut.wsq", broken);
    write_file(in / "junk.rgb", {'n', 'o', 't', ' ', 'S', 'G', 'I'});
    fs::copy_file(sourceDir() / "src.png", in / "fine.png");
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "quiet");
        std::vector<std::string> args = {"batch",  in.string(), (work.path() / "out").string(), "--to", "pgm",
                                         "--jobs", "2"};
        if (verbose)
            args.insert(args.begin(), "--verbose");
        const CliRun run = cli(args, work.path());
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_EQ(countOf(run.err, "failed " + (in / "cut.wsq").string() + ":"), 1u) << run.err;
        EXPECT_EQ(countOf(run.err, "failed " + (in / "junk.rgb").string() + ":"), 1u) << run.err;
        if (verbose) {
            EXPECT_NE(run.err.find("lumora-cli: library: " + (in / "cut.wsq").string() + ": "), std::string::npos)
                << run.err;
        } else {
            EXPECT_EQ(run.err.find("library"), std::string::npos) << run.err;
            EXPECT_EQ(countOf(run.err, "\n"), 2u) << run.err;
        }
    }
}

}  // namespace
