#include "app/HelvorApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // The program uses no GLib-based component; Qt's own event dispatcher
    // costs less per wake-up, and the live sweep wakes it some 200 times a second.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Helvor"));
    QApplication::setApplicationVersion(QStringLiteral(HELVOR_VERSION));

    helvor::CHelvorApp app;
    QStringList args = QApplication::arguments();
    args.removeFirst();
    const int code = app.InitInstance(args);
    if (code >= 0)
        return code;
    return QApplication::exec();
}
