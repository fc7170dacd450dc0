/*
 * Dialog that reads a count and a type and has the server create that many places. The Opprett
 * handler calls Create and closes the dialog only when Create returns; any exception is shown and
 * the dialog stays open. Create validates its inputs, then runs the work on a cloned session that
 * it commits or rolls back itself.
 */
#include "Viewers/Morlend/Windows/Strekkodeform.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Platform/KavExceptions.h"
#include "Viewers/Morlend/Strekkoder.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kav {

namespace {
const QString kSource = QStringLiteral("Strekkodeform");
const QString kBadCount = QStringLiteral("Feil antall. Sett inn heltall.      ");
} // namespace

Tfrm_strekkoder::Tfrm_strekkoder(QWidget *Owner, const IKavDBServicesPtr &DBServices)
    : QDialog(Owner), m_dbServices(DBServices)
{
    KAV_ASSERT(DBServices, "Strekkodeform: DBServices");
    setObjectName(QStringLiteral("frm_strekkoder"));
    setWindowTitle(QStringLiteral("Nye bokser/flyttekontainere"));

    m_count = new QLineEdit(this);
    m_count->setObjectName(QStringLiteral("edtAntall"));
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("cbType"));
    m_kind->setEditable(true);
    m_kind->addItems({QStringLiteral("Boks"), QStringLiteral("Flyttekontainer")});
    m_kind->setCurrentText(QStringLiteral("Boks"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Antall:"), m_count);
    form->addRow(QStringLiteral("&Type"), m_kind);

    m_create = new QPushButton(QStringLiteral("Opprett"), this);
    m_create->setToolTip(QStringLiteral("Oppretter bokser/flyttekontainere"));
    m_create->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Avbryt"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_create);
    buttons->addWidget(m_cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // accept() follows Create in the same try block, so a raise skips it.
    connect(m_create, &QPushButton::clicked, this, [this] {
        try {
            Create();
            accept();
        } catch (const std::exception &e) {
            KavShowError(e);
        }
    });
}

void Tfrm_strekkoder::Create()
{
    bool ok = false;
    const QString countText = m_count->text().trimmed();
    // The text is trimmed first, so " 12 " parses as 12. Anything that is not a 64-bit integer,
    // including an empty field, raises with the text quoted and the focus on the field.
    const qint64 count = countText.toLongLong(&ok);
    if (!ok) {
        m_count->setFocus();
        throw EKavError(kBadCount + QStringLiteral("«%1» er ikke et heltall.").arg(countText),
                        kSource);
    }
    const QString kind = m_kind->currentText().trimmed();
    if (kind.isEmpty()) {
        m_kind->setFocus();
        throw EKavError(QStringLiteral("Du må velge type."), kSource);
    }
    // The clone's connection is given to TStrekkoder, so LAGSTEDER runs on the clone, and the
    // commit or rollback below touches only that session.
    const IKavDBServicesPtr own = m_dbServices->Clone();
    TStrekkoder strekkoder;
    own->AssignConnectionTo(&strekkoder);
    try {
        strekkoder.LAGSTEDER(count, kind, m_parentPlace);
        own->Commit();
    } catch (...) {
        own->Rollback();
        throw;
    }
}

} // namespace kav
