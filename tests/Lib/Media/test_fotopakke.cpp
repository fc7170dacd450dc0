// The photo package of a collection schema: its name read once, the three
// handler operations on the caller's session, the five card operations on the
// wrapper's own, and names as the schema answers them.

#include "Lib/Foundation/KAV_Basis_Imp.h"
#include "Lib/Media/U_PackageWrapper_GeneriskFoto_Imp.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Media/MediaTestSupport.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

IKAVFilenamePtr nameOf(const QString &name)
{
    // Wraps a path in a shared TKAVFilename, the form the wrapper operations take.
    return std::make_shared<TKAVFilename>(name);
}

QString constructionError(const std::shared_ptr<TKAVDOADBServices> &services, const QString &schema)
{
    TKavMetaData_Table table(nullptr, QStringLiteral("FOTOARK"));
    table.SetTableID(kFotoarkTableId);
    table.SetSchema(schema);
    try {
        // Construction reads the schema's package name, and it throws when that name cannot be
        // used.
        TFotoPakkeWrapper wrapper(services, &table);
    } catch (const EKavError &e) {
        return e.message();
    }
    // An empty string means construction succeeded.
    return QString();
}

} // namespace

TEST(FotoPakke, ASchemaWithoutAPackageNameIsRefusedWithTheSchemasName)
{
    auto &db = TestDatabase::shared();
    // fototom answers null, and fotofeil answers a name holding a semicolon and spaces. Both must
    // be refused the same way.
    db.exec(QStringLiteral(
        "create schema if not exists fototom; grant usage on schema fototom to kav_les; "
        "create or replace function fototom.get_photo_package_name() returns text language sql "
        "as $$ select null::text $$; "
        "create schema if not exists fotofeil; grant usage on schema fotofeil to kav_les; "
        "create or replace function fotofeil.get_photo_package_name() returns text language sql "
        "as $$ select 'pakke; drop table x'::text $$"));
    auto services = servicesFor(demo::kBruker);
    for (const QString &schema : {QStringLiteral("FOTOTOM"), QStringLiteral("FOTOFEIL")})
        EXPECT_EQ(constructionError(services, schema),
                  QStringLiteral("Metoden GET_PHOTO_PACKAGE_NAME må implementeres i skjemaet: ") +
                      schema);
    // The schema the other tests use is accepted.
    EXPECT_TRUE(constructionError(services, QStringLiteral("KAV_KVIMFOTOADM")).isEmpty());
}

TEST(FotoPakke, HandlerOperationsRunOnTheCallersSession)
{
    auto own = servicesFor(demo::kBruker);
    // Two separate sessions for the same user, so the test can tell which one an operation used.
    auto caller = servicesFor(demo::kBruker);
    auto table = fotoarkTable();
    auto wrapper = std::make_shared<TFotoPakkeWrapper>(own, table.get());
    // The package name is read at construction and is available right away.
    EXPECT_EQ(wrapper->PackageName(), QStringLiteral("FOTOARK_PAKKE"));

    QString card;
    wrapper->CreatePhotoRecord(caller, nameOf(QStringLiteral("/rull/unik-1234.tif")), card);
    ASSERT_FALSE(card.isEmpty());
    EXPECT_TRUE(TKavServerPackage::SessionOf(caller).hasUncommittedWork());
    // The record was created on the caller's session, which now holds uncommitted work, while the
    // wrapper's own session has no open transaction.
    EXPECT_FALSE(TKavServerPackage::SessionOf(own).inTransaction());

    QString found;
    int count = -1;
    wrapper->FindPhotoRecordByFileName(caller, nameOf(QStringLiteral("/annen/unik-1234.tif")),
                                       found, count);
    EXPECT_EQ(found, card);
    EXPECT_EQ(count, 1);
    wrapper->FindPhotoRecordByFileName(caller, nameOf(QStringLiteral("finnes-ikke.tif")), found,
                                       count);
    EXPECT_TRUE(found.isEmpty());
    // No match gives an empty id and a count of 0.
    EXPECT_EQ(count, 0);

    // An upload through the wrapper: the card and its media file on one
    // session, told to the card.
    QBuffer stream;
    stream.setData(picture(QSize(12, 12), "PNG"));
    stream.open(QIODevice::ReadOnly);
    // The uploader gets the wrapper and the caller's session, so the card and its media file share
    // one session.
    TKavPhotoUploader uploader(wrapper, caller, table.get());
    const qlonglong mediaFile = uploader.UploadStream(
        stream, nameOf(QStringLiteral("/rull/unik-1234.tif")), card, QString(), true);
    EXPECT_EQ(TestDatabase::shared().scalar(
                  QStringLiteral(
                      "select siste_mediafil_id from kav_kvimfotoadm.fotoark where fotoark_id = %1")
                      .arg(card)),
              QString::number(mediaFile));

    // A record id that is no integer fails before the server is called.
    auto args = std::make_shared<TKavMediaFileUploadedArgs>(caller, QStringLiteral("x1"), nullptr,
                                                            mediaFile, QString());
    EXPECT_THROW(wrapper->MediaFileUploaded(args), EKavError);
    // After the refusal the caller's session has no open transaction.
    EXPECT_FALSE(TKavServerPackage::SessionOf(caller).inTransaction());
}

TEST(FotoPakke, CardOperationsRunOnTheWrappersSessionAndOnlyCommitCommits)
{
    auto own = servicesFor(demo::kBruker);
    auto table = fotoarkTable();
    TFotoPakkeWrapper wrapper(own, table.get());
    // The card operations are called through the interface.
    IKavGeneriskFotoPakke &cards = wrapper;
    const qlonglong from = newCard(QStringLiteral("fra.jpg"));
    const qlonglong to = newCard(QStringLiteral("til.jpg"));
    // Any existing media group unit serves as the link target.
    const qlonglong group = TestDatabase::shared()
                                .scalar(QStringLiteral("select min(mediagruppe_enhets_id) from "
                                                       "kav_felles.mediagruppe_enhet"))
                                .toLongLong();
    auto &db = TestDatabase::shared();
    // Reads through the shared test database, so the link shows up only once it has been
    // committed.
    auto linksOf = [&](qlonglong card) {
        return db.scalar(QStringLiteral("select count(*) from kav_felles.original_kilde where "
                                        "tabell_id_beskrivelse = %1 and rad_id_beskrivelse = %2")
                             .arg(kFotoarkTableId)
                             .arg(card));
    };

    cards.LinkMediaGroup(from, group);
    // The link is not visible before Commit.
    EXPECT_EQ(linksOf(from), QStringLiteral("0")); // not committed
    cards.Commit();
    EXPECT_EQ(linksOf(from), QStringLiteral("1"));

    QString html;
    db.exec(QStringLiteral("update kav_kvimfotoadm.fotoark set motiv = '<b>Brygge & sjø</b>' "
                           "where fotoark_id = %1")
                .arg(from));
    cards.GetArchiveCardHtml(from, html);
    // The HTML contains the stored text escaped, not its markup.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;Brygge &amp; sjø&lt;/b&gt;")))
        << html.toStdString();

    cards.MergeArchiveCards(from, to);
    cards.Commit();
    // Merging moves the link to the target card and removes the source card.
    EXPECT_EQ(linksOf(to), QStringLiteral("1"));
    EXPECT_EQ(db.scalar(QStringLiteral(
                            "select count(*) from kav_kvimfotoadm.fotoark where fotoark_id = %1")
                            .arg(from)),
              QStringLiteral("0"));

    cards.DeleteArchiveCard(to);
    // Rolling back the wrapper's session undoes the delete, so the card is still there.
    own->Rollback();
    EXPECT_EQ(db.scalar(QStringLiteral(
                            "select count(*) from kav_kvimfotoadm.fotoark where fotoark_id = %1")
                            .arg(to)),
              QStringLiteral("1"));
    cards.DeleteArchiveCard(to);
    cards.Commit();
    EXPECT_EQ(db.scalar(QStringLiteral(
                            "select count(*) from kav_kvimfotoadm.fotoark where fotoark_id = %1")
                            .arg(to)),
              QStringLiteral("0"));
    // Deleting a card and committing also removes its links.
    EXPECT_EQ(linksOf(to), QStringLiteral("0"));
}

TEST(FotoPakke, APackageNameWithSmallLettersIsUsedExactlyAndTheSchemaIsAlwaysNamed)
{
    auto &db = TestDatabase::shared();
    // A second photo schema whose package is "Foto_Pakke"; the session's
    // current schema (kav_museum) has no such routines.
    db.exec(QStringLiteral(
        "create schema if not exists fotoblanda; grant usage on schema fotoblanda to kav_les; "
        "create table if not exists fotoblanda.kort (id bigint primary key, namn text); "
        "grant select, insert, delete on fotoblanda.kort to kav_skriv; "
        "create or replace function fotoblanda.get_photo_package_name() returns text language sql "
        "as $$ select 'Foto_Pakke'::text $$; "
        "create or replace procedure fotoblanda.\"Foto_Pakke__new_empty_fotoark\"(inout "
        "v_fotoark_id bigint, "
        "v_annen_arkivident text) language sql as $$ insert into fotoblanda.kort values "
        "((select coalesce(max(id), 0) + 1 from fotoblanda.kort), v_annen_arkivident) returning id "
        "$$; "
        "create or replace procedure fotoblanda.\"Foto_Pakke__fjern_arkivkort\"(v_fotoark_id "
        "numeric) "
        "language sql as $$ delete from fotoblanda.kort where id = v_fotoark_id $$; "
        "grant execute on all routines in schema fotoblanda to kav_les"));
    auto services = servicesFor(demo::kBruker);
    TKavMetaData_Table table(nullptr, QStringLiteral("KORT"));
    table.SetTableID(kFotoarkTableId);
    table.SetSchema(QStringLiteral("FOTOBLANDA"));
    TFotoPakkeWrapper wrapper(services, &table);
    EXPECT_EQ(wrapper.RoutineName(QStringLiteral("NEW_EMPTY_FOTOARK")),
              QStringLiteral("Foto_Pakke__new_empty_fotoark"));
    QString card;
    wrapper.CreatePhotoRecord(services, nameOf(QStringLiteral("/x/blanda.jpg")), card);
    EXPECT_EQ(
        services->SelectString(
            QStringLiteral("select namn from fotoblanda.kort where id = %1").arg(card), QString()),
        QStringLiteral("blanda.jpg"));
    wrapper.DeleteArchiveCard(card.toLongLong());
    // Read on the same session, so the uncommitted delete is visible.
    EXPECT_EQ(services->SelectString(
                  QStringLiteral("select count(*) from fotoblanda.kort where id = %1").arg(card),
                  QString()),
              QStringLiteral("0"));
    // Undoes the insert and delete on this session.
    services->Rollback();
}
