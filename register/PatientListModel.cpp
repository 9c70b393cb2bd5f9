#include "register/PatientListModel.h"

#include "common/SkinIds.h"
#include "records/PatientStore.h"
#include "skin/Skin.h"

#include <QBrush>
#include <QLocale>

namespace helvor {

namespace {

// Case folded, and "ё" read as "е", as people type it.
QString Folded(const QString& text)
{
    QString folded = text.toCaseFolded();
    folded.replace(QChar(0x0451), QChar(0x0435));
    return folded;
}
} // namespace

CPatientListModel::CPatientListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void CPatientListModel::SetPatients(std::vector<PatientSummary> patients, const QDate& today)
{
    beginResetModel();
    m_aPatients = std::move(patients);
    m_today = today;
    endResetModel();
}

void CPatientListModel::PutPatient(const PatientSummary& patient)
{
    for (size_t i = 0; i < m_aPatients.size(); ++i) {
        if (m_aPatients[i].m_nCode == patient.m_nCode) {
            m_aPatients[i] = patient;
            Q_EMIT dataChanged(index(int(i), 0), index(int(i), ColumnCount - 1));
            return;
        }
    }
    const int row = int(m_aPatients.size());
    beginInsertRows(QModelIndex(), row, row);
    m_aPatients.push_back(patient);
    endInsertRows();
}

int CPatientListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_aPatients.size());
}

int CPatientListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CPatientListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_aPatients.size()))
        return {};
    const PatientSummary& p = m_aPatients[size_t(index.row())];
    const bool unreadable = !p.m_strError.isEmpty();
    if (role == kCodeRole)
        return p.m_nCode;
    if (role == Qt::ForegroundRole && unreadable)
        return QBrush(Qt::darkRed);
    if (role == Qt::ToolTipRole && unreadable)
        return SkinFormat(Skin().String(skin_id::kCardUnreadable), {p.m_strError});
    const QLocale locale;
    const int age = p.m_birth.isValid() ? AgeInYears(p.m_birth, m_today) : -1;
    if (role == kSortRole) {
        switch (index.column()) {
        case Code: return p.m_nCode;
        case Birth: return p.m_birth;
        case Age: return age;
        case Measurements: return p.m_nMeasurements;
        case Last: return p.m_last;
        default: break;
        }
        return data(index, Qt::DisplayRole).toString().toLower();
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    switch (index.column()) {
    case Code: return QString::number(p.m_nCode);
    case Family:
        return unreadable ? SkinFormat(Skin().String(skin_id::kCardUnreadable), {p.m_strError}) : p.m_strFamily;
    case Given: return p.m_strGiven;
    case Patronymic: return p.m_strPatronymic;
    case Birth: return p.m_birth.isValid() ? locale.toString(p.m_birth, QLocale::ShortFormat) : p.m_strBirthText;
    case Age: return age >= 0 ? QString::number(age) : QString();
    case Measurements: return unreadable ? QString() : QString::number(p.m_nMeasurements);
    case Last: return p.m_last.isValid() ? locale.toString(p.m_last, QLocale::ShortFormat) : p.m_strLastText;
    default: return {};
    }
}

QVariant CPatientListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return QAbstractTableModel::headerData(section, orientation, role);
    return section >= 0 && section < ColumnCount ? Skin().String(skin_id::kPatientCodeHeading + section) : QString();
}

void CPatientFilter::SetSearch(const QString& text)
{
    m_astrWords = Folded(text).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    invalidateFilter();
}

bool CPatientFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (m_astrWords.isEmpty())
        return true;
    const auto* model = static_cast<const CPatientListModel*>(sourceModel());
    const PatientSummary& p = model->Patients()[size_t(sourceRow)];
    const QString code = QString::number(p.m_nCode);
    // Every word must match the code or a name part, in any order.
    for (const QString& word : m_astrWords) {
        const bool found = code.contains(word) || Folded(p.m_strFamily).contains(word)
            || Folded(p.m_strGiven).contains(word) || Folded(p.m_strPatronymic).contains(word);
        if (!found)
            return false;
    }
    return true;
}

} // namespace helvor
