#include "formats.h"

#include <algorithm>

#include <QStringList>

#include "core/batch.h"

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
    static const std::vector<OutputFormat> formats = [] {
        std::vector<OutputFormat> list = {
            {"wsq", 1, {}, "FBI Wavelet Scalar Quantization"},
            {"bmp", 2, {}, "Windows bitmap"},
            {"tif", 3, {}, "TIFF"},
            {"png", 4, {}, "Portable Network Graphics"},
            {"jpg", 5, {}, "JPEG"},
            {"rgb", 6, {}, "SGI RGB"},
            {"tga", 7, {}, "Truevision Targa"},
            {"jp2", 8, {}, "JPEG 2000 file"},
            {"jpc", 9, {}, "JPEG 2000 code stream"},
            {"pbm", 10, {}, "portable bitmap"},
            {"pgm", 11, {}, "portable graymap"},
            {"ppm", 12, {}, "portable pixmap"},
            {"bin", 13, {}, "Type-8 signature, uncompressed packed bits"},
            {"bin-g4", 14, {}, "Type-8 signature, Group 4 facsimile coding"},
        };
        // Output item i of the converter saves with format code i + 1.
        const QStringList extensions = batchOutputExtensions();
        for (OutputFormat &f : list)
            f.extension = extensions.at(f.code - 1).toStdString();
        return list;
    }();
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
    static const std::vector<InputGroup> groups = [] {
        std::vector<InputGroup> list;
        for (const QString &group : batchInputExtensionGroups()) {
            InputGroup g;
            for (const QString &extension : group.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                g.extensions.push_back(lowerAscii(extension.toStdString()));
            g.name = g.extensions.front();
            list.push_back(std::move(g));
        }
        return list;
    }();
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
            for (size_t i = 0; i < groups.size(); ++i)
                if (groups[i].name != "bin")
                    chosen[i] = true;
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
