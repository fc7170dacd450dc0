/*
 * A search dialog: the user types text, the query the caller supplies runs into a read-only
 * dataset shown in a grid, and one or more rows are picked. TKavSearchDialog owns an unparented
 * tool window (TKavSearchDialogForm); the window calls back into it to place itself, save its
 * place and lay out its controls. One action, bound to F5 and the default button, either runs the
 * search or takes the focused row, depending on where the focus is. Execute runs the window
 * modally. It may first run a pending search and, when auto-return is on and exactly one row is
 * found, return at once. The chosen rows are then read through SelectedCount and
 * GetSelectedFieldValue.
 */
#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialog.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Skjemasystem/Grid/L1ExpressGrid.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTreeView>
#include <QWindow>

namespace kav {

namespace {

const QString kSearchCaption = QStringLiteral("&Søk");
const QString kSelectCaption = QStringLiteral("&Velge");
const QString kSearchHint = QStringLiteral("Utfør nytt søk basert på søketekst");
const QString kSelectHint = QStringLiteral("Velg rad/rader fra søkeresultat");
const QString kEditHint = QStringLiteral("Skriv inn det du vil søke etter her");
const QString kCancelHint = QStringLiteral("Avbryt/lukk søkeboksen");
const QString kGroupHint = QStringLiteral("Gi mulighet for å sortere/gruppere søkeresultatet");
const QString kAutoReturnHint =
    QStringLiteral("Velg automatisk og lukk søkeboksen ved bare ett tilslag");
const QString kGroupPanelHint =
    QStringLiteral("Dra en eller flere kolonneoverskrifter hit for å gruppere");

// The form a widget stands on: the nearest window or MDI child.
QWidget *formOf(QWidget *Widget)
{
    // The walk stops at the first widget that is a top-level window or an MDI sub-window; a widget
    // in neither returns null.
    for (QWidget *w = Widget; w; w = w->parentWidget())
        if (w->isWindow() || qobject_cast<QMdiSubWindow *>(w))
            return w;
    return nullptr;
}

// A form's frame rectangle on the desktop (an MDI child's from its area).
QRect formRectOnDesktop(QWidget *Form)
{
    if (Form->isWindow())
        return Form->frameGeometry();
    // An MDI child's pos() is relative to its parent area, so it is mapped through the parent to
    // get desktop coordinates.
    return QRect(Form->parentWidget()->mapToGlobal(Form->pos()), Form->frameGeometry().size());
}

QList<QRect> monitorRects()
{
    QList<QRect> rects;
    for (QScreen *screen : QGuiApplication::screens())
        rects.append(screen->availableGeometry());
    return rects;
}

QRect screenRectFor(QWidget *Widget)
{
    QScreen *screen = Widget ? Widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The 800x600 rectangle is used only when there is no screen at all, not even a primary one.
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

} // namespace

// The window: places itself when shown, saves its place when hidden and
// keeps its controls arranged; Escape and the close box end it as cancelled.
class TKavSearchDialogForm : public QDialog
{
public:
    TKavSearchDialogForm(TKavSearchDialog *Dialog, QWidget *Parent)
        : QDialog(Parent, Qt::Tool), m_dialog(Dialog)
    {}

    // Escape and the close box end the dialog with KavMrCancel instead of QDialog's default
    // rejected code.
    void reject() override { done(KavMrCancel); }

protected:
    void showEvent(QShowEvent *Event) override
    {
        QDialog::showEvent(Event);
        // Shows the system generates, such as a restore from minimized, leave the position and the
        // focus as they are; only a show the program asks for places the window.
        if (Event->spontaneous())
            return;
        m_dialog->SetDialogPosition();
        m_dialog->FocusAfterShow();
    }
    void hideEvent(QHideEvent *Event) override
    {
        QDialog::hideEvent(Event);
        // Hides the system generates are likewise skipped, so only a real close records the
        // offset.
        if (!Event->spontaneous())
            m_dialog->SaveDialogPosition();
    }
    void resizeEvent(QResizeEvent *Event) override
    {
        QDialog::resizeEvent(Event);
        // The controls are placed by hand from KavArrangeSearchDialog, so every resize must re-run
        // the layout.
        m_dialog->Arrange();
    }

private:
    TKavSearchDialog *m_dialog;
};

// ---------------------------------------------------------------- custom buttons

TKavSearchDialogCustomButton::TKavSearchDialogCustomButton(
    TKavSearchDialogCustomButtons *Collection, QPushButton *Button)
    : m_collection(Collection), m_button(Button)
{}

QString TKavSearchDialogCustomButton::Caption() const
{
    return m_button->text();
}

void TKavSearchDialogCustomButton::SetCaption(const QString &Value)
{
    m_button->setText(Value);
}

void TKavSearchDialogCustomButton::SetVisible(bool Value)
{
    // Setting the same value returns early, so there is no relayout; a real change re-arranges the
    // dialog, because hidden buttons take no space.
    if (m_visible == Value)
        return;
    m_visible = Value;
    m_button->setVisible(Value);
    m_collection->Changed();
}

bool TKavSearchDialogCustomButton::Enabled() const
{
    return m_button->isEnabled();
}

void TKavSearchDialogCustomButton::SetEnabled(bool Value)
{
    m_button->setEnabled(Value);
}

QString TKavSearchDialogCustomButton::ButtonName() const
{
    return m_button->objectName();
}

void TKavSearchDialogCustomButton::SetButtonName(const QString &Value)
{
    m_button->setObjectName(Value);
}

void TKavSearchDialogCustomButton::SetHint(const QString &Value)
{
    m_hint = Value;
    // The hint is kept on the wrapper, and ApplyHints decides whether it is shown at all,
    // according to ShowHint.
    m_collection->Dialog()->ApplyHints();
}

int TKavSearchDialogCustomButton::Index() const
{
    // A linear search over the collection; a button that is not in it gives -1.
    for (int i = 0; i < m_collection->Count(); ++i)
        if (m_collection->Items(i) == this)
            return i;
    return -1;
}

void TKavSearchDialogCustomButton::Assign(const TKavSearchDialogCustomButton &Source)
{
    SetButtonName(Source.ButtonName());
    SetCaption(Source.Caption());
    SetEnabled(Source.Enabled());
    SetHint(Source.Hint());
    SetModalResult(Source.ModalResult());
    SetTag(Source.Tag());
    SetVisible(Source.Visible());
}

TKavSearchDialogCustomButton *TKavSearchDialogCustomButtons::Items(int Index) const
{
    // Valid indexes run from 0 to Count() - 1; anything else throws rather than touching the
    // vector.
    if (Index < 0 || Index >= Count())
        throw EKavError(QStringLiteral("Ugyldig indeks"));
    return m_items[std::size_t(Index)].get();
}

TKavSearchDialogCustomButton *TKavSearchDialogCustomButtons::Add()
{
    auto *button = new QPushButton(m_dialog->Form());
    std::unique_ptr<TKavSearchDialogCustomButton> item(
        new TKavSearchDialogCustomButton(this, button));
    TKavSearchDialogCustomButton *added = item.get();
    m_items.push_back(std::move(item));
    // Named after the new count, so the first button added is "Button1"; after deletions, names
    // can repeat.
    button->setObjectName(QStringLiteral("Button%1").arg(Count()));
    // Not auto-default, so Enter still goes to the select button, which is the dialog's default.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, m_dialog,
                     [this, added] { m_dialog->CustomButtonClicked(added); });
    button->show();
    Changed();
    return added;
}

void TKavSearchDialogCustomButtons::Delete(int Index)
{
    TKavSearchDialogCustomButton *item = Items(Index);
    // The QPushButton is deleted explicitly, because the wrapper only points to it; the form
    // remains its parent.
    delete item->Button();
    m_items.erase(m_items.begin() + Index);
    Changed();
}

void TKavSearchDialogCustomButtons::Clear()
{
    // Deletes from the end, so the indexes still to be removed never shift.
    while (Count() > 0)
        Delete(Count() - 1);
}

void TKavSearchDialogCustomButtons::Changed()
{
    m_dialog->Arrange();
    m_dialog->ApplyHints();
}

// ---------------------------------------------------------------- the dialog

TKavSearchDialog::TKavSearchDialog(QObject *Owner) : QObject(Owner)
{
    // The form has no parent and is owned by this object, which deletes it in its destructor.
    auto *form = new TKavSearchDialogForm(this, nullptr);
    m_form = form;
    m_form->setObjectName(QStringLiteral("KavSearchDialogForm"));
    m_form->setSizeGripEnabled(true);
    m_form->resize(380, 280);

    m_label = new QLabel(QStringLiteral("Søke&tekst"), m_form);
    m_edit = new QLineEdit(m_form);
    m_edit->setObjectName(QStringLiteral("SearchEdit"));
    m_label->setBuddy(m_edit);
    m_grid = new KavGrid(m_form);
    m_grid->setObjectName(QStringLiteral("ResultGrid"));
    m_grid->setMultiSelect(false);
    m_grid->setGroupPanelHint(kGroupPanelHint);
    m_groupBox = new QCheckBox(QStringLiteral("&Gruppér"), m_form);
    m_autoReturnBox = new QCheckBox(QStringLiteral("Auto&retur"), m_form);
    m_selectButton = new QPushButton(kSelectCaption, m_form);
    m_selectButton->setObjectName(QStringLiteral("SelectButton"));
    m_selectButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("&Avbryt"), m_form);
    m_cancelButton->setObjectName(QStringLiteral("CancelButton"));
    m_cancelButton->setAutoDefault(false);

    // The action starts out as Select; UpdateSearchAction switches its caption and enabled state
    // as the focus moves.
    m_searchAction = new QAction(kSelectCaption, m_form);
    m_searchAction->setShortcut(QKeySequence(Qt::Key_F5));
    // A window shortcut, so F5 works from any control in the dialog.
    m_searchAction->setShortcutContext(Qt::WindowShortcut);
    m_form->addAction(m_searchAction);
    connect(m_searchAction, &QAction::triggered, this,
            [this] { KavGuarded([this] { ExecuteSearchAction(); }); });
    // The button does nothing of its own: it fires the action, and the action's changed signal
    // keeps its text, enabled state and hint in step.
    connect(m_selectButton, &QPushButton::clicked, m_searchAction, &QAction::trigger);
    connect(m_searchAction, &QAction::changed, this, [this] {
        m_selectButton->setText(m_searchAction->text());
        m_selectButton->setEnabled(m_searchAction->isEnabled());
        m_selectHint = m_searchAction->toolTip();
        ApplyHints();
    });
    connect(m_cancelButton, &QPushButton::clicked, m_form, [this] { EndWindow(KavMrCancel); });
    // Every focus change anywhere in the application re-evaluates the action; the destructor cuts
    // this connection.
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateSearchAction(); });

    m_dataSet = std::make_unique<DataSet>();
    m_dataSet->setReadOnly(true);

    connect(m_grid, &KavGrid::rowDoubleClicked, this, [this] { GridDoubleClicked(); });
    connect(m_groupBox, &QCheckBox::toggled, this,
            [this](bool On) { KavGuarded([&] { L1ExpressGrid_SetGroupMode(m_grid, On); }); });
    // Grouping starts off, to match the unchecked group box.
    L1ExpressGrid_SetGroupMode(m_grid, false);

    // The collection is made last, and ApplyHints and Arrange check for it, since they can run
    // before it exists.
    m_customButtons.reset(new TKavSearchDialogCustomButtons(this));
    ApplyHints();
    Arrange();
}

TKavSearchDialog::~TKavSearchDialog()
{
    // Focus moves while the window goes must not reach this half-destroyed
    // dialog; the grid goes before the dataset it shows.
    disconnect(qApp, nullptr, this, nullptr);
    delete m_form;
}

// --- properties -------------------------------------------------------------

PgSession *TKavSearchDialog::Session() const
{
    return m_dataSet->session();
}

void TKavSearchDialog::SetSession(PgSession *Value)
{
    // Setting the same session does nothing; a different one closes the open result first.
    if (Value == m_dataSet->session())
        return;
    m_dataSet->close();
    m_dataSet->setSession(Value);
}

QString TKavSearchDialog::Caption() const
{
    return m_form->windowTitle();
}

void TKavSearchDialog::SetCaption(const QString &Value)
{
    m_form->setWindowTitle(Value);
}

bool TKavSearchDialog::AutoReturn() const
{
    return m_autoReturnBox->isChecked();
}

void TKavSearchDialog::SetAutoReturn(bool Value)
{
    m_autoReturnBox->setChecked(Value);
}

void TKavSearchDialog::SetFieldAutoWidth(bool Value)
{
    m_fieldAutoWidth = Value;
    // Stretch makes the columns share the grid's width; ShowResult then skips best-fitting the
    // columns.
    m_grid->view()->header()->setSectionResizeMode(Value ? QHeaderView::Stretch
                                                         : QHeaderView::Interactive);
}

QString TKavSearchDialog::SearchText() const
{
    return m_edit->text();
}

void TKavSearchDialog::SetSearchText(const QString &Value)
{
    m_edit->setText(Value);
    // Marks the text as not yet searched, so that Execute runs the query before showing the window
    // when auto-search is on.
    m_searchPending = true;
}

void TKavSearchDialog::SetKeyField(const QString &Value)
{
    m_keyField = Value;
    m_grid->setSummaryFieldName(Value);
    // Without a key field, grouping is switched off and its box is hidden, so it cannot be turned
    // back on.
    if (Value.isEmpty()) {
        m_groupBox->hide();
        m_groupBox->setChecked(false);
    } else {
        m_groupBox->show();
    }
}

bool TKavSearchDialog::MultiSelect() const
{
    return m_grid->multiSelect();
}

void TKavSearchDialog::SetMultiSelect(bool Value)
{
    m_grid->setMultiSelect(Value);
}

int TKavSearchDialog::Width() const
{
    return m_form->width();
}

void TKavSearchDialog::SetWidth(int Value)
{
    m_form->resize(Value, m_form->height());
}

int TKavSearchDialog::Heigth() const
{
    return m_form->height();
}

void TKavSearchDialog::SetHeigth(int Value)
{
    m_form->resize(m_form->width(), Value);
}

QSize TKavSearchDialog::MinimumSize() const
{
    return m_form->minimumSize();
}

QSize TKavSearchDialog::MaximumSize() const
{
    return m_form->maximumSize();
}

void TKavSearchDialog::SetConstraints(const QSize &Minimum, const QSize &Maximum)
{
    m_form->setMinimumSize(Minimum);
    // A Maximum with a width or height of 0 or less removes the upper limit on both sides;
    // QSize(500, 0), for example, means no limit.
    m_form->setMaximumSize(Maximum.isEmpty() ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) : Maximum);
}

void TKavSearchDialog::SetShowHint(bool Value)
{
    m_showHint = Value;
    ApplyHints();
}

QString TKavSearchDialog::SearchTextLabel() const
{
    return m_label->text();
}

void TKavSearchDialog::SetSearchTextLabel(const QString &Value)
{
    m_label->setText(Value);
    Arrange();
}

void TKavSearchDialog::SetButtonWidth(int Value)
{
    m_buttonWidth = Value;
    Arrange();
}

void TKavSearchDialog::SetButtonPosition(TKavSearchDialogButtonPosition Value)
{
    m_buttonPosition = Value;
    Arrange();
}

int TKavSearchDialog::ModalResult() const
{
    return m_form->result();
}

void TKavSearchDialog::ApplyHints()
{
    // With ShowHint off, every tooltip is set to an empty string rather than left as it was.
    const auto hint = [this](const QString &Text) { return m_showHint ? Text : QString(); };
    m_edit->setToolTip(hint(kEditHint));
    m_cancelButton->setToolTip(hint(kCancelHint));
    m_groupBox->setToolTip(hint(kGroupHint));
    m_autoReturnBox->setToolTip(hint(kAutoReturnHint));
    m_selectButton->setToolTip(hint(m_selectHint));
    if (m_customButtons)
        for (int i = 0; i < m_customButtons->Count(); ++i) {
            TKavSearchDialogCustomButton *item = m_customButtons->Items(i);
            item->Button()->setToolTip(hint(item->Hint()));
        }
}

// --- arranging ---------------------------------------------------------------

void TKavSearchDialog::Arrange()
{
    TKavSearchDialogArrangeInput input;
    input.ClientSize = m_form->size();
    input.ButtonWidth = m_buttonWidth;
    input.ButtonPosition = m_buttonPosition;
    // Only measurements are collected here; KavArrangeSearchDialog computes every rectangle from
    // them without touching any widget.
    input.LabelSize = m_label->sizeHint();
    input.EditHeight = m_edit->sizeHint().height();
    input.GroupBoxSize = m_groupBox->sizeHint();
    input.AutoReturnBoxSize = m_autoReturnBox->sizeHint();
    input.ButtonHeight = m_cancelButton->sizeHint().height();
    const int count = m_customButtons ? m_customButtons->Count() : 0;
    for (int i = 0; i < count; ++i)
        input.CustomButtonVisible.append(m_customButtons->Items(i)->Visible());

    const TKavSearchDialogArrangement a = KavArrangeSearchDialog(input);
    m_label->setGeometry(a.Label);
    m_edit->setGeometry(a.Edit);
    m_grid->setGeometry(a.Grid);
    m_groupBox->setGeometry(a.GroupBox);
    m_autoReturnBox->setGeometry(a.AutoReturnBox);
    m_selectButton->setGeometry(a.SelectButton);
    m_cancelButton->setGeometry(a.CancelButton);
    for (int i = 0; i < count; ++i) {
        TKavSearchDialogCustomButton *item = m_customButtons->Items(i);
        // Hidden custom buttons keep their old geometry; their slot in the arrangement is skipped.
        if (item->Visible())
            item->Button()->setGeometry(a.CustomButtons[i]);
    }

    QWidget *previous = nullptr;
    // The tab chain is rebuilt pairwise from the computed order, so a newly added custom button
    // gets its place in it.
    for (const TKavSearchDialogTabStop &stop : KavSearchDialogTabOrder(count)) {
        QWidget *widget = nullptr;
        switch (stop.Control) {
        case TKavSearchDialogTabStop::Edit: widget = m_edit; break;
        // The grid's inner view is what takes the keyboard focus, so it is the view that is
        // chained.
        case TKavSearchDialogTabStop::Grid: widget = m_grid->view(); break;
        case TKavSearchDialogTabStop::GroupBox: widget = m_groupBox; break;
        case TKavSearchDialogTabStop::AutoReturnBox: widget = m_autoReturnBox; break;
        case TKavSearchDialogTabStop::CustomButton:
            widget = m_customButtons->Items(stop.CustomIndex)->Button();
            break;
        case TKavSearchDialogTabStop::SelectButton: widget = m_selectButton; break;
        case TKavSearchDialogTabStop::CancelButton: widget = m_cancelButton; break;
        }
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

// --- the search action ------------------------------------------------------

void TKavSearchDialog::UpdateSearchAction()
{
    // The window's own focus widget: the same as the application's while
    // the window is active, and known before it is.
    QWidget *focus = m_form->focusWidget();
    if (focus && focus == m_edit) {
        m_searchAction->setText(kSearchCaption);
        m_searchAction->setToolTip(kSearchHint);
    } else if (focus && (focus == m_grid || m_grid->isAncestorOf(focus))) {
        m_searchAction->setText(kSelectCaption);
        m_searchAction->setToolTip(kSelectHint);
    }
    // When the focus is on some other control, the caption stays what it last was; only Select
    // with no rows disables the action.
    m_searchAction->setEnabled(!(m_searchAction->text() == kSelectCaption && !HasRows()));
}

void TKavSearchDialog::ExecuteSearchAction()
{
    // The action is re-evaluated first, so a trigger from the keyboard acts on the current focus
    // and not on a stale caption.
    UpdateSearchAction();
    if (m_searchAction->text() == kSelectCaption) {
        if (HasRows())
            EndWindow(KavMrOk);
    } else {
        SearchInWindow();
    }
}

void TKavSearchDialog::SearchInWindow()
{
    RunQuery();
    // Auto-return takes the single row only when the box is checked; otherwise the result is shown
    // and the focus goes to the grid, or to the edit when there are no rows.
    if (ExactlyOneRow() && m_autoReturnBox->isChecked()) {
        ShowResult();
        SelectFirstRow();
        EndWindow(KavMrOk);
    } else {
        ShowResultAndFocus();
    }
}

void TKavSearchDialog::GridDoubleClicked()
{
    // A double-click on an empty grid, or one where no row is focused, does nothing.
    if (HasRows() && m_grid->focusedDataSetRow() >= 0)
        EndWindow(KavMrOk);
}

void TKavSearchDialog::CustomButtonClicked(TKavSearchDialogCustomButton *Item)
{
    KavGuarded([&] {
        if (!OnCustomButtonClick) {
            if (Item->ModalResult() != KavMrNone)
                EndWindow(Item->ModalResult());
            return;
        }
        TKavSearchDialogAction action = TKavSearchDialogAction::daNone;
        // The action is preset from the button's modal result (Ok selects, Cancel cancels,
        // anything else does nothing). The preset never gives daSearch, and the switch acts on the
        // value as it stands after the handler.
        if (Item->ModalResult() == KavMrOk)
            action = TKavSearchDialogAction::daSelect;
        else if (Item->ModalResult() == KavMrCancel)
            action = TKavSearchDialogAction::daCancel;
        OnCustomButtonClick(this, Item, action);
        switch (action) {
        case TKavSearchDialogAction::daSearch:
            // As the search action does: the result shown, columns and focus
            // included, and taken at once when it is one row and auto-return is on.
            SearchInWindow();
            break;
        case TKavSearchDialogAction::daSelect: EndWindow(KavMrOk); break;
        case TKavSearchDialogAction::daCancel: EndWindow(KavMrCancel); break;
        case TKavSearchDialogAction::daNone: break;
        }
    });
}

void TKavSearchDialog::EndWindow(int Result)
{
    // While the window is hidden, for example before Execute shows it, only the result is
    // recorded, so ModalResult still reports it.
    if (m_form->isVisible())
        m_form->done(Result);
    else
        m_form->setResult(Result);
}

// --- queries and results ---------------------------------------------------

void TKavSearchDialog::RunQuery()
{
    // The old result is closed even when no query handler is set, so HasRows is false afterwards.
    m_dataSet->close();
    if (!OnQueryRequest)
        return;
    // The wait object lives until RunQuery returns, covering the handler and the opening of the
    // dataset.
    const TKavWait wait = TKavWaitManager::CreateWait();
    QString searchString = m_edit->text();
    SqlStatement query;
    // The handler receives the search text by reference and may change it; the text it leaves is
    // written back to the edit.
    OnQueryRequest(searchString, query);
    m_dataSet->clearVariables();
    m_dataSet->setSql(query.text());
    for (const SqlStatement::Bind &bind : query.binds()) {
        // Binds are set as named variables, so an unnamed (positional) bind cannot be mapped and
        // raises an internal error.
        if (bind.name.isEmpty())
            KavRaiseInternalError(
                QStringLiteral("The search dialog binds values by name (:name), not by position"),
                QStringLiteral("TKavSearchDialog.RunQuery"));
        m_dataSet->setVariable(bind.name, bind.value);
    }
    // Cleared before the dataset opens, so a search that fails is not retried automatically by
    // Execute.
    m_searchPending = false;
    m_edit->setText(searchString);
    m_dataSet->open();
    if (AfterQuery)
        AfterQuery(this);
}

void TKavSearchDialog::ShowResult()
{
    // The columns are rebuilt from the dataset on every search, so the headers and hidden fields
    // are applied again below; names that match no column are skipped.
    L1ExpressGrid_CreateColumnsForDataSet(m_grid, m_dataSet.get());
    if (!m_fieldAutoWidth)
        L1ExpressGrid_BestFitColumns(m_grid);
    L1ExpressGrid_SetGroupMode(m_grid, m_groupBox->isChecked());
    for (const TKavSearchDialogHeader &header : m_headers)
        if (KavGridColumn *column = m_grid->columnByFieldName(header.FieldName))
            column->setCaption(header.Header);
    for (const QString &hidden : m_hiddenFields)
        if (KavGridColumn *column = m_grid->columnByFieldName(hidden))
            column->setVisible(false);
    // The first row is the focused one (and the selected one in multi-select).
    if (HasRows())
        SelectFirstRow();
    UpdateSearchAction();
}

void TKavSearchDialog::ShowResultAndFocus()
{
    ShowResult();
    if (HasRows())
        m_grid->view()->setFocus();
    else
        m_edit->setFocus();
    UpdateSearchAction();
}

bool TKavSearchDialog::HasRows() const
{
    return m_dataSet->isActive() && !m_dataSet->isEmpty();
}

bool TKavSearchDialog::ExactlyOneRow()
{
    // A row count below 2 is not taken as proof on its own; moving to row 1 must also fail. The
    // dataset is then moved back to its first row.
    if (!m_dataSet->isActive() || m_dataSet->rowCount() >= 2 || m_dataSet->isEmpty())
        return false;
    const bool one = !m_dataSet->moveTo(1);
    m_dataSet->first();
    return one;
}

void TKavSearchDialog::SelectFirstRow()
{
    SelectRow(0);
}

void TKavSearchDialog::SelectRow(int Row)
{
    // The grid is attached to the dataset on first use, so it shows nothing until a result is
    // selected.
    if (m_grid->dataSet() != m_dataSet.get())
        m_grid->setDataSet(m_dataSet.get());
    m_grid->focusDataSetRow(Row);
}

void TKavSearchDialog::FocusAfterShow()
{
    // Opens on the grid when there are rows, unless the focused field is set to the search text.
    if (HasRows() && m_focusedField != TKavSearchDialogFocusedField::ffSearchText)
        m_grid->view()->setFocus();
    else
        m_edit->setFocus();
    UpdateSearchAction();
}

// --- Execute and reading the chosen rows --------------------------------------

bool TKavSearchDialog::Execute()
{
    // The result is reset, so a result left from the previous run cannot be read as a new choice.
    m_form->setResult(KavMrNone);
    // The window stays above its owner's window (it belongs to no widget,
    // so that it lives exactly as long as this component).
    for (QObject *owner = parent(); owner; owner = owner->parent())
        if (auto *widget = qobject_cast<QWidget *>(owner)) {
            // winId() forces a native window, so that windowHandle() exists for setting the
            // transient parent; only the first QWidget up the owner chain is used.
            m_form->winId();
            if (QWindow *ownerWindow = widget->window()->windowHandle())
                m_form->windowHandle()->setTransientParent(ownerWindow);
            break;
        }
    if (m_autoSearch && m_searchPending) {
        RunQuery();
        if (ExactlyOneRow() && m_autoReturnBox->isChecked()) {
            // The grid gets the row (and its columns) as if shown, so that
            // the caller reads it as it would read a row chosen in the window.
            ShowResult();
            m_form->setResult(KavMrOk);
            // In this path the window is never shown; the caller reads the single row straight
            // from the grid.
            return true;
        }
        ShowResultAndFocus();
    }
    // A QPointer, so a widget destroyed while the dialog is open is read as null.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    const bool chosen = m_form->exec() == KavMrOk;
    giveFocusBack(focused);
    return chosen;
}

void TKavSearchDialog::giveFocusBack(QWidget *Focused)
{
    // Without a window manager nothing activates the owner's window again
    // once the dialog has gone (the hidden dialog may even stay the active
    // window, and the owner's window counts as active beside it), and the
    // keys typed next (a viewer's Ctrl+S) would reach no window, or the
    // dialog. A cell editor closes after the pick: its view takes the focus,
    // or the window would lose it with the editor.
    QWidget *target = Focused;
    // Walks up from the focused widget's parent to the nearest item view, so a cell editor that is
    // closing gives way to its view.
    for (QWidget *w = Focused ? Focused->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            target = view;
            break;
        }
    // Nothing is done when there is no target, when it is hidden, or when its window is already
    // active.
    if (!target || !target->isVisible() || QApplication::activeWindow() == target->window())
        return;
    target->setFocus(Qt::OtherFocusReason);
    target->window()->activateWindow();
}

int TKavSearchDialog::SelectedCount()
{
    const int focused = HasRows() && m_grid->dataSet() ? m_grid->focusedDataSetRow() : -1;
    // In single select, the count is 1 when a row is focused and 0 when none is.
    if (!m_grid->multiSelect())
        return focused >= 0 ? 1 : 0;
    // In multi-select with nothing selected, the focused row is selected as a side effect; a
    // focused row with no selection therefore counts as 1.
    if (m_grid->selectedCount() == 0 && focused >= 0)
        m_grid->view()->selectionModel()->select(m_grid->indexOfDataSetRow(focused),
                                                 QItemSelectionModel::Select |
                                                     QItemSelectionModel::Rows);
    return m_grid->selectedCount();
}

QVariant TKavSearchDialog::GetSelectedFieldValue(int Index, const QString &FieldName)
{
    // The bound comes from SelectedCount, so it may select the focused row first; a negative index
    // or one past the count throws.
    if (Index < 0 || Index >= SelectedCount())
        throw EKavError(QStringLiteral("Ugyldig indeks"));
    int row = m_grid->focusedDataSetRow();
    if (m_grid->multiSelect()) {
        std::vector<int> rows;
        // Rows beyond the dataset's row count are dropped; an index that then runs past the list
        // throws.
        for (int selected : m_grid->selectedDataSetRows())
            if (selected < m_dataSet->rowCount())
                rows.push_back(selected);
        if (Index >= int(rows.size()))
            throw EKavError(QStringLiteral("Ugyldig indeks"));
        row = rows[std::size_t(Index)];
    }
    DataSetField *field = m_dataSet->findField(FieldName);
    // An unknown field name throws with the name in the message; it does not return an empty
    // value.
    if (!field)
        throw EKavError(QStringLiteral("Ukjent nøkkelfelt, [%1]").arg(FieldName));
    // Read from the row rather than by moving the dataset there: the grid
    // follows the dataset's row by selecting it alone, which would lose the
    // rest of the selection the caller is reading.
    return m_dataSet->valueAt(row, field->index());
}

// --- placing the window -------------------------------------------------------

QWidget *TKavSearchDialog::FormToCentreOver() const
{
    switch (m_position) {
    case TKavSearchDialogPosition::dpMainFormCenter: {
        // Prefers the window holding the MDI area, then the first visible main window among the
        // top-level widgets; with neither, there is nothing to centre over.
        if (QMdiArea *host = KavMDIHost())
            return host->window();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<QMainWindow *>(top) && top->isVisible())
                return top;
        return nullptr;
    }
    case TKavSearchDialogPosition::dpOwnerFormCenter:
        // The owner when it is a form, else its form, else the same search
        // on the owner's owner.
        for (QObject *owner = parent(); owner; owner = owner->parent())
            if (auto *widget = qobject_cast<QWidget *>(owner))
                return formOf(widget);
        return nullptr;
    case TKavSearchDialogPosition::dpActiveFormCenter: {
        QWidget *active = QApplication::activeWindow();
        // The dialog itself is never the form to centre over.
        return active == m_form ? nullptr : active;
    }
    default: return nullptr;
    }
}

std::optional<QPoint> TKavSearchDialog::ReferenceOrigin() const
{
    // m_referenceForm is cleared when its form is destroyed, so a form that is gone gives no
    // origin.
    if (!m_referenceForm)
        return std::nullopt;
    return formRectOnDesktop(m_referenceForm).topLeft();
}

void TKavSearchDialog::SetDialogPosition()
{
    TKavSearchDialogPlacementInput input;
    input.Position = m_position;
    input.ReopenPosition = m_reopenPosition;
    input.PositionedOnce = m_positionedOnce;
    input.WindowSize = m_form->frameGeometry().size();
    input.WindowPos = m_form->pos();
    input.Monitors = monitorRects();
    input.LastTopOffset = m_lastTopOffset;
    input.LastLeftOffset = m_lastLeftOffset;
    // A form to centre over is looked up only on the first show or when reopen-default is chosen;
    // otherwise the saved offsets decide.
    const bool placeAnew =
        !m_positionedOnce || m_reopenPosition == TKavSearchDialogReopenPosition::roDefaultPosition;
    QWidget *centreForm = placeAnew ? FormToCentreOver() : nullptr;
    if (centreForm)
        input.CentreForm = formRectOnDesktop(centreForm);
    input.ReferenceOrigin = ReferenceOrigin();
    // The screen used is that of the centre form, else that of the reference form, else the
    // dialog's own.
    input.Screen = screenRectFor(centreForm ? centreForm
                                            : (m_referenceForm ? m_referenceForm.data() : m_form));

    const TKavSearchDialogPlacement placement = KavPlaceSearchDialog(input);
    // Centring makes that form the reference for the offsets saved when the dialog hides.
    if (placement.CentredOverForm)
        m_referenceForm = centreForm;
    m_form->move(placement.Pos);
    m_positionedOnce = true;
}

void TKavSearchDialog::SaveDialogPosition()
{
    // When no offset is returned, the last saved offsets are kept.
    if (const std::optional<QPoint> offset = KavSaveSearchDialogOffset(
            m_position, m_reopenPosition, m_form->pos(), ReferenceOrigin())) {
        m_lastLeftOffset = offset->x();
        m_lastTopOffset = offset->y();
    }
}

} // namespace kav
