// Labels and boxes on the real server and offscreen: the box dialog makes
// its places on a session of its own and stays open on every error, leaving
// the viewer's unsaved edits alone; a label's code is made and committed
// before it is printed, a known code is printed again only when the user
// says so, and a printer that fails is reported.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KavLabels.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/U_KavDataMax.h"
#include "Viewers/Morlend/Windows/Strekkodeform.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace kav;
using namespace kav::test;

namespace {

// A viewer's session with an unsaved edit (a new person) on it; a second
// session looks at what is committed.
class LabelsAndBoxes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_viewerSession = connectedSession(m_db, demo::kBruker);
        m_services = TKAVDOADBServices::Create(m_viewerSession.get(), false);
        m_outside = connectedSession(m_db, demo::kLesar);
        TKavMuseumPackage package;
        package.SetSession(m_viewerSession.get());
        m_pending = package.NY_PERSON(QVariant(), QStringLiteral("Ulagret Person"), QVariant())
                        .toLongLong();
        m_presenter = std::make_shared<ScriptedDialogPresenter>();
        m_scope = std::make_unique<ScopedDialogPresenter>(m_presenter);
    }
    void TearDown() override
    {
        m_scope.reset();
        m_viewerSession->rollback();
    }

    qint64 committedCount(const char *sql)
    {
        m_outside->rollback();
        return m_outside->execute(QString::fromLatin1(sql)).value(0, 0).toLongLong();
    }
    // The unsaved edit is still there, and still unsaved.
    void expectPendingEditUntouched()
    {
        EXPECT_EQ(m_viewerSession
                      ->execute(SqlStatement("select count(*) from person where objectid = :p")
                                    .bind(QStringLiteral("p"), m_pending))
                      .value(0, 0)
                      .toInt(),
                  1);
        m_outside->rollback();
        EXPECT_EQ(m_outside
                      ->execute(SqlStatement("select count(*) from person where objectid = :p")
                                    .bind(QStringLiteral("p"), m_pending))
                      .value(0, 0)
                      .toInt(),
                  0);
    }

    TestDatabase m_db; // a copy of its own: these tests commit
    std::unique_ptr<PgSession> m_viewerSession, m_outside;
    IKavDBServicesPtr m_services;
    qint64 m_pending = 0;
    std::shared_ptr<ScriptedDialogPresenter> m_presenter;
    std::unique_ptr<ScopedDialogPresenter> m_scope;
};

TEST_F(LabelsAndBoxes, BadInputAndRefusalsKeepTheBoxDialogOpenAndChangeNothing)
{
    const char *boxes = "select count(*) from kav_museum.sted";
    const qint64 before = committedCount(boxes);
    struct Case
    {
        const char *count;
        const char *kind;
        const char *message; // how the message starts
    };
    const Case cases[] = {
        {"", "Boks", "Feil antall. Sett inn heltall.      "},
        {"x", "Boks", "Feil antall. Sett inn heltall.      "},
        {"2.5", "Boks", "Feil antall. Sett inn heltall.      "},
        {"2", "", "Du må velge type."},
        {"0", "Boks", "Antallet"},
        {"1", "Lokalitet", "Ukjent type"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.count) + "/" + c.kind);
        Tfrm_strekkoder dialog(nullptr, m_services);
        dialog.show();
        dialog.edtAntall()->setText(QString::fromUtf8(c.count));
        dialog.cbType()->setCurrentText(QString::fromUtf8(c.kind));
        m_presenter->answer(0);
        dialog.btnOpprett()->click();
        ASSERT_EQ(m_presenter->shown.size(), 1);
        EXPECT_TRUE(m_presenter->shown.last().text.startsWith(QString::fromUtf8(c.message)))
            << m_presenter->shown.last().text.toStdString();
        m_presenter->shown.clear();
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
        EXPECT_EQ(dialog.result(), 0);
    }
    // Cancel closes and changes nothing either.
    {
        Tfrm_strekkoder dialog(nullptr, m_services);
        dialog.show();
        dialog.edtAntall()->setText(QStringLiteral("3"));
        dialog.btnAvbryt()->click();
        EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
    }
    EXPECT_EQ(committedCount(boxes), before);
    expectPendingEditUntouched();
}

TEST_F(LabelsAndBoxes, OpprettCommitsTheBoxesAloneOnASessionOfItsOwn)
{
    const qint64 before = committedCount("select count(*) from kav_museum.sted where stedstype = "
                                         "'FLYTTEKONTAINER' or stedstype like 'FLYTT%'");
    Tfrm_strekkoder dialog(nullptr, m_services);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Nye bokser/flyttekontainere"));
    EXPECT_EQ(dialog.cbType()->currentText(), QStringLiteral("Boks"));
    dialog.show();
    dialog.edtAntall()->setText(QStringLiteral(" 2 "));
    dialog.cbType()->setCurrentIndex(1);
    dialog.btnOpprett()->click();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_TRUE(m_presenter->shown.isEmpty());
    EXPECT_EQ(committedCount("select count(*) from kav_museum.sted where stedstype = "
                             "'FLYTTEKONTAINER' or stedstype like 'FLYTT%'"),
              before + 2);
    expectPendingEditUntouched();
    EXPECT_GT(KavTopPlaceId(*m_services), 0) << "the top place of the demo";
}

TEST_F(LabelsAndBoxes, ALabelsCodeIsCommittedBeforeItIsPrinted)
{
    const qint64 object =
        m_db.scalar(QStringLiteral("select min(o.objectid) from kav_museum.object o where not "
                                   "exists (select 1 from kav_museum.relasjon t join "
                                   "kav_museum.relasjon r on r.fra_id = t.til_id and "
                                   "r.typerelasjon = 'har strekkodeid' where t.fra_id = "
                                   "o.objectid)"))
            .toLongLong();
    TKavMemoryRawPrinter sink;
    // No code yet: printed at once, without a question.
    KavPrintBarcode(m_services, object, &sink);
    EXPECT_TRUE(m_presenter->shown.isEmpty());
    ASSERT_EQ(sink.Jobs.size(), 1);
    EXPECT_EQ(sink.Jobs[0].Title, QStringLiteral("hallo"));
    m_viewerSession->rollback(); // the user's "Angre"
    const QString code = KavExistingBarcode(*m_services, object);
    EXPECT_NE(code, QStringLiteral("-1")) << "the code on the label is kept";
    EXPECT_TRUE(sink.Jobs[0].Data.contains(code.toUtf8()));

    // With a code: the question; No prints nothing, Yes the same code again.
    m_presenter->answer(1);
    KavPrintBarcode(m_services, object, &sink);
    ASSERT_EQ(m_presenter->shown.size(), 1);
    EXPECT_EQ(m_presenter->shown[0].text,
              QStringLiteral("Det finnes allerede en strekkode. Vil du skrive ut en ny?"));
    EXPECT_EQ(sink.Jobs.size(), 1);
    m_presenter->answer(0);
    KavPrintBarcode(m_services, object, &sink);
    ASSERT_EQ(sink.Jobs.size(), 2);
    EXPECT_EQ(sink.Jobs[1].Data, sink.Jobs[0].Data);

    // A printer that fails says so.
    sink.FailWith = QStringLiteral("skriveren er av");
    m_presenter->answer(0);
    try {
        KavPrintBarcode(m_services, object, &sink);
        ADD_FAILURE() << "no error";
    } catch (const EKavError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("skriveren er av")));
    }
}

} // namespace
