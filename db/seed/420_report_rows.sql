-- The demo reports over the report package: an object list shown as the
-- package writes it, a storage list printed landscape, and an object card
-- laid out by its stylesheet, one object per page. Operations for drops
-- complete the demo operations (the others are in 250).
SET search_path TO kav_metadata, public;

UPDATE rapport__rapport
SET implementasjon = 'select kav_rapport.gjenstandsliste([%ObjektIDListe%])',
    beskrivelse = 'Museumsnummer, gjenstand, type, materiale og tilstand for de valgte gjenstandene'
WHERE rapportnavn = 'GJENSTANDSLISTE';

UPDATE rapport__rapport
SET implementasjon = 'select kav_rapport.magasinliste([%ObjektIDListe%])'
WHERE rapportnavn = 'MAGASINLISTE';

INSERT INTO rapport__stylesheet (navn, display_navn, url, landskap, innhold) VALUES
  ('Gjenstandskort', 'Ett kort per gjenstand', 'kav-stylesheet:gjenstandskort', '0',
$xsl$<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns="http://www.w3.org/1999/xhtml">
  <xsl:output method="xml" encoding="UTF-8" omit-xml-declaration="yes"/>
  <xsl:template match="/gjenstandskort">
    <html>
      <head>
        <title>Gjenstandskort</title>
        <style>h2 { margin-bottom: 4px; } th { text-align: left; padding-right: 12px; }</style>
      </head>
      <body>
        <xsl:if test="not(gjenstand)"><p>Ingen gjenstander valgt.</p></xsl:if>
        <xsl:apply-templates select="gjenstand"/>
      </body>
    </html>
  </xsl:template>
  <xsl:template match="gjenstand">
    <div>
      <xsl:if test="position() &gt; 1">
        <xsl:attribute name="style">page-break-before: always</xsl:attribute>
      </xsl:if>
      <h2>
        <xsl:value-of select="museumsnr"/>
        <xsl:if test="unr">/<xsl:value-of select="unr"/></xsl:if>
        <xsl:text> </xsl:text>
        <xsl:value-of select="term"/>
      </h2>
      <table>
        <tr><th>Type</th><td><xsl:value-of select="type"/></td></tr>
        <tr><th>Materiale</th><td><xsl:value-of select="materiale"/></td></tr>
        <tr><th>Mål</th><td><xsl:value-of select="maal"/></td></tr>
        <tr><th>Tilstand</th><td><xsl:value-of select="tilstand"/><xsl:text> </xsl:text><xsl:value-of select="tilstandsbeskrivelse"/></td></tr>
        <tr><th>Plassering</th><td>
          <xsl:for-each select="plassering/*"><xsl:if test="position() &gt; 1"> / </xsl:if><xsl:value-of select="."/></xsl:for-each>
        </td></tr>
        <tr><th>Sist revidert</th><td><xsl:value-of select="revisjon/dato"/><xsl:text> </xsl:text><xsl:value-of select="revisjon/av"/></td></tr>
        <tr><th>Foto</th><td><xsl:value-of select="foto/@antall"/></td></tr>
        <tr><th>Kommentar</th><td><xsl:value-of select="kommentar"/></td></tr>
      </table>
      <p>Utskrevet <xsl:value-of select="/gjenstandskort/@dato"/></p>
    </div>
  </xsl:template>
</xsl:stylesheet>$xsl$);

INSERT INTO rapport__rapport (rapportnavn, tittel, implementasjon, beskrivelse) VALUES
  ('GJENSTANDSKORT', 'Gjenstandskort', 'select kav_rapport.gjenstandskort([%ObjektIDListe%])',
   'Ett kort per valgt gjenstand: beskrivelse, tilstand, plassering og siste revisjon');
INSERT INTO rapport__rapport_objekttype (rapportnavn, tabell_id) VALUES ('GJENSTANDSKORT', 101);
INSERT INTO rapport__rapport_med_format (rapportnavn, formatnavn, stylesheetnavn) VALUES
  ('GJENSTANDSKORT', 'XHTML', 'Gjenstandskort');

-- Operations offered when rows are dropped: objects on a storage place, and
-- rows on the object table. Their handlers come from the viewer modules.
INSERT INTO skjema__operasjon (operasjon_id, tabell_id, navn, tittel, rad_mot_rad, rad_mot_tabell, operasjon_paa_rad,
                               alle_rader_i_resultatsett, er_drastisk, kilde_tabell_id, beskrivelse) VALUES
  (504, 111, 'kav_museum_plasserGjenstander', 'Plasser gjenstandene her', '1', '0', '0', '0', '0', 101,
   'Gir gjenstandene som slippes på et sted ny plassering'),
  (505, 101, 'kav_museum_leggTilMagasinrevisjon', 'Legg til i magasinrevisjonen', '0', '1', '0', '0', '0', NULL,
   'Tar gjenstandene som slippes på tabellen med i gjeldende magasinrevisjon');

