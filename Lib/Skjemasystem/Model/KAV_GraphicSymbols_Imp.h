#pragma once

// The classes behind KAV_GraphicSymbols.h.

#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

namespace kav {

class TKAVGraphicFormat : public IKAVGraphicFormat
{
public:
    TKAVGraphicFormat(const QString &Name, int Height, int Width)
        : m_name(Name), m_height(Height), m_width(Width)
    {}
    QString GetName() const override { return m_name; }
    int GetHeight() const override { return m_height; }
    int GetWidth() const override { return m_width; }

private:
    QString m_name;
    int m_height;
    int m_width;
};

class TKavGraphicSymbol : public IKAVGraphicSymbol
{
public:
    // Takes the next id of the process-wide counter.
    explicit TKavGraphicSymbol(const QString &Name);
    QString GetName() const override { return m_name; }
    int GetID() const override { return m_id; }

private:
    QString m_name;
    int m_id;
};

// Symbol ids come from a counter of the whole process, so a model loaded
// again later knows only large ids: the entries are kept by id, not in an
// array as long as the largest id.
class TKavIntToIntMapping : public IKavIntToIntMapping
{
public:
    int SetValue(int Index, int Value) override;
    int GetValue(int Index) const override;

private:
    QHash<int, int> m_values;
};

class TKavImageList : public IKavImageList
{
public:
    // The format must be given.
    explicit TKavImageList(IKAVGraphicFormatPtr Format);
    QString GetFormatName() const override;
    // Decodes the images added from their files first (main thread).
    const QList<QImage> &GetImageList() const override;
    int FindImageIndex(const IKAVGraphicSymbolPtr &Symbol, bool MustExist) const override;
    void AddImage(const IKAVGraphicSymbolPtr &Symbol, const QImage &Bitmap) override;
    // The bytes start as a PNG file does (the icons' format), told by the
    // signature alone: asking Qt's readers whether they can read a file costs
    // about as much as decoding a small icon.
    static bool IsPngFile(const QByteArray &Bytes);
    // Adds the image of a PNG file for the symbol, decoded when the images
    // are first asked for: a model loads hundreds of icons that few sessions
    // show. Should the file prove unreadable then, the image is left
    // transparent and Unreadable goes to the trace.
    void AddPngFile(const IKAVGraphicSymbolPtr &Symbol, const QByteArray &Bytes,
                    const QString &Unreadable);

    int Width() const;
    int Height() const;

private:
    // The bitmap masked and fitted to the format.
    QImage fitted(const QImage &Bitmap) const;
    void decodeFiles() const;

    struct PendingPng
    {
        qsizetype index;
        QByteArray bytes;
        QString unreadable;
    };
    mutable QList<QImage> m_images;
    mutable std::vector<PendingPng> m_files; // not decoded yet
    TKavIntToIntMapping m_mapping;
    IKAVGraphicFormatPtr m_format;
};

class TKavGraphicSymbolProvider : public IKavGraphicSymbolProvider,
                                  public IKavGraphicSymbolProvider_Internal
{
public:
    IKAVGraphicSymbolPtr FindSymbol(const QString &Name, bool MustExist) const override;
    IKAVGraphicSymbolPtr GetSymbol(const QString &Name) override;
    IKavImageListPtr FindImageList(const QString &FormatName, bool MustExist) const override;
    IKAVGraphicFormatPtr FindGraphicFormat(const QString &Name, bool MustExist) const override;
    IKavImageListPtr GetImageList(const QString &FormatName) override;

    void LoadFromDatabase(const IKavDBServicesPtr &DBServices, IKAVMetaData *MetaData) override;
    QList<SqlStatement> LoadStatements(int ApplicationID) const override;

    void AddSymbol(const IKAVGraphicSymbolPtr &Symbol);
    void AddImageList(const IKavImageListPtr &List);
    void AddGraphicFormat(const IKAVGraphicFormatPtr &Format);

    int GetSymbolCount() const { return int(m_symbols.size()); }
    int GetImageListCount() const { return int(m_imageLists.size()); }

private:
    void loadTableIcons(const IKavDBServicesPtr &DBServices, IKAVMetaData *MetaData,
                        const QString &Column, const QString &FormatName, QStringList &Notices);

    QList<IKavImageListPtr> m_imageLists;
    QList<IKAVGraphicFormatPtr> m_formats;
    QList<IKAVGraphicSymbolPtr> m_symbols;
    // Case-folded name -> symbol (the first one of that name).
    QHash<QString, IKAVGraphicSymbolPtr> m_names;
};

} // namespace kav
