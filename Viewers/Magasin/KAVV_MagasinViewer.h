#pragma once

// The storage viewer: where a storage place lies, as the building, area,
// room, store, rack, section, shelf and box of its row in
// kav_museum.dwh_magasin_morlend. The object id is the place id (stedid).
//
// It is a read view: both datasets are read-only, so no field can be edited
// and "Slett" stays disabled (the rows are derived from the place tree; a
// place is moved or removed in the main object viewer, never here). "Ny"
// makes no place: it says so and leaves the viewer empty. The "Database"
// actions are those of the other editing viewers.

#include "Viewers/Common/Fra_CommonBasicObjectViewer.h"

#include <QList>
#include <QString>

class QLineEdit;

namespace kav {

class DataSet;
class TKavDatabaseActions;

class TKAVMagasinViewer : public TKavCommonBasicObjectViewer
{
    Q_OBJECT

public:
    explicit TKAVMagasinViewer(QWidget *Owner = nullptr);
    ~TKAVMagasinViewer() override;

    // The place row ("OracleDataSet"), keyed by :ID; the main dataset of the actions.
    DataSet *PlaceDataSet() const { return m_place; }
    // Its levels ("dset_magasin"), a detail of the place row through stedid.
    DataSet *LevelDataSet() const { return m_levels; }
    TKavDatabaseActions *DatabaseActions() const { return m_actions; }
    // The edit of one level column ("bygning", "omraade", ...); null for another name.
    QLineEdit *LevelEdit(const QString &Column) const;
    // The level columns in the order they are shown.
    static QStringList LevelColumns();

    // Opens the place row for the object id (then its levels), or closes it
    // when there is none.
    void LoadObject() override;
    // There is no new place to make here: says so and gives no id.
    void CreateNewObject(QString &ObjectID) override;

protected:
    // Binds the datasets to the viewer's session, sets the action texts and
    // opens the place row (without an id it holds no row).
    void BrowserAssigned() override;

private:
    DataSet *m_place = nullptr;
    DataSet *m_levels = nullptr;
    TKavDatabaseActions *m_actions = nullptr;
    QList<QLineEdit *> m_edits;
};

} // namespace kav
