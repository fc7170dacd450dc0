#pragma once

// Graphic symbols: named images stored in the metadata schema, grouped by
// graphic format (a named size such as "16x16"), one image list per format.
// The provider loads them, and the small and large icons of the
// application's tables, once while the metadata model loads; tree views and
// the table icon lists take their images from it. Every lookup by name
// ignores letter case.

#include "Lib/DBServices/KAV_DBServices.h"

#include <QImage>
#include <QList>
#include <QString>

#include <memory>

namespace kav {

class IKAVMetaData;

class IKAVGraphicFormat
{
public:
    virtual ~IKAVGraphicFormat() = default;
    virtual QString GetName() const = 0;
    virtual int GetHeight() const = 0;
    virtual int GetWidth() const = 0;
};
using IKAVGraphicFormatPtr = std::shared_ptr<IKAVGraphicFormat>;

class IKAVGraphicSymbol
{
public:
    virtual ~IKAVGraphicSymbol() = default;
    virtual QString GetName() const = 0;
    // Unique in the process, from 1 up.
    virtual int GetID() const = 0;
};
using IKAVGraphicSymbolPtr = std::shared_ptr<IKAVGraphicSymbol>;

// A growable array of integers indexed from 0; -1 means no value.
class IKavIntToIntMapping
{
public:
    virtual ~IKavIntToIntMapping() = default;
    // Grows as needed (new entries -1); answers Index.
    virtual int SetValue(int Index, int Value) = 0;
    // -1 beyond the end; Index must not be negative.
    virtual int GetValue(int Index) const = 0;
};

// The images of one format, each known by the symbol it was added for.
class IKavImageList
{
public:
    virtual ~IKavImageList() = default;
    virtual QString GetFormatName() const = 0;
    // The images in index order, each of the format's size.
    virtual const QList<QImage> &GetImageList() const = 0;
    // -1 when the symbol has no image here (or the internal error with MustExist).
    virtual int FindImageIndex(const IKAVGraphicSymbolPtr &Symbol, bool MustExist) const = 0;
    // Adds the image (transparent where it has the colour of its bottom-left
    // pixel, unless it has an alpha channel of its own) for the symbol.
    virtual void AddImage(const IKAVGraphicSymbolPtr &Symbol, const QImage &Bitmap) = 0;
};
using IKavImageListPtr = std::shared_ptr<IKavImageList>;

class IKavGraphicSymbolProvider
{
public:
    virtual ~IKavGraphicSymbolProvider() = default;
    virtual IKAVGraphicSymbolPtr FindSymbol(const QString &Name, bool MustExist) const = 0;
    // The symbol of that name, made when there is none.
    virtual IKAVGraphicSymbolPtr GetSymbol(const QString &Name) = 0;
    virtual IKavImageListPtr FindImageList(const QString &FormatName, bool MustExist) const = 0;
    virtual IKAVGraphicFormatPtr FindGraphicFormat(const QString &Name, bool MustExist) const = 0;
    // The list of that format, made when there is none (the format must exist).
    virtual IKavImageListPtr GetImageList(const QString &FormatName) = 0;
};
using IKavGraphicSymbolProviderPtr = std::shared_ptr<IKavGraphicSymbolProvider>;

// The loading side of the provider.
class IKavGraphicSymbolProvider_Internal
{
public:
    virtual ~IKavGraphicSymbolProvider_Internal() = default;
    virtual void LoadFromDatabase(const IKavDBServicesPtr &DBServices, IKAVMetaData *MetaData) = 0;
    // The reads LoadFromDatabase makes for the application, so that the model's
    // load can send them ahead with its own.
    virtual QList<SqlStatement> LoadStatements(int ApplicationID) const { return {}; }
};

// The provider of the most recently made metadata model.
IKavGraphicSymbolProviderPtr KavGetGraphicSymbolProvider();
void KavSetGraphicSymbolProvider(IKavGraphicSymbolProviderPtr Provider);

} // namespace kav
