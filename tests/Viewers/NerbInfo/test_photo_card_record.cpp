// The photo-card viewer's data without its window, on the demo's photo
// archive: a card read with its classification and links, the link tables'
// write rule (a link the classification has already is refused, and left
// alone while pasting), and edits posted for the caller to commit.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"
#include "Viewers/NerbInfo/KavPhotoCardRecord.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kHvelCards = 630; // FOTO_KORT of KAV_HVELFOTOADM

struct CardRecord
{
    std::shared_ptr<TKAVDOADBServices> services = TKAVDOADBServices::Create(
        connectedSession(TestDatabase::shared(), demo::kBruker).release(), true);
    KavPhotoCardRecord record;

    CardRecord()
    {
        services->SetCurrentSchema(QStringLiteral("KAV_HVELFOTOADM"));
        record.Init(services, kHvelCards);
    }
    void show(const QString &Card)
    {
        record.OpenCard(Card);
        record.OpenLists();
    }
};

QString firstCard()
{
    return TestDatabase::shared().scalar(
        QStringLiteral("select min(foto_kort_id) from kav_hvelfotoadm.foto_kort"));
}

QString committed(const QString &Sql)
{
    return TestDatabase::shared().scalar(Sql);
}

} // namespace

// The first demo card with its photographer, genre, theme and place; no card
// for an empty id; an id that is no integer is refused and the card shown
// stays.
TEST(PhotoCardRecord, OpenCardReadsTheCardItsClassificationAndItsLinks)
{
    CardRecord on;
    KavPhotoCardRecord &record = on.record;
    const QString card = firstCard();
    on.show(card);
    ASSERT_TRUE(record.ShowsCard());
    EXPECT_EQ(record.CurrentCardId(), card.toLongLong());
    EXPECT_FALSE(record.KlassifikasjonsId().isNull());
    ASSERT_EQ(record.Personer()->rowCount(), 2);
    EXPECT_EQ(record.Personer()->fieldValue(QStringLiteral("NAVN")), "Anders Beer Wilse");
    EXPECT_EQ(record.Personer()->fieldValue(QStringLiteral("RolleNavn")), "Fotograf");
    EXPECT_EQ(record.Sjangre()->fieldValue(QStringLiteral("SjangerNavn")), "Portrett");
    EXPECT_EQ(record.Temaer()->fieldValue(QStringLiteral("TEMA")), "Fiske");
    EXPECT_EQ(record.Steder()->fieldValue(QStringLiteral("LOKALITET")), "Bryggen");
    EXPECT_TRUE(record.Brukere()->isActive());

    try {
        record.OpenCard(QStringLiteral("12a"));
        ADD_FAILURE() << "opened";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), "'12a' er ikke et gyldig heltall");
    }
    EXPECT_EQ(record.CurrentCardId(), card.toLongLong());

    record.OpenCard(QString());
    EXPECT_FALSE(record.ShowsCard());
    EXPECT_TRUE(record.KlassifikasjonsId().isNull());
    EXPECT_EQ(record.Personer()->rowCount(), 0);
    EXPECT_THROW(record.CurrentCardId(), EKavNoCurrentRecordError);
}

// A link the classification has already is refused by the server's unique
// key and said so, typed or added; while pasting it is left as it is, the
// new links are written, and the links read again show each once.
TEST(PhotoCardRecord, ALinkTheClassificationHasIsRefusedExceptWhilePasting)
{
    CardRecord on;
    KavPhotoCardRecord &record = on.record;
    on.show(firstCard());
    DataSet *genres = record.Sjangre();
    ASSERT_EQ(genres->rowCount(), 1);
    const int portrett = genres->fieldByName(QStringLiteral("SJANGER_ID"))->asInteger();
    const int place = record.Steder()->fieldByName(QStringLiteral("STED_ID"))->asInteger();
    const int theme = record.Temaer()->fieldByName(QStringLiteral("TEMA_ID"))->asInteger();
    const auto worded = [](const std::function<void()> &Work) {
        try {
            Work();
        } catch (const EKavError &e) {
            return e.message();
        }
        return QStringLiteral("(written)");
    };
    const auto appendGenre = [&](int Genre) {
        genres->append();
        genres->fieldByName(QStringLiteral("SJANGER_ID"))->setValue(Genre);
        genres->post();
    };
    EXPECT_EQ(worded([&] { appendGenre(portrett); }), "Er registrert fra før.");
    EXPECT_EQ(genres->state(), DataSetState::Insert) << "the row stays to be mended";
    genres->cancel();
    EXPECT_EQ(worded([&] { record.LinkPlaces({QString::number(place)}); }),
              "Er registrert fra før.");
    EXPECT_EQ(record.Steder()->rowCount(), 1);
    EXPECT_EQ(worded([&] { record.AddTheme(theme); }), "Er registrert fra før.");
    record.Temaer()->cancel();

    record.PasteLinks([&] {
        appendGenre(portrett);
        appendGenre(portrett == 2 ? 1 : 2);
    });
    EXPECT_EQ(genres->state(), DataSetState::Browse);
    EXPECT_EQ(genres->rowCount(), 2);
    EXPECT_EQ(on.services->SelectString(
                  QStringLiteral("select count(*) from klassifikasjon_sjanger where "
                                 "klassifikasjons_id = %1")
                      .arg(record.KlassifikasjonsId().toLongLong()),
                  QString()),
              "2");
    // After the paste a duplicate is refused again.
    EXPECT_EQ(worded([&] { appendGenre(portrett); }), "Er registrert fra før.");
    genres->cancel();
    on.services->Rollback();
}

// A new card, dated by "Registrert", given a new person as its photographer:
// nothing is committed by the posts, and all of it is saved when the caller
// commits.
TEST(PhotoCardRecord, ANewCardsEditsArePostedAndSavedByTheCallersCommit)
{
    CardRecord on;
    KavPhotoCardRecord &record = on.record;
    const qlonglong card = record.NewCard();
    on.show(QString::number(card));
    ASSERT_TRUE(record.ShowsCard());
    ASSERT_FALSE(record.KlassifikasjonsId().isNull());
    ASSERT_EQ(record.Personer()->rowCount(), 0);

    record.DateRegistration();
    EXPECT_EQ(record.Kort()->state(), DataSetState::Edit);
    record.Kort()->fieldByName(QStringLiteral("TITTEL"))->setValue(QStringLiteral("Postkort"));
    record.Kort()->post();
    const QString saved =
        QStringLiteral(
            "select k.tittel || '|' || k.registrert_dato || '|' || p.navn || '|' || "
            "r.personrolle_id "
            "from kav_hvelfotoadm.foto_kort k join kav_hvelfotoadm.klassifikasjon_person_rolle r "
            "on "
            "r.klassifikasjons_id = k.siste_klassifikasjon join kav_hvelfotoadm.person p on "
            "p.person_id = r.person_id where k.foto_kort_id = %1")
            .arg(card);
    // A date set is kept.
    record.DateRegistration();
    EXPECT_EQ(record.Kort()->state(), DataSetState::Browse);

    const qlonglong person = record.NewPerson(QStringLiteral("Ny Fotograf"));
    record.SetPerson(person, QStringLiteral("Ny Fotograf"));
    EXPECT_EQ(record.Personer()->state(), DataSetState::Insert);
    record.Personer()->fieldByName(QStringLiteral("PERSONROLLE_ID"))->setValue(1);
    on.services->PostPendingEdits(&record);
    EXPECT_EQ(record.Personer()->fieldValue(QStringLiteral("NAVN")), "Ny Fotograf");
    EXPECT_EQ(committed(saved), QString()) << "nothing committed yet";
    on.services->Commit();
    EXPECT_EQ(committed(saved), QStringLiteral("Postkort|%1|Ny Fotograf|1")
                                    .arg(QDate::currentDate().toString(Qt::ISODate)));

    record.DeleteCard(card);
    on.services->Commit();
    EXPECT_EQ(committed(QStringLiteral("select count(*) from kav_hvelfotoadm.foto_kort where "
                                       "foto_kort_id = %1")
                            .arg(card)),
              "0");
}
