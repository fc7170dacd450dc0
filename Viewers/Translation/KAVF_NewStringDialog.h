#pragma once

// TfrmNewStringDialog ("Ny string"): a new translatable string, its id,
// category, language (preset "NOR") and first text. OK makes the string
// through kav_translation_admin.add_string on the services it was given,
// every value bound, and commits nothing; a refusal is shown and the dialog
// stays open with everything typed. The languages and categories offered are
// those of the translation views.

#include "Lib/DBServices/KAV_DBServices.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace kav {

class TfrmNewStringDialog : public QDialog
{
    Q_OBJECT

public:
    // The dialog over Services (required), its lists filled.
    explicit TfrmNewStringDialog(IKavDBServicesPtr Services, QWidget *Parent = nullptr);

    // Runs the dialog modally: the new string's id when it ended with OK and
    // the id is not empty, else empty.
    static QString Execute(IKavDBServicesPtr Services, QWidget *Parent = nullptr);

    // The statements of the two lists (column 0 only).
    static QString LanguagesSql();
    static QString CategoriesSql();

    QLineEdit *StringID() const { return m_stringID; }
    QComboBox *Kategori() const { return m_kategori; }
    QComboBox *Sprak() const { return m_sprak; }
    QPlainTextEdit *MemoText() const { return m_memoText; }

    void accept() override;

private:
    IKavDBServicesPtr m_services;
    QLineEdit *m_stringID = nullptr;
    QComboBox *m_kategori = nullptr;
    QComboBox *m_sprak = nullptr;
    QPlainTextEdit *m_memoText = nullptr;
};

} // namespace kav
