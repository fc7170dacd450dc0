#pragma once

// Editors bound to one field of a dataset: they show the current row's value,
// follow the dataset as it moves, and write what the user types into the
// field (the dataset goes into edit state at the first change). A binding is
// owned by its widget and goes with it.

#include "Platform/DataSet/DataSet.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace kav {

class FieldBinding : public QObject
{
    Q_OBJECT
public:
    ~FieldBinding() override;

    DataSet *dataSet() const { return m_dataSet; }
    const QString &fieldName() const { return m_fieldName; }
    // The bound field of the open dataset, or nullptr.
    DataSetField *field() const;
    // Shows the current value again.
    void refresh();
    // Writes the widget's value into the field (editing the row first).
    void commit();
    // The message of the last refused change.
    const QString &lastError() const { return m_lastError; }

signals:
    void errorOccurred(const QString &message);

protected:
    FieldBinding(DataSet *dataSet, const QString &fieldName, QWidget *widget);

    virtual void showValue(const QVariant &value) = 0;
    virtual QVariant widgetValue() const = 0;
    virtual void setWidgetReadOnly(bool readOnly) = 0;
    // Called by subclasses when the user changed the widget.
    void userEdited(bool commitNow);
    bool updating() const { return m_updating; }

private:
    QPointer<DataSet> m_dataSet;
    QString m_fieldName;
    QPointer<QWidget> m_widget;
    int m_flushId = 0;
    bool m_updating = false;
    bool m_dirty = false;
    // Set while the user's first change puts the dataset into edit state.
    bool m_startingEdit = false;
    QString m_lastError;
};

// A one-line text; the value is written when editing finishes.
class LineEditBinding : public FieldBinding
{
    Q_OBJECT
public:
    LineEditBinding(DataSet *dataSet, const QString &fieldName, QLineEdit *edit);

protected:
    void showValue(const QVariant &value) override;
    QVariant widgetValue() const override;
    void setWidgetReadOnly(bool readOnly) override;

private:
    QLineEdit *m_edit;
};

// A memo: multi-line text, written as it changes.
class MemoBinding : public FieldBinding
{
    Q_OBJECT
public:
    MemoBinding(DataSet *dataSet, const QString &fieldName, QPlainTextEdit *edit);

protected:
    void showValue(const QVariant &value) override;
    QVariant widgetValue() const override;
    void setWidgetReadOnly(bool readOnly) override;

private:
    QPlainTextEdit *m_edit;
};

// A check box storing given values ("1"/"0" by custom): checked when the
// field holds CheckedValue, unchecked otherwise (NULL included).
class CheckBoxBinding : public FieldBinding
{
    Q_OBJECT
public:
    CheckBoxBinding(DataSet *dataSet, const QString &fieldName, QCheckBox *box,
                    const QVariant &checkedValue = QStringLiteral("1"),
                    const QVariant &uncheckedValue = QStringLiteral("0"));

protected:
    void showValue(const QVariant &value) override;
    QVariant widgetValue() const override;
    void setWidgetReadOnly(bool readOnly) override;

private:
    QCheckBox *m_box;
    QVariant m_checked;
    QVariant m_unchecked;
};

// A combo box: the field holds the chosen (or typed) text.
class ComboBoxBinding : public FieldBinding
{
    Q_OBJECT
public:
    ComboBoxBinding(DataSet *dataSet, const QString &fieldName, QComboBox *box);

protected:
    void showValue(const QVariant &value) override;
    QVariant widgetValue() const override;
    void setWidgetReadOnly(bool readOnly) override;

private:
    QComboBox *m_box;
};

// A date; NULL shows as an empty edit.
class DateEditBinding : public FieldBinding
{
    Q_OBJECT
public:
    DateEditBinding(DataSet *dataSet, const QString &fieldName, QDateEdit *edit);

protected:
    void showValue(const QVariant &value) override;
    QVariant widgetValue() const override;
    void setWidgetReadOnly(bool readOnly) override;

private:
    QDateEdit *m_edit;
};

} // namespace kav
