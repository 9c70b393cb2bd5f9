/*
 * Shows a form for one patient and lets OK close it only once Problem() finds nothing wrong. The
 * constructor fills the fields from the given code and header and wires both buttons; accept()
 * then either shows the first problem in the label under the form or ends the dialog as accepted.
 * Nothing is stored here: the caller reads Code(), Header() and PhotoPath() after acceptance.
 * Those getters trim the text but do not check it.
 */
#include "register/PatientDialog.h"

#include "common/SkinIds.h"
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
    setWindowTitle(
        bNew ? Skin().String(skin_id::kNewPatientTitle) : SkinFormat(Skin().String(skin_id::kPatientTitle), {code}));
    auto* form = new QFormLayout;
    // Builds one labelled row and returns its edit. Rows appear in call order, so moving a call
    // also moves the field and its place in the tab order.
    const auto field = [&](const QString& text, int label) {
        auto* edit = new QLineEdit(text, this);
        edit->setAccessibleName(Skin().String(label));
        form->addRow(Skin().String(label) + QLatin1Char(':'), edit);
        return edit;
    };
    m_pCode = field(QString::number(code), skin_id::kPatientCodeHeading);
    // An existing patient's code identifies the stored card, so it can be edited for a new patient
    // only.
    m_pCode->setReadOnly(!bNew);
    m_pFamily = field(header.m_strFamily, skin_id::kFamilyHeading);
    m_pGiven = field(header.m_strGiven, skin_id::kGivenHeading);
    m_pPatronymic = field(header.m_strPatronymic, skin_id::kPatronymicHeading);
    m_pBirth = field(header.m_strBirth, skin_id::kBirthHeading);
    m_pBirth->setPlaceholderText(QStringLiteral("DD.MM.YYYY"));
    m_pInfo = field(header.m_strInfo, skin_id::kTitleDetail);

    m_pPhoto = new QLineEdit(this);
    m_pPhoto->setAccessibleName(Skin().String(skin_id::kPhoto));
    auto* choose = new QPushButton(Skin().String(skin_id::kChoosePhoto), this);
    choose->setAccessibleName(Skin().String(skin_id::kPhoto) + QLatin1Char(' ') + Skin().String(skin_id::kChoosePhoto));
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(
            this, Skin().String(skin_id::kPhoto), QString(), Skin().String(skin_id::kPhotoFilter));
        // A cancelled file dialog returns an empty string; the path entered before is then kept.
        if (!file.isEmpty())
            m_pPhoto->setText(file);
    });
    auto* photoRow = new QHBoxLayout;
    photoRow->addWidget(m_pPhoto, 1);
    photoRow->addWidget(choose);
    form->addRow(Skin().String(skin_id::kPhoto) + QLatin1Char(':'), photoRow);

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
    // Text that is no number gives 0, a value Problem() rejects, so an accepted dialog yields 1 or
    // more.
    return m_pCode->text().trimmed().toInt();
}

CardHeader CPatientDialog::Header() const
{
    // The values are positional: info comes before birth here, although the form shows birth
    // first.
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
    // ok is false for empty text, letters or int overflow. 100000000 still parses as an int and is
    // stopped by the upper bound of eight digits.
    if (!ok || code < 1 || code > 99999999)
        return Skin().String(skin_id::kBadPatientCode);
    if (m_pFamily->text().trimmed().isEmpty())
        return Skin().String(skin_id::kFamilyMissing);
    // Impossible dates such as 31.02.1980 come back invalid. Today's date is accepted, tomorrow's
    // is not.
    const QDate birth = QDate::fromString(m_pBirth->text().trimmed(), QStringLiteral("dd.MM.yyyy"));
    if (!birth.isValid() || birth > QDate::currentDate())
        return Skin().String(skin_id::kBadBirthDate);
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
    // The base call closes the dialog with the Accepted result that callers compare against.
    QDialog::accept();
}

} // namespace helvor
