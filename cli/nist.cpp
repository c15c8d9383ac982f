// lumora-cli nist list|extract, and info on a transaction: the records of
// ANSI/NIST-ITL transactions and their images as files, through the core's
// TransactionFile (the viewer's Transaction page shows the same).
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "core/formats.h"
#include "core/transaction.h"
#include "interrupt.h"

namespace lumora::cli {

namespace fs = std::filesystem;
namespace nist = imagelib::nist;

namespace {

// Printed on stdout with status 0 by runNist, runList and runExtract alike. The format names under
// --to are written out by hand, while the accepted ones come from outputFormByName(), so a new
// output form has to be added here as well.
const char kNistHelp[] = "usage: lumora-cli nist list [--json] [--fields] FILE...\n"
                         "       lumora-cli nist extract FILE OUTDIR [--to FORMAT | --keep]\n"
                         "\n"
                         "ANSI/NIST-ITL transactions (.eft, .ebts, .an2, .nist, .int).\n"
                         "\n"
                         "list     every record of each FILE: index, type, IDC, finger or palm\n"
                         "         position, image size, compression and bytes; the error of a\n"
                         "         record that cannot be read\n"
                         "  --json     one JSON object per line and file\n"
                         "  --fields   every field of every record as well\n"
                         "\n"
                         "extract  every image record of FILE into OUTDIR (made when missing), named\n"
                         "         STEM_NN_typeT_idcI[_posP] after the file's stem, the record's\n"
                         "         index, type, IDC and position\n"
                         "  --keep       the embedded stream as it is (the default): .wsq, .jp2,\n"
                         "               .png, .jpg; Type-8 data as .bin with its .txt geometry\n"
                         "               file; other uncompressed data as .raw with a .txt of width,\n"
                         "               height and bits per pixel\n"
                         "  --to FORMAT  the decoded image in FORMAT (wsq, bmp, tif, png, jpg, rgb,\n"
                         "               tga, jp2, jpc, pbm, pgm, ppm, bin, bin-g4)\n"
                         "\n"
                         "An existing file is replaced only by a complete new one. Texts from the\n"
                         "file are printed with control characters escaped (\\xNN).\n"
                         "Exit status: 0 every record read (and written), 1 some record or file\n"
                         "failed, 2 usage error, 128 + N ended by signal N (130 Ctrl-C).\n";

// UTF-8, whatever the locale, so the result can go straight into JSON and printf's %s.
std::string text(const QString &s) { return s.toUtf8().toStdString(); }

// A negative value stands for "not given": -1 becomes null, while 0 is a real value and stays 0.
std::string jsonNumberOrNull(int value) { return value >= 0 ? std::to_string(value) : "null"; }

// An empty list gives "[]"; each text is quoted and escaped by jsonString(), so callers pass raw
// texts.
std::string jsonList(const std::vector<std::string> &texts)
{
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); ++i)
        out += (i ? "," : "") + jsonString(texts[i]);
    return out + "]";
}

// Written by length and not as a format, so a '%' or a NUL byte in the text goes out unchanged. It
// shares stdout's buffer with printf, so the two can be mixed and keep their order.
void put(const std::string &text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// A field's value in JSON: subfields as lists of items; DATA by its size.
// Written a piece at a time: a field of millions of separators never lies
// in memory whole.
void putJsonField(const TransactionFile &file, const nist::Record &r, const nist::Field &f)
{
    // The field number is padded to at least three digits: type 1 with field 5 gives "1.005",
    // field 42 gives "1.042", and 999 or more stands as it is. The object opened here stays open
    // until one of the two exits below closes it.
    put("{\"tag\":\"" + std::to_string(r.type) + "." +
        (f.number < 10    ? "00"
         : f.number < 100 ? "0"
                          : "") +
        std::to_string(f.number) + "\",\"number\":" + std::to_string(f.number) +
        ",\"name\":" + jsonString(nist::field_name(r.type, f.number)));
    // Image bytes are not text, so a data field gives its length in place of subfields and closes
    // its object here.
    if (f.kind == nist::Field::Kind::Data) {
        put(",\"data_size\":" + std::to_string(f.length) + "}");
        return;
    }
    put(",\"subfields\":[");
    // Two nested splits: the outer one cuts the value at subfield separators, the inner one cuts
    // each subfield at item separators. Both hand out views, and only the current item is copied
    // into a string.
    nist::Parts subfields(nist::field_value(file.data(), f), nist::kSubfieldSeparator);
    bool firstSubfield = true;
    // The flag is cleared in the loop's step, after the body has used it, so the comma goes before
    // each subfield but the first.
    for (std::string_view sub; subfields.next(sub); firstSubfield = false) {
        put(firstSubfield ? "[" : ",[");
        nist::Parts items(sub, nist::kItemSeparator);
        bool firstItem = true;
        for (std::string_view item; items.next(item); firstItem = false) {
            if (!firstItem)
                put(",");
            put(jsonString(std::string(item)));
        }
        put("]");
    }
    put("]}");
}

// Writes one complete object. The fixed part is built as one string, as it is small; the fields
// are streamed through putJsonField() because they can be huge.
void putJsonRecord(const TransactionFile &file, size_t index, bool withFields)
{
    const nist::Record &r = file.record(index);
    std::string out = "{\"index\":" + std::to_string(index) + ",\"type\":" + std::to_string(r.type) +
                      ",\"idc\":" + jsonNumberOrNull(r.idc) + ",\"offset\":" + std::to_string(r.offset) +
                      ",\"size\":" + std::to_string(r.length) +
                      ",\"status\":" + jsonString(r.status < 0 ? "error" : "ok") +
                      ",\"description\":" + jsonString(r.description);
    // A record without an error text of its own falls back to the general text of its status, so
    // "error" goes with every negative status.
    if (r.status < 0)
        out += ",\"error\":" + jsonString(r.error.empty() ? nist_status_text(r.status) : r.error);
    out += ",\"warnings\":" + jsonList(r.warnings) + ",\"image\":" + (r.has_image ? "true" : "false");
    // These keys are there only when "image" is true; a reader of the JSON has to look at that one
    // first.
    if (r.has_image) {
        const nist::ImageInfo &im = r.image;
        out += ",\"position\":" + jsonNumberOrNull(im.position) +
               ",\"position_name\":" + jsonString(nist::position_name(im.position)) +
               ",\"impression\":" + jsonNumberOrNull(im.impression) + ",\"width\":" + std::to_string(im.width) +
               ",\"height\":" + std::to_string(im.height) + ",\"ppi\":" + std::to_string(im.ppi_x) +
               ",\"compression\":" + jsonString(nist::compression_name(im.compression)) +
               ",\"compression_code\":" + jsonString(im.compression_text) +
               ",\"data_size\":" + std::to_string(im.data_length) + ",\"extension\":" + jsonString(r.kept.extension);
    }
    put(out);
    if (withFields) {
        put(",\"fields\":[");
        // A signal ends the loop between two fields, before the next comma is put, and the
        // brackets below are still written: the list is cut short but the JSON stays well formed.
        for (size_t i = 0; i < r.fields.size() && !interruptSignal(); ++i) {
            if (i)
                put(",");
            putJsonField(file, r, r.fields[i]);
        }
        put("]");
    }
    put("}");
}

// One line per file: the newline comes only at the very end, so nothing else may print to stdout
// in between. As with the fields, a signal shortens the record list but the closing brackets still
// follow.
void printJson(const std::string &name, const TransactionFile &file, bool withFields)
{
    const nist::Transaction &t = file.data();
    put("{\"file\":" + jsonString(name) + ",\"version\":" + jsonString(t.version) +
        ",\"transaction_type\":" + jsonString(t.transaction_type) + ",\"summary\":" + jsonString(t.summary) +
        ",\"warnings\":" + jsonList(t.warnings) + ",\"records\":[");
    for (size_t i = 0; i < file.recordCount() && !interruptSignal(); ++i) {
        if (i)
            put(",");
        putJsonRecord(file, i, withFields);
    }
    put("]}\n");
}

// Pads a column to width characters (as Qt counts them).
std::string column(const QString &s, int width) { return text(s.leftJustified(width)) + " "; }

void printText(const std::string &name, const TransactionFile &file, bool withFields)
{
    std::printf("%s: %s\n", escapedText(name).c_str(), text(file.summary()).c_str());
    for (const std::string &w : file.data().warnings)
        std::printf("  warning: %s\n", escapedText(w).c_str());
    // The widths 8, 5, 26, 10 and 18 must match those given to column() below.
    std::printf("  %3s %-8s %-5s %-26s %-10s %-18s %s\n", "#", "type", "IDC", "position", "size", "compression",
                "bytes");
    for (size_t i = 0; i < file.recordCount() && !interruptSignal(); ++i) {
        const nist::Record &r = file.record(i);
        // No blanks between the %s: column() ends each cell with its own.
        std::printf("  %3zu %s%s%s%s%s%zu\n", i, column(file.typeText(i), 8).c_str(),
                    column(file.idcText(i), 5).c_str(), column(file.positionText(i), 26).c_str(),
                    column(file.sizeText(i), 10).c_str(), column(file.compressionText(i), 18).c_str(), r.length);
        if (r.status < 0)
            std::printf("      error: %s\n", text(file.errorText(i)).c_str());
        for (const std::string &w : r.warnings)
            std::printf("      warning: %s\n", escapedText(w).c_str());
        if (!withFields)
            continue;
        for (size_t k = 0; k < file.fieldCount(i) && !interruptSignal(); ++k) {
            // The value a piece at a time (a field of millions of separators).
            const TransactionFieldText f = file.field(i, k, 0);
            std::printf("      %s%s%s: ", text(f.tag).c_str(), f.name.isEmpty() ? "" : " ", text(f.name).c_str());
            // The callback answers false once a signal has arrived, so even one very long value
            // can be left between two pieces.
            file.fieldValuePieces(i, k, [](const QString &piece) {
                put(text(piece));
                return !interruptSignal();
            });
            put("\n");
        }
    }
}

// Opens name, or reports why not (and a JSON line with the error).
bool openTransaction(const std::string &name, bool json, TransactionFile &file)
{
    // On failure the reason goes to stderr, and with json also to stdout as an object of its own,
    // so that a script still finds a line for this file. The caller uses file only after true.
    if (file.open(qPath(name)))
        return true;
    reportError("cannot read " + escapedText(name) + ": " + text(file.error()));
    if (json)
        std::printf("{\"file\":%s,\"error\":%s}\n", jsonString(name).c_str(), jsonString(text(file.error())).c_str());
    return false;
}

// One stderr line per record that cannot be read, and one when records
// past the reader's limit were left unread; their number.
int reportDamagedRecords(const std::string &name, const TransactionFile &file)
{
    // The unread rest counts as one failure however many records it holds: two damaged records and
    // an unread rest give 3. Callers only need to know whether the sum is zero.
    int damaged = 0;
    for (size_t i = 0; i < file.recordCount(); ++i) {
        if (file.record(i).status >= 0)
            continue;
        ++damaged;
        reportError(escapedText(name) + ": record " + std::to_string(i) + ": " + text(file.errorText(i)));
    }
    if (file.data().records_left_unread) {
        ++damaged;
        reportError(escapedText(name) + ": the records after the first " + std::to_string(nist::kMaxRecords) +
                    " are not read");
    }
    return damaged;
}

// Files are handled one after another, and a bad one does not stop the rest. The failure count
// mixes unreadable files and damaged records, since the exit status only tells none from some.
int runList(const std::vector<std::string> &args)
{
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, {{"json", false}, {"fields", false}, {"help", false}}, parsed, error))
        return usageError("nist list", error);
    if (parsed.has("help")) {
        std::fputs(kNistHelp, stdout);
        return kExitOk;
    }
    if (parsed.positional.empty())
        return usageError("nist list", "needs at least one FILE");
    const bool json = parsed.has("json"), withFields = parsed.has("fields");
    int failed = 0;
    for (const std::string &name : parsed.positional) {
        if (interruptSignal())
            break;
        // Made anew for each name, so one transaction is released before the next is opened.
        TransactionFile file;
        if (!openTransaction(name, json, file)) {
            ++failed;
        } else {
            if (json)
                printJson(name, file, withFields);
            else
                printText(name, file, withFields);
            failed += reportDamagedRecords(name, file);
        }
        // Hands over each file's lines as soon as it is done, so a reader on a pipe need not wait
        // for the whole run.
        std::fflush(stdout);
    }
    return failed ? kExitFailed : kExitOk;
}

// Everything that can be refused is checked before the first record is touched: arguments, then
// the transaction, then the folder. After that each record is staged, and commit() moves the
// staged files into place.
int runExtract(const std::vector<std::string> &args)
{
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, {{"to", true}, {"keep", false}, {"help", false}}, parsed, error))
        return usageError("nist extract", error);
    if (parsed.has("help")) {
        std::fputs(kNistHelp, stdout);
        return kExitOk;
    }
    if (parsed.positional.size() != 2)
        return usageError("nist extract", "needs FILE and OUTDIR");
    if (parsed.has("to") && parsed.has("keep"))
        return usageError("nist extract", "give --to FORMAT or --keep, not both");
    // 0 means that the embedded streams are kept as they are, with or without --keep; --to
    // replaces it with the code of its form.
    int code = 0;
    if (auto to = parsed.value("to")) {
        const OutputForm *form = outputFormByName(QString::fromStdString(*to));
        if (!form)
            return usageError("nist extract", "unknown output format '" + *to + "'");
        code = form->code;
    }
    const std::string &name = parsed.positional[0];
    const fs::path folder = parsed.positional[1];
    TransactionFile file;
    if (!openTransaction(name, false, file))
        return kExitFailed;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The error of create_directories() is not looked at, because this test settles the matter: a
    // folder that was there already passes, and one that could not be made, or a plain file of
    // that name, is refused.
    if (!fs::is_directory(folder, ec)) {
        reportError("cannot write into " + escapedText(folder.string()) + ": it is not a folder");
        return kExitFailed;
    }
    // The files go into a private folder as they are made and into place
    // after one sync of the disk: a sync flushes the whole file system, so
    // one for the transaction (at most nist::kMaxRecords records) costs far
    // less than one a group.
    constexpr size_t kRecordsPerCommit = nist::kMaxRecords;
    // Declared after file, so it is destroyed before it on every return. The third argument
    // selects keeping the streams, the fourth is the form to convert to.
    TransactionExtraction extraction(file, qPath(folder), code == 0, code);
    int failed = 0, written = 0;
    // Shared by the two places where a record can fail, staging and committing, so both count and
    // word it alike. The IDC is left out when it is negative.
    auto reportFailure = [&](const ExtractedRecord &result) {
        const nist::Record &r = file.record(result.index);
        ++failed;
        reportError(escapedText(name) + ": record " + std::to_string(result.index) + " (" +
                    text(file.typeText(result.index)) + (r.idc >= 0 ? " IDC " + std::to_string(r.idc) : std::string()) +
                    "): " + text(result.error));
    };
    // Paths are printed only from here, once commit() has returned them as written. A result may
    // carry both paths and an error: its paths are still listed, but it counts as failed. written
    // counts records and not files, so an image with a .txt beside it adds 1.
    auto commit = [&] {
        for (const ExtractedRecord &result : extraction.commit()) {
            for (const QString &path : result.written)
                std::printf("%s\n", text(printableText(localText(path))).c_str());
            if (!result.error.isEmpty())
                reportFailure(result);
            else
                ++written;
        }
        std::fflush(stdout);
    };
    for (size_t i = 0; i < file.recordCount(); ++i) {
        if (interruptSignal())
            break;
        const nist::Record &r = file.record(i);
        // Only readable records without an image are passed over. A damaged one goes on to stage()
        // even without an image, so that an error from there is reported and counted.
        if (!r.has_image && r.status >= 0)
            continue;
        const ExtractedRecord result = extraction.stage(i);
        if (!result.error.isEmpty())
            reportFailure(result);
        // The threshold is the reader's own record limit, so the commit after the loop usually
        // does all the work; a lower constant would commit in groups.
        if (extraction.staged() >= kRecordsPerCommit)
            commit();
    }
    // Interrupted: what is staged is dropped with the private folder.
    if (!interruptSignal())
        commit();
    // Asked again because a signal may also arrive during the commit; written then tells what had
    // been put in place. The status is the one main() forms too: SIGINT, number 2, gives 130.
    if (interruptSignal()) {
        reportError("interrupted after " + std::to_string(written) + " images");
        return 128 + interruptSignal();
    }
    // Only the unread rest is told here; reportDamagedRecords() is not used because damaged
    // records have already gone through stage() in the loop.
    if (file.data().records_left_unread) {
        ++failed;
        reportError(escapedText(name) + ": the records after the first " + std::to_string(nist::kMaxRecords) +
                    " are not read");
    }
    return failed ? kExitFailed : kExitOk;
}

}  // namespace

int runNist(const std::vector<std::string> &args)
{
    // Must come first: front() and begin() + 1 below need at least one argument.
    if (args.empty())
        return usageError("nist", "needs list or extract");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args.front() == "list")
        return runList(rest);
    if (args.front() == "extract")
        return runExtract(rest);
    if (args.front() == "--help" || args.front() == "-h") {
        std::fputs(kNistHelp, stdout);
        return kExitOk;
    }
    return usageError("nist", "unknown subcommand '" + args.front() + "' (list or extract)");
}

// True only when the transaction opened and no record is damaged or left unread. The information
// is printed in full before the damage is reported, so false does not mean that stdout stayed
// empty.
bool printTransactionInfo(const std::string &name, bool json)
{
    TransactionFile file;
    if (!openTransaction(name, json, file))
        return false;
    const nist::Transaction &t = file.data();
    // An ordered map, so types are listed by rising number: records of types 14, 1, 2 and 14 give
    // 1, 2 and 14 with the counts 1, 1 and 2.
    std::map<int, int> types;
    for (const nist::Record &r : t.records)
        ++types[r.type];
    const int images = int(file.imageRecords().size());
    if (json) {
        std::string line = "{\"file\":" + jsonString(name) + ",\"format\":\"ANSI/NIST-ITL transaction\"" +
                           ",\"version\":" + jsonString(t.version) +
                           ",\"transaction_type\":" + jsonString(t.transaction_type) +
                           ",\"records\":" + std::to_string(t.records.size()) + ",\"types\":{";
        bool first = true;
        // JSON keys must be strings, so the type is quoted: a second entry of type 14 with two
        // records adds ,"14":2 to the line.
        for (const auto &[type, n] : types) {
            line += (first ? "\"" : ",\"") + std::to_string(type) + "\":" + std::to_string(n);
            first = false;
        }
        // "damaged" lists the indexes of the unreadable records, the same numbers that the stderr
        // lines use. The list is closed by the printf below.
        line += "},\"images\":" + std::to_string(images) + ",\"damaged\":[";
        first = true;
        for (size_t i = 0; i < t.records.size(); ++i) {
            if (t.records[i].status < 0) {
                line += (first ? "" : ",") + std::to_string(i);
                first = false;
            }
        }
        std::printf("%s],\"summary\":%s}\n", line.c_str(), jsonString(t.summary).c_str());
    } else {
        std::printf("%s\n  format: ANSI/NIST-ITL transaction\n  version: %s\n  transaction type: %s\n"
                    "  records: %zu\n",
                    escapedText(name).c_str(), escapedText(t.version).c_str(), escapedText(t.transaction_type).c_str(),
                    t.records.size());
        // Types of 0 or less are shown as "unknown" here, while the JSON gives the bare number.
        // The temporary string behind c_str() lives until printf has returned.
        for (const auto &[type, n] : types)
            std::printf("    %s: %d\n", type > 0 ? ("Type-" + std::to_string(type)).c_str() : "unknown", n);
        std::printf("  images: %d\n", images);
        for (size_t i = 0; i < t.records.size(); ++i)
            std::printf("  %s\n", text(file.recordLabel(i)).c_str());
    }
    return reportDamagedRecords(name, file) == 0;
}

}  // namespace lumora::cli
