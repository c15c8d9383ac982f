// Folder conversion for lumora.batch: the plan of lumora-cli batch and the
// converter page (app/core/batch_plan.h, with the format table and the
// --formats parsing of lumora-cli), so that Python converts a folder by the
// very same rules; and the library's safe file output for the files Pillow
// encodes.
//
// Paths cross as bytes in the file system's encoding (os.fsencode), so that
// any name the walk finds comes back unchanged.
// pybind11 (Python.h) before Qt, whose "slots" keyword macro would change
// Python's headers.
#include "binding.h"
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include <QFile>
#include <QString>
#include <QStringList>

#include "core/batch_plan.h"
#include "core/formats.h"
#include "imagelib.h"

namespace lumora_python {

namespace {

QString q_path(const py::bytes &path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

py::bytes bytes_path(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    return py::bytes(name.constData(), size_t(name.size()));
}

// (code, cli name, extension) of the output form named to (lumora-cli's
// --to names), or None.
py::object output_form(const std::string &to)
{
    const lumora::OutputForm *form = lumora::outputFormByName(QString::fromStdString(to));
    if (!form)
        return py::none();
    return py::make_tuple(form->code, form->cliName.toStdString(), form->extension.toStdString());
}

// The extensions a --formats list names, in the converter's order;
// ValueError for an unknown name.
std::vector<std::string> input_extensions(const std::string &formats)
{
    std::vector<std::string> extensions;
    std::string bad;
    if (!lumora::parseInputFormats(formats, extensions, bad))
        throw py::value_error("unknown input format '" + bad + "'");
    return extensions;
}

// How the converter reads a file: by its content, else its name (as the
// viewer's open does): "library", "type8", "platform" (Qt's readers there,
// Pillow's here) or "" for a file no reader takes.
std::string read_route(const py::bytes &path)
{
    const QString name = q_path(path);
    lumora::ReadRoute route = lumora::readRoute(name);
    if (route != lumora::ReadRoute::Type8) {
        lumora_format detected = LUMORA_FORMAT_UNKNOWN;
        const std::string local = path;
        lumora_status status;
        {
            py::gil_scoped_release nogil;
            status = lumora_detect_file(local.c_str(), &detected);
        }
        const unsigned abilities = status == LUMORA_OK ? lumora_format_abilities(detected) : 0;
        if (abilities & LUMORA_PLATFORM)
            return "platform";
        if (abilities & LUMORA_CAN_READ)
            return "library";
        if (!lumora::formatForFile(name))
            return {};
    }
    switch (route) {
    case lumora::ReadRoute::Library: return "library";
    case lumora::ReadRoute::Type8: return "type8";
    case lumora::ReadRoute::Platform: return "platform";
    case lumora::ReadRoute::Transaction: return {};
    }
    return {};
}

// The plan: ([(input, output, extension, refusal)], [unreadable folder]).
py::tuple plan_batch(const py::bytes &input_dir, const py::bytes &output_dir,
                     const std::vector<std::string> &extensions, bool recursive, const std::string &to)
{
    const lumora::OutputForm *form = lumora::outputFormByName(QString::fromStdString(to));
    if (!form)
        throw py::value_error("unknown output format '" + to + "'");
    lumora::BatchRequest request;
    request.inputDir = q_path(input_dir);
    request.outputDir = q_path(output_dir);
    for (const std::string &extension : extensions)
        request.extensions.append(QString::fromStdString(extension));
    request.recursive = recursive;
    request.outputExtension = form->extension;
    request.type8Output = form->code >= lumora::kFormatType8Uncompressed;
    lumora::BatchPlan plan;
    {
        py::gil_scoped_release nogil;
        plan = lumora::planBatch(request);
    }
    py::list tasks;
    for (const lumora::BatchTask &task : plan.tasks)
        tasks.append(py::make_tuple(bytes_path(task.input), bytes_path(task.output), task.extension.toStdString(),
                                    task.refusal.toStdString()));
    py::list unreadable;
    for (const QString &dir : plan.unreadableFolders)
        unreadable.append(bytes_path(dir));
    return py::make_tuple(tasks, unreadable);
}

void write_file_safely_(const std::string &path, const py::object &data, const py::object &mode_source)
{
    const ByteInput bytes(data);
    const std::string source = mode_source.is_none() ? std::string() : mode_source.cast<std::string>();
    lumora_status status;
    {
        py::gil_scoped_release nogil;
        status =
            lumora_write_bytes(path.c_str(), bytes.data(), bytes.size(), source.empty() ? nullptr : source.c_str());
    }
    if (status != LUMORA_OK)
        throw last_failure(status);
}

}  // namespace

void register_batch(py::module_ &m)
{
    m.def("output_form", &output_form, py::arg("to"), "(code, name, extension) of an output format name, or None");
    m.def("input_extensions", &input_extensions, py::arg("formats"),
          "the extensions a --formats list names, in the converter's order");
    m.def("read_route", &read_route, py::arg("path"), "how the viewer reads the file");
    m.def("plan_batch", &plan_batch, py::arg("input_dir"), py::arg("output_dir"), py::arg("extensions"),
          py::arg("recursive"), py::arg("to"), "([(input, output, extension, refusal)], [unreadable folder])");
    m.def("write_file_safely", &write_file_safely_, py::arg("path"), py::arg("data"), py::arg("mode_source"),
          "writes data to path through a temporary file beside it");
}

}  // namespace lumora_python
