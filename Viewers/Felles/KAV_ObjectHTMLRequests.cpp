/*
 * Serves the pages and pictures of the HTML view. A URL is cut into scheme, host, script and
 * query. An internal page request goes to objectviewer.cgi or display.cgi; each checks its items
 * against the metadata, then makes read-only server calls to a schema's presentation package and
 * joins the page from its buffer pieces. Load asks for the page, then finds the picture names in
 * an off-screen document and fetches each one, either from the lob package in slices or by http.
 * The services, the meta controller and the lazily made network manager are kept per instance; the
 * http time-out is shared by all.
 */
#include "Viewers/Felles/KAV_ObjectHTMLRequests.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Control/KAV_HTMLResources.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTextDocument>

namespace kav {

namespace {

const QString kInternal = QStringLiteral("internal");
const QString kPackage = QStringLiteral("kav_objectpresentation");
const QString kLobPackage = QStringLiteral("kav_lobconvert");
// The readlob slice size: a slice shorter than this ends the read loop.
constexpr int kChunk = 10000;
// Bound for the w and h items; the error message in internalImage spells out the same 10000, so
// change both together.
constexpr int kMaxImageSide = 10000;

// A function-local static, so the time-out is one value for every instance, changed through
// SetHttpTimeoutMs; it starts at 15000 ms.
int &httpTimeout()
{
    static int ms = 15000;
    return ms;
}

bool isIdentifier(const QString &Name)
{
    // One letter or underscore, then at most 62 letters, digits or underscores. Schema and routine
    // names become part of a server call's name, so only such names get that far.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    return re.match(Name).hasMatch();
}

bool isMimeType(const QString &Type)
{
    // type/subtype, each part starting with a letter or digit and at most 64 characters long, e.g.
    // "image/jpeg".
    static const QRegularExpression re(QStringLiteral(
        "^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,63}/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,63}$"));
    return re.match(Type).hasMatch();
}

PgSession &sessionOf(const IKavDBServicesPtr &Services)
{
    // Only services that give a DOA session can serve requests; the asserts stop anything else.
    KAV_ASSERT(Services, "TKavObjectViewHTML: ingen databasetjenester");
    auto *doa = dynamic_cast<IKavOracleDOADBServices *>(Services.get());
    KAV_ASSERT(doa, "TKavObjectViewHTML: tjenestene har ingen sesjon");
    return doa->GetSession();
}

void traceUrl(const QUrl &Url, const TKavHTMLRequestUrl &Parts)
{
    TL1DebugWindow &trace = DebugWindow();
    // Nothing is built or printed while the debug window is inactive.
    if (!trace.IsActive())
        return;
    trace.Print(QStringLiteral("URL: ") + Url.toString());
    trace.Print(QStringLiteral("Protocol: ") + Parts.Scheme);
    trace.Print(QStringLiteral("Host: ") + Parts.Host);
    trace.Print(QStringLiteral("ScriptName: ") + Parts.ScriptName);
    for (const auto &[name, value] : Parts.Query.queryItems(QUrl::FullyDecoded))
        trace.Print(name + QLatin1Char(':') + value);
}

EKavError unknownScript(const TKavHTMLRequestUrl &Url)
{
    return EKavError(QStringLiteral("Kan ikke håndtere skript [%1], protokoll [%2]")
                         .arg(Url.ScriptName, Url.Scheme));
}

// "Routine(arg, arg, ...)" with literal arguments: whole or decimal numbers
// and quoted texts ('' for a quote). False when it is anything else.
bool parseCall(const QString &Text, QString &Routine, QVariantList &Args)
{
    static const QRegularExpression head(
        QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]{0,62})\\s*\\("));
    // Optional minus, up to 18 digits, optional fraction; "1e5", "+1" and ".5" do not match, so
    // the call is refused.
    static const QRegularExpression number(QStringLiteral("-?[0-9]{1,18}(\\.[0-9]{1,18})?"));
    const QRegularExpressionMatch m = head.match(Text);
    if (!m.hasMatch())
        return false;
    Routine = m.captured(1);
    Args.clear();
    // Parsing resumes just after the opening parenthesis.
    qsizetype i = m.capturedEnd();
    auto skipSpace = [&] {
        while (i < Text.size() && Text.at(i).isSpace())
            ++i;
    };
    skipSpace();
    // "R()" yields the routine with an empty argument list.
    if (i < Text.size() && Text.at(i) == QLatin1Char(')')) {
        ++i;
    } else {
        for (;;) {
            skipSpace();
            if (i >= Text.size())
                return false;
            // A quoted text: a doubled quote inside it stands for one quote, so 'O''Hara' becomes
            // O'Hara; a text that is never closed refuses the call.
            if (Text.at(i) == QLatin1Char('\'')) {
                QString value;
                ++i;
                for (;;) {
                    if (i >= Text.size())
                        return false;
                    if (Text.at(i) == QLatin1Char('\'')) {
                        if (i + 1 < Text.size() && Text.at(i + 1) == QLatin1Char('\'')) {
                            value += QLatin1Char('\'');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    value += Text.at(i++);
                }
                Args.append(value);
            } else {
                // Anchored at i, so the number must begin exactly where the argument does.
                const QRegularExpressionMatch n =
                    number.match(Text, i, QRegularExpression::NormalMatch,
                                 QRegularExpression::AnchorAtOffsetMatchOption);
                if (!n.hasMatch())
                    return false;
                const QString literal = n.captured(0);
                // A fraction makes a double, otherwise a long long: "3.50" gives 3.5, "-12" gives
                // -12.
                if (n.capturedLength(1) > 0)
                    Args.append(literal.toDouble());
                else
                    Args.append(literal.toLongLong());
                i = n.capturedEnd();
            }
            skipSpace();
            if (i < Text.size() && Text.at(i) == QLatin1Char(',')) {
                ++i;
                continue;
            }
            if (i < Text.size() && Text.at(i) == QLatin1Char(')')) {
                ++i;
                break;
            }
            // Anything but a comma or ")" after an argument refuses the call, e.g. "R(1 2)".
            return false;
        }
    }
    skipSpace();
    // Text after the closing parenthesis refuses the call, e.g. "R(1); x".
    return i == Text.size();
}

QString escaped(const QString &Text)
{
    return Text.toHtmlEscaped();
}

// A document that loads nothing by itself: parsing a page (a style sheet
// link, say) never reads a file or decodes a data: address.
class NoLoadDocument : public QTextDocument
{
protected:
    // Every resource is answered empty, whatever its type or name.
    QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

} // namespace

// ------------------------------------------------------------------ the URL

TKavHTMLRequestUrl TKavHTMLRequestUrl::Parse(const QUrl &Url)
{
    TKavHTMLRequestUrl parts;
    // Scheme and host are lowered, so later comparisons ignore case.
    parts.Scheme = Url.scheme().toLower();
    parts.Host = Url.host().toLower();
    QString path = Url.path(QUrl::FullyDecoded);
    // Every leading slash goes, so "//objectviewer.cgi" still names objectviewer.cgi; the path is
    // already fully decoded.
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    parts.ScriptName = path;
    parts.Query = QUrlQuery(Url);
    return parts;
}

QString TKavHTMLRequestUrl::Item(const QString &Name) const
{
    return Query.queryItemValue(Name, QUrl::FullyDecoded);
}

QUrl KavObjectViewerUrl(int TableID, const QString &PrimaryKey)
{
    QUrl url(QStringLiteral("internal://database/objectviewer.cgi"));
    QUrlQuery query;
    // The value goes in encoded: QUrlQuery would leave "+" as it is, which a
    // reader may take for a space.
    query.addQueryItem(QStringLiteral("tabid"), QString::number(TableID));
    query.addQueryItem(QStringLiteral("primarykey"),
                       QString::fromLatin1(QUrl::toPercentEncoding(PrimaryKey)));
    // The query is set already encoded, so a key "a+b" travels as "a%2Bb" and reads back as "a+b"
    // through Item.
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

// ------------------------------------------------------------------ requests

TKavHTMLRequests::TKavHTMLRequests() = default;
TKavHTMLRequests::~TKavHTMLRequests() = default;

int TKavHTMLRequests::HttpTimeoutMs()
{
    return httpTimeout();
}

void TKavHTMLRequests::SetHttpTimeoutMs(int Ms)
{
    httpTimeout() = Ms;
}

QString TKavHTMLRequests::ErrorPage(const QString &Message)
{
    // The message is escaped before newlines become <br>, so its own < and > show as text while
    // the inserted breaks stay markup.
    return QStringLiteral("<html><head><title>Kan ikke vise siden</title></head><body>"
                          "<h2>Kan ikke vise siden</h2><p>%1</p></body></html>")
        .arg(escaped(Message).replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

QString TKavHTMLRequests::FramesetAsLinks(const QString &HTML)
{
    // A page with no frameset is returned untouched; only after that are frame and iframe tags
    // collected.
    static const QRegularExpression frameset(QStringLiteral("<\\s*frameset\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (!frameset.match(HTML).hasMatch())
        return HTML;
    static const QRegularExpression frame(QStringLiteral("<\\s*i?frame\\b([^>]*)>"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attr(
        QStringLiteral("\\b(src|name)\\s*=\\s*(\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression title(QStringLiteral("<\\s*title\\b[^>]*>(.*?)<\\s*/\\s*title"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    NoLoadDocument decoder;
    auto decode = [&decoder](const QString &Text) {
        // Entities in attribute values (&amp; in a link, say) read as text.
        decoder.setHtml(Text);
        return decoder.toPlainText();
    };
    QString items;
    for (auto it = frame.globalMatch(HTML); it.hasNext();) {
        const QString attributes = it.next().captured(1);
        QString src;
        QString name;
        for (auto a = attr.globalMatch(attributes); a.hasNext();) {
            const QRegularExpressionMatch m = a.next();
            // Only one of groups 3, 4 and 5 takes part in a match, so joining them gives the value
            // however it was quoted.
            const QString value = m.captured(3) + m.captured(4) + m.captured(5);
            if (m.captured(1).compare(QLatin1String("src"), Qt::CaseInsensitive) == 0)
                src = decode(value);
            else
                name = decode(value);
        }
        // A frame without src is left out; one without name uses its src as the link text.
        if (src.isEmpty())
            continue;
        items += QStringLiteral("<li><a href=\"%1\">%2</a></li>")
                     .arg(escaped(src), escaped(name.isEmpty() ? src : name));
    }
    const QRegularExpressionMatch t = title.match(HTML);
    // The title's entities are decoded here and escaped again when inserted; with no title the
    // heading is "Rammer".
    const QString heading = t.hasMatch() ? decode(t.captured(1)) : QString();
    return QStringLiteral("<html><head><title>%1</title></head><body><h2>%1</h2>"
                          "<p>Siden er delt i rammer; hver ramme åpnes som egen side:</p>"
                          "<ul>%2</ul></body></html>")
        .arg(escaped(heading.isEmpty() ? QStringLiteral("Rammer") : heading), items);
}

bool TKavHTMLRequests::knownSchema(const QString &Schema) const
{
    // Without metadata no schema is known, so every display.cgi request is refused.
    if (!m_metaController || !m_metaController->MetaData())
        return false;
    const IKAVMetaData &model = *m_metaController->MetaData();
    // A linear search over all tables, ignoring case.
    for (int i = 0; i < model.GetTableCount(); ++i)
        if (model.GetTable(i)->Schema().compare(Schema, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString TKavHTMLRequests::presentation(const QString &Schema, const QString &Routine,
                                       const QVariantList &Args)
{
    PgSession &session = sessionOf(m_services);
    // Schema and routine are lowered: routine "AsHtml" in schema "Abc" calls
    // kav_objectpresentation__ashtml in schema abc.
    const QString schema = Schema.toLower();
    const QString origin = QStringLiteral("TKavObjectViewHTML.") + Routine;
    ServerCall build(schema, kPackage + QStringLiteral("__") + Routine.toLower(), origin);
    for (const QVariant &arg : Args)
        build.arg(arg);
    build.setReadOnly(true);
    // Its result is not read: this call fills the buffers that firstbuffer and nextbuffer then
    // hand out on the same session, so it must come first.
    session.call(build);

    auto piece = [&](const QString &Which) {
        ServerCall call(schema, kPackage + QStringLiteral("__") + Which,
                        QStringLiteral("TKavObjectViewHTML.") + Which);
        call.setReadOnly(true);
        return session.call(call).outValue(QStringLiteral("p_buffer")).toString();
    };
    // An empty but non-null string, so a package that sends no piece gives an empty page, not the
    // null string that PageRequest uses for another scheme.
    QString page = QLatin1String("");
    QString buffer = piece(QStringLiteral("firstbuffer"));
    while (!buffer.isEmpty()) {
        page += buffer;
        // The total is checked after each piece, so a page over MaxPageChars raises instead of
        // being returned cut short.
        if (page.size() > MaxPageChars)
            throw EKavError(QStringLiteral("Siden fra %1.%2 er for stor (over %3 tegn)")
                                .arg(schema, kPackage)
                                .arg(MaxPageChars));
        buffer = piece(QStringLiteral("nextbuffer"));
    }
    return page;
}

QString TKavHTMLRequests::objectViewerPage(const TKavHTMLRequestUrl &Url, bool &Refused)
{
    const QString tabid = Url.Item(QStringLiteral("tabid"));
    bool numeric = false;
    // Spaces are trimmed before the number is read; "abc" or an id the metadata lacks gives a
    // refused error page.
    const int tableId = tabid.trimmed().toInt(&numeric);
    TKavMetaData_Table *table = nullptr;
    if (numeric && m_metaController && m_metaController->MetaData())
        table = m_metaController->MetaData()->FindTableByID(tableId);
    if (!table) {
        Refused = true;
        return ErrorPage(QStringLiteral("Ukjent tabell-id: [%1]").arg(tabid));
    }
    // The schema names the call's target, so a table whose schema is no plain identifier is
    // refused.
    if (!isIdentifier(table->Schema())) {
        Refused = true;
        return ErrorPage(QStringLiteral("Tabellen %1 har ikke et gyldig skjema: [%2]")
                             .arg(table->Name(), table->Schema()));
    }
    // The decoded key goes in as a bound argument, together with the table name and "KAVQT".
    return presentation(table->Schema(), QStringLiteral("ashtml"),
                        {table->Name(), Url.Item(QStringLiteral("primarykey")), ClientKind()});
}

QString TKavHTMLRequests::displayPage(const TKavHTMLRequestUrl &Url, bool &Refused)
{
    const QString package = Url.Item(QStringLiteral("schema"));
    const QString exec = Url.Item(QStringLiteral("exec"));
    // The item must be exactly "schema.package", e.g. "abc.kav_objectpresentation"; "a.b.c" or
    // another package name is refused.
    const QStringList parts = package.split(QLatin1Char('.'));
    if (parts.size() != 2 || !isIdentifier(parts[0]) || !knownSchema(parts[0]) ||
        parts[1].compare(kPackage, Qt::CaseInsensitive) != 0) {
        Refused = true;
        return ErrorPage(
            QStringLiteral("Ukjent pakke: [%1]. Bare presentasjonspakken til et kjent skjema kan "
                           "vise sider.")
                .arg(package));
    }
    QString routine;
    QVariantList args;
    if (!parseCall(exec, routine, args)) {
        Refused = true;
        return ErrorPage(QStringLiteral("Ugyldig kall: [%1]. Bare et rutinenavn med tall og "
                                        "tekster i anførselstegn er tillatt.")
                             .arg(exec));
    }
    return presentation(parts[0], routine, args);
}

QString TKavHTMLRequests::PageRequest(const QUrl &Url, bool *Refused)
{
    const TKavHTMLRequestUrl parts = TKavHTMLRequestUrl::Parse(Url);
    traceUrl(Url, parts);
    bool refused = false;
    // Cleared first, so another scheme or a thrown error leaves it false.
    if (Refused)
        *Refused = false;
    if (parts.Scheme != kInternal)
        return QString();
    QString page;
    if (parts.ScriptName == QLatin1String("objectviewer.cgi"))
        page = objectViewerPage(parts, refused);
    else if (parts.ScriptName == QLatin1String("display.cgi"))
        page = displayPage(parts, refused);
    else
        throw unknownScript(parts);
    if (Refused)
        *Refused = refused;
    // Error pages pass through as well; having no frameset, they come back unchanged.
    return FramesetAsLinks(page);
}

QByteArray TKavHTMLRequests::internalImage(const TKavHTMLRequestUrl &Url)
{
    if (Url.ScriptName != QLatin1String("images.cgi"))
        throw unknownScript(Url);
    const QString sql = Url.Item(QStringLiteral("sql"));
    const QString datatype = Url.Item(QStringLiteral("datatype"));
    const QString mimeIn = Url.Item(QStringLiteral("mimein"));
    QString mimeOut = Url.Item(QStringLiteral("mimeout"));
    // With no mimeout item the output type is image/jpeg.
    if (mimeOut.isEmpty())
        mimeOut = QStringLiteral("image/jpeg");
    auto side = [&](const QString &Name) {
        const QString text = Url.Item(Name);
        // A missing or empty size item counts as 0.
        if (text.isEmpty())
            return 0;
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value < 0 || value > kMaxImageSide)
            throw EKavError(QStringLiteral("Ugyldig bildestørrelse %1=[%2]: et heltall fra 0 til "
                                           "10000 ventet")
                                .arg(Name, text));
        return value;
    };
    const int w = side(QStringLiteral("w"));
    const int h = side(QStringLiteral("h"));
    // mimein may be empty; mimeout, defaulted or not, must always be valid.
    if ((!mimeIn.isEmpty() && !isMimeType(mimeIn)) || !isMimeType(mimeOut))
        throw EKavError(
            QStringLiteral("Ugyldig MIME-type i bildeadressen: [%1] / [%2]").arg(mimeIn, mimeOut));

    PgSession &session = sessionOf(m_services);
    ServerCall retrieve(kLobPackage, QStringLiteral("retrievelob"),
                        QStringLiteral("TKavObjectViewHTML.retrievelob"));
    // Every item, the sql included, goes in as a named, bound argument.
    retrieve.arg(QStringLiteral("p_sql"), sql)
        .arg(QStringLiteral("p_datatype"), datatype)
        .arg(QStringLiteral("p_mimein"), mimeIn)
        .arg(QStringLiteral("p_mimeout"), mimeOut)
        .arg(QStringLiteral("p_w"), w)
        .arg(QStringLiteral("p_h"), h)
        .setReadOnly(true);
    const qint64 size =
        session.call(retrieve).outValue(QStringLiteral("p_buffersize")).toLongLong();
    QByteArray bytes;
    // A size of zero or less means no picture: readlob is never called, and Load leaves the
    // picture out.
    if (size <= 0)
        return bytes;
    bytes.reserve(size);
    ServerCall read(kLobPackage, QStringLiteral("readlob"),
                    QStringLiteral("TKavObjectViewHTML.readlob"));
    read.setReadOnly(true);
    for (;;) {
        const PgResult result = session.call(read);
        const QByteArray chunk = result.outValue(QStringLiteral("p_buffer")).toByteArray();
        const int got = result.outValue(QStringLiteral("p_size")).toInt();
        // Only the bytes the slice says it holds are kept.
        bytes.append(chunk.left(got));
        // 25000 bytes take slices of 10000, 10000 and 5000; exactly 20000 takes a third call that
        // answers 0.
        if (got < kChunk)
            break;
    }
    return bytes;
}

QByteArray TKavHTMLRequests::ImageRequest(const QUrl &Url)
{
    const TKavHTMLRequestUrl parts = TKavHTMLRequestUrl::Parse(Url);
    traceUrl(Url, parts);
    if (parts.Scheme == kInternal)
        return internalImage(parts);
    if (parts.Scheme == QLatin1String("http") || parts.Scheme == QLatin1String("https")) {
        // Made on the first http picture and kept for the ones after it.
        if (!m_http)
            m_http = std::make_unique<QNetworkAccessManager>();
        return KavHttpGet(*m_http, Url, httpTimeout(), QStringLiteral("HTTP"));
    }
    // Any other scheme gives no bytes.
    return QByteArray();
}

TKavHTMLPage TKavHTMLRequests::Load(const QUrl &Url)
{
    TKavHTMLPage page;
    page.Url = Url;
    page.HTML = PageRequest(Url, &page.Refused);
    // Null only for another scheme; a refused error page is still scanned for pictures.
    if (page.HTML.isNull())
        return page;
    // The pictures' names from a document made off-screen, never laid out.
    NoLoadDocument scan;
    scan.setHtml(page.HTML);
    for (const QString &name : KavDocumentImageNames(scan)) {
        // The fetch uses the name resolved against the page, but the bytes are stored under the
        // name as the page writes it, the key the view's document looks up.
        const QUrl absolute = Url.resolved(QUrl(name));
        try {
            const QByteArray bytes = ImageRequest(absolute);
            // Other schemes answer nothing, and no bytes are no picture.
            if (!bytes.isEmpty())
                page.Images.insert(name, bytes);
        } catch (const EKavError &e) {
            page.ImageFailures.append(e.message());
        }
    }
    return page;
}

} // namespace kav
