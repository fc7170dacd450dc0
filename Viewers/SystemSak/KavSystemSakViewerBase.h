#pragma once

// What the two system-case viewers share: the case row dsetSak, read from
// the register "systemsak" of the session's current schema (the search
// window sets it to the table's, so each viewer finds its own register) and
// keyed by the case number; the "Database" actions over it; and the bound
// controls, made by field name, that the viewers lay out. A control's refused
// change (a row locked by another user, a value that is no number) is shown
// as an error message.
//
// The object id is the case number SAKSNR. The number itself cannot be
// edited: it is the row's key.

#include "Viewers/Common/Fra_CommonBasicObjectViewer.h"

#include <QHash>
#include <QString>

class QComboBox;
class QDateEdit;
class QFormLayout;
class QGroupBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class QWidget;

namespace kav {

class DataSet;
class FieldBinding;
class TKavDatabaseActions;

class TKavSystemSakViewerBase : public TKavCommonBasicObjectViewer
{
    Q_OBJECT

public:
    // The statement of dsetSak; the case number is bound.
    static QString SakSql();

    DataSet *DataSak() const { return m_dsetSak; }
    TKavDatabaseActions *DatabaseActions() const { return m_actions; }

    // The control bound to a field (lower-case column name), or null.
    QWidget *Control(const QString &Field) const { return m_controls.value(Field.toLower()); }
    QLineEdit *Edit(const QString &Field) const;
    QPlainTextEdit *Memo(const QString &Field) const;
    QDateEdit *DateEdit(const QString &Field) const;
    QComboBox *Combo(const QString &Field) const;
    // The caption shown for a field: its label's text, or the title of the
    // group that holds its memo.
    QString Caption(const QString &Field) const;

    // Opens dsetSak for the shown case (closes it for none).
    void LoadObject() override;

protected:
    // `Name` in the schema of the viewer's meta table, as a statement writes
    // it: each part checked, folded as the server folds it, and quoted.
    QString SqlNameInTableSchema(const QString &Name) const;
    TKavSystemSakViewerBase(QWidget *Owner, const QMetaObject &Class);

    // Binds the frame to the session (the base step), then sets the actions'
    // texts.
    void BrowserAssigned() override;
    // Binds the frame's components again and opens dsetSak (with a case
    // number when one is shown, else with none, so it holds no row).
    void OpenDataSak();

    // Controls bound to a field of dsetSak, with a caption, added to the
    // form's parts: small fields left, memos right, comment groups below.
    QLineEdit *AddEdit(const QString &Field, const QString &Caption);
    QComboBox *AddCombo(const QString &Field, const QString &Caption);
    QDateEdit *AddDate(const QString &Field, const QString &Caption,
                       const QString &Hint = QString());
    QPlainTextEdit *AddMemo(const QString &Field, const QString &Caption);
    // A group titled Title with a memo of MemoField and a date edit "Dato"
    // of DateField.
    QGroupBox *AddCommentGroup(const QString &Title, const QString &MemoField,
                               const QString &DateField);
    // Sets the caption of a field's label or group.
    void SetCaption(const QString &Field, const QString &Caption);

    // Shows an init problem: "Problem under init: #13#10#13#10" and the
    // message, as a plain message.
    static void ShowInitProblem(const std::exception &Error);

private:
    void bind(FieldBinding *Binding);
    void protectKey();

    DataSet *m_dsetSak = nullptr;
    TKavDatabaseActions *m_actions = nullptr;
    FieldBinding *m_keyBinding = nullptr;
    QFormLayout *m_fields = nullptr;
    QVBoxLayout *m_memos = nullptr;
    QHBoxLayout *m_groups = nullptr;
    QHash<QString, QWidget *> m_controls;
    QHash<QString, QLabel *> m_labels;
    QHash<QString, QGroupBox *> m_groupBoxes;
};

} // namespace kav
