#include "app/HelvorApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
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
