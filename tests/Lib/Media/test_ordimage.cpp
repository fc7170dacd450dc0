// Image columns over the image type: ids, the empty image, loading a client
// file into the content with its properties, saving it back, and processing
// (refused: the server has no image library).

#include "Lib/Media/KAV_Oracle_OrdImage.h"
#include "Lib/Media/KAV_ServerPackage.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "tests/Lib/Media/MediaTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// A table of images with a text key, which the writers may change.
class OrdImage : public ::testing::Test
{
protected:
    // Runs once per suite. "if not exists" lets a later run on the same database reuse the table,
    // and the grant opens it to the kav_skriv role.
    static void SetUpTestSuite()
    {
        TestDatabase::shared().exec(QStringLiteral(
            "create table if not exists kav_museum.bildetest (id text primary key, "
            "bilde ordsys.ordimage, kopi ordsys.ordimage); "
            "grant select, insert, update, delete on kav_museum.bildetest to kav_skriv"));
    }
    void SetUp() override
    {
        // Each test starts from exactly two rows, A1 and B'2. The doubled quote in the SQL literal
        // stores a single quote, which the tests later use to show that text ids are bound as
        // values.
        TestDatabase::shared().exec(
            QStringLiteral("delete from kav_museum.bildetest; insert into kav_museum.bildetest "
                           "(id) values ('A1'), ('B''2')"));
        m_services = servicesFor(demo::kBruker);
        m_image = std::make_unique<TKavOracleOrdImage>(m_services, QStringLiteral("BILDE"),
                                                       QStringLiteral("ID"),
                                                       QStringLiteral("KAV_MUSEUM.BILDETEST"));
    }
    // The rollback drops whatever a test left uncommitted on its session; rows a test committed
    // stay until the next SetUp deletes them.
    void TearDown() override { m_services->Rollback(); }

    // Writes the bytes into the fixture's temporary directory and returns the path. Calls with the
    // default name overwrite the same file, and the QFile closes at return, so the bytes are on
    // disk before the caller uses the path.
    QString fileWith(const QByteArray &bytes, const QString &name = QStringLiteral("inn.bin"))
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Reads xmin over the shared test connection. An UPDATE gives the row a new xmin, so an
    // unchanged value shows no UPDATE reached the row.
    QString xminOf(const QString &id)
    {
        return TestDatabase::shared().scalar(
            QStringLiteral("select xmin::text from kav_museum.bildetest where id = '%1'").arg(id));
    }

    QTemporaryDir m_dir;
    std::shared_ptr<TKAVDOADBServices> m_services;
    std::unique_ptr<TKavOracleOrdImage> m_image;
};

// Returns CheckID's error message, or an empty string when it does not throw, so a valid id maps
// to empty.
QString internalErrorOf(const QVariant &id)
{
    try {
        TKavOracleOrdImage::CheckID(id);
    } catch (const EKavError &e) {
        return e.message();
    }
    return QString();
}

TEST(OrdImageIds, CheckIdRefusesMissingIdsAndIdToSqlBindsTextAsTextAndNumbersAsIntegers)
{
    struct Case
    {
        QVariant id;
        bool valid;
    };
    // Both kinds of null variant (untyped, and a typed null int), the empty string and -1 must be
    // refused as a missing id; 0, positive numbers and non-empty text are accepted.
    const Case cases[] = {
        {QVariant(), false}, {QVariant(QMetaType::fromType<int>()), false},
        {QString(), false},  {-1, false},
        {0, true},           {QStringLiteral("A1"), true},
        {17, true},          {qlonglong(9007199254740993LL), true},
    };
    for (const Case &c : cases) {
        const QString error = internalErrorOf(c.id);
        if (c.valid)
            EXPECT_TRUE(error.isEmpty()) << c.id.toString().toStdString();
        else
            EXPECT_TRUE(error.contains(QStringLiteral("Manglende ID")))
                << c.id.toString().toStdString();
    }
    // IdToSQL keeps text as text and widens an int to a long long; the large value must come back
    // exactly, with no rounding on the way.
    EXPECT_EQ(TKavOracleOrdImage::IdToSQL(QStringLiteral("A1")), QVariant(QStringLiteral("A1")));
    EXPECT_EQ(TKavOracleOrdImage::IdToSQL(17).typeId(), QMetaType::LongLong);
    EXPECT_EQ(TKavOracleOrdImage::IdToSQL(qlonglong(9007199254740993LL)).toLongLong(),
              9007199254740993LL);
}

TEST(OrdImageIds, NamesThatAreNoIdentifiersAreRefused)
{
    auto services = servicesFor(demo::kBruker);
    // A name with a statement tail, one with three dotted parts and a quoted name are each refused
    // at construction. So is a column name carrying SQL punctuation.
    for (const QString &table : {QStringLiteral("bildetest; drop table x"), QStringLiteral("a.b.c"),
                                 QStringLiteral("\"x\"")})
        EXPECT_THROW(
            TKavOracleOrdImage(services, QStringLiteral("BILDE"), QStringLiteral("ID"), table),
            EKavError);
    EXPECT_THROW(TKavOracleOrdImage(services, QStringLiteral("bilde) --"), QStringLiteral("ID"),
                                    QStringLiteral("BILDETEST")),
                 EKavError);
}

TEST_F(OrdImage, InitEmptyImageSetsOnlyAMissingImage)
{
    EXPECT_TRUE(m_image->IsImageNull(QStringLiteral("A1")));
    m_image->InitEmptyImage(QStringLiteral("A1"));
    EXPECT_FALSE(m_image->IsImageNull(QStringLiteral("A1")));
    m_services->Commit();

    // Set already: no UPDATE (the row version stays), also on a missing row.
    const QString version = xminOf(QStringLiteral("A1"));
    // Neither a second InitEmptyImage on A1 nor one on a row that does not exist may write; the
    // xmin read after the commit must equal the one read before.
    m_image->InitEmptyImage(QStringLiteral("A1"));
    m_image->InitEmptyImage(QStringLiteral("nope"));
    m_services->Commit();
    EXPECT_EQ(xminOf(QStringLiteral("A1")), version);
    // A quote in a text id is a value, never SQL.
    m_image->InitEmptyImage(QStringLiteral("B'2"));
    EXPECT_FALSE(m_image->IsImageNull(QStringLiteral("B'2")));
}

TEST_F(OrdImage, LoadFromFileStoresTheContentWithItsLengthAndFormat)
{
    struct Case
    {
        QByteArray bytes;
        QString format;
    };
    const Case cases[] = {
        {picture(QSize(30, 20), "JPEG"), QStringLiteral("JFIF")},
        {picture(QSize(30, 20), "PNG"), QStringLiteral("PNGF")},
        {QByteArray::fromHex("49492a00") + QByteArray(100, 'a'), QStringLiteral("TIFF")},
        {QByteArray::fromHex("4d4d002a") + QByteArray(10, 'b'), QStringLiteral("TIFF")},
        {noPicture(2 * 1024 * 1024 + 5), QString()},
        {QByteArray(), QString()},
    };
    for (const Case &c : cases) {
        // Each case overwrites A1's image from the same file. The expected text is the byte
        // length, a bar and the detected format, which is empty for the large non-picture and for
        // the empty file.
        m_image->LoadFromFile(QStringLiteral("A1"), fileWith(c.bytes));
        SqlStatement st(QStringLiteral("select (bilde).contentlength || '|' || "
                                       "coalesce((bilde).fileformat, '') from kav_museum.bildetest "
                                       "where id = 'A1'"));
        EXPECT_EQ(m_services->SelectString(st, QString()),
                  QString::number(c.bytes.size()) + QLatin1Char('|') + c.format);
        // Back out again, through the content.
        m_image->SetUseBFile(false);
        const QString out = m_dir.filePath(QStringLiteral("ut.bin"));
        m_image->SaveToFile(QStringLiteral("A1"), out);
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.bytes);
        m_image->SetUseBFile(true);
    }
}

TEST_F(OrdImage, InsertFromFileMakesTheRowWithItsImage)
{
    const QByteArray bytes = picture(QSize(5, 5), "PNG");
    m_image->InsertFromFile(QStringLiteral("C3"), fileWith(bytes));
    // Passing true gives a locator to the content's large object, whose bytes must equal the
    // file's; passing false gives null here, even though UseBFile stays true.
    const QVariant lob = m_image->GetLOBLocator(QStringLiteral("C3"), true);
    ASSERT_FALSE(lob.isNull());
    EXPECT_EQ(largeObjectBytes(TKavServerPackage::SessionOf(m_services), lob.toLongLong()), bytes);
    // The server file the image refers to is read only: the content is what
    // a writer reaches, whatever UseBFile says.
    EXPECT_TRUE(m_image->GetUseBFile());
    EXPECT_TRUE(m_image->GetLOBLocator(QStringLiteral("C3"), false).isNull());
}

TEST_F(OrdImage, SaveToFileOfARowWithoutImageWritesNothingLocksNothingAndNamesTheTextId)
{
    const QString out = m_dir.filePath(QStringLiteral("tom.jpg"));
    // On a row with no image, SaveToFile must throw a message naming the output file and the text
    // id, and must not create the file.
    try {
        m_image->SaveToFile(QStringLiteral("A1"), out);
        FAIL() << "an image that is not there was saved";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Klarte ikke lagre bildet til fil fordi bildet=NULL.\nFil: ") +
                      out + QStringLiteral("\n(ID=A1)"));
    }
    EXPECT_FALSE(QFile::exists(out));
    // Nothing written, and the row is free for anyone to lock at once.
    EXPECT_TRUE(m_image->IsImageNull(QStringLiteral("A1")));
    // A second session with a 1 ms lock timeout locks A1. If SaveToFile had left A1 locked, this
    // select would fail on the timeout instead of succeeding.
    auto other = connectedSession(TestDatabase::shared(), demo::kAdmin);
    other->execute(QStringLiteral("set lock_timeout = '1ms'"));
    EXPECT_NO_THROW(other->execute(
        QStringLiteral("select id from kav_museum.bildetest where id = 'A1' for update")));
    other->rollback();
}

TEST_F(OrdImage, ProcessingIsRefusedWithAClearMessage)
{
    m_image->InitEmptyImage(QStringLiteral("A1"));
    // Process and ProcessCopy must each throw a DatabaseError whose server message starts with the
    // refusal text; returning normally fails the test.
    for (const auto &work : std::initializer_list<std::function<void()>>{
             [&] { m_image->Process(QStringLiteral("A1"), QStringLiteral("maxScale=100 100")); },
             [&] {
                 m_image->ProcessCopy(QStringLiteral("A1"), QStringLiteral("fileFormat=JFIF"),
                                      QStringLiteral("KOPI"));
             }}) {
        try {
            work();
            FAIL() << "processing was not refused";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(
                e.serverMessage().startsWith(QStringLiteral("Serveren kan ikke behandle bilder")))
                << e.serverMessage().toStdString();
        }
    }
}

} // namespace
