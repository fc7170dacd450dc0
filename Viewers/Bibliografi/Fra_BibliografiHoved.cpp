/*
 * Builds the head frame as a read-only, non-wrapping text view that fills the frame, and gives it
 * two jobs driven by the tree. ShowNodeObject reads the record's line-format rows and shows them
 * as one text. DeleteNodeObject removes the record's rows view by view through the server's delete
 * routine. Both need SetDBServices to have been called first. m_shown remembers the node last
 * shown, and only that node may be deleted.
 */
#include "Viewers/Bibliografi/Fra_BibliografiHoved.h"

#include "Lib/DBServices/DbQuery.h"
#include "Platform/KavExceptions.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kav {

namespace {

// The savepoint's name, passed to KavWithSavepoint for each delete.
const QString kSavepoint = QStringLiteral("kav_bibl_slett_post");

} // namespace

TKavTreeNodeBibliografiHovedObject::TKavTreeNodeBibliografiHovedObject(
    IKavBasicTreeNodeObjectViewer *Viewer, qint64 BiblID, const QString &Caption)
    : TKavBasicTreeNodeObject(Viewer), BIBL_ID(BiblID)
{
    // Index 0 into the tree's image list set by SetTreeImages.
    ImageIndex = 0;
    Captions << Caption;
}

TFrameBibliografiHoved::TFrameBibliografiHoved(QWidget *Parent) : QFrame(Parent)
{
    setObjectName(QStringLiteral("FrameBibliografiHoved"));
    m_lineFormat = new QPlainTextEdit(this);
    m_lineFormat->setObjectName(QStringLiteral("DBLineFormat"));
    m_lineFormat->setReadOnly(true);
    m_lineFormat->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto *layout = new QVBoxLayout(this);
    // No margins, so the text view covers the whole frame.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_lineFormat);
}

TFrameBibliografiHoved::~TFrameBibliografiHoved() = default;

void TFrameBibliografiHoved::SetDBServices(const IKavDBServicesPtr &Services)
{
    m_services = Services;
}

void TFrameBibliografiHoved::ShowNodeObject(TKavBasicTreeNodeObject *Node)
{
    auto *head = dynamic_cast<TKavTreeNodeBibliografiHovedObject *>(Node);
    KAV_ASSERT(head, "TFrameBibliografiHoved.ShowNodeObject: not a head node");
    KAV_ASSERT(m_services, "TFrameBibliografiHoved.ShowNodeObject: no services");
    m_shown = head;
    // Cleared before querying, so a query that throws leaves an empty view rather than the
    // previous record's lines.
    m_lineFormat->clear();
    // The ordering gives one line per field in field order, e.g. field 100 before 245, and two 650
    // fields by their running number.
    SqlStatement select(QStringLiteral("select linjeformat from v_bibl_litt_linjeformat "
                                       "where bibl_id = :BIBL_ID order by feltkode, lpnr_felt"),
                        QStringLiteral("TFrameBibliografiHoved"));
    select.bind(QStringLiteral("BIBL_ID"), head->BIBL_ID);
    std::unique_ptr<DbQuery> query = m_services->OpenDataSet(select);
    QStringList lines;
    // Only column 0 of each row is read; a record with no rows yields an empty view.
    for (; !query->Eof(); query->Next())
        lines << query->FieldAsString(0);
    // Rows "a", "b", "c" become "a\nb\nc", with no trailing newline.
    m_lineFormat->setPlainText(lines.join(QLatin1Char('\n')));
    show();
    raise();
}

void TFrameBibliografiHoved::DeleteNodeObject(TKavBasicTreeNodeObject *Node)
{
    // A null m_shown, as after Forget, fails this check as well.
    KAV_ASSERT(Node && Node == m_shown,
               "TFrameBibliografiHoved.DeleteNodeObject: not the node shown");
    KAV_ASSERT(m_services, "TFrameBibliografiHoved.DeleteNodeObject: no services");
    // The access layer takes one statement at a time; the savepoint makes the
    // three one unit without touching the work before it.
    const qint64 id = m_shown->BIBL_ID;
    KavWithSavepoint(*m_services, kSavepoint, [&] {
        // Through the server's delete routine, which the record's rows may
        // be deleted by.
        for (const char *view : {"v_bibl_litt_delfelt", "v_bibl_litt_felt", "v_bibliografi"}) {
            // %1 takes the view name, giving for example 'kav_museum.v_bibl_litt_felt'.
            SqlStatement remove(
                QStringLiteral("select kav_sletting.slett('kav_museum.%1', 'bibl_id', :BIBL_ID)")
                    .arg(QString::fromLatin1(view)),
                QStringLiteral("TFrameBibliografiHoved"));
            // Marks the statement as writing so it runs in a write transaction.
            remove.bind(QStringLiteral("BIBL_ID"), id).setTransactionUse(TransactionUse::Writes);
            m_services->ExecSQL(remove);
        }
    });
}

} // namespace kav
