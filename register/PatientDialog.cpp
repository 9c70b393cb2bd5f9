#include "register/PatientDialog.h"

#include "skin/Skin.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace helvor {

CPatientDialog::CPatientDialog(bool bNew, std::int32_t code, const CardHeader& header, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(bNew ? Skin().String(419) : SkinFormat(Skin().String(420), {code}));
    auto* form = new QFormLayout;
    const auto field = [&](const QString& text, int label) {
        auto* edit = new QLineEdit(text, this);
        edit->setAccessibleName(Skin().String(label));
        form->addRow(Skin().String(label) + QLatin1Char(':'), edit);
        return edit;
    };
    m_pCode = field(QString::number(code), 410);
    m_pCode->setReadOnly(!bNew);
    m_pFamily = field(header.m_strFamily, 411);
    m_pGiven = field(header.m_strGiven, 412);
    m_pPatronymic = field(header.m_strPatronymic, 413);
    m_pBirth = field(header.m_strBirth, 414);
    m_pBirth->setPlaceholderText(QStringLiteral("DD.MM.YYYY"));
    m_pInfo = field(header.m_strInfo, 421);

    m_pPhoto = new QLineEdit(this);
    m_pPhoto->setAccessibleName(Skin().String(422));
    auto* choose = new QPushButton(Skin().String(423), this);
    choose->setAccessibleName(Skin().String(422) + QLatin1Char(' ') + Skin().String(423));
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, Skin().String(422), QString(), Skin().String(435));
        if (!file.isEmpty())
            m_pPhoto->setText(file);
    });
    auto* photoRow = new QHBoxLayout;
    photoRow->addWidget(m_pPhoto, 1);
    photoRow->addWidget(choose);
    form->addRow(Skin().String(422) + QLatin1Char(':'), photoRow);

    m_pProblem = new QLabel(this);
    m_pProblem->setWordWrap(true);
    m_pProblem->setStyleSheet(QStringLiteral("color: #a00000"));
    m_pProblem->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPatientDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPatientDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_pProblem);
    layout->addWidget(buttons);
    m_pFamily->setFocus();
    setMinimumWidth(420);
}

std::int32_t CPatientDialog::Code() const
{
    return m_pCode->text().trimmed().toInt();
}

CardHeader CPatientDialog::Header() const
{
    return {m_pFamily->text().trimmed(), m_pGiven->text().trimmed(), m_pPatronymic->text().trimmed(),
        m_pInfo->text().trimmed(), m_pBirth->text().trimmed()};
}

QString CPatientDialog::PhotoPath() const
{
    return m_pPhoto->text().trimmed();
}

QString CPatientDialog::Problem() const
{
    bool ok = false;
    const int code = m_pCode->text().trimmed().toInt(&ok);
    if (!ok || code < 1 || code > 99999999)
        return Skin().String(439);
    if (m_pFamily->text().trimmed().isEmpty())
        return Skin().String(425);
    const QDate birth = QDate::fromString(m_pBirth->text().trimmed(), QStringLiteral("dd.MM.yyyy"));
    if (!birth.isValid() || birth > QDate::currentDate())
        return Skin().String(424);
    return {};
}

void CPatientDialog::accept()
{
    const QString problem = Problem();
    if (!problem.isEmpty()) {
        m_pProblem->setText(problem);
        m_pProblem->show();
        return;
    }
    QDialog::accept();
}

} // namespace helvor
