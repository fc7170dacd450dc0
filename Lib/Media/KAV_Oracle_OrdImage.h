#pragma once

// Access to one image column (type ordsys.ordimage) of one table, for a row
// addressed by its key: makes the empty image, loads a client file into the
// image's content, processes (the server refuses: it has no image library),
// saves the content to a client file, and gives the content's large object.
//
// Table, column and key are identifiers (the table optionally with its
// schema), checked and quoted; the id and every other value are bound. The
// image's methods are functions of the value (ordsys.getcontent(column)).
// Nothing commits: the statements run in the caller's transaction.

#include "Lib/DBServices/KAV_DBServices.h"

#include <QString>
#include <QVariant>

#include <memory>

namespace kav {

class IKavOracleOrdImage
{
public:
    virtual ~IKavOracleOrdImage() = default;
    // Which content SaveToFile and GetLOBLocator read: the server file the
    // image refers to (true, the default) or the image's own content. The
    // writing operations always address the content.
    virtual bool GetUseBFile() const = 0;
    virtual void SetUseBFile(bool Value) = 0;
    // Puts an empty image into the column when it is NULL; a set image is left alone.
    virtual void InitEmptyImage(const QVariant &Id) = 0;
    // Replaces the image's content with the client file (in blocks) and sets
    // its properties (length, format).
    virtual void LoadFromFile(const QVariant &Id, const QString &FileName) = 0;
    // Inserts a row with only the key, then LoadFromFile.
    virtual void InsertFromFile(const QVariant &Id, const QString &FileName) = 0;
    // Writes the content to the client file (beside it first, then renamed).
    // Reads only: a row without an image raises and changes nothing.
    virtual void SaveToFile(const QVariant &Id, const QString &FileName) = 0;
    virtual void Process(const QVariant &Id, const QString &Command) = 0;
    virtual void LoadFromFileAndProcess(const QVariant &Id, const QString &FileName,
                                        const QString &Command) = 0;
    virtual void ProcessCopy(const QVariant &Id, const QString &Command,
                             const QString &DestColumn) = 0;
    // The large object of the image's content (the content function's answer;
    // ForUpdate locks the row and always reads the content); null when none.
    virtual QVariant GetLOBLocator(const QVariant &Id, bool ForUpdate) = 0;
};

using IKavOracleOrdImagePtr = std::shared_ptr<IKavOracleOrdImage>;

class TKavOracleOrdImage : public IKavOracleOrdImage
{
public:
    // DBServices must be set (asserted); the names must be identifiers.
    TKavOracleOrdImage(IKavDBServicesPtr DBServices, const QString &Column, const QString &KeyField,
                       const QString &Table);

    bool GetUseBFile() const override { return m_useBFile; }
    void SetUseBFile(bool Value) override { m_useBFile = Value; }
    void InitEmptyImage(const QVariant &Id) override;
    void LoadFromFile(const QVariant &Id, const QString &FileName) override;
    void InsertFromFile(const QVariant &Id, const QString &FileName) override;
    void SaveToFile(const QVariant &Id, const QString &FileName) override;
    void Process(const QVariant &Id, const QString &Command) override;
    void LoadFromFileAndProcess(const QVariant &Id, const QString &FileName,
                                const QString &Command) override;
    void ProcessCopy(const QVariant &Id, const QString &Command,
                     const QString &DestColumn) override;
    QVariant GetLOBLocator(const QVariant &Id, bool ForUpdate) override;

    // A valid id is neither null nor empty; a text id is not empty, any other
    // is 0 or more. Otherwise the internal error "Manglende ID".
    static void CheckID(const QVariant &Id);
    // The value a statement binds for the id: a text id as text, any other as
    // a 64-bit integer.
    static QVariant IdToSQL(const QVariant &Id);
    bool IsImageNull(const QVariant &Id);
    // "getbfile" or "getcontent", as UseBFile says.
    QString GetContentFunction() const;

private:
    void InitEmptyImageInColumn(const QVariant &Id, const QString &Column);
    SqlStatement statement(const QString &Text, const QVariant &Id) const;

    IKavDBServicesPtr m_dbServices;
    QString m_table;                              // quoted, schema-qualified when given so
    QString m_column;                             // quoted
    QString m_key;                                // quoted
    QString m_tableName, m_columnName, m_keyName; // as given
    bool m_useBFile = true;
};

// A name as the metadata writes it ("SCHEMA.TABLE" or "COLUMN"), checked and
// quoted for SQL; anything but one or two identifiers raises EKavError.
QString KavQuotedSqlName(const QString &Name, bool AllowSchema);

} // namespace kav
