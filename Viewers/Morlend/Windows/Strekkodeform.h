#pragma once

// The dialog that makes new boxes or moving containers. "Opprett" makes them
// on a session of its own (a clone of the viewer's) and commits that session;
// the viewer's own unsaved edits are neither committed nor rolled back. A
// bad count, a missing type or a refusal of the server is shown, and the
// dialog stays open.

#include "Lib/DBServices/KAV_DBServices.h"

#include <QDialog>
#include <QVariant>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kav {

class Tfrm_strekkoder : public QDialog
{
    Q_OBJECT

public:
    Tfrm_strekkoder(QWidget *Owner, const IKavDBServicesPtr &DBServices);

    // The place the new places go under (null: none).
    void SetParentPlace(const QVariant &PlaceId) { m_parentPlace = PlaceId; }

    // Makes the places; raises with the message the user is shown.
    void Create();

    QLineEdit *edtAntall() const { return m_count; }
    QComboBox *cbType() const { return m_kind; }
    QPushButton *btnOpprett() const { return m_create; }
    QPushButton *btnAvbryt() const { return m_cancel; }

private:
    IKavDBServicesPtr m_dbServices;
    QVariant m_parentPlace;
    QLineEdit *m_count = nullptr;
    QComboBox *m_kind = nullptr;
    QPushButton *m_create = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace kav
