#pragma once
// The dialog of a new patient or of an existing patient's card header:
// family, given name, patronymic, birth date (DD.MM.YYYY), the detail the
// window title shows and an optional photo. A new patient's code is offered
// and may be changed.

#include "records/PatientCard.h"

#include <QDialog>
#include <cstdint>

class QLabel;
class QLineEdit;

namespace helvor {

class CPatientDialog final : public QDialog
{
public:
    // code: the offered code (new) or the patient's code (edit, then fixed).
    CPatientDialog(bool bNew, std::int32_t code, const CardHeader& header, QWidget* parent = nullptr);

    std::int32_t Code() const;
    CardHeader Header() const;
    QString PhotoPath() const;

    // The first thing wrong with the fields, in the skin's words; empty when
    // they can be saved.
    QString Problem() const;

    QLineEdit* CodeField() const { return m_pCode; }
    QLineEdit* FamilyField() const { return m_pFamily; }
    QLineEdit* GivenField() const { return m_pGiven; }
    QLineEdit* BirthField() const { return m_pBirth; }
    QLineEdit* InfoField() const { return m_pInfo; }

    void accept() override;

private:
    QLineEdit* m_pCode;
    QLineEdit* m_pFamily;
    QLineEdit* m_pGiven;
    QLineEdit* m_pPatronymic;
    QLineEdit* m_pBirth;
    QLineEdit* m_pInfo;
    QLineEdit* m_pPhoto;
    QLabel* m_pProblem;
};

} // namespace helvor
