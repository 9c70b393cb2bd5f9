#pragma once
// The register's table: one row per patient summary, and a filter that keeps
// the rows whose code or any name part contains the search text.

#include "records/PatientList.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <vector>

namespace helvor {

class CPatientListModel final : public QAbstractTableModel
{
public:
    enum Column { Code, Family, Given, Patronymic, Birth, Age, Measurements, Last, ColumnCount };
    static constexpr int kSortRole = Qt::UserRole + 1;
    static constexpr int kCodeRole = Qt::UserRole + 2;

    explicit CPatientListModel(QObject* parent = nullptr);

    void SetPatients(std::vector<PatientSummary> patients, const QDate& today);
    // Replaces or adds one patient, keeping the others.
    void PutPatient(const PatientSummary& patient);
    const std::vector<PatientSummary>& Patients() const { return m_aPatients; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<PatientSummary> m_aPatients;
    QDate m_today;
};

class CPatientFilter final : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetSearch(const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QStringList m_astrWords;
};

} // namespace helvor
