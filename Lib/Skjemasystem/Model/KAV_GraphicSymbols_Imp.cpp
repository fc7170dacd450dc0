/*
 * Implements graphic symbols, their image lists, the symbol-to-index map and the provider that
 * loads them. LoadFromDatabase reads the formats first, since a list can only be made for a known
 * format. It then reads every image row, ordered by format, and then the application's table icons
 * of both sizes, keyed by each table's object-type key. Problems are gathered as notices and shown
 * once at the end. Each image list maps a symbol's process-wide id to an index in its images. PNG
 * files are kept undecoded until the list is first read, and other images are decoded when read.
 * The process-wide provider is a static pointer reached through KavSetGraphicSymbolProvider and
 * KavGetGraphicSymbolProvider.
 */
#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols_Imp.h"

#include "Lib/DBServices/DbQuery.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Foundation/L1basis.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"

#include <QColor>

#include <algorithm>
#include <atomic>

namespace kav {

namespace {

// Made on first use and atomic. The pre-increment in the symbol constructor hands out 1, 2, 3 and
// so on, never repeating in the process.
std::atomic<int> &symbolCounter()
{
    static std::atomic<int> counter{0};
    return counter;
}

// Empty until KavSetGraphicSymbolProvider is called.
IKavGraphicSymbolProviderPtr &processProvider()
{
    static IKavGraphicSymbolProviderPtr provider;
    return provider;
}

// Used for format names. Symbol names are instead matched through case-folded keys.
bool sameSymbolText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A bitmap without an alpha channel of its own is transparent where it has
// the colour of its bottom-left pixel, as bitmaps of image lists always were.
QImage maskedImage(const QImage &bitmap)
{
    // An image with its own alpha is only converted and keeps its transparency as it is.
    if (bitmap.hasAlphaChannel())
        return bitmap.convertToFormat(QImage::Format_ARGB32);
    QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
    // Colours are compared without alpha (RGB_MASK), and matches become 0, fully transparent. With
    // a magenta bottom-left pixel, every magenta pixel is cleared.
    const QRgb transparent = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & RGB_MASK) == (transparent & RGB_MASK))
                line[x] = 0;
    }
    return image;
}

// An image file read from the metadata: a PNG file kept for a decode at
// first use, any other decoded now.
struct ImageFile
{
    // Kept so a PNG can be decoded later.
    QByteArray bytes;
    // Set only for a non-PNG file.
    QImage bitmap;
    bool png = false;

    // False when it is no image Qt can read (as far as a PNG's signature tells).
    bool read(const QByteArray &Bytes)
    {
        bytes = Bytes;
        // A PNG is judged by its signature alone, so read() can succeed and the later decode still
        // fail.
        png = TKavImageList::IsPngFile(Bytes);
        if (!png)
            bitmap = QImage::fromData(Bytes);
        return png || !bitmap.isNull();
    }

    void addTo(const IKavImageListPtr &list, const IKAVGraphicSymbolPtr &symbol,
               const QString &unreadable) const
    {
        // Only a TKavImageList can hold an undecoded PNG; any other list gets the image decoded
        // now.
        auto *files = dynamic_cast<TKavImageList *>(list.get());
        if (png && files) {
            files->AddPngFile(symbol, bytes, unreadable);
            return;
        }
        const QImage image = png ? QImage::fromData(bytes) : bitmap;
        // An undecoded image is warned about and added nowhere, so the symbol has no index in this
        // list.
        if (image.isNull()) {
            DebugWindow().Warning(unreadable);
            return;
        }
        list->AddImage(symbol, image);
    }
};

// Passes the problems of a load on, through the model when it has a place for them.
void showNotices(IKAVMetaData *MetaData, const QStringList &notices)
{
    // Nothing is shown for a clean load.
    if (notices.isEmpty())
        return;
    // The model gets every notice at once under a heading with their count. Without the model,
    // each notice becomes a debug warning and a warning dialog of its own.
    if (auto *model = dynamic_cast<TKAVMetaData *>(MetaData)) {
        model->ShowLoadNotices(
            notices,
            QStringLiteral("%1 bilder i metadatabasen kunne ikke leses:").arg(notices.size()),
            notices);
        return;
    }
    for (const QString &text : notices) {
        DebugWindow().Warning(text);
        presentDialog(kavDialogRequest(TMsgDlgType::mtWarning, text));
    }
}

} // namespace

// ---------------------------------------------------------------- symbols

TKavGraphicSymbol::TKavGraphicSymbol(const QString &Name) : m_name(Name), m_id(++symbolCounter()) {}

int TKavIntToIntMapping::SetValue(int Index, int Value)
{
    KAV_ASSERT(Index >= 0, "TKavIntToIntMapping.SetValue: negative index");
    // The index here is a symbol id, so the mapping goes from symbol id to image index.
    m_values.insert(Index, Value);
    return Index;
}

int TKavIntToIntMapping::GetValue(int Index) const
{
    KAV_ASSERT(Index >= 0, "TKavIntToIntMapping.GetValue: negative index");
    // Ids never set answer -1.
    return m_values.value(Index, -1);
}

// ---------------------------------------------------------------- image list

TKavImageList::TKavImageList(IKAVGraphicFormatPtr Format) : m_format(std::move(Format))
{
    // The format is required because the list's name and size are read from it on every call.
    KAV_ASSERT(m_format, "TKavImageList.Create: no graphic format");
}

QString TKavImageList::GetFormatName() const
{
    return m_format->GetName();
}

int TKavImageList::Width() const
{
    return m_format->GetWidth();
}

int TKavImageList::Height() const
{
    return m_format->GetHeight();
}

int TKavImageList::FindImageIndex(const IKAVGraphicSymbolPtr &Symbol, bool MustExist) const
{
    KAV_ASSERT(Symbol, "TKavImageList.FindImageIndex: no symbol");
    // Looked up by symbol id, so two symbols with the same name still have separate entries.
    const int index = m_mapping.GetValue(Symbol->GetID());
    if (index < 0 && MustExist)
        KavRaiseInternalError(QStringLiteral("Klarte ikke finne imageindex for: %1 i formatet: %2")
                                  .arg(Symbol->GetName(), GetFormatName()),
                              QStringLiteral("TKavImageList.FindImageIndex"));
    return index;
}

QImage TKavImageList::fitted(const QImage &Bitmap) const
{
    // Masks first, then stretches to the format's size, ignoring aspect ratio. A 24 × 24 bitmap in
    // a 16 × 16 list is smoothly shrunk, and smoothing then blends edges into the cleared pixels.
    QImage image = maskedImage(Bitmap);
    if (image.width() != Width() || image.height() != Height())
        image = image.scaled(Width(), Height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

void TKavImageList::AddImage(const IKAVGraphicSymbolPtr &Symbol, const QImage &Bitmap)
{
    KAV_ASSERT(Symbol, "TKavImageList.AddImage: no symbol");
    KAV_ASSERT(!Bitmap.isNull(), "TKavImageList.AddImage: no bitmap");
    try {
        // fitted() runs before anything is stored, so if it throws, the mapping and the list are
        // unchanged.
        const int index = int(m_images.size());
        QImage image = fitted(Bitmap);
        m_mapping.SetValue(Symbol->GetID(), index);
        m_images.append(image);
    } catch (const EKavError &e) {
        throw EKavError(QStringLiteral("Metadata problem med å legge til ikon: %1\r\n\r\n%2")
                            .arg(Symbol->GetName(), e.message()),
                        e.place());
    }
}

bool TKavImageList::IsPngFile(const QByteArray &Bytes)
{
    // Compares the first eight bytes with the PNG file signature.
    return Bytes.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n"));
}

void TKavImageList::AddPngFile(const IKAVGraphicSymbolPtr &Symbol, const QByteArray &Bytes,
                               const QString &Unreadable)
{
    KAV_ASSERT(Symbol, "TKavImageList.AddPngFile: no symbol");
    // A null image reserves the index now, so FindImageIndex answers before the file is decoded.
    const qsizetype index = m_images.size();
    m_mapping.SetValue(Symbol->GetID(), int(index));
    m_images.append(QImage());
    m_files.push_back({index, Bytes, Unreadable});
}

const QList<QImage> &TKavImageList::GetImageList() const
{
    // Every read first decodes the pending PNGs, so a caller never sees a reserved null image.
    decodeFiles();
    return m_images;
}

void TKavImageList::decodeFiles() const
{
    if (m_files.empty())
        return;
    std::vector<PendingPng> files;
    // Swapping empties the pending list before decoding, so each file is decoded once and later
    // calls return at once.
    files.swap(m_files);
    for (const PendingPng &file : files) {
        const QImage bitmap = QImage::fromData(file.bytes);
        if (bitmap.isNull()) {
            // Its header was an image's: its index is given out, so it stays,
            // as nothing.
            DebugWindow().Warning(file.unreadable);
            // A transparent image of the format's size keeps the reserved index valid.
            QImage empty(Width(), Height(), QImage::Format_ARGB32);
            empty.fill(Qt::transparent);
            m_images[file.index] = empty;
            continue;
        }
        m_images[file.index] = fitted(bitmap);
    }
}

// ---------------------------------------------------------------- provider

IKAVGraphicSymbolPtr TKavGraphicSymbolProvider::FindSymbol(const QString &Name,
                                                           bool MustExist) const
{
    // The key is case-folded, the same way AddSymbol stores it.
    IKAVGraphicSymbolPtr symbol = m_names.value(Name.toCaseFolded());
    if (!symbol && MustExist)
        KavRaiseInternalError(QStringLiteral("Klarte ikke finne grafisk symbol med navn: ") + Name,
                              QStringLiteral("TKavGraphicSymbolProvider.FindSymbol"));
    return symbol;
}

IKAVGraphicSymbolPtr TKavGraphicSymbolProvider::GetSymbol(const QString &Name)
{
    // Creates and registers the symbol only when no symbol of that name, in any letter case,
    // exists.
    IKAVGraphicSymbolPtr symbol = FindSymbol(Name, false);
    if (!symbol) {
        symbol = std::make_shared<TKavGraphicSymbol>(Name);
        AddSymbol(symbol);
    }
    return symbol;
}

IKavImageListPtr TKavGraphicSymbolProvider::FindImageList(const QString &FormatName,
                                                          bool MustExist) const
{
    // Linear search; the first list whose format name matches wins.
    for (const auto &list : m_imageLists)
        if (sameSymbolText(list->GetFormatName(), FormatName))
            return list;
    if (MustExist)
        KavRaiseInternalError(QStringLiteral("Klarte ikke å finne imagelist med navn: ") +
                                  FormatName,
                              QStringLiteral("TKavGraphicSymbolProvider.FindImageList"));
    return nullptr;
}

IKAVGraphicFormatPtr TKavGraphicSymbolProvider::FindGraphicFormat(const QString &Name,
                                                                  bool MustExist) const
{
    for (const auto &format : m_formats)
        if (sameSymbolText(format->GetName(), Name))
            return format;
    if (MustExist)
        KavRaiseInternalError(QStringLiteral("Klarte ikke finne \"grafikk-format\" med navn: ") +
                                  Name,
                              QStringLiteral("TKavGraphicSymbolProvider.FindGraphicFormat"));
    return nullptr;
}

IKavImageListPtr TKavGraphicSymbolProvider::GetImageList(const QString &FormatName)
{
    IKavImageListPtr list = FindImageList(FormatName, false);
    if (!list) {
        // MustExist true: a format that was never loaded raises instead of making a list.
        list = std::make_shared<TKavImageList>(FindGraphicFormat(FormatName, true));
        AddImageList(list);
    }
    return list;
}

void TKavGraphicSymbolProvider::AddSymbol(const IKAVGraphicSymbolPtr &Symbol)
{
    KAV_ASSERT(Symbol, "TKavGraphicSymbolProvider.AddSymbol: no symbol");
    // Every symbol is kept. For a name, the first symbol added stays the one found by name.
    m_symbols.append(Symbol);
    const QString key = Symbol->GetName().toCaseFolded();
    if (!m_names.contains(key))
        m_names.insert(key, Symbol);
}

void TKavGraphicSymbolProvider::AddImageList(const IKavImageListPtr &List)
{
    KAV_ASSERT(List, "TKavGraphicSymbolProvider.AddImageList: no list");
    m_imageLists.append(List);
}

void TKavGraphicSymbolProvider::AddGraphicFormat(const IKAVGraphicFormatPtr &Format)
{
    KAV_ASSERT(Format, "TKavGraphicSymbolProvider.AddGraphicFormat: no format");
    m_formats.append(Format);
}

namespace {

// The origin passed with every statement of the load.
const QString kLoadOrigin = QStringLiteral("TKavGraphicSymbolProvider.LoadFromDatabase");

// The application's table icons of one size (`Column`).
SqlStatement tableIconsStatement(const QString &Column, int ApplicationID)
{
    // %1 is the column name in both places. The application id is bound as a parameter, not
    // inserted into the text.
    return SqlStatement(
               QStringLiteral(
                   "select Tabell_ID, %1 lobColumn from KAV_METADATA.skjema__tabell T where %1 is "
                   "not null and tabell_id in (SELECT TABELL_ID FROM MA_SKJEMA__TABELL_FOR_APPL "
                   "WHERE APPLIKASJON_ID = :APPLIKASJON_ID)")
                   .arg(Column),
               kLoadOrigin)
        .bind(QStringLiteral("APPLIKASJON_ID"), ApplicationID);
}

SqlStatement formatsStatement()
{
    return SqlStatement(QStringLiteral("SELECT * FROM KAV_METADATA.KAV__IMAGE_FORMAT"),
                        kLoadOrigin);
}

// The image column holds the image file itself.
SqlStatement imagesStatement()
{
    // Ordered by format, so rows of one list follow each other.
    return SqlStatement(QStringLiteral("select Name, Format, T.IMAGE lobColumn from "
                                       "KAV_METADATA.KAV__IMAGE T order by format"),
                        kLoadOrigin);
}

} // namespace

QList<SqlStatement> TKavGraphicSymbolProvider::LoadStatements(int ApplicationID) const
{
    // The same four reads LoadFromDatabase makes, in its order.
    return {formatsStatement(), imagesStatement(),
            tableIconsStatement(QStringLiteral("ikon_lite"), ApplicationID),
            tableIconsStatement(QStringLiteral("ikon_stort"), ApplicationID)};
}

void TKavGraphicSymbolProvider::LoadFromDatabase(const IKavDBServicesPtr &DBServices,
                                                 IKAVMetaData *MetaData)
{
    KAV_ASSERT(DBServices, "TKavGraphicSymbolProvider.LoadFromDatabase: no database services");
    KAV_ASSERT(MetaData, "TKavGraphicSymbolProvider.LoadFromDatabase: no model");
    // Held for the whole load.
    const TKavWait wait = TKavWaitManager::CreateWait();
    QStringList notices;

    {
        // Formats come first, because GetImageList needs the format to make a list.
        auto query = DBServices->OpenDataSet(formatsStatement());
        for (; !query->Eof(); query->Next())
            AddGraphicFormat(
                std::make_shared<TKAVGraphicFormat>(query->Field(QStringLiteral("NAME")).toString(),
                                                    query->Field(QStringLiteral("HEIGHT")).toInt(),
                                                    query->Field(QStringLiteral("WIDTH")).toInt()));
    }

    {
        auto query = DBServices->OpenDataSet(imagesStatement());
        // Kept across rows and looked up again only when the format changes, which the ordering
        // keeps rare.
        IKavImageListPtr list;
        for (; !query->Eof(); query->Next()) {
            const QString name = query->Field(0).toString();
            const QString format = query->Field(1).toString();
            // A row without an image becomes a notice, and no symbol is made for it.
            if (query->FieldIsNull(2)) {
                notices.append(
                    QStringLiteral(
                        "Intern feil: Ikke noe bilde for bilderaden: %1 i tabellen KAV__Image")
                        .arg(name));
                continue;
            }
            const QString unreadable =
                QStringLiteral("Bildet i bilderaden: %1 (format %2) i tabellen KAV__Image kunne "
                               "ikke leses.")
                    .arg(name, format);
            ImageFile file;
            if (!file.read(query->FieldAsBytes(2))) {
                // A picture nobody can read is as good as none: the symbol goes
                // without it and the user is told which row it is.
                notices.append(unreadable);
                continue;
            }
            if (!list || !sameSymbolText(list->GetFormatName(), format))
                list = GetImageList(format);
            // GetSymbol makes the symbol on demand. A name found in two formats shares one symbol,
            // with one index per list.
            file.addTo(list, GetSymbol(name), unreadable);
        }
    }

    // Table icons go only to the "16x16" and "32x32" lists. Those formats must have been loaded,
    // or GetImageList raises.
    loadTableIcons(DBServices, MetaData, QStringLiteral("ikon_lite"), QStringLiteral("16x16"),
                   notices);
    loadTableIcons(DBServices, MetaData, QStringLiteral("ikon_stort"), QStringLiteral("32x32"),
                   notices);
    // Shown once, after all reads, rather than per row.
    showNotices(MetaData, notices);
}

void TKavGraphicSymbolProvider::loadTableIcons(const IKavDBServicesPtr &DBServices,
                                               IKAVMetaData *MetaData, const QString &Column,
                                               const QString &FormatName, QStringList &Notices)
{
    // The application is taken from the model.
    auto query = DBServices->OpenDataSet(tableIconsStatement(Column, MetaData->GetApplicationID()));
    for (; !query->Eof(); query->Next()) {
        TKavMetaData_Table *table = MetaData->FindTableByID(query->Field(0).toInt());
        // Each icon row must belong to a table the model knows and have content. Empty content is
        // skipped without a notice.
        KAV_ASSERT(table, "TKavGraphicSymbolProvider.LoadFromDatabase: an icon of a table the "
                          "model does not know");
        KAV_ASSERT(!query->FieldIsNull(1),
                   "TKavGraphicSymbolProvider.LoadFromDatabase: an icon without content");
        const QByteArray bytes = query->FieldAsBytes(1);
        if (bytes.isEmpty())
            continue;
        const QString unreadable = QStringLiteral("Ikonet (%1) til tabellen %2 kunne ikke leses.")
                                       .arg(FormatName, table->GetSQLName());
        ImageFile file;
        if (!file.read(bytes)) {
            Notices.append(unreadable);
            continue;
        }
        // The symbol is named by the table's object-type key, the key
        // TdmKavMetadata::LoadTableIcons looks up.
        file.addTo(GetImageList(FormatName), GetSymbol(table->GetObjectTypeKey()), unreadable);
    }
}

// ---------------------------------------------------------------- global

IKavGraphicSymbolProviderPtr KavGetGraphicSymbolProvider()
{
    // Empty when no provider was ever set.
    return processProvider();
}

void KavSetGraphicSymbolProvider(IKavGraphicSymbolProviderPtr Provider)
{
    // Replaces the previous provider, which is released once no one else holds it.
    processProvider() = std::move(Provider);
}

} // namespace kav
