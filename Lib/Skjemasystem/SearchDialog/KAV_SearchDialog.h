#pragma once

// The reusable search dialog: a small modal tool window with a search text,
// a result grid, "&Gruppér" and "Auto&retur" check boxes, "&Velge" and
// "&Avbryt" and any number of custom buttons. The dialog knows nothing of the
// query: its owner answers OnQueryRequest with the statement for a search
// text (binding the text as a value), the dialog runs it on its own
// read-only dataset and lets the caller read field values of the chosen rows
// afterwards. With AutoSearch and AutoReturn a search text that matches
// exactly one row is taken without the window being shown.
//
// The component is a QObject owned by its form (its parent); the window is
// made with it and lives as long as it does.

#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialogPlacement.h"
#include "Platform/KavSessionComponents.h"
#include "Platform/SqlStatement.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;

namespace kav {

class DataSet;
class KavGrid;
class PgSession;
class TKavSearchDialog;
class TKavSearchDialogCustomButtons;

enum class TKavSearchDialogFocusedField { ffDefault, ffSearchText, ffSearchResult };

// The var argument of OnCustomButtonClick.
enum class TKavSearchDialogAction { daNone = 0, daSearch = 1, daSelect = 2, daCancel = 3 };

// Modal results the window ends with (custom buttons may use others).
constexpr int KavMrNone = 0;
constexpr int KavMrOk = 1;
constexpr int KavMrCancel = 2;

struct TKavSearchDialogHeader
{
    QString FieldName;
    QString Header;
};

// One extra button of the window. Caption, Visible, Enabled, ButtonName,
// Tag and Hint are the button's; ModalResult is the item's own.
class TKavSearchDialogCustomButton
{
public:
    QString Caption() const;
    void SetCaption(const QString &Value);
    bool Visible() const { return m_visible; }
    void SetVisible(bool Value);
    bool Enabled() const;
    void SetEnabled(bool Value);
    QString ButtonName() const;
    void SetButtonName(const QString &Value);
    int Tag() const { return m_tag; }
    void SetTag(int Value) { m_tag = Value; }
    QString Hint() const { return m_hint; }
    void SetHint(const QString &Value);
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int Value) { m_modalResult = Value; }
    int Index() const;
    // Copies ButtonName, Caption, Enabled, Hint, ModalResult, Tag and Visible.
    void Assign(const TKavSearchDialogCustomButton &Source);

    QPushButton *Button() const { return m_button; }

private:
    friend class TKavSearchDialogCustomButtons;
    TKavSearchDialogCustomButton(TKavSearchDialogCustomButtons *Collection, QPushButton *Button);

    TKavSearchDialogCustomButtons *m_collection;
    QPointer<QPushButton> m_button;
    QString m_hint;
    int m_tag = 0;
    int m_modalResult = KavMrNone;
    bool m_visible = true;
};

// The custom buttons, owned by the dialog. A new item's button is named
// "Button" + the count after adding ("Button1" for the first).
class TKavSearchDialogCustomButtons
{
public:
    int Count() const { return int(m_items.size()); }
    TKavSearchDialogCustomButton *Items(int Index) const;
    TKavSearchDialogCustomButton *Add();
    void Delete(int Index);
    void Clear();
    TKavSearchDialog *Dialog() const { return m_dialog; }

private:
    friend class TKavSearchDialog;
    friend class TKavSearchDialogCustomButton;
    explicit TKavSearchDialogCustomButtons(TKavSearchDialog *Dialog) : m_dialog(Dialog) {}
    // The whole collection changed (an item was added, removed or shown or hidden).
    void Changed();

    TKavSearchDialog *m_dialog;
    std::vector<std::unique_ptr<TKavSearchDialogCustomButton>> m_items;
};

class TKavSearchDialog : public QObject
{
    Q_OBJECT
public:
    // (var SearchString, var QueryString): the owner gives the statement for
    // the search text, binding the text as a value (":name") rather than
    // writing it into the SQL; plain SQL text converts to a statement. It may
    // change SearchString, which the edit then shows.
    using TKavQueryRequest = std::function<void(QString &SearchString, SqlStatement &Query)>;
    using TKavCustomButtonClickEvent =
        std::function<void(TKavSearchDialog *Sender, TKavSearchDialogCustomButton *Button,
                           TKavSearchDialogAction &DialogAction)>;
    using TNotifyEvent = std::function<void(TKavSearchDialog *Sender)>;

    explicit TKavSearchDialog(QObject *Owner = nullptr);
    ~TKavSearchDialog() override;

    // Runs the dialog; true when a row was chosen. A query error (with
    // AutoSearch) reaches the caller, the wait cursor released.
    bool Execute();
    // Single-select: 1 with a focused row, else 0. Multi-select: the selected
    // rows (the focused one is selected first when none is).
    int SelectedCount();
    // The value of FieldName in the Index-th selected row ("Ugyldig indeks",
    // "Ukjent nøkkelfelt, [%s]").
    QVariant GetSelectedFieldValue(int Index, const QString &FieldName);
    QVariant GetFieldValue(const QString &FieldName) { return GetSelectedFieldValue(0, FieldName); }

    // --- published properties ---------------------------------------------
    PgSession *Session() const;
    void SetSession(PgSession *Value);
    QString Caption() const;
    void SetCaption(const QString &Value);
    bool AutoReturn() const;
    void SetAutoReturn(bool Value);
    bool AutoSearch() const { return m_autoSearch; }
    void SetAutoSearch(bool Value) { m_autoSearch = Value; }
    bool FieldAutoWidth() const { return m_fieldAutoWidth; }
    void SetFieldAutoWidth(bool Value);
    QString SearchText() const;
    // Marks a search pending.
    void SetSearchText(const QString &Value);
    QString KeyField() const { return m_keyField; }
    // An empty key field hides "&Gruppér" and clears its tick.
    void SetKeyField(const QString &Value);
    QList<TKavSearchDialogHeader> Headers() const { return m_headers; }
    void SetHeaders(const QList<TKavSearchDialogHeader> &Value) { m_headers = Value; }
    QStringList HiddenFields() const { return m_hiddenFields; }
    void SetHiddenFields(const QStringList &Value) { m_hiddenFields = Value; }
    bool Debug() const { return m_debug; }
    void SetDebug(bool Value) { m_debug = Value; }
    bool MultiSelect() const;
    void SetMultiSelect(bool Value);
    int Width() const;
    void SetWidth(int Value);
    int Heigth() const;
    void SetHeigth(int Value);
    // The window's size constraints (minimum and maximum size).
    QSize MinimumSize() const;
    QSize MaximumSize() const;
    void SetConstraints(const QSize &Minimum, const QSize &Maximum);
    TKavSearchDialogFocusedField FocusedField() const { return m_focusedField; }
    void SetFocusedField(TKavSearchDialogFocusedField Value) { m_focusedField = Value; }
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool Value);
    QString SearchTextLabel() const;
    void SetSearchTextLabel(const QString &Value);
    int ButtonWidth() const { return m_buttonWidth; }
    void SetButtonWidth(int Value);
    TKavSearchDialogButtonPosition ButtonPosition() const { return m_buttonPosition; }
    void SetButtonPosition(TKavSearchDialogButtonPosition Value);
    TKavSearchDialogCustomButtons *CustomButtons() const { return m_customButtons.get(); }
    int ModalResult() const;
    TKavSearchDialogPosition Position() const { return m_position; }
    void SetPosition(TKavSearchDialogPosition Value) { m_position = Value; }
    TKavSearchDialogReopenPosition ReopenPosition() const { return m_reopenPosition; }
    void SetReopenPosition(TKavSearchDialogReopenPosition Value) { m_reopenPosition = Value; }

    TKavQueryRequest OnQueryRequest;
    TKavCustomButtonClickEvent OnCustomButtonClick;
    // Called after the dataset is opened.
    TNotifyEvent AfterQuery;

    // --- the window's parts (for the owner and for tests) ---------------------
    QDialog *Form() const { return m_form; }
    QLineEdit *SearchEdit() const { return m_edit; }
    KavGrid *ResultGrid() const { return m_grid; }
    DataSet *ResultDataSet() const { return m_dataSet.get(); }
    QLabel *SearchLabel() const { return m_label; }
    QCheckBox *GroupBox() const { return m_groupBox; }
    QCheckBox *AutoReturnBox() const { return m_autoReturnBox; }
    QPushButton *SelectButton() const { return m_selectButton; }
    QPushButton *CancelButton() const { return m_cancelButton; }
    QAction *SearchAction() const { return m_searchAction; }
    // The form the window was last centred over (null once it is destroyed).
    QWidget *ReferenceForm() const { return m_referenceForm; }
    bool SearchPending() const { return m_searchPending; }

    // Lays the controls out again (done on every resize and change of the buttons).
    void Arrange();
    // The caption, hint and enabled state of the search action after the focus.
    void UpdateSearchAction();

private:
    friend class TKavSearchDialogCustomButtons;
    friend class TKavSearchDialogCustomButton;
    friend class TKavSearchDialogForm;

    void RunQuery();
    void ShowResult();
    // Shows the result and focuses the grid (when it has rows) or the edit.
    void ShowResultAndFocus();
    bool ExactlyOneRow();
    bool HasRows() const;
    void SelectFirstRow();
    void SelectRow(int Row);
    void FocusAfterShow();
    // After the dialog: the window it was opened from active again, with the
    // focus where it was (a cell editor's view for the editor).
    static void giveFocusBack(QWidget *Focused);
    void ExecuteSearchAction();
    // The search of the search action and of daSearch: runs the query; with
    // exactly one row and auto-return the window ends with OK.
    void SearchInWindow();
    void CustomButtonClicked(TKavSearchDialogCustomButton *Item);
    void GridDoubleClicked();
    void SetDialogPosition();
    void SaveDialogPosition();
    QWidget *FormToCentreOver() const;
    std::optional<QPoint> ReferenceOrigin() const;
    void ApplyHints();
    void EndWindow(int Result);

    QDialog *m_form = nullptr;
    QLabel *m_label = nullptr;
    QLineEdit *m_edit = nullptr;
    KavGrid *m_grid = nullptr;
    QCheckBox *m_groupBox = nullptr;
    QCheckBox *m_autoReturnBox = nullptr;
    QPushButton *m_selectButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QAction *m_searchAction = nullptr;
    std::unique_ptr<DataSet> m_dataSet;
    std::unique_ptr<TKavSearchDialogCustomButtons> m_customButtons;

    QString m_keyField;
    QList<TKavSearchDialogHeader> m_headers;
    QStringList m_hiddenFields;
    int m_buttonWidth = 75;
    TKavSearchDialogButtonPosition m_buttonPosition = TKavSearchDialogButtonPosition::bpBottom;
    TKavSearchDialogFocusedField m_focusedField = TKavSearchDialogFocusedField::ffDefault;
    TKavSearchDialogPosition m_position = TKavSearchDialogPosition::dpOwnerFormCenter;
    TKavSearchDialogReopenPosition m_reopenPosition =
        TKavSearchDialogReopenPosition::roRelativeLastPosition;
    int m_lastTopOffset = -1;
    int m_lastLeftOffset = -1;
    bool m_positionedOnce = false;
    bool m_autoSearch = false;
    bool m_searchPending = true;
    bool m_fieldAutoWidth = false;
    bool m_debug = false;
    bool m_showHint = true;
    QPointer<QWidget> m_referenceForm;
    QString m_selectHint;
};

// A search dialog that runs on its owner's session: AssignConnectionToAll
// finds it among a viewer's children and gives it the session of the
// viewer's datasets, so a lookup sees the viewer's own uncommitted rows.
class TKavSessionSearchDialog : public TKavSearchDialog, public IKavSessionComponent
{
public:
    using TKavSearchDialog::TKavSearchDialog;
    PgSession *GetSession() const override { return Session(); }
    void SetSession(PgSession *Value) override { TKavSearchDialog::SetSession(Value); }
};

} // namespace kav
