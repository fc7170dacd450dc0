/*
 * Builds a read-only form for any metadata table and fills it from one row of that table.
 * InitForTable adds a label and a read-only line edit for each shown field, in the table's field
 * order. In the same loop it collects those fields' columns into a select keyed by the primary
 * key. ShowObject runs that select and copies result column i into row i's editor, so the column
 * list and m_rows must stay in step. ClearObject empties the editors and forgets the id, and
 * ShowObject calls it first.
 */
#include "Viewers/Generic/KAVV_GenericViewer.h"

#include "Lib/DBServices/DbQuery.h"
#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"
#include "Platform/SqlStatement.h"

#include <QDate>
#include <QDateTime>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kav {

namespace {

// A name from the metadata as the statement writes it: folded as the server
// folds an unquoted name, then quoted, so a stored name never changes what
// the statement does (a name that is none is refused).
QString sqlName(const QString &Name)
{
    return quoteIdentifier(normaliseIdentifier(Name.trimmed()));
}

// Decides both which rows the form gets and which columns the select reads, so the two stay in the
// same order and count.
bool shown(const TKavMetaData_Field &Field)
{
    const FieldType type = Field.GetFieldType();
    return !Field.GetIgnore() && type != FieldType::OraBlob && type != FieldType::Blob;
}

} // namespace

TKavGenericViewer::TKavGenericViewer(QWidget *Owner)
    : TKavObjectViewerFrame(Owner, staticMetaObject)
{
    auto *layout = new QVBoxLayout(this);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("caption"));
    QFont bold = m_caption->font();
    bold.setBold(true);
    m_caption->setFont(bold);
    layout->addWidget(m_caption);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *fields = new QWidget(scroll);
    m_form = new QFormLayout(fields);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    scroll->setWidget(fields);
    layout->addWidget(scroll, 1);
}

void TKavGenericViewer::InitForTable(TKAV_MetaController *MetaController, int TableID)
{
    TKavObjectViewerFrame::InitForTable(MetaController, TableID);
    TKavMetaData_Table *table = Table();
    m_caption->setText(table->DisplayName().isEmpty() ? table->Name() : table->DisplayName());

    QStringList columns;
    for (int i = 0; i < table->GetFieldCount(); ++i) {
        TKavMetaData_Field *field = table->GetField(i);
        if (!field || !shown(*field))
            continue;
        Row row;
        row.Field = field;
        const QString label =
            field->GetDisplayName().isEmpty() ? field->Name() : field->GetDisplayName();
        // Label and editor belong to the scroll area's inner widget, the widget m_form lays out.
        row.Label = new QLabel(label, m_form->parentWidget());
        row.Editor = new QLineEdit(m_form->parentWidget());
        row.Editor->setReadOnly(true);
        row.Editor->setObjectName(field->Name());
        row.Label->setBuddy(row.Editor);
        m_form->addRow(row.Label, row.Editor);
        m_rows.append(row);
        // Added in the same pass as the row, so column i of the select always feeds m_rows[i] in
        // ShowObject.
        columns << sqlName(field->Name());
    }

    // Tables without a one-column key or without fields to show get no
    // statement; showing an object of them shows nothing.
    const TKavMetaData_Field *key = table->FindPrimaryKeyField();
    // A schema is needed too, since the statement always names schema.table. For example, fields a
    // and b, key id, schema s and table t give "select a, b from s.t where id = :id", with each
    // name passed through sqlName.
    if (key && !columns.isEmpty() && !table->Schema().isEmpty())
        m_selectSQL = QStringLiteral("select %1 from %2.%3 where %4 = :id")
                          .arg(columns.join(QStringLiteral(", ")), sqlName(table->Schema()),
                               sqlName(table->GetNameWithoutSchema()), sqlName(key->Name()));
}

QString TKavGenericViewer::FieldLabel(int Index) const
{
    // Index must lie in 0..FieldCount()-1; QList::at checks this only by assertion in debug
    // builds.
    return m_rows.at(Index).Label->text();
}

QLineEdit *TKavGenericViewer::FieldEditor(int Index) const
{
    return m_rows.at(Index).Editor;
}

void TKavGenericViewer::ShowObject(const QString &ObjectID,
                                   std::shared_ptr<IKAVObjectViewerArgument> Argument)
{
    Q_UNUSED(Argument);
    // Clearing first means a table without a statement leaves no id and empty editors. An id that
    // matches no row keeps the id but leaves every editor blank.
    ClearObject(false);
    if (m_selectSQL.isEmpty())
        return;
    const IKavDBServicesPtr services = GetDBServices();
    KAV_ASSERT(services, "TKavGenericViewer.ShowObject: vieweren har ingen databasetjenester");
    SqlStatement statement(m_selectSQL, QStringLiteral("TKavGenericViewer.ShowObject"));
    statement.bind(QStringLiteral("id"), ObjectID);
    const std::unique_ptr<DbQuery> query = services->OpenDataSet(statement);
    m_objectId = ObjectID;
    if (query->Eof())
        return;
    // Only the first row is read; result column i goes to row i because InitForTable built both
    // lists in the same order.
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i].Editor->setText(KavValueText(query->Field(i)));
}

void TKavGenericViewer::ClearObject(bool CreateNew)
{
    Q_UNUSED(CreateNew);
    m_objectId.clear();
    // Labels and editors stay in place and only their values are cleared; CreateNew has no effect
    // here.
    for (const Row &row : std::as_const(m_rows))
        row.Editor->clear();
}

} // namespace kav
