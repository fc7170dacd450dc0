// The comment tag menu: one menu for the run, filled from kommentar_tag on
// its first showing through the host's services; a tag wraps the selection
// of the memo the menu was opened for, an ampersand dropped from its name.

#include "Applikasjon/Host/KAV_Application.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/Windows/KavTagMenu.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

using namespace kav;
using namespace kav::test;

namespace {

// A host that gives its database services and nothing else.
class ServicesApplication : public IKAVApplication
{
public:
    explicit ServicesApplication(IKavDBServicesPtr services) : m_services(std::move(services)) {}
    std::shared_ptr<IKAVPostOffice> GetPostOffice() override { return nullptr; }
    std::shared_ptr<IKAVMetaController> GetMetaController() override { return nullptr; }
    std::shared_ptr<IKAVMetaData> GetMetaData() override { return nullptr; }
    std::shared_ptr<IKavDirectoryController> GetDirectoryController() override { return nullptr; }
    IKAVViewerFactory &GetViewerFactory() override
    {
        throw EKavError(QStringLiteral("no factory in this test"));
    }
    std::shared_ptr<IKav_DBregister> GetDBRegister() override { return nullptr; }
    std::shared_ptr<IKavDBServices> GetDBServices() override { return m_services; }
    std::unique_ptr<PgSession> CreateSession() override { return nullptr; }
    bool RegisterOperationHandler(const QString &,
                                  const std::shared_ptr<IKavOperationHandler> &) override
    {
        return false;
    }
    void LogonSession(PgSession &) override {}
    void AddIdleHandler(const TKavIdleEvent &) override {}
    void RemoveIdleHandler(const TKavIdleEvent &) override {}

private:
    IKavDBServicesPtr m_services;
};

TEST(TagMenu, IsFilledOnceFromTheTableAndWrapsTheSelection)
{
    TestDatabase &db = TestDatabase::shared();
    db.exec(QStringLiteral("insert into kav_museum.kommentar_tag (navn, beskrivelse, "
                           "sorteringsnr) values ('b&rudd', 'Brudd i gjenstanden', 999)"));
    auto session = connectedSession(db, demo::kLesar);
    ServicesApplication app(TKAVDOADBServices::Create(session.get(), false));
    IKAVApplication *previous = KavSetKavApplication(&app);

    TTagPopupMenu &menu = TTagPopupMenu::Instance();
    EXPECT_EQ(&menu, &TTagPopupMenu::Instance()) << "one menu for the run";
    EXPECT_FALSE(menu.Filled());

    QPlainTextEdit memo;
    memo.setPlainText(QStringLiteral("et hakk i kanten"));
    KavUseTagMenu(&memo);
    memo.show();
    menu.PopupFor(&memo, memo.mapToGlobal(QPoint(5, 5)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 20000));
    EXPECT_TRUE(menu.Filled());
    const QList<QAction *> items = menu.actions();
    ASSERT_FALSE(items.isEmpty());
    const QStringList expected =
        db.scalar(QStringLiteral("select string_agg(navn, '|' order by sorteringsnr) from "
                                 "kav_museum.kommentar_tag"))
            .split(QLatin1Char('|'));
    QStringList captions;
    for (QAction *item : items)
        captions << item->text();
    EXPECT_EQ(captions, expected);
    EXPECT_EQ(items.last()->toolTip(), QStringLiteral("Brudd i gjenstanden"));
    menu.hide();

    // The selection is wrapped; the ampersand is no part of the tag.
    QTextCursor cursor = memo.textCursor();
    cursor.setPosition(3);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    memo.setTextCursor(cursor);
    auto *item = qobject_cast<TTagMenuItem *>(items.last());
    ASSERT_TRUE(item);
    item->Click();
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("et <brudd>hakk</brudd> i kanten"));
    // Nothing selected: an empty element at the caret.
    cursor = memo.textCursor();
    cursor.setPosition(0);
    memo.setTextCursor(cursor);
    item->Click();
    EXPECT_TRUE(memo.toPlainText().startsWith(QStringLiteral("<brudd></brudd>et")));

    // A second showing does not fill it again.
    menu.PopupFor(&memo, memo.mapToGlobal(QPoint(5, 5)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 20000));
    EXPECT_EQ(menu.actions().size(), items.size());
    menu.hide();

    // Without a memo it is an internal error.
    menu.SetMemo(nullptr);
    EXPECT_THROW(item->Click(), EKavInternalError);
    KavSetKavApplication(previous);
}

} // namespace
