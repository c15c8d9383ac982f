#include "formats.h"

#include <algorithm>

namespace lumora::cli {

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

const std::vector<OutputFormat> &outputFormats()
{
    static const std::vector<OutputFormat> formats = {
        {"wsq", 1, ".wsq", "FBI Wavelet Scalar Quantization"},
        {"bmp", 2, ".bmp", "Windows bitmap"},
        {"tif", 3, ".tif", "TIFF"},
        {"png", 4, ".png", "Portable Network Graphics"},
        {"jpg", 5, ".jpg", "JPEG"},
        {"rgb", 6, ".rgb", "SGI RGB"},
        {"tga", 7, ".tga", "Truevision Targa"},
        {"jp2", 8, ".jp2", "JPEG 2000 file"},
        {"jpc", 9, ".jpc", "JPEG 2000 code stream"},
        {"pbm", 10, ".pbm", "portable bitmap"},
        {"pgm", 11, ".pgm", "portable graymap"},
        {"ppm", 12, ".ppm", "portable pixmap"},
        {"bin", 13, ".bin", "Type-8 signature, uncompressed packed bits"},
        {"bin-g4", 14, ".bin", "Type-8 signature, Group 4 facsimile coding"},
    };
    return formats;
}

const OutputFormat *outputFormatByName(std::string_view name)
{
    std::string key = lowerAscii(name);
    if (key == "tiff")
        key = "tif";
    else if (key == "jpeg")
        key = "jpg";
    for (const OutputFormat &f : outputFormats())
        if (key == f.name)
            return &f;
    return nullptr;
}

const OutputFormat *outputFormatForFile(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= start)
        return nullptr;
    return outputFormatByName(std::string_view(path).substr(dot + 1));
}

const std::vector<InputGroup> &inputGroups()
{
    static const std::vector<InputGroup> groups = {
        {"wsq", {"wsq"}}, {"jp2", {"jp2"}}, {"jpc", {"jpc"}}, {"jpg", {"jpg", "jpeg"}},
        {"png", {"png"}}, {"pnm", {"pnm"}}, {"bmp", {"bmp"}}, {"ico", {"ico"}},
        {"tif", {"tif", "tiff"}}, {"gif", {"gif"}}, {"tga", {"tga"}}, {"pcx", {"pcx"}},
        {"rgb", {"rgb"}}, {"psd", {"psd"}}, {"cel", {"cel"}}, {"iff", {"iff"}},
        {"pbm", {"pbm"}}, {"pgm", {"pgm"}}, {"ppm", {"ppm"}}, {"bin", {"bin"}},
    };
    return groups;
}

bool parseInputFormats(std::string_view list, std::vector<std::string> &extensions,
                       std::string &bad)
{
    const std::vector<InputGroup> &groups = inputGroups();
    std::vector<bool> chosen(groups.size(), false);
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        if (comma == std::string_view::npos)
            comma = list.size();
        const std::string name = lowerAscii(list.substr(pos, comma - pos));
        pos = comma + 1;
        if (name.empty())
            continue;
        if (name == "all") {
            std::fill(chosen.begin(), chosen.end() - 1, true);
            continue;
        }
        bool found = false;
        for (size_t i = 0; i < groups.size(); ++i) {
            const auto &exts = groups[i].extensions;
            if (name == groups[i].name || std::find(exts.begin(), exts.end(), name) != exts.end()) {
                chosen[i] = true;
                found = true;
            }
        }
        if (!found) {
            bad = name;
            return false;
        }
    }
    extensions.clear();
    for (size_t i = 0; i < groups.size(); ++i)
        if (chosen[i])
            extensions.insert(extensions.end(), groups[i].extensions.begin(),
                              groups[i].extensions.end());
    return true;
}

}  // namespace lumora::cli
