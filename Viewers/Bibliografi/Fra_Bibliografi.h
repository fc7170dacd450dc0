#pragma once

// The bibliography viewer: one literature record in NORMARC form, shown as a
// tree (the head on top, one child per field in NORMARC order) beside the
// frame of the node selected: the head frame (the record in line format) or
// the field frame (indicators and subfields).
//
// New records and fields are made in the database at once; every change
// stays in the viewer's transaction until "Lagre", the save question or the
// unlock of the record commits it. A record's id comes from the collection's
// sequence, and a new field is numbered while the record's head row is
// locked (without waiting), so two users never take the same number.

#include "Lib/Foundation/KavLostWork.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"

class QAction;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kav {

class TFrameBibliografiFelt;
class TFrameBibliografiHoved;
class TKAV_DOAMetaController;
class TKavObjectLockAction;

class TBibliographyViewer : public TKavObjectViewerFrame, private IKavLostWork
{
    Q_OBJECT

public:
    explicit TBibliographyViewer(QWidget *Owner = nullptr);
    ~TBibliographyViewer() override;

    // Closes the record shown (asking about unsaved changes; "&Avbryt"
    // raises the silent abort and keeps it shown), then loads the record.
    void ShowObject(const QString &ObjectID,
                    std::shared_ptr<IKAVObjectViewerArgument> Argument) override;
    // Closes the record (asking); with CreateNew a new record follows.
    void ClearObject(bool CreateNew) override;
    // Asks about unsaved changes; "&Avbryt" refuses the close.
    void CloseQuery(bool &CanClose) override;

    int TableID() const { return m_tableID; }
    // 0 before the first record, -1 after one was closed.
    qint64 BIBL_ID() const { return m_biblID; }
    QTreeWidget *CardStructure() const { return m_tree; }
    TFrameBibliografiHoved *HeadFrame() const { return m_head; }
    TFrameBibliografiFelt *FieldFrame() const { return m_field; }
    QAction *ActionCommit() const { return m_commit; }
    QAction *ActionRollback() const { return m_rollback; }
    QAction *ActionPrevious() const { return m_previous; }
    QAction *ActionNext() const { return m_next; }
    QAction *ActionNewBook() const { return m_newBook; }
    QAction *ActionDelete() const { return m_delete; }
    TKavObjectLockAction *LockAction() const { return m_lock; }
    // The field-code menu: one item per NORMARC code, "[code] name".
    QMenu *FieldCodeMenu() const { return m_fieldMenu; }
    QToolButton *NewFieldButton() const { return m_newFieldButton; }

    // The operations behind the actions (errors pass on to the caller).
    void NewBook();
    void NewField(int Feltkode);
    void DeleteNode();
    void Commit();
    void Rollback();
    // Enables "Lagre" and "Forkast" while anything is pending.
    void UpdateActions();

protected:
    void BrowserAssigned() override;
    void InitForTable(TKAV_MetaController *MetaController, int TableID) override;

private:
    void closeRecord(bool Ask);
    void loadRecord();
    void clearTree();
    void buildFieldMenu();
    void onCurrentItemChanged(QTreeWidgetItem *Current, QTreeWidgetItem *Previous);
    bool sessionBusy() const;
    // Runs an operation of an action, showing its error.
    void guarded(const std::function<void()> &Work);
    // IKavLostWork: the viewer's transaction that went with a lost
    // connection (a killed backend, a server restart, a failover) is dropped
    // by KavDropLostWork: read again after a save, left with the record,
    // quietly read again after a discard.
    PgSession *LostWorkSession() override;
    void DropLostEdits() override;
    void ReadAgainAfterLoss() override { readAgain(); }
    QString ReadAgainWords() const override;
    // Discards what is pending and reads the same record again.
    void readAgain();

    TKAV_DOAMetaController *m_metaController = nullptr;
    int m_tableID = 0;
    qint64 m_biblID = 0;
    QTreeWidget *m_tree = nullptr;
    TFrameBibliografiFelt *m_field = nullptr;
    TFrameBibliografiHoved *m_head = nullptr;
    QToolBar *m_toolBarDB = nullptr;
    QToolBar *m_toolBarTree = nullptr;
    QAction *m_commit = nullptr;
    QAction *m_rollback = nullptr;
    QAction *m_previous = nullptr;
    QAction *m_next = nullptr;
    QAction *m_newBook = nullptr;
    QAction *m_delete = nullptr;
    TKavObjectLockAction *m_lock = nullptr;
    QMenu *m_fieldMenu = nullptr;
    QToolButton *m_newFieldButton = nullptr;
    QTimer *m_updateTimer = nullptr;
    bool m_restoringNode = false;
    bool m_destroying = false;
};

} // namespace kav
