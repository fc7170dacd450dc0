// Graphic symbols, their image lists and the table icon lists.

#include "Lib/Skjemasystem/Model/D_KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols_Imp.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Skjemasystem/MetaDataTestSupport.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// A square of one colour whose bottom-left pixel has another colour; the image list takes that
// corner pixel as the colour to mask.
QImage solid(int size, QColor color, QColor corner)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(color);
    image.setPixelColor(0, size - 1, corner);
    return image;
}

// PNG-encodes the image into memory, giving the kind of bytes kept as an icon file.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST(GraphicSymbols, IntToIntMappingAnswersMinusOneWhereNothingWasSet)
{
    TKavIntToIntMapping m;
    EXPECT_EQ(m.GetValue(3), -1);
    // SetValue returns the key it was given. Keys below it that were never set still answer -1.
    EXPECT_EQ(m.SetValue(10, 3), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(m.GetValue(i), -1);
    EXPECT_EQ(m.GetValue(10), 3);
    m.SetValue(11, 4);
    EXPECT_EQ(m.GetValue(11), 4);
    EXPECT_EQ(m.GetValue(12), -1);
    // A negative key is an assertion.
    EXPECT_THROW(m.GetValue(-1), EKavAssertion);
}

// Ids count on for as long as the program runs: a model loaded after many
// others holds only large ids, and its lists must not grow to their size.
TEST(GraphicSymbols, IntToIntMappingOfALargeIdHoldsOnlyThatEntry)
{
    TKavIntToIntMapping m;
    const int late = 2'000'000'000;
    // Setting key 2,000,000,000 works and leaves the keys below it, 0 among them, unset.
    EXPECT_EQ(m.SetValue(late, 7), late);
    EXPECT_EQ(m.GetValue(late), 7);
    EXPECT_EQ(m.GetValue(late - 1), -1);
    EXPECT_EQ(m.GetValue(0), -1);
}

TEST(GraphicSymbols, SymbolsByNameWithoutRegardToCase)
{
    TKavGraphicSymbolProvider p;
    EXPECT_EQ(p.FindSymbol("Gjenstand", false), nullptr);
    // GetSymbol creates the symbol the first time and finds it afterwards without regard to case,
    // so both calls give one symbol and the count is 1.
    auto a = p.GetSymbol("Gjenstand");
    auto b = p.GetSymbol("GJENSTAND");
    EXPECT_EQ(a, b);
    EXPECT_EQ(p.GetSymbolCount(), 1);
    auto c = p.GetSymbol("Sted");
    // A symbol made later gets a larger id.
    EXPECT_GT(c->GetID(), a->GetID());
    EXPECT_EQ(p.FindSymbol("sted", true), c);
    try {
        p.FindSymbol("Ingen", true);
        ADD_FAILURE();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains("Klarte ikke finne grafisk symbol med navn: Ingen"));
    }
    // GetImageList needs a registered format. Once the format is added, the list is found without
    // regard to case, and each call gives the same list.
    EXPECT_THROW(p.GetImageList("16x16"), EKavInternalError); // no such format
    p.AddGraphicFormat(std::make_shared<TKAVGraphicFormat>("16x16", 16, 16));
    auto list = p.GetImageList("16X16");
    EXPECT_EQ(p.GetImageList("16x16"), list);
    EXPECT_EQ(p.FindImageList("32x32", false), nullptr);
    try {
        p.FindGraphicFormat("32x32", true);
        ADD_FAILURE();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains("Klarte ikke finne \"grafikk-format\" med navn: 32x32"));
    }
}

TEST(GraphicSymbols, ImageListMasksBitmapsByTheirCornerColour)
{
    TKavImageList list(std::make_shared<TKAVGraphicFormat>("16x16", 16, 16));
    auto symbol = std::make_shared<TKavGraphicSymbol>("Boks");
    auto other = std::make_shared<TKavGraphicSymbol>("Annen");
    list.AddImage(symbol, solid(16, Qt::red, Qt::white));
    EXPECT_EQ(list.FindImageIndex(symbol, true), 0);
    EXPECT_EQ(list.FindImageIndex(other, false), -1);
    EXPECT_THROW(list.FindImageIndex(other, true), EKavInternalError);
    const QImage &image = list.GetImageList().at(0);
    // The bottom-left pixel at (0, 15) had the corner colour and is now fully transparent, while
    // the rest keeps its colour.
    EXPECT_EQ(qAlpha(image.pixel(0, 15)), 0); // the corner colour is see-through
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));

    // images of another size are fitted to the format
    list.AddImage(other, solid(32, Qt::blue, Qt::black));
    EXPECT_EQ(list.GetImageList().at(1).size(), QSize(16, 16));
    // A null image is an assertion.
    EXPECT_THROW(list.AddImage(other, QImage()), EKavAssertion);
}

// Icons kept as PNG files are decoded when the list's images are first asked
// for: each must come out as the image decoding it at once gave, at the index
// it was given when added.
TEST(GraphicSymbols, AnIconDecodedAtFirstUseIsTheOneDecodedWhenAdded)
{
    QImage alpha(16, 16, QImage::Format_ARGB32);
    alpha.fill(QColor(0, 128, 0, 100));
    const struct
    {
        const char *what;
        QImage image;
    } cases[] = {
        {"masked by its corner colour", solid(16, Qt::red, Qt::white)},
        {"fitted to the format", solid(32, Qt::blue, Qt::black)},
        {"with an alpha channel of its own", alpha},
    };
    // now decodes each file as it is added; later keeps the file and decodes it when its images
    // are first read. The two are compared image by image.
    TKavImageList now(std::make_shared<TKAVGraphicFormat>("16x16", 16, 16));
    TKavImageList later(std::make_shared<TKAVGraphicFormat>("16x16", 16, 16));
    std::vector<std::shared_ptr<TKavGraphicSymbol>> symbols;
    for (const auto &c : cases) {
        const QByteArray file = png(c.image);
        // The check for a PNG file must accept each encoded image, or AddPngFile would not be the
        // path under test.
        ASSERT_TRUE(TKavImageList::IsPngFile(file)) << c.what;
        symbols.push_back(std::make_shared<TKavGraphicSymbol>(c.what));
        now.AddImage(symbols.back(), QImage::fromData(file));
        later.AddPngFile(symbols.back(), file, "uleselig");
    }
    // This first read decodes all three kept files.
    ASSERT_EQ(later.GetImageList().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(later.FindImageIndex(symbols[i], true), int(i)) << cases[i].what;
        EXPECT_EQ(later.GetImageList().at(qsizetype(i)), now.GetImageList().at(qsizetype(i)))
            << cases[i].what;
    }
}

// A file that starts as a PNG but cannot be decoded keeps the index it was
// given, as an empty (transparent) image of the format's size; the images
// after it keep theirs.
TEST(GraphicSymbols, APngFileThatCannotBeDecodedLeavesAnEmptyIcon)
{
    TKavImageList list(std::make_shared<TKAVGraphicFormat>("16x16", 16, 16));
    auto broken = std::make_shared<TKavGraphicSymbol>("Brutt");
    auto good = std::make_shared<TKavGraphicSymbol>("Hel");
    // The first 20 bytes keep the PNG signature, so IsPngFile accepts them, yet they do not
    // decode, as the next check confirms.
    const QByteArray truncated = png(solid(16, Qt::red, Qt::white)).left(20);
    ASSERT_TRUE(TKavImageList::IsPngFile(truncated));
    ASSERT_TRUE(QImage::fromData(truncated).isNull());
    list.AddPngFile(broken, truncated, "Ikonet kunne ikke leses.");
    list.AddPngFile(good, png(solid(16, Qt::red, Qt::white)), "uleselig");

    const QList<QImage> &images = list.GetImageList();
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(list.FindImageIndex(broken, true), 0);
    EXPECT_EQ(images.at(0).size(), QSize(16, 16));
    // The undecodable file still fills index 0, with a 16x16 image that is transparent at its
    // centre.
    EXPECT_EQ(qAlpha(images.at(0).pixel(8, 8)), 0);
    EXPECT_EQ(list.FindImageIndex(good, true), 1);
    EXPECT_EQ(images.at(1).pixelColor(5, 5), QColor(Qt::red));
}

TEST(GraphicSymbols, LoadedFromTheDatabaseWithBadRowsSkipped)
{
    TestDatabase own;
    // Removes Boks in 32x32, and adds two bad rows: Tom with no image and Rot whose bytes are not
    // an image.
    own.exec("SET search_path TO kav_metadata, public;"
             "DELETE FROM kav__image WHERE name = 'Boks' AND format = '32x32';"
             "INSERT INTO kav__image (name, format, image) VALUES ('Tom', '16x16', NULL), ('Rot', "
             "'16x16', 'ikke et bilde');");
    // a table with only a large icon
    const QString tableID = own.scalar(
        "SELECT min(tabell_id) FROM kav_metadata.skjema__tabell WHERE ikon_lite IS NOT NULL");
    // Clears the small icon of one table, leaving it only a large icon.
    own.exec("UPDATE kav_metadata.skjema__tabell SET ikon_lite = NULL WHERE tabell_id = " +
             tableID);
    // and a table of two icons: the large one red
    const QString both = own.scalar(
        "SELECT max(tabell_id) FROM kav_metadata.skjema__tabell WHERE ikon_lite IS NOT NULL "
        "AND ikon_stort IS NOT NULL");
    auto connection = connectTo(own);
    // Puts a red 32x32 PNG as the large icon of another table, through a bound parameter, and
    // commits it before the model loads.
    connection->ExecSQL(
        SqlStatement(
            "UPDATE kav_metadata.skjema__tabell SET ikon_stort = :img WHERE tabell_id = :id")
            .bind("img", png(solid(32, Qt::red, Qt::white)))
            .bind("id", both.toInt()));
    connection->Commit();

    // Loaded for application -1, the application the plain-table query below also uses.
    auto loaded = loadModel(connection, -1);
    // Exactly one notice for each bad row, Tom and Rot; loading goes on past them.
    ASSERT_EQ(loaded->notices.size(), 2) << loaded->notices.join("\n").toStdString();
    EXPECT_TRUE(loaded->notices.contains(
        "Intern feil: Ikke noe bilde for bilderaden: Tom i tabellen KAV__Image"));
    EXPECT_EQ(loaded->notices.filter("bilderaden: Rot (format 16x16)").size(), 1);

    auto provider = loaded->model->GetGraphicSymbolProvider();
    auto boks = provider->FindSymbol("boks", true);
    EXPECT_GE(provider->FindImageList("16x16", true)->FindImageIndex(boks, false), 0);
    // With its 32x32 row removed, Boks has an image only in the 16x16 list.
    EXPECT_EQ(provider->FindImageList("32x32", true)->FindImageIndex(boks, false), -1);
    // two rows of one name in two formats share one symbol
    auto gjenstand = provider->FindSymbol("Gjenstand", true);
    EXPECT_GE(provider->FindImageList("16x16", true)->FindImageIndex(gjenstand, false), 0);
    EXPECT_GE(provider->FindImageList("32x32", true)->FindImageIndex(gjenstand, false), 0);

    TdmKavMetadata icons;
    // Nine images are there before any table icons load, so indices 0 to 8 are the program's own,
    // and each table icon must land above 8.
    ASSERT_EQ(icons.metaTableSmallImages().size(), 9);
    icons.LoadTableIcons(connection, loaded->model.get());
    // Icons are added in pairs, so the small and large lists stay the same length.
    ASSERT_EQ(icons.metaTableSmallImages().size(), icons.metaTableLargeImages().size());

    TKavMetaData_Table *largeOnly = loaded->model->FindTableByID(tableID.toInt());
    ASSERT_GT(largeOnly->ImageIndex(), 8);
    // The table with no small icon gets the generic small image at its own index, while its large
    // image is its own.
    EXPECT_EQ(icons.metaTableSmallImages().at(largeOnly->ImageIndex()),
              icons.metaTableSmallImages().at(TdmKavMetadata::GenericTableImageIndex));
    EXPECT_NE(icons.metaTableLargeImages().at(largeOnly->ImageIndex()),
              icons.metaTableLargeImages().at(TdmKavMetadata::GenericTableImageIndex));

    TKavMetaData_Table *twoIcons = loaded->model->FindTableByID(both.toInt());
    ASSERT_GT(twoIcons->ImageIndex(), 8);
    // The large image of the two-icon table is the red PNG stored above.
    EXPECT_EQ(icons.metaTableLargeImages().at(twoIcons->ImageIndex()).pixelColor(10, 10),
              QColor(Qt::red));

    const QString plain =
        own.scalar("SELECT min(t.tabell_id) FROM kav_metadata.skjema__tabell t JOIN "
                   "kav_metadata.ma_skjema__tabell_for_appl a USING (tabell_id) WHERE "
                   "a.applikasjon_id = -1 AND ikon_lite IS NULL AND ikon_stort IS NULL");
    // A table in the application that has neither icon uses the generic index itself.
    EXPECT_EQ(loaded->model->FindTableByID(plain.toInt())->ImageIndex(),
              TdmKavMetadata::GenericTableImageIndex);

    // a second set-up starts from the program's own images again
    const qsizetype count = icons.metaTableSmallImages().size();
    // A second load starts again from the nine built-in images, so the lists end at the same size
    // and do not grow.
    icons.LoadTableIcons(connection, loaded->model.get());
    EXPECT_EQ(icons.metaTableSmallImages().size(), count);
    EXPECT_EQ(icons.metaTableLargeImages().size(), count);
}
