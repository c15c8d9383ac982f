// qt_check IN OUT.wsq REFERENCE.pgm
// Reads IN (a WSQ file, named without extension) through QImageReader, which
// must recognise it by content, compares its pixels with REFERENCE, writes it
// as OUT.wsq through QImageWriter and reads that back. Exit status 0 when all
// of it works.
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <cstdio>

static int fail(const char *what)
{
    std::fprintf(stderr, "qt_check: %s\n", what);
    return 1;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 4)
        return fail("usage: qt_check IN OUT.wsq REFERENCE.pgm");
    if (!QImageReader::supportedImageFormats().contains("wsq"))
        return fail("no image plugin reads \"wsq\"");

    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    if (reader.format() != "wsq")
        return fail("the file is not recognised as WSQ by its content");
    const QImage image = reader.read();
    if (image.isNull())
        return fail(qPrintable("reading: " + reader.errorString()));
    const QImage reference = QImage(QString::fromLocal8Bit(argv[3])).convertToFormat(QImage::Format_Grayscale8);
    if (image.format() != QImage::Format_Grayscale8 || image != reference)
        return fail("the pixels differ from the reference");
    if (image.dotsPerMeterX() < 19680 || image.dotsPerMeterX() > 19690)
        return fail("the resolution is not 500 ppi");

    QImageWriter writer(QString::fromLocal8Bit(argv[2]), "wsq");
    if (!writer.write(image))
        return fail(qPrintable("writing: " + writer.errorString()));
    const QImage again(QString::fromLocal8Bit(argv[2]));
    if (again.size() != image.size() || again.format() != QImage::Format_Grayscale8)
        return fail("the written file does not read back");
    std::printf("qt_check: %d x %d read and written through the plugin\n", image.width(), image.height());
    return 0;
}
