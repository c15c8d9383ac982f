// Lumora: the viewer's entry point.
#include <QApplication>

#include "ui/main_form.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    StartOptions options;
    // The first argument is the program's own path, so only what follows it reaches the main form.
    options.arguments = QApplication::arguments().mid(1);
    TLumoraMainForm LumoraMainForm(options);
    LumoraMainForm.show();
    return app.exec();
}
