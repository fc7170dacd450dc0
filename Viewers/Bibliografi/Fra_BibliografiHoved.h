#pragma once

// The head frame of the bibliography viewer: the whole record in line
// format, one line per field, read only.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Viewers/Bibliografi/U_TreeNodeObjects.h"

#include <QFrame>

class QPlainTextEdit;

namespace kav {

// The head node: the record itself.
class TKavTreeNodeBibliografiHovedObject : public TKavBasicTreeNodeObject
{
public:
    TKavTreeNodeBibliografiHovedObject(IKavBasicTreeNodeObjectViewer *Viewer, qint64 BiblID,
                                       const QString &Caption);
    qint64 BIBL_ID = 0;
};

class TFrameBibliografiHoved : public QFrame, public IKavBasicTreeNodeObjectViewer
{
    Q_OBJECT

public:
    explicit TFrameBibliografiHoved(QWidget *Parent = nullptr);
    ~TFrameBibliografiHoved() override;

    void SetDBServices(const IKavDBServicesPtr &Services);
    QPlainTextEdit *LineFormat() const { return m_lineFormat; }
    TKavTreeNodeBibliografiHovedObject *Shown() const { return m_shown; }

    // Fills the memo with the record's lines and shows the frame.
    void ShowNodeObject(TKavBasicTreeNodeObject *Node) override;
    // Deletes the record: its subfields, its fields and its head, three
    // statements under one savepoint, so a failure leaves it whole.
    void DeleteNodeObject(TKavBasicTreeNodeObject *Node) override;
    QFrame *GetFrame() override { return this; }
    // Forgets the node shown (the tree is being emptied).
    void Forget() { m_shown = nullptr; }

private:
    IKavDBServicesPtr m_services;
    QPlainTextEdit *m_lineFormat = nullptr;
    TKavTreeNodeBibliografiHovedObject *m_shown = nullptr;
};

} // namespace kav
