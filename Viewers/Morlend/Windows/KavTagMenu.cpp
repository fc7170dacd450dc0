/*
 * Provides one run-wide tag menu for memo controls. KavUseTagMenu routes a memo's context-menu
 * request to TTagPopupMenu::Instance, which records the memo and pops up. The menu fills itself
 * from the database on its first aboutToShow. Each TTagMenuItem, when triggered, wraps the
 * recorded memo's selection in its tag.
 */
#include "Viewers/Morlend/Windows/KavTagMenu.h"

#include "Applikasjon/Host/KAV_Application.h"
#include "Lib/DBServices/DbQuery.h"
#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/KavExceptions.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace kav {

namespace {

// Created by Instance and deleted by freeMenu, which is registered as a post routine so it runs
// when the application object is destroyed.
TTagPopupMenu *g_menu = nullptr;

void freeMenu()
{
    delete g_menu;
    g_menu = nullptr;
}

} // namespace

TTagMenuItem::TTagMenuItem(const QString &Caption, const QString &Hint, TTagPopupMenu *Menu)
    : QAction(Caption, Menu), m_menu(Menu)
{
    setToolTip(Hint);
    setStatusTip(Hint);
    connect(this, &QAction::triggered, this, [this] {
        try {
            Click();
        } catch (const EKavError &e) {
            presentDialog(kavDialogRequest(TMsgDlgType::mtError, e.message()));
        }
    });
}

void TTagMenuItem::Click()
{
    QWidget *memo = m_menu->Memo();
    QTextCursor cursor;
    auto *plain = qobject_cast<QPlainTextEdit *>(memo);
    // Both casts are tried because the memo may be either widget kind; a null or any other widget
    // ends in an internal error.
    auto *rich = qobject_cast<QTextEdit *>(memo);
    if (plain)
        cursor = plain->textCursor();
    else if (rich)
        cursor = rich->textCursor();
    else
        KavRaiseInternalError(
            QStringLiteral("Trodde at Screen.ActiveControl måtte være en TDBMemo her"));
    if ((plain && plain->isReadOnly()) || (rich && rich->isReadOnly()))
        return;
    // Example: the caption "&fet" with "abc" selected gives "<fet>abc</fet>", which replaces the
    // selection.
    const QString tag = text().remove(QLatin1Char('&'));
    const QString selected = cursor.selection().toPlainText();
    cursor.insertText(QLatin1Char('<') + tag + QLatin1Char('>') + selected + QStringLiteral("</") +
                      tag + QLatin1Char('>'));
    // The cursor is written back so the caret stands after the inserted text.
    if (plain)
        plain->setTextCursor(cursor);
    else
        rich->setTextCursor(cursor);
    memo->setFocus();
}

TTagPopupMenu::TTagPopupMenu() : QMenu(nullptr)
{
    setObjectName(QStringLiteral("TagPopupMenu"));
    setToolTipsVisible(true);
    connect(this, &QMenu::aboutToShow, this, [this] {
        if (m_filled)
            return;
        try {
            Fill();
        } catch (const EKavError &e) {
            presentDialog(kavDialogRequest(TMsgDlgType::mtError, e.message()));
        }
    });
}

TTagPopupMenu &TTagPopupMenu::Instance()
{
    if (!g_menu) {
        g_menu = new TTagPopupMenu();
        qAddPostRoutine(freeMenu);
    }
    return *g_menu;
}

void TTagPopupMenu::Fill()
{
    KAV_ASSERT(!m_filled, "TTagPopupMenu: filled once");
    // Marked filled before the query runs, so a query that raises leaves the menu empty for the
    // rest of the run rather than being retried at each show.
    m_filled = true;
    const IKavDBServicesPtr services = GetKavApplication().GetDBServices();
    KAV_ASSERT(services, "TTagPopupMenu: database services");
    const std::unique_ptr<DbQuery> tags = services->OpenDataSet(SqlStatement(
        "SELECT navn, beskrivelse from kav_museum.kommentar_tag order by sorteringsnr"));
    // One item per row, in sorteringsnr order: navn is the caption, and beskrivelse is both the
    // tooltip and the status tip.
    for (; !tags->Eof(); tags->Next())
        addAction(new TTagMenuItem(tags->FieldAsString(0), tags->FieldAsString(1), this));
}

void TTagPopupMenu::PopupFor(QWidget *Memo, const QPoint &GlobalPos)
{
    m_memo = Memo;
    popup(GlobalPos);
}

void KavUseTagMenu(QWidget *Memo)
{
    Memo->setContextMenuPolicy(Qt::CustomContextMenu);
    // Memo is the connection's context, so the connection ends when the memo is destroyed; the
    // click position is mapped from memo coordinates to the screen.
    QObject::connect(Memo, &QWidget::customContextMenuRequested, Memo, [Memo](const QPoint &Pos) {
        TTagPopupMenu::Instance().PopupFor(Memo, Memo->mapToGlobal(Pos));
    });
}

} // namespace kav
