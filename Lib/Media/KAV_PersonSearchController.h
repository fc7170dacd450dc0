#pragma once

// Persons chosen or created from the name cell of a person grid: the cell's
// button (or its validation) opens the person search with the text being
// edited; the chosen person's id and name go into the grid's dataset row.
// "Ny Person" asks a name and inserts the person under the universe.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Media/KavPersonSearch.h"
#include "Platform/SqlStatement.h"

#include <QMetaObject>
#include <QString>

namespace kav {

class DataSet;
class KavGrid;
class KavGridColumn;
class TKavSearchDialog;
class TKavSearchDialogCustomButton;

class TKavPersonGridDatasetAndSearchDialogController
{
public:
    // All required (asserted). The dialog's query and custom-button events
    // must be unassigned; the controller takes them and gives them back.
    TKavPersonGridDatasetAndSearchDialogController(IKavDBServicesPtr DBServices,
                                                   KavGridColumn *NameColumn, int PersonUniverse,
                                                   const QString &NameField,
                                                   const QString &PersonIdField, DataSet *Data,
                                                   KavGrid *Grid, TKavSearchDialog *SearchDialog);
    ~TKavPersonGridDatasetAndSearchDialogController();
    TKavPersonGridDatasetAndSearchDialogController(
        const TKavPersonGridDatasetAndSearchDialogController &) = delete;
    TKavPersonGridDatasetAndSearchDialogController &
    operator=(const TKavPersonGridDatasetAndSearchDialogController &) = delete;

    // Opens the search with SearchText; a chosen person fills the row.
    void ChoosePerson(const QString &SearchText = QString());
    // Inserts a person of the name in the universe; its id.
    qlonglong InsertPerson(const QString &Name);

private:
    void SetPerson(const QVariant &PersonId, const QString &Name);

    IKavDBServicesPtr m_dbServices;
    KavGridColumn *m_nameColumn;
    int m_universe;
    QString m_nameField;
    QString m_personIdField;
    DataSet *m_data;
    KavGrid *m_grid;
    TKavSearchDialog *m_dialog;
    TKavSearchDialogCustomButton *m_newButton = nullptr;
    QMetaObject::Connection m_buttonConnection;
};

} // namespace kav
