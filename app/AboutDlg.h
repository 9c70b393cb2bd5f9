#pragma once

#include <QDialog>

namespace helvor {

// The about box: program name, version and the licence of the bundled data.
class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace helvor
