/*
 * Connects editor widgets to one named field of a DataSet, so that each widget shows the current
 * row's value and writes the user's changes back. FieldBinding holds the shared logic. Dataset
 * signals call refresh(), which hands the value to the subclass's showValue and setWidgetReadOnly
 * while m_updating is set, so the widget's own change signals are ignored. Widget signals call
 * userEdited, which marks the binding dirty and puts the dataset into edit state. Then commit(),
 * or the dataset's update-record handler before a post, writes widgetValue() into the field. The
 * subclasses differ in how they show a value, read it back and lock the widget, and in which
 * widget signals write at once.
 */
#include "Platform/DataSet/DataSetBinding.h"

#include "Platform/KavDateText.h"
#include "Platform/KavExceptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>

namespace kav {

namespace {

// Text form of a value, used both for showing it and for comparing values. Invalid or null gives
// an empty string, dates use ISO form and byte arrays are read as UTF-8. Doubles use 15
// significant digits, so 0.1 shows as "0.1" rather than its binary tail.
QString displayText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::Double: return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
    default: return v.toString();
    }
}

} // namespace

FieldBinding::FieldBinding(DataSet *dataSet, const QString &fieldName, QWidget *widget)
    : QObject(widget), m_dataSet(dataSet), m_fieldName(fieldName), m_widget(widget)
{
    KAV_ASSERT(dataSet != nullptr && widget != nullptr, "FieldBinding: no dataset or widget");
    // Moving to another row, reloading or changing the field list always shows the stored value
    // again, and refresh() drops any unwritten typing.
    connect(dataSet, &DataSet::currentRowChanged, this, [this] { refresh(); });
    connect(dataSet, &DataSet::dataReset, this, [this] { refresh(); });
    connect(dataSet, &DataSet::fieldsChanged, this, [this] { refresh(); });
    connect(dataSet, &DataSet::stateChanged, this, [this](DataSetState s) {
        // Going into edit state because the user typed here must not wipe
        // what was typed.
        if (s == DataSetState::Browse || s == DataSetState::Inactive || !m_dirty)
            refresh();
    });
    // Only the current row matters here. The row is not shown again while the user has unwritten
    // typing, or while the change comes from this binding's own write.
    connect(dataSet, &DataSet::rowChanged, this, [this](int row) {
        if (m_dataSet && row == m_dataSet->currentRow() && !m_dirty && !m_updating)
            refresh();
    });
    // A field change made by this binding's own setValue is skipped, because the widget already
    // shows that value.
    connect(dataSet, &DataSet::fieldChanged, this, [this](DataSetField *f) {
        if (!m_updating && f == field())
            refresh();
    });
    // Whatever is typed but not yet written goes into the field before a post.
    m_flushId = dataSet->addUpdateRecordHandler([this] {
        if (!m_dirty)
            return;
        DataSetField *f = field();
        if (!f)
            return;
        // Held so that signals raised by setValue do not redisplay the field mid-write. On a throw
        // it is reset and m_dirty stays true, so the post fails and the typed text is kept.
        m_updating = true;
        try {
            f->setValue(widgetValue());
        } catch (...) {
            m_updating = false;
            throw;
        }
        m_updating = false;
        m_dirty = false;
    });
}

FieldBinding::~FieldBinding()
{
    // m_dataSet is a QPointer, so it is null once the dataset has gone; the removal is then
    // skipped.
    if (m_dataSet)
        m_dataSet->removeUpdateRecordHandler(m_flushId);
}

DataSetField *FieldBinding::field() const
{
    // Looked up by name on every call, so after a reopen that changes the fields the binding
    // follows the new field. It is null while the dataset is closed.
    return (m_dataSet && m_dataSet->isActive()) ? m_dataSet->findField(m_fieldName) : nullptr;
}

void FieldBinding::refresh()
{
    // An empty dataset starts a new row for the first change, and that row
    // must not wipe what was typed into the editor.
    if (m_startingEdit)
        return;
    const DataSetField *f = field();
    m_updating = true;
    // An empty dataset shows a null value even though the field exists.
    showValue(f && !m_dataSet->isEmpty() ? f->value() : QVariant());
    // The widget is locked when there is no field, when the dataset or the field is read-only, or
    // when the field kind is not Data.
    setWidgetReadOnly(!f || m_dataSet->readOnly() || f->readOnly() || f->kind() != FieldKind::Data);
    m_updating = false;
    m_dirty = false;
}

// Writes only pending user changes. Switching from Browse to edit first lets a widget that commits
// at once start the edit itself.
void FieldBinding::commit()
{
    if (!m_dirty)
        return;
    DataSetField *f = field();
    if (!f)
        return;
    m_updating = true;
    try {
        if (m_dataSet->state() == DataSetState::Browse)
            m_dataSet->edit();
        f->setValue(widgetValue());
        // On an EKavError, m_dirty stays true, so a later commit or post tries the same widget
        // value again.
        m_dirty = false;
    } catch (const EKavError &e) {
        // The field keeps its value; the widget shows what the user typed
        // until the error is dealt with.
        m_lastError = e.message();
        m_updating = false;
        emit errorOccurred(e.message());
        return;
    }
    m_updating = false;
}

void FieldBinding::userEdited(bool commitNow)
{
    // m_updating filters out change signals that showValue raised, so a value shown by the program
    // never counts as a user edit.
    if (m_updating || !field())
        return;
    m_dirty = true;
    if (m_dataSet->state() == DataSetState::Browse) {
        try {
            // While edit() runs, refresh() is suppressed, so the state change or new row that
            // edit() triggers cannot overwrite the first keystroke. The rollback restores the flag
            // even when edit() throws.
            const QScopedValueRollback<bool> starting(m_startingEdit, true);
            m_dataSet->edit();
        } catch (const EKavError &e) {
            // The row cannot be edited (locked, read-only): show it as it is.
            m_lastError = e.message();
            // The refresh puts the stored value back and clears m_dirty.
            refresh();
            emit errorOccurred(e.message());
            return;
        }
    }
    if (commitNow)
        commit();
}

// --------------------------------------------------------------- line edit

LineEditBinding::LineEditBinding(DataSet *dataSet, const QString &fieldName, QLineEdit *edit)
    : FieldBinding(dataSet, fieldName, edit), m_edit(edit)
{
    // textEdited fires only for user typing, not for setText. The value is written on
    // editingFinished, which Qt emits on Enter or when focus leaves.
    connect(edit, &QLineEdit::textEdited, this, [this] { userEdited(false); });
    connect(edit, &QLineEdit::editingFinished, this, [this] { commit(); });
    refresh();
}

// A date in a line edit reads and is typed as everywhere else in the
// program (dd.MM.yyyy); the ISO form is still taken when typed.
void LineEditBinding::showValue(const QVariant &value)
{
    // Date text from KavDateValueText takes precedence; any other value falls back to displayText.
    const QString date = value.isValid() && !value.isNull() ? KavDateValueText(value) : QString();
    const QString text = date.isEmpty() ? displayText(value) : date;
    // The same text again (the row shown once more, or another of the same
    // value) is left as it is: setting it lays the edit's text out anew.
    if (m_edit->text() != text)
        m_edit->setText(text);
}
// Text that fits none of the formats below goes back as the untyped string, as does empty text.
QVariant LineEditBinding::widgetValue() const
{
    const QString text = m_edit->text().trimmed();
    const DataSetField *f = field();
    if (!f || text.isEmpty())
        return m_edit->text();
    if (f->type() == FieldType::Date) {
        // Date fields accept d.M.yyyy, with single-digit day and month allowed.
        const QDate date = QDate::fromString(text, QStringLiteral("d.M.yyyy"));
        if (date.isValid())
            return date;
    } else if (f->type() == FieldType::DateTime) {
        // DateTime text is tried with minutes, then with seconds, and finally as a date alone,
        // which is read as midnight.
        for (const QString &format :
             {QStringLiteral("d.M.yyyy H:mm"), QStringLiteral("d.M.yyyy H:mm:ss")}) {
            const QDateTime when = QDateTime::fromString(text, format);
            if (when.isValid())
                return when;
        }
        const QDate date = QDate::fromString(text, QStringLiteral("d.M.yyyy"));
        if (date.isValid())
            return QDateTime(date, QTime(0, 0));
    }
    return m_edit->text();
}
void LineEditBinding::setWidgetReadOnly(bool readOnly)
{
    m_edit->setReadOnly(readOnly);
}

// -------------------------------------------------------------------- memo

MemoBinding::MemoBinding(DataSet *dataSet, const QString &fieldName, QPlainTextEdit *edit)
    : FieldBinding(dataSet, fieldName, edit), m_edit(edit)
{
    // Each change is written at once. setPlainText also emits textChanged, but m_updating makes
    // userEdited ignore it.
    connect(edit, &QPlainTextEdit::textChanged, this, [this] { userEdited(true); });
    refresh();
}

void MemoBinding::showValue(const QVariant &value)
{
    // Setting the text builds and lays out the document anew, even the same.
    const QString text = displayText(value);
    // Comparing first avoids rebuilding the document when the same value is shown again.
    if (m_edit->toPlainText() != text)
        m_edit->setPlainText(text);
}
QVariant MemoBinding::widgetValue() const
{
    return m_edit->toPlainText();
}
void MemoBinding::setWidgetReadOnly(bool readOnly)
{
    m_edit->setReadOnly(readOnly);
}

// --------------------------------------------------------------- check box

CheckBoxBinding::CheckBoxBinding(DataSet *dataSet, const QString &fieldName, QCheckBox *box,
                                 const QVariant &checkedValue, const QVariant &uncheckedValue)
    : FieldBinding(dataSet, fieldName, box), m_box(box), m_checked(checkedValue),
      m_unchecked(uncheckedValue)
{
    // clicked is emitted for user clicks only, not for setChecked.
    connect(box, &QCheckBox::clicked, this, [this] { userEdited(true); });
    refresh();
}

void CheckBoxBinding::showValue(const QVariant &value)
{
    // Comparing display texts lets the default "1" match an integer 1 as well as the string "1".
    const bool checked =
        value.isValid() && !value.isNull() && displayText(value) == displayText(m_checked);
    m_box->setChecked(checked);
}

QVariant CheckBoxBinding::widgetValue() const
{
    return m_box->isChecked() ? m_checked : m_unchecked;
}
void CheckBoxBinding::setWidgetReadOnly(bool readOnly)
{
    m_box->setEnabled(!readOnly);
}

// --------------------------------------------------------------- combo box

ComboBoxBinding::ComboBoxBinding(DataSet *dataSet, const QString &fieldName, QComboBox *box)
    : FieldBinding(dataSet, fieldName, box), m_box(box)
{
    // activated is emitted only for a user's choice. An editable combo's line edit also writes on
    // editingFinished, as a line edit does.
    connect(box, &QComboBox::activated, this, [this] { userEdited(true); });
    if (box->isEditable() && box->lineEdit()) {
        connect(box->lineEdit(), &QLineEdit::textEdited, this, [this] { userEdited(false); });
        connect(box->lineEdit(), &QLineEdit::editingFinished, this, [this] { commit(); });
    }
    refresh();
}

void ComboBoxBinding::showValue(const QVariant &value)
{
    const QString text = displayText(value);
    if (m_box->isEditable()) {
        if (m_box->currentText() != text)
            m_box->setCurrentText(text);
    } else
        m_box->setCurrentIndex(m_box->findText(text));
}

QVariant ComboBoxBinding::widgetValue() const
{
    return m_box->currentText();
}
void ComboBoxBinding::setWidgetReadOnly(bool readOnly)
{
    m_box->setEnabled(!readOnly);
}

// --------------------------------------------------------------- date edit

DateEditBinding::DateEditBinding(DataSet *dataSet, const QString &fieldName, QDateEdit *edit)
    : FieldBinding(dataSet, fieldName, edit), m_edit(edit)
{
    // The minimum date stands for "no date" and shows as blank.
    edit->setSpecialValueText(QStringLiteral(" "));
    // setDate inside showValue also emits dateChanged, but m_updating makes userEdited ignore it.
    connect(edit, &QDateEdit::dateChanged, this, [this] { userEdited(true); });
    refresh();
}

void DateEditBinding::showValue(const QVariant &value)
{
    // A null value shows the minimum date, which the special value text displays as blank.
    if (!value.isValid() || value.isNull())
        m_edit->setDate(m_edit->minimumDate());
    else
        m_edit->setDate(value.typeId() == QMetaType::QDateTime ? value.toDateTime().date()
                                                               : value.toDate());
}

QVariant DateEditBinding::widgetValue() const
{
    // The minimum date reads back as null, so that date itself cannot be stored through this
    // widget.
    return m_edit->date() == m_edit->minimumDate() ? QVariant() : QVariant(m_edit->date());
}

void DateEditBinding::setWidgetReadOnly(bool readOnly)
{
    m_edit->setReadOnly(readOnly);
}

} // namespace kav
