// The result layout ("Resultatoppsett") and the search layout
// ("Søkeoppsett") of the search window: stored field layouts through the
// meta controller's field-layout manager, the sort order, and the search
// trees the inspector offers.

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Foundation/L1misc.h"
#include "Lib/Skjemasystem/Grid/KAV_MetaData_ExpressGrid.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/SearchLayouts/F_SearchTreeLayoutEditor.h"
#include "Lib/Skjemasystem/SearchValues/KavSearchValueTree.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace kav {

namespace {

// Manages the window's result layouts and search layouts. FillLayoutChooser fills m_cboLayout with
// the table's stored field layouts, using layout IDs as item data. LoadLayout copies one layout
// into m_fieldLayout, the layout editor, the outer-join checkbox and the sort chooser, and records
// it in m_currentLayoutInfo. SaveLayout, SaveLayoutAs and DeleteLayout work on that recorded
// layout. LoadLayout needs the sort chooser already filled by FillSortChooser: it throws if the
// two fixed entries are missing. The search chooser always starts with a full-tree entry with ID
// 0, and ApplySearchLayout builds the inspector's tree from the chosen ID. kLayoutsClassName
// prefixes the place in internal error reports.
const QString kLayoutsClassName = QStringLiteral("TfrmObjektRedigering");
// These two strings are the fixed first and second entries of the sort chooser. sortingTextOf
// stores them as ".NONE." and ".PK.", and LoadLayout looks them up by this text.
const QString kNone = QStringLiteral("...ingen...");
const QString kPrimaryKey = QStringLiteral("...primærnøkkel...");
// Label of entry 0 of the search layout chooser, whose item data is 0.
const QString kFullSearchTree = QStringLiteral("..Fullt søketre..");

void inform(const QString &Text)
{
    presentDialog(kavDialogRequest(TMsgDlgType::mtInformation, Text));
}

QString sortingTextOf(const QComboBox *Chooser)
{
    // For example, "...ingen..." becomes ".NONE.", while a field's display name passes through
    // unchanged and is stored as it stands.
    const QString text = Chooser->currentText();
    if (text == kNone)
        return QStringLiteral(".NONE.");
    if (text == kPrimaryKey)
        return QStringLiteral(".PK.");
    return text;
}

} // namespace

// --- result layouts ---------------------------------------------------------

void TfrmObjektRedigering::FillLayoutChooser(bool Load)
{
    KAV_ASSERT(m_metaController, "TfrmObjektRedigering.FillLayoutChooser: MetaController");
    // An empty chooser marks a first fill, which prefers the table's default layout. Later fills
    // keep the layout that was chosen before.
    const bool first = m_cboLayout->count() == 0;
    const int remembered =
        m_cboLayout->currentIndex() >= 0 ? m_cboLayout->currentData().toInt() : 0;
    KavStringsWithObjects layouts;
    m_metaController->GetFieldLayoutManager()->GetLayoutsForTable(m_tableID, &layouts);
    {
        // Signals are blocked so that clearing and refilling the chooser does not fire its change
        // handlers.
        QSignalBlocker block(m_cboLayout);
        m_cboLayout->clear();
        for (const auto &entry : layouts)
            m_cboLayout->addItem(entry.first, entry.second);
        // Example: on a first fill, a default ID 7 that is missing from the list gives -1, so the
        // first entry is chosen. With no layouts, the index stays -1. On a refill, a remembered ID
        // that has since gone gives -1, so nothing is selected.
        int select = -1;
        if (first) {
            const int def = m_table->DefaultFieldLayoutID();
            if (def != 0)
                select = m_cboLayout->findData(def);
            if (select < 0 && m_cboLayout->count() > 0)
                select = 0;
        } else {
            select = m_cboLayout->findData(remembered);
        }
        m_cboLayout->setCurrentIndex(select);
    }
    // A layout is loaded only when something ended up selected.
    if (Load && m_cboLayout->currentIndex() >= 0) {
        const int id = m_cboLayout->currentData().toInt();
        KAV_ASSERT(id != 0, "TfrmObjektRedigering.FillLayoutChooser: layout id 0");
        LoadLayout(id, false);
    }
}

void TfrmObjektRedigering::LoadLayout(int LayoutID, bool SelectInChooser)
{
    // A null result leaves the current layout and editor untouched.
    IKavMetaData_FieldLayoutInfoPtr info =
        m_metaController->GetFieldLayoutManager()->LoadLayout(LayoutID);
    if (!info)
        return;
    try {
        // Blank content clears the fields instead of parsing empty XML.
        if (!info->GetContent().trimmed().isEmpty())
            m_fieldLayout->LoadFromXML(info->GetContent());
        else
            m_fieldLayout->GetFields()->Clear();
        m_fieldLayout->SetShowAll(info->GetShowAll());
        m_fieldLayout->SetSorting(info->GetSorting());
    } catch (const std::exception &e) {
        const QString text = KavErrorText(e);
        presentDialog(
            kavDialogRequest(TMsgDlgType::mtError,
                             QStringLiteral("Problemer under lasting av layout: \n\n") + text));
        // After a load error, the layout is reset to no fields on the query's root node. Loading
        // then goes on with that empty layout, and info still becomes the current layout.
        m_fieldLayout->GetFields()->Clear();
        m_fieldLayout->SetRootNode(m_queryBuilder->GetRootNode());
    }
    DebugWindow().Print(QStringLiteral("Layout før innlasting i treet: ") +
                        m_fieldLayout->GetAsXML());
    m_layoutEditor->ShowFieldLayout(m_fieldLayout);
    m_currentLayoutInfo = info;
    // Callers that already picked the layout in the chooser pass false.
    // UpdateComboBoxLayoutSelection raises an internal error if the layout is not listed.
    if (SelectInChooser)
        UpdateComboBoxLayoutSelection();
    m_chkUseOuterJoins->setChecked(m_fieldLayout->GetShowAll());

    // Kind 0 maps to the "none" entry, kind 1 to the primary-key entry and kind 2 to a named
    // field.
    switch (m_fieldLayout->GetSortingKind()) {
    case 0:
    case 1: {
        const QString entry = m_fieldLayout->GetSortingKind() == 0 ? kNone : kPrimaryKey;
        const int index = m_cboSortering->findText(entry);
        // Reached only if FillSortChooser has not added the fixed entries.
        if (index < 0)
            throw EKavError(QStringLiteral("Klarte ikke sette Sortering til: ") + entry);
        m_cboSortering->setCurrentIndex(index);
        break;
    }
    case 2: {
        const QString sorting = m_fieldLayout->GetSorting();
        int index = m_cboSortering->findText(sorting, Qt::MatchExactly);
        // An index below 2 means the text was not found or matched a fixed entry, so it is treated
        // as no field.
        if (index < 2) {
            // Layouts written elsewhere may name the sort field by its column.
            for (int i = 2; i < m_cboSortering->count() && index < 2; ++i) {
                const TKavMetaData_Field *field = m_metaController->MetaData()->FindFieldByID(
                    m_cboSortering->itemData(i).toInt());
                if (field && field->Name().compare(sorting, Qt::CaseInsensitive) == 0)
                    index = i;
            }
        }
        if (index < 2) {
            QString quoted = sorting;
            // Single quotes in the sorting text are doubled inside the quoted warning.
            quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
            presentDialog(kavDialogRequest(
                TMsgDlgType::mtWarning,
                QStringLiteral("Problemer med å sette Sortering til: '") + quoted +
                    QStringLiteral("'\n\nSetter istedet sortering til å være på primærnøkkelen.")));
            // A field that cannot be matched falls back to sorting on the primary key.
            m_cboSortering->setCurrentIndex(m_cboSortering->findText(kPrimaryKey));
        } else {
            m_cboSortering->setCurrentIndex(index);
        }
        break;
    }
    default: KAV_ASSERT(false, "TfrmObjektRedigering.LoadLayout: unknown sort kind");
    }
}

void TfrmObjektRedigering::StoreEditorInto(const IKavMetaData_FieldLayoutInfoPtr &Info)
{
    KAV_ASSERT(m_layoutEditor, "TfrmObjektRedigering.StoreEditorInto: editor");
    KAV_ASSERT(m_fieldLayout, "TfrmObjektRedigering.StoreEditorInto: layout");
    // The editor writes its state into m_fieldLayout before that layout is serialized. With Info
    // null, only m_fieldLayout is updated.
    m_layoutEditor->StoreFieldLayout(m_fieldLayout);
    const QString xml = m_fieldLayout->GetAsXML();
    DebugWindow().Print(QStringLiteral("Layout: ") + xml);
    if (Info) {
        Info->SetContent(xml);
        Info->SetShowAll(m_chkUseOuterJoins->isChecked());
        Info->SetSorting(sortingTextOf(m_cboSortering));
    }
}

int TfrmObjektRedigering::LayoutIndexInChooser(const IKavMetaData_FieldLayoutInfoPtr &Info) const
{
    // Gives -1 for a null Info or for a layout ID that is not in the chooser.
    return Info ? m_cboLayout->findData(Info->GetID()) : -1;
}

void TfrmObjektRedigering::UpdateComboBoxLayoutSelection()
{
    const QString place = kLayoutsClassName + QStringLiteral(".UpdateComboBoxLayoutSelection");
    if (!m_currentLayoutInfo)
        KavRaiseInternalError(QStringLiteral("fCurrentLayoutInfo=nil"), place);
    const int index = LayoutIndexInChooser(m_currentLayoutInfo);
    if (index < 0)
        KavRaiseInternalError(QStringLiteral("Fant ikke gjeldende layout i comboboksen"), place);
    // Signals are blocked so that moving the selection does not load the layout again.
    QSignalBlocker block(m_cboLayout);
    m_cboLayout->setCurrentIndex(index);
}

void TfrmObjektRedigering::SaveLayout()
{
    // With nothing loaded, saving behaves as Save As.
    if (!m_currentLayoutInfo) {
        SaveLayoutAs();
        return;
    }
    StoreEditorInto(m_currentLayoutInfo);
    m_metaController->GetFieldLayoutManager()->SaveLayout(m_currentLayoutInfo);
}

void TfrmObjektRedigering::SaveLayoutAs()
{
    QString name;
    if (!KavInputQuery(QStringLiteral("Lagre layout"), QStringLiteral("Navn for layout:"), name))
        return;
    // A cancelled query returns quietly. A blank name is refused with a message, and otherwise the
    // name is saved trimmed.
    if (name.trimmed().isEmpty()) {
        inform(QStringLiteral("Layouten må ha et navn. Den ble ikke lagret."));
        return;
    }
    auto info = std::make_shared<TKavMetaData_FieldLayoutInfo>();
    info->SetName(name.trimmed());
    info->SetTableID(m_tableID);
    StoreEditorInto(info);
    m_metaController->GetFieldLayoutManager()->SaveLayout(info);
    // The refill passes false so the editor's content is kept. The refill would select the
    // previously chosen ID, so UpdateComboBoxLayoutSelection then moves the selection to the new
    // layout.
    m_currentLayoutInfo = info;
    FillLayoutChooser(false);
    UpdateComboBoxLayoutSelection();
}

void TfrmObjektRedigering::DeleteLayout()
{
    if (!m_currentLayoutInfo)
        throw EKavError(QStringLiteral("Ingen layout valgt, slettet derfor ingen."));
    if (!L1Confirm(QStringLiteral("Er du sikker på at du ønsker å slette dette oppsettet?")))
        return;
    m_metaController->GetFieldLayoutManager()->DeleteLayout(m_currentLayoutInfo->GetID());
    // The current layout is dropped and the chooser emptied, so FillLayoutChooser treats the
    // refill as a first fill and picks the table's default layout.
    m_currentLayoutInfo.reset();
    {
        QSignalBlocker block(m_cboLayout);
        m_cboLayout->clear();
    }
    FillLayoutChooser(false);
    if (m_cboLayout->count() == 0) {
        m_currentLayoutInfo.reset();
        return;
    }
    // If any layouts remain, the first one is then selected and loaded regardless of that default.
    m_cboLayout->setCurrentIndex(0);
    LoadLayout(m_cboLayout->itemData(0).toInt(), false);
}

void TfrmObjektRedigering::SetLayoutAsDefault()
{
    if (!m_currentLayoutInfo) {
        L1ShowInformation(
            QStringLiteral("Ingen feltutvalg/layout valgt. Kan derfor ikke sette som default."));
        return;
    }
    // FillLayoutChooser uses the table's default ID on its first fill.
    m_table->SetDefaultFieldLayoutID(m_currentLayoutInfo->GetID());
}

void TfrmObjektRedigering::OnIncludeToggled(QTreeWidgetItem *Node, const QString &NewText)
{
    // Leaf fields change nothing else, so no message is shown for them.
    if (!Node || Node->childCount() == 0)
        return;
    // The text "1" means the node was checked. Any other text counts as unchecked. The chosen verb
    // fills the %s of the message.
    const QString verb = NewText == QStringLiteral("1") ? QStringLiteral("markerer")
                                                        : QStringLiteral("fjerner markering på");
    KavSuppressibleMessageDlg(
        QStringLiteral("Marker mange"), TMsgDlgType::mtInformation,
        QStringLiteral("Denne operasjonen %s alle felt under dette hovedfeltet"), {verb},
        {QStringLiteral("&Ok")}, 0, 0, kavHiddenMessagesKey());
}

// --- sorting -----------------------------------------------------------------

void TfrmObjektRedigering::FillSortChooser(TKavMetaData_Table *Table)
{
    QSignalBlocker block(m_cboSortering);
    m_cboSortering->clear();
    // The two fixed entries take indexes 0 and 1 with data 0. Fields start at index 2 with their
    // field ID as data, and ignored fields are left out.
    m_cboSortering->addItem(kNone, 0);
    m_cboSortering->addItem(kPrimaryKey, 0);
    for (int i = 0; i < Table->GetFieldCount(); ++i) {
        TKavMetaData_Field *field = Table->GetField(i);
        if (!field->GetIgnore())
            m_cboSortering->addItem(field->GetDisplayName(), field->FieldID());
    }
}

void TfrmObjektRedigering::ApplySortChooser(QComboBox *Chooser, const IKavQueryBuilderPtr &Builder)
{
    const int index = Chooser->currentIndex();
    // An index of 0, or -1 for an empty chooser, gives mode 0. Index 1 gives mode 1. Any field
    // gives mode 2, ordered by the field's column name rather than its display name.
    if (index <= 0) {
        Builder->SetOrderByMode(0);
    } else if (index == 1) {
        Builder->SetOrderByMode(1);
    } else {
        TKavMetaData_Field *field = m_metaController->MetaData()->FieldByID(
            Chooser->itemData(index).toInt(),
            kLayoutsClassName + QStringLiteral(".ApplySortChooser"));
        KAV_ASSERT(field, "TfrmObjektRedigering.ApplySortChooser: field");
        Builder->SetOrderByMode(2);
        Builder->SetOrderByColumn(field->Name());
    }
}

// --- search layouts ----------------------------------------------------------

void TfrmObjektRedigering::FillSearchLayoutChooser(bool Apply)
{
    // The wait object lasts until the function returns.
    TKavWait wait = TKavWaitManager::CreateWait();
    const bool first = m_cboSearchLayout->count() == 0;
    const int remembered =
        m_cboSearchLayout->currentIndex() >= 0 ? m_cboSearchLayout->currentData().toInt() : 0;
    KavStringsWithObjects setups;
    m_table->GetSearchSetups(&setups);
    {
        QSignalBlocker block(m_cboSearchLayout);
        m_cboSearchLayout->clear();
        m_cboSearchLayout->addItem(kFullSearchTree, 0);
        for (const auto &entry : setups)
            m_cboSearchLayout->addItem(entry.first, entry.second);
        // On a first fill, the table's default setup is chosen only if it is listed, else the full
        // tree. On a refill, a setup that has gone gives -1, and then nothing is applied.
        int select = 0;
        if (first) {
            const int def = m_table->DefaultSearchSetupID();
            if (def != 0 && m_cboSearchLayout->findData(def) >= 0)
                select = m_cboSearchLayout->findData(def);
        } else {
            select = m_cboSearchLayout->findData(remembered);
        }
        m_cboSearchLayout->setCurrentIndex(select);
    }
    if (Apply && m_cboSearchLayout->currentIndex() >= 0)
        ApplySearchLayout(m_cboSearchLayout->currentData().toInt());
}

void TfrmObjektRedigering::ApplySearchLayout(int SetupID)
{
    TKavWait wait = TKavWaitManager::CreateWait();
    IKavSearchTreeLayoutPtr layout;
    // ID 0 builds the default tree from the query's root node. Any other ID loads that stored
    // setup, and its rows are expanded.
    if (SetupID == 0) {
        layout = KavCreateSearchTreeLayoutWithDefaultLayout(m_queryBuilder->GetRootNode());
    } else {
        layout = KavCreateSearchTreeLayout(m_metaController->MetaData());
        layout->LoadFromDatabase(m_queryBuilder->GetRootNode(), SetupID);
    }
    m_inspector->ShowSearchTreeLayout(layout);
    if (SetupID != 0)
        m_inspectorControl->ExpandAllRows();
}

void TfrmObjektRedigering::SetSearchLayoutAsDefault()
{
    // With no selection, 0 is stored, which is the full-tree entry.
    const int id =
        m_cboSearchLayout->currentIndex() >= 0 ? m_cboSearchLayout->currentData().toInt() : 0;
    m_table->SetDefaultSearchSetupID(id);
}

void TfrmObjektRedigering::EditSearchLayouts()
{
    KAV_ASSERT(m_metaController, "TfrmObjektRedigering.EditSearchLayouts: MetaController");
    TfrmSearchTreeLayoutEditor *editor =
        TfrmSearchTreeLayoutEditor::ShowEditor(m_metaController->MetaData(), m_table);
    // The layouts may have changed: the chooser is filled again (and the
    // chosen layout applied) once the editor has closed.
    connect(editor, &TfrmSearchTreeLayoutEditor::Closed, this,
            [this] { guarded([this] { FillSearchLayoutChooser(true); }); });
}

} // namespace kav
