#pragma once

// The main object viewer's "Klassifisering" page: the revision's terms,
// types, codes, materials, measurements, condition and treatment, the
// revision itself with its reviser and comment, and the places and groups of
// use with their flags, each control bound to the record's datasets.
//
// The lookup grids run the reference lookups through the record (a typed
// value or the ellipsis button); the material navigator's insert runs the
// material dialog. The page holds no actions: its tool bar shows the frame's.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QDateEdit;

namespace kav {

class DataSet;
class DataSetNavigator;
class KavGrid;
class KavGridColumn;
class TKavMorlendRecord;
class TKavSearchDialog;

class TKavMorlendClassificationPage : public QWidget
{
    Q_OBJECT

public:
    // Actions: the frame's actions by name; the tool bar shows
    // "acNyMagasinrevisjon", "ActionCommit", "ActionRollback" and
    // "ActionDelete".
    TKavMorlendClassificationPage(TKavMorlendRecord *Record,
                                  const QHash<QString, QAction *> &Actions,
                                  QWidget *Parent = nullptr);

    // Runs the page's work whose errors are shown (the frame's guard); the
    // work runs bare when none is given.
    std::function<void(const std::function<void()> &)> Guard;

    // A grid over Data with a text column per (field, caption), read-only as
    // the dataset is; ButtonField: the field whose column has an ellipsis
    // button. A refused edit or post in the grid is shown, not lost.
    static KavGrid *NewGrid(QWidget *Parent, const QString &Name, DataSet *Data,
                            const QList<QPair<QString, QString>> &Columns,
                            const QString &ButtonField = QString());
    // The grid's text columns follow its dataset's read-only state.
    static void FollowReadOnly(KavGrid *Grid);

    // The controls follow the record's read-only state.
    void ShowReadOnly(bool ReadOnly);
    // The usage grids' check columns ("Feil", "Strekkode").
    void SetUsageFlagsReadOnly(bool ReadOnly);
    // Lets go of the record's datasets: the frame's record goes before the
    // page does.
    void ReleaseData();

    // The reference lookup of a lookup grid ("grdGjenstand", "grdGjenstandstype",
    // "grdOcmkode", "grdTilstandsbeskrivelse", "grdBehandling"; "grdRevidertAv"
    // the person dialog); null for other names.
    TKavSearchDialog *LookupDialogOf(const QString &GridName) const;
    // The material navigator's insert: the triples chosen in the material
    // dialog are added to the revision as one batch, and the grid read again.
    void AddMaterialTriples();

    KavGrid *GridNamed(const QString &Name) const;
    QList<DataSetNavigator *> Navigators() const { return m_navigators; }
    QComboBox *ConditionCodeBox() const { return m_cbTilstandskode; }

signals:
    // The page has changed data or the record's state: the actions follow.
    void changed();

private:
    KavGrid *newGrid(const QString &Name, DataSet *Data,
                     const QList<QPair<QString, QString>> &Columns,
                     const QString &ButtonField = QString());
    DataSetNavigator *newNavigator(DataSet *Data);
    // A lookup grid: its value column's ellipsis and typed values go through
    // the storage services' lookup with the dialog.
    void bindLookup(KavGrid *Grid, DataSet *Data, TKavSearchDialog *Dialog,
                    const QString &ResultField);
    TKavSearchDialog *newLookupDialog(const QString &Name, const QString &Kind,
                                      const QString &Caption,
                                      const QList<QPair<QString, QString>> &Headers,
                                      const QString &KeyField);
    // Measurement edits post their row when editing finishes, the comment
    // memo when it loses the focus.
    void postMeasure(DataSet *Data);
    void guarded(const std::function<void()> &Work);

    TKavMorlendRecord *m_record = nullptr;
    QComboBox *m_cbTilstandskode = nullptr;
    QDateEdit *m_edDato = nullptr;
    QList<KavGrid *> m_grids;
    QList<DataSetNavigator *> m_navigators;
    // The check columns of the usage grids ("Feil", "Strekkode").
    QList<KavGridColumn *> m_usageCheckColumns;
    QHash<QString, TKavSearchDialog *> m_lookupDialogs; // by grid name
    TKavSearchDialog *m_materialDialog = nullptr;
    // Set while a measurement's row is posted (a message box then takes the
    // focus, which would finish the edit again).
    bool m_postingMeasure = false;
    // The comment memo's hook on the focus leaving it.
    QMetaObject::Connection m_commentFocus;
};

} // namespace kav
