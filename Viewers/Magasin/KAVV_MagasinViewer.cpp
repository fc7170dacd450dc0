/*
 * Shows where a storage place lies, using three read-only datasets. The place dataset looks up the
 * id in dwh_magasin_morlend. The level dataset is its detail through stedid and feeds eight bound
 * line edits, one per level. The path dataset walks the 'del av' relations upward and is opened
 * only when the place query is open and finds no row. LoadObject reopens these datasets in that
 * order. It then calls showPath, which rebuilds the path form and shows either the level box or
 * the path box, never both at once.
 */
#include "Viewers/Magasin/KAVV_MagasinViewer.h"

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetBinding.h"
#include "Viewers/Common/KavDatabaseActions.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace kav {

namespace {

// Tells whether the id is a row of the storage view; its stedid is the key the level dataset
// follows.
const QString kPlaceSql = QStringLiteral("SELECT stedid\n"
                                         "FROM dwh_magasin_morlend\n"
                                         "WHERE  stedID = :ID");
// The level columns of one place. :stedid comes from the master row while the detail follows it,
// or is set by LoadObject when it opens the detail itself.
const QString kLevelSql =
    QStringLiteral("select stedid,bygning,rom,omraade,magasin,reol,seksjon,hylle,boks\n"
                   "from dwh_magasin_morlend\n"
                   "where stedid=:stedid");

// The place and the places above it by 'del av', top first; the walk stops
// after 20 steps, as the storage view's does, so a cycle cannot hang it.
const QString kPathSql =
    QStringLiteral("with recursive sti as (\n"
                   "  select s.stedid as node, 0 as opp from sted s where s.stedid = :ID\n"
                   "  union all\n"
                   "  select r.til_id, sti.opp + 1 from sti\n"
                   "  join relasjon r on r.fra_id = sti.node and r.typerelasjon = 'del av'\n"
                   "  where sti.opp < 20)\n"
                   "select coalesce(t.display_navn, p.stedstype) as stedstype, p.stedtekst\n"
                   "from sti join sted p on p.stedid = sti.node\n"
                   "left join stedstyper t on t.stedstype = p.stedstype\n"
                   "order by sti.opp desc");

// Pairs a column of the level query with the label the form shows for it.
struct Level
{
    const char *column;
    const char *label;
};
// In the order the form shows them.
const Level kLevels[] = {
    {"bygning", "Bygning:"}, {"omraade", "Område:"},  {"rom", "Rom:"},     {"magasin", "Magasin:"},
    {"reol", "Reol:"},       {"seksjon", "Seksjon:"}, {"hylle", "Hylle:"}, {"boks", "Boks:"},
};

// The id as the key column's type: a text that is no number names no place,
// so it binds NULL and finds no row instead of failing in the server.
QVariant placeKey(const QString &ObjectID)
{
    bool ok = false;
    // For example, " 42 " gives 42, while "B12" or an empty id gives a null QVariant.
    const qint64 id = ObjectID.trimmed().toLongLong(&ok);
    return ok ? QVariant(id) : QVariant();
}

} // namespace

TKAVMagasinViewer::TKAVMagasinViewer(QWidget *Owner)
    : TKavCommonBasicObjectViewer(Owner, staticMetaObject)
{
    // The rows are derived from the place tree: nothing here writes them.
    m_place = CreateDataSet(kPlaceSql);
    m_place->setObjectName(QStringLiteral("OracleDataSet"));
    m_place->setReadOnly(true);
    // No id is set until LoadObject gives one, so an open before that finds no row.
    m_place->setVariable(QStringLiteral("ID"), QVariant());
    m_levels = CreateDataSet(kLevelSql);
    m_levels->setObjectName(QStringLiteral("dset_magasin"));
    m_levels->setReadOnly(true);
    // An open level dataset follows the place row through stedid, so LoadObject only opens it when
    // it is closed.
    m_levels->setMaster(m_place, {QStringLiteral("stedid")});
    m_path = CreateDataSet(kPathSql);
    m_path->setObjectName(QStringLiteral("dset_sted"));
    m_path->setReadOnly(true);
    m_path->setVariable(QStringLiteral("ID"), QVariant());
    // The path is fetched whole, because showPath reads every row by index up to rowCount().
    m_path->setFetchOnDemand(false);
    // They only read: an open may commit its own read unasked.
    m_place->setSqlOnlyReads(true);
    m_levels->setSqlOnlyReads(true);
    m_path->setSqlOnlyReads(true);

    m_actions = new TKavDatabaseActions(this);
    // The Database actions take their state from the place dataset, which is read-only.
    m_actions->SetMainDataSet(m_place);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_actions->ToolBar());
    m_levelBox = new QWidget(this);
    m_levelBox->setObjectName(QStringLiteral("LevelBox"));
    auto *form = new QFormLayout(m_levelBox);
    form->setContentsMargins(0, 0, 0, 0);
    for (const Level &level : kLevels) {
        auto *edit = new QLineEdit(m_levelBox);
        edit->setObjectName(QString::fromUtf8(level.column));
        edit->setReadOnly(true);
        new LineEditBinding(m_levels, QString::fromUtf8(level.column), edit);
        form->addRow(QString::fromUtf8(level.label), edit);
        // m_edits keeps the kLevels order; LevelEdit finds an edit by its object name, which is
        // the column name.
        m_edits << edit;
    }
    layout->addWidget(m_levelBox);
    m_pathBox = new QWidget(this);
    m_pathBox->setObjectName(QStringLiteral("PathBox"));
    (new QFormLayout(m_pathBox))->setContentsMargins(0, 0, 0, 0);
    // Stays hidden until showPath finds a path to show.
    m_pathBox->hide();
    layout->addWidget(m_pathBox);
    layout->addStretch();
}

TKAVMagasinViewer::~TKAVMagasinViewer() = default;

QStringList TKAVMagasinViewer::LevelColumns()
{
    QStringList columns;
    for (const Level &level : kLevels)
        columns << QString::fromUtf8(level.column);
    return columns;
}

QLineEdit *TKAVMagasinViewer::LevelEdit(const QString &Column) const
{
    for (QLineEdit *edit : m_edits)
        if (edit->objectName().compare(Column, Qt::CaseInsensitive) == 0)
            return edit;
    return nullptr;
}

void TKAVMagasinViewer::BrowserAssigned()
{
    TKavCommonBasicObjectViewer::BrowserAssigned();
    m_actions->ApplyTexts();
    // Without services nothing is opened here, but the actions are still updated.
    if (const IKavDBServicesPtr services = GetDBServices()) {
        services->AssignConnectionTo(m_place);
        m_place->open();
    }
    m_actions->UpdateActions();
}

void TKAVMagasinViewer::LoadObject()
{
    if (!ObjectID().isEmpty()) {
        // Closed and reopened so the new :ID takes effect.
        m_place->close();
        m_place->setVariable(QStringLiteral("ID"), placeKey(ObjectID()));
        m_place->open();
        // An open detail follows its master; a closed one is opened here, with
        // the master's key (none when the master holds no row), never the key
        // of the place shown before.
        if (!m_levels->isActive()) {
            m_levels->setVariable(QStringLiteral("stedid"),
                                  m_place->isEmpty()
                                      ? QVariant()
                                      : m_place->fieldByName(QStringLiteral("stedid"))->value());
            m_levels->open();
        }
    } else {
        // With no id the place is closed, so the path below is not read and showPath falls back to
        // the level box.
        m_place->close();
    }
    // Read only for a place the storage view does not hold.
    m_path->close();
    // Only an open place query with no row leads to the path being read. A storage place finds its
    // row and shows levels; a place outside the storage view shows its path instead.
    if (m_place->isActive() && m_place->isEmpty()) {
        m_path->setVariable(QStringLiteral("ID"), placeKey(ObjectID()));
        m_path->open();
    }
    showPath();
    m_actions->UpdateActions();
}

void TKAVMagasinViewer::showPath()
{
    auto *form = static_cast<QFormLayout *>(m_pathBox->layout());
    // Rows left from the previous object are removed first; QFormLayout::removeRow also deletes
    // their widgets.
    while (form->rowCount() > 0)
        form->removeRow(0);
    // A path query with no rows counts as no path, so the level box is shown in that case.
    const bool path = m_path->isActive() && !m_path->isEmpty();
    if (path) {
        const int kind = m_path->fieldByName(QStringLiteral("stedstype"))->index();
        const int text = m_path->fieldByName(QStringLiteral("stedtekst"))->index();
        for (int row = 0; row < m_path->rowCount(); ++row) {
            auto *edit = new QLineEdit(m_path->valueAt(row, text).toString(), m_pathBox);
            edit->setReadOnly(true);
            // The label is the kind's name plus a colon, for example "Land:".
            form->addRow(m_path->valueAt(row, kind).toString() + QLatin1Char(':'), edit);
        }
    }
    // The two boxes are always shown one at a time, path box or level box.
    m_pathBox->setVisible(path);
    m_levelBox->setVisible(!path);
}

QList<QPair<QString, QString>> TKAVMagasinViewer::ShownPath() const
{
    QList<QPair<QString, QString>> shown;
    const auto *form = static_cast<const QFormLayout *>(m_pathBox->layout());
    for (int row = 0; row < form->rowCount(); ++row) {
        const auto *label =
            qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
        const auto *edit =
            qobject_cast<QLineEdit *>(form->itemAt(row, QFormLayout::FieldRole)->widget());
        // A row whose label or field is not the expected widget type gives an empty string in that
        // position.
        shown.append({label ? label->text() : QString(), edit ? edit->text() : QString()});
    }
    return shown;
}

void TKAVMagasinViewer::CreateNewObject(QString &ObjectID)
{
    ensureDialogPresenter();
    presentDialog(
        kavDialogRequest(TMsgDlgType::mtCustom, QStringLiteral("Metoden er ikke implementert")));
    // Cleared so the caller receives no new id.
    ObjectID.clear();
}

} // namespace kav
