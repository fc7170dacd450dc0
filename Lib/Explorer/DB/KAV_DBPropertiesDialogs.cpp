/*
 * Builds and runs the modal properties dialogs of saved-list directories and list entries, then
 * writes the edited values back. PropertiesWindow lays out rows of a label and a field. addRights
 * adds the owner, group and mode combos from choices read over the entry's PgSession. After "Ok",
 * saveCommitted runs the setters through Changes, which records an undo step for each value that
 * changed, and applyOwnerLast sets the owner after the others. KavInstallDBPropertiesDialogs
 * registers a hook that sends an entry to the list or the directory dialog by its dynamic type.
 */
#include "Lib/Explorer/DB/KAV_DBPropertiesDialogs.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Explorer/DB/KAV_ExplorerDBMeta.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/KAV_DBList/KAV_DBList.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <vector>

namespace kav {

namespace {

PgSession &pgOf(const IKavDBServicesPtr &session)
{
    // Only DOA database services carry a PgSession; any other services fail the assertion before
    // GetSession is reached.
    auto doa = std::dynamic_pointer_cast<IKavOracleDOADBServices>(session);
    KAV_ASSERT(doa, QStringLiteral("The properties dialogs need database services over a session"));
    return doa->GetSession();
}

bool isOwner(const IKavDBServicesPtr &session, const QString &owner)
{
    // The comparison ignores case: "abc" and "ABC" count as the same owner when checked against
    // the user the session logged on as.
    return pgOf(session).logon().user.toUpper() == owner.toUpper();
}

// The window: caption "Egenskaper", width 400, rows of a label and a field,
// then "Ok" and "Avbryt".
struct PropertiesWindow
{
    PropertiesWindow()
    {
        dialog.setWindowTitle(QStringLiteral("Egenskaper"));
        // The dialog is parented to the active window when there is one, so it opens as that
        // window's dialog; otherwise it has no parent.
        if (QWidget *main = QApplication::activeWindow())
            dialog.setParent(main, Qt::Dialog);
        // The dialog owns the layout, and every later row is added to it.
        form = new QFormLayout(&dialog);
    }
    void finish()
    {
        // Call this after all field rows, so the buttons become the last row.
        auto *buttons = new QDialogButtonBox(&dialog);
        QPushButton *ok = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QStringLiteral("Avbryt"), QDialogButtonBox::RejectRole);
        ok->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        form->addRow(buttons);
        // The width is fixed at 400, and the height comes from the size hint of the rows added so
        // far.
        dialog.resize(400, dialog.sizeHint().height());
    }
    QLineEdit *edit(const QString &label, const QString &text, bool enabled)
    {
        auto *e = new QLineEdit(text, &dialog);
        e->setEnabled(enabled);
        form->addRow(label, e);
        return e;
    }
    QLineEdit *readOnly(const QString &label, const QString &text)
    {
        // The field is enabled but read-only, so its text can still be selected but not edited;
        // the button background sets it apart from editable fields.
        QLineEdit *e = edit(label, text, true);
        e->setReadOnly(true);
        e->setBackgroundRole(QPalette::Button);
        e->setAutoFillBackground(true);
        return e;
    }
    // Items of (text, value); the item whose value equals `current` is
    // chosen, else none.
    QComboBox *combo(const QString &label, const QList<std::pair<QString, QVariant>> &items,
                     const QVariant &current, bool enabled)
    {
        auto *c = new QComboBox(&dialog);
        for (const auto &[text, value] : items)
            c->addItem(text, value);
        // The combo starts with no choice, so a current value missing from the items leaves index
        // -1, which the save code reads as "leave unchanged".
        c->setCurrentIndex(-1);
        // Values are compared as text, so an int group id or mode matches its stored value; if two
        // items hold the same value, the last one wins.
        for (int i = 0; i < c->count(); ++i)
            if (c->itemData(i).toString() == current.toString())
                c->setCurrentIndex(i);
        c->setEnabled(enabled);
        form->addRow(label, c);
        return c;
    }

    QDialog dialog;
    QFormLayout *form = nullptr;
};

// Owner, group and mode, as both dialogs show them.
struct Rights
{
    QComboBox *owner = nullptr;
    QComboBox *group = nullptr;
    QComboBox *mode = nullptr;
};

// The users, the logged-on user's groups and the modes are read as the saved
// list's own properties dialog reads them.
Rights addRights(PropertiesWindow &w, PgSession &session, const QString &owner, int groupId,
                 int mode, bool enabled)
{
    const TKavDBListChoices choices = KavDBListReadChoices(session);
    QList<std::pair<QString, QVariant>> users, groups, modes;
    for (const TKavDBListUser &u : choices.Users)
        users.append({u.DisplayName, u.UserName});
    for (const TKavDBListGroup &g : choices.Groups)
        groups.append({g.Name, g.GroupId});
    for (const TKavDBListMode &m : choices.Modes)
        modes.append({m.Name, m.Mode});
    Rights r;
    // All three combos share one enabled state, which is the caller's owner test.
    r.owner = w.combo(QStringLiteral("Eier"), users, owner, enabled);
    r.group = w.combo(QStringLiteral("Gruppe"), groups, groupId, enabled);
    r.mode = w.combo(QStringLiteral("Modus"), modes, mode, enabled);
    return r;
}

// The changes of one "Ok". Each setter commits on its own, so a refusal
// half-way would leave the changes before it standing: those are undone
// (the last first) before the error passes on, and "Ok" changes all or
// nothing.
class Changes
{
public:
    // Before by value: the getters answer references to what Set changes.
    template<class T>
    void apply(T Before, const T &After, std::function<void(const T &)> Set)
    {
        // An unchanged value neither calls its setter nor adds an undo step.
        if (Before == After)
            return;
        Set(After);
        // The undo step holds copies of Set and the old value, so it still restores the old value
        // after the object has changed.
        m_undo.push_back([Set, Before] { Set(Before); });
    }
    void undo() noexcept
    {
        // Steps run in reverse, so the owner, applied last, is given back first, before the group,
        // mode and type steps that need the original owner.
        for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it) {
            try {
                (*it)();
            } catch (...) {
                // the refusal that stopped the changes is the one to tell
            }
        }
        // Cleared so that a second undo call does nothing.
        m_undo.clear();
    }

private:
    std::vector<std::function<void()>> m_undo;
};

// The owner goes last: only the owner may change group, mode and type, so
// once the row is given away the rest would be refused, and a row meant to
// be shared would be lost to its maker.
void applyOwnerLast(Changes &changes, const Rights &rights, const QString &Owner,
                    const std::function<void(const QString &)> &setOwner)
{
    // Index -1 means the stored owner was not among the users and nothing was chosen, so the owner
    // is left as it is.
    if (rights.owner->currentIndex() >= 0)
        changes.apply<QString>(Owner, rights.owner->currentData().toString(), setOwner);
}

// Runs the setters and commits; an error rolls back, undoes what was
// committed before it and passes on.
void saveCommitted(const IKavDBServicesPtr &session, const std::function<void(Changes &)> &setters)
{
    Changes changes;
    try {
        // A setter may have committed its own change before the error; Rollback covers only what
        // is still open, and undo reverts the rest.
        setters(changes);
        session->Commit();
    } catch (...) {
        try {
            session->Rollback();
        } catch (...) {
            // the first error is the one to tell
        }
        changes.undo();
        // Rethrows the original error, not any error from the rollback or the undo steps.
        throw;
    }
}

QString tableName(TKAV_MetaController *controller, int tableId, const QString &unknown)
{
    const IKAVMetaDataPtr meta = KavDBMetaDataOf(controller);
    // An id of 0 or below, or a missing metadata model, gives the unknown text without a lookup.
    TKavMetaData_Table *table = meta && tableId > 0 ? meta->FindTableByID(tableId) : nullptr;
    return table ? table->DisplayName() : unknown;
}

} // namespace

void KavShowDBDirectoryProperties(TKavDBSelectionDirectoryObject *Directory)
{
    const IKavDBServicesPtr session = Directory->GetSession();
    PgSession &pg = pgOf(session);
    // The owner test decides whether owner, group, mode and type can be changed; the name depends
    // on the write right instead.
    const bool owner = isOwner(session, Directory->GetOwner());
    PropertiesWindow w;
    QLineEdit *name =
        w.edit(QStringLiteral("Navn"), Directory->GetName(), Directory->IsWriteable());
    const Rights rights = addRights(w, pg, Directory->GetOwner(), Directory->GetGroupId(),
                                    Directory->GetMode(), owner);
    auto *type = new QComboBox(&w.dialog);
    // The empty first item lets a directory without a type show a choice; choosing it sets the
    // type to an empty text.
    type->addItem(QString());
    const PgResult types = pg.execute(SqlStatement(
        QStringLiteral("select katalogtype from lister__katalogtyper order by katalogtype"),
        QStringLiteral("KavDBPropertiesDialog")));
    for (int i = 0; i < types.rowCount(); ++i)
        type->addItem(types.value(i, QStringLiteral("katalogtype")).toString());
    // The index is -1 when the stored type is not listed, so the type is then left unchanged on
    // save.
    type->setCurrentIndex(type->findText(Directory->GetDirectoryType(), Qt::MatchExactly));
    type->setEnabled(owner);
    w.form->addRow(QStringLiteral("Type"), type);
    w.finish();
    if (w.dialog.exec() != QDialog::Accepted)
        return;
    // The lambda captures by reference, which holds because it runs within this call while the
    // widgets still exist.
    saveCommitted(session, [&](Changes &c) {
        c.apply<QString>(Directory->Name(), name->text(),
                         [Directory](const QString &V) { Directory->SetName(V); });
        if (rights.group->currentIndex() >= 0)
            c.apply<int>(Directory->GetGroupId(), rights.group->currentData().toInt(),
                         [Directory](const int &V) { Directory->SetGroupId(V); });
        if (rights.mode->currentIndex() >= 0)
            c.apply<int>(Directory->GetMode(), rights.mode->currentData().toInt(),
                         [Directory](const int &V) { Directory->SetMode(V); });
        // The type is applied before the owner, because only the owner may change it.
        if (type->currentIndex() >= 0)
            c.apply<QString>(Directory->GetDirectoryType(), type->currentText(),
                             [Directory](const QString &V) { Directory->SetDirectoryType(V); });
        applyOwnerLast(c, rights, Directory->GetOwner(),
                       [Directory](const QString &V) { Directory->SetOwner(V); });
    });
}

void KavShowDBListProperties(TKavDBSelectionObject *List)
{
    const IKavDBServicesPtr session = List->RequireSession();
    PgSession &pg = pgOf(session);
    const bool owner = isOwner(session, List->GetOwner());
    PropertiesWindow w;
    QLineEdit *name = w.edit(QStringLiteral("Navn"), List->GetName(), List->IsWriteable());
    const QString &shortcut = List->GetShortcutType();
    // A non-empty shortcut type makes this a shortcut, so the dialog shows its target instead of
    // the table and list kind.
    if (!shortcut.isEmpty()) {
        auto *root = List->FindAncestorOfClass<TKavDBSelectionRootDirectoryObject>();
        KAV_ASSERT(root, QStringLiteral("Kan ikke finne rotkatalog"));
        QString target;
        if (shortcut == KavShortcutTypeDirectory()) {
            TKavDBSelectionDirectoryObject *d = root->FindDirectory(List->GetShortcutDirectoryId());
            // A target that can no longer be found shows an empty path.
            target = d ? d->GetPath() : QString();
        } else if (shortcut == KavShortcutTypeList()) {
            TKavDBSelectionObject *l = root->FindList(List->GetShortcutListId());
            target = l ? l->GetPath() : QString();
        } else {
            // A search form shows its table's name; any other shortcut type shows the unknown text
            // in the same phrase, such as "Søkeskjema for Ukjent snarvegtype".
            const QString unknown = QStringLiteral("Ukjent snarvegtype");
            target =
                QStringLiteral("Søkeskjema for %1")
                    .arg(shortcut == KavShortcutTypeSearchForm()
                             ? tableName(List->GetMetaController(), List->GetTableId(), unknown)
                             : unknown);
        }
        w.readOnly(QStringLiteral("Snarveg til"), target);
    } else {
        // Table id 0 marks a list of several tables and is shown as such, with no metadata lookup.
        w.readOnly(QStringLiteral("Objekttype"),
                   List->GetTableId() == 0
                       ? QStringLiteral("Flere objekttyper")
                       : tableName(List->GetMetaController(), List->GetTableId(),
                                   QStringLiteral("Ukjent tabelltype")));
        // The kind follows from the list's query: shown, never changed here.
        auto *kind = new QComboBox(&w.dialog);
        kind->addItems({QStringLiteral("Plukkliste"), QStringLiteral("Søkeliste"),
                        QStringLiteral("Brukerdefinert liste")});
        // Maps list kind to combo row: kind 0 to row 0 "Plukkliste", kind 1 to row 2
        // "Brukerdefinert liste", kind 2 to row 1 "Søkeliste".
        const int kindIndex[] = {0, 2, 1};
        // Kinds above 2 show no choice instead of indexing past the array.
        kind->setCurrentIndex(List->GetListKind() <= 2 ? kindIndex[List->GetListKind()] : -1);
        kind->setEnabled(false);
        w.form->addRow(QStringLiteral("Listetype"), kind);
    }
    const Rights rights =
        addRights(w, pg, List->GetOwner(), List->GetGroupId(), List->GetMode(), owner);
    w.finish();
    if (w.dialog.exec() != QDialog::Accepted)
        return;
    // Lists have no type, so only the name, group and mode come before the owner.
    saveCommitted(session, [&](Changes &c) {
        c.apply<QString>(List->Name(), name->text(),
                         [List](const QString &V) { List->SetName(V); });
        if (rights.group->currentIndex() >= 0)
            c.apply<int>(List->GetGroupId(), rights.group->currentData().toInt(),
                         [List](const int &V) { List->SetGroupId(V); });
        if (rights.mode->currentIndex() >= 0)
            c.apply<int>(List->GetMode(), rights.mode->currentData().toInt(),
                         [List](const int &V) { List->SetMode(V); });
        applyOwnerLast(c, rights, List->GetOwner(),
                       [List](const QString &V) { List->SetOwner(V); });
    });
}

void KavInstallDBPropertiesDialogs()
{
    // An entry that is neither a list nor a saved-list directory opens no dialog; the list cast is
    // tried first.
    KavSetDBPropertiesHook([](TKavDirectoryContentObject *entry) {
        if (auto *list = dynamic_cast<TKavDBSelectionObject *>(entry))
            KavShowDBListProperties(list);
        else if (auto *directory = dynamic_cast<TKavDBSelectionDirectoryObject *>(entry))
            KavShowDBDirectoryProperties(directory);
    });
}

} // namespace kav
