#pragma once

// The storage viewer: where a storage place lies, as the building, area,
// room, store, rack, section, shelf and box of its row in
// kav_museum.dwh_magasin_morlend. The object id is the place id (stedid).
//
// A place that is no storage place (a country, region or locality of use)
// has no such row: the viewer then shows where it lies by the places it is
// part of, each under the name of its kind ("Land:", "Region:", ...).
//
// It is a read view: the datasets are read-only, so no field can be edited
// and "Slett" stays disabled (the rows are derived from the place tree; a
// place is moved or removed in the main object viewer, never here). "Ny"
// makes no place: it says so and leaves the viewer empty. The "Database"
// actions are those of the other editing viewers.

#include "Viewers/Common/Fra_CommonBasicObjectViewer.h"

#include <QList>
#include <QPair>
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
    // The places a place that is no storage place lies in ("dset_sted"), top
    // first, the place itself last: its kind's name and its text.
    DataSet *PathDataSet() const { return m_path; }
    // Which of the two is shown: the storage levels or the place's path.
    QWidget *LevelBox() const { return m_levelBox; }
    QWidget *PathBox() const { return m_pathBox; }
    // The path shown, each row as its label and its text.
    QList<QPair<QString, QString>> ShownPath() const;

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
    // Fills the path box from the path dataset and shows the box that fits.
    void showPath();

    DataSet *m_place = nullptr;
    DataSet *m_levels = nullptr;
    DataSet *m_path = nullptr;
    TKavDatabaseActions *m_actions = nullptr;
    QList<QLineEdit *> m_edits;
    QWidget *m_levelBox = nullptr;
    QWidget *m_pathBox = nullptr;
};

} // namespace kav
