#include "app/AboutDlg.h"

#include "common/SkinIds.h"
#include "skin/Skin.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace helvor {

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About %1").arg(Skin().String(skin_id::kProgramName)));
    auto* layout = new QVBoxLayout(this);
    auto* logo = new QLabel(this);
    const QImage picture = Skin().Bitmap(skin_id::kPictureLogo);
    if (!picture.isNull())
        logo->setPixmap(QPixmap::fromImage(picture.scaledToWidth(240, Qt::SmoothTransformation)));
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    auto* text = new QLabel(QStringLiteral("<b>%1</b> %2<br>ECG-based assessment of energy-metabolism "
                                           "capacities.<br>Press Esc to close.")
                                .arg(Skin().String(skin_id::kProgramName), QCoreApplication::applicationVersion()),
        this);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

} // namespace helvor
