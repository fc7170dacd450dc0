#include "Viewers/Magasin/KAVV_MagasinViewer.h"

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetBinding.h"
#include "Viewers/Common/KavDatabaseActions.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace kav {

namespace {

const QString kPlaceSql = QStringLiteral("SELECT stedid\n"
                                         "FROM dwh_magasin_morlend\n"
                                         "WHERE  stedID = :ID");
const QString kLevelSql =
    QStringLiteral("select stedid,bygning,rom,omraade,magasin,reol,seksjon,hylle,boks\n"
                   "from dwh_magasin_morlend\n"
                   "where stedid=:stedid");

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
    m_place->setVariable(QStringLiteral("ID"), QVariant());
    m_levels = CreateDataSet(kLevelSql);
    m_levels->setObjectName(QStringLiteral("dset_magasin"));
    m_levels->setReadOnly(true);
    m_levels->setMaster(m_place, {QStringLiteral("stedid")});
    // Both read the storage view only: an open may commit its own read
    // unasked.
    m_place->setSqlOnlyReads(true);
    m_levels->setSqlOnlyReads(true);

    m_actions = new TKavDatabaseActions(this);
    m_actions->SetMainDataSet(m_place);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_actions->ToolBar());
    auto *form = new QFormLayout;
    for (const Level &level : kLevels) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromUtf8(level.column));
        edit->setReadOnly(true);
        new LineEditBinding(m_levels, QString::fromUtf8(level.column), edit);
        form->addRow(QString::fromUtf8(level.label), edit);
        m_edits << edit;
    }
    layout->addLayout(form);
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
    if (const IKavDBServicesPtr services = GetDBServices()) {
        services->AssignConnectionTo(m_place);
        m_place->open();
    }
    m_actions->UpdateActions();
}

void TKAVMagasinViewer::LoadObject()
{
    if (!ObjectID().isEmpty()) {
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
        m_place->close();
    }
    m_actions->UpdateActions();
}

void TKAVMagasinViewer::CreateNewObject(QString &ObjectID)
{
    ensureDialogPresenter();
    presentDialog(
        kavDialogRequest(TMsgDlgType::mtCustom, QStringLiteral("Metoden er ikke implementert")));
    ObjectID.clear();
}

} // namespace kav
