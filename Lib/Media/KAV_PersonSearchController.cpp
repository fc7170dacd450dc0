/*
 * Connects a grid's name column to a search dialog, so that pressing that column's button picks a
 * person for the dataset's current row. The constructor takes over the dialog's query and
 * custom-button events and connects to the grid's buttonClicked signal. The destructor disconnects
 * and clears both events, so the dialog must still exist when the controller is destroyed.
 * ChoosePerson runs the dialog and SetPerson writes id and name into the row. The added custom
 * button instead asks for a name, inserts the person through InsertPerson and writes it the same
 * way.
 */
#include "Lib/Media/KAV_PersonSearchController.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialog.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QTreeView>

namespace kav {

TKavPersonGridDatasetAndSearchDialogController::TKavPersonGridDatasetAndSearchDialogController(
    IKavDBServicesPtr DBServices, KavGridColumn *NameColumn, int PersonUniverse,
    const QString &NameField, const QString &PersonIdField, DataSet *Data, KavGrid *Grid,
    TKavSearchDialog *SearchDialog)
    : m_dbServices(std::move(DBServices)), m_nameColumn(NameColumn), m_universe(PersonUniverse),
      m_nameField(NameField), m_personIdField(PersonIdField), m_data(Data), m_grid(Grid),
      m_dialog(SearchDialog)
{
    KAV_ASSERT(m_dbServices && m_nameColumn && m_data && m_grid && m_dialog,
               "TKavPersonGridDatasetAndSearchDialogController: every part required");
    // The destructor sets both events back to null, so a handler assigned before this would be
    // lost, not restored.
    KAV_ASSERT(!m_dialog->OnQueryRequest && !m_dialog->OnCustomButtonClick,
               "TKavPersonGridDatasetAndSearchDialogController: the dialog's events are taken");
    m_dialog->OnQueryRequest = [this](QString &SearchString, SqlStatement &Query) {
        // The query is built from the typed text and this controller's universe, so a search only
        // finds persons of that universe.
        Query = KavPersonSearchStatement(SearchString, m_universe);
    };
    m_newButton = m_dialog->CustomButtons()->Add();
    m_newButton->SetCaption(QStringLiteral("Ny Person"));
    m_dialog->OnCustomButtonClick = [this](TKavSearchDialog *, TKavSearchDialogCustomButton *Button,
                                           TKavSearchDialogAction &Action) {
        // Only the button added here is handled; any other custom button leaves Action as it was.
        if (Button != m_newButton)
            return;
        // The name prompt starts with the text already typed in the search.
        QString name = m_dialog->SearchText();
        if (!KavInputQuery(QStringLiteral("Legge til ny person i referansetabellen"),
                           QStringLiteral("Navn"), name)) {
            Action = TKavSearchDialogAction::daNone; // the dialog stays open
            return;
        }
        // The person is inserted and written into the row while the dialog is still open; an
        // exception from the insert leaves the handler before SetPerson.
        const qlonglong id = InsertPerson(name);
        SetPerson(id, name);
        Action = TKavSearchDialogAction::daCancel; // closed without a further choice
    };
    // The grid is the connection's context, so Qt drops the lambda if the grid goes first; the
    // disconnect in the destructor covers the controller going first.
    m_buttonConnection = QObject::connect(
        m_grid, &KavGrid::buttonClicked, m_grid, [this](int Row, KavGridColumn *Column) {
            if (Column != m_nameColumn)
                return;
            // An EKavAbort ends the choice silently, and an EKavError becomes an error dialog
            // instead of leaving the slot.
            try {
                // The person goes into the row whose button was pressed.
                if (Row >= 0 && Row != m_data->currentRow())
                    m_data->moveTo(Row);
                ChoosePerson();
            } catch (const EKavAbort &) {
            } catch (const EKavError &e) {
                presentDialog(kavDialogRequest(TMsgDlgType::mtError, e.message()));
            }
        });
}

TKavPersonGridDatasetAndSearchDialogController::~TKavPersonGridDatasetAndSearchDialogController()
{
    QObject::disconnect(m_buttonConnection);
    m_dialog->OnQueryRequest = nullptr;
    m_dialog->OnCustomButtonClick = nullptr;
}

// A cancelled dialog leaves the row untouched; otherwise the chosen result's PERSON_ID and NAVN go
// into the dataset's id and name fields.
void TKavPersonGridDatasetAndSearchDialogController::ChoosePerson(const QString &SearchText)
{
    m_dialog->SetSearchText(SearchText);
    if (!m_dialog->Execute())
        return;
    SetPerson(m_dialog->GetFieldValue(QStringLiteral("PERSON_ID")),
              m_dialog->GetFieldValue(QStringLiteral("NAVN")).toString());
}

qlonglong TKavPersonGridDatasetAndSearchDialogController::InsertPerson(const QString &Name)
{
    // The Restore guard removes the wait cursor on return or when either statement throws.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore
    {
        ~Restore() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    // The id is taken from the sequence first, so the insert can bind it and the caller gets it
    // without reading the row back.
    const qlonglong id =
        m_dbServices
            ->SelectVariant(SqlStatement(QStringLiteral("select nextval('kav_felles.person_seq')")),
                            QVariant())
            .toLongLong();
    m_dbServices->ExecSQL(
        SqlStatement(QStringLiteral("insert into felles__person (person_id, navn, museums_id) "
                                    "values (:id, :navn, :univers)"))
            .bind(QStringLiteral("id"), id)
            .bind(QStringLiteral("navn"), Name)
            .bind(QStringLiteral("univers"), m_universe));
    return id;
}

void TKavPersonGridDatasetAndSearchDialogController::SetPerson(const QVariant &PersonId,
                                                               const QString &Name)
{
    // Only a browsing dataset is put into edit; any other state is kept, so a row being inserted
    // stays a new row.
    if (m_data->state() == DataSetState::Browse)
        m_data->edit();
    m_data->fieldByName(m_personIdField)->setValue(PersonId);
    m_data->fieldByName(m_nameField)->setValue(Name);
}

} // namespace kav
